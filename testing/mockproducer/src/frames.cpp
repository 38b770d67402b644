// A started stream's frames: the ramp test pattern, the info blocks written
// into it, and the worker that fills queued buffers at the configured period.
#include "internal.h"

#include <algorithm>
#include <chrono>

namespace mock {
namespace {

// Limits the ramp to 12, 16 or 8 bits. The formats listed here are the two-byte ones of
// bytesPerPixel, and the two switches must agree.
uint32_t pixelMask(uint32_t pf) {
    switch (pf) {
        case 0x01100005: return 0xFFF;
        case 0x01100007: return 0xFFFF;
        default: return 0xFF;
    }
}

// Where a frame's bytes go: the first n of the buffer, lines of line bytes.
struct Image {
    uint8_t* base;
    size_t n;
    size_t line;
    uint32_t height;
    uint32_t bpp;
    // Drops writes beyond n, so an info block cannot run past a buffer shorter than the frame.
    void at(size_t off, uint8_t v) const {
        if (off < n) base[off] = v;
    }
};

// Overwrites the start of the first line with 24 values, one in the first byte of each group of
// three, so value 7 lands at byte 21. A shorter line cuts the block off.
void firstLineBlock(const Image& im, uint64_t f) {
    uint32_t vals[24] = {};
    vals[2] = 1;  // major
    vals[4] = 2;  // minor
    vals[6] = static_cast<uint8_t>(f >> 8);
    vals[7] = static_cast<uint8_t>(f);
    vals[12] = 1000 >> 8;
    vals[13] = 1000 & 0xFF;
    // The low 32 bits of the frame number, highest byte first: 0x01020304 becomes 1, 2, 3, 4 in
    // values 14 to 17.
    for (int k = 0; k < 4; ++k) vals[14 + k] = static_cast<uint8_t>(f >> (24 - 8 * k));
    for (size_t i = 0; i < 24 && 3 * i < im.line; ++i) im.at(3 * i, static_cast<uint8_t>(vals[i]));
}

void lineBlocks(const Image& im, uint64_t f) {
    for (uint32_t y = 0; y < im.height; ++y) {
        size_t s = size_t(y) * im.line;
        uint64_t count = f * im.height + y;
        if (im.bpp == 3) {
            // With three bytes per pixel, each pixel carries one 24-bit value, highest byte first.
            // Other formats use the ten-byte layout below.
            uint32_t v24[6] = {static_cast<uint32_t>(count & 0xFFFF), y & 0xFFFF, 1000,
                               static_cast<uint32_t>(f & 0xFFFFFF),   0,          0};
            for (size_t k = 0; k < 6 && 3 * k + 2 < im.line; ++k)
                for (int c = 0; c < 3; ++c)
                    im.at(s + 3 * k + static_cast<size_t>(c), static_cast<uint8_t>(v24[k] >> (16 - 8 * c)));
        } else {
            uint8_t v[10] = {0,
                             static_cast<uint8_t>(count >> 8),
                             static_cast<uint8_t>(count),
                             0,
                             100,
                             static_cast<uint8_t>(f >> 16),
                             static_cast<uint8_t>(f >> 8),
                             static_cast<uint8_t>(f),
                             0,
                             0};
            for (size_t k = 0; k < 10 && k < im.line; ++k) im.at(s + k, v[k]);
        }
    }
}

void fillFrame(Stream& ds, Buffer& b, uint64_t f) {
    Device& d = *ds.dev;
    uint32_t w = get32(d.cam, reg::Width), h = get32(d.cam, reg::Height);
    uint32_t pf = get32(d.cam, reg::PixelFormat);
    uint32_t bpp = bytesPerPixel(pf), mask = pixelMask(pf);
    // Widened before multiplying so that a large image does not wrap at 32 bits. If the width is
    // 0, n is 0 too and the loop that divides by w does not run.
    size_t payload = size_t(w) * h * bpp;
    size_t n = std::min(payload, b.size);
    for (size_t i = 0; i < n; ++i) {
        size_t px = i / bpp, k = i % bpp;
        uint32_t x = static_cast<uint32_t>(px % w), y = static_cast<uint32_t>(px / w);
        // The ramp shifts by one per frame, and streams are 64 apart. In an 8-bit format, x 10, y
        // 5, frame 3 and stream 1 give 82.
        uint32_t v = static_cast<uint32_t>((x + y + f + 64u * ds.index) & mask);
        // Two-byte pixels are stored low byte first, so 0xABC becomes BC, 0A. With three bytes per
        // pixel, each byte gets the same value.
        b.base[i] = static_cast<uint8_t>(bpp == 2 ? (v >> (8 * k)) : v);
    }
    Image im{b.base, n, size_t(w) * bpp, h, bpp};
    // The block has to follow the ramp, which would otherwise overwrite it.
    if (g_cfg.infoBlock == InfoBlock::First)
        firstLineBlock(im, f);
    else if (g_cfg.infoBlock == InfoBlock::Line)
        lineBlocks(im, f);
    b.filled = n;
    b.incomplete = n < payload;
    b.width = w;
    b.height = h;
    b.pixelFormat = pf;
    b.frameId = f;
    // Timestamps follow the frame number at one millisecond per frame, not the clock or the
    // configured period. At 1000000 ticks per second, frame 3 is stamped 3000.
    b.timestamp = f * (g_cfg.tsFreq / 1000);
    b.timestampNs = f * 1000000ull;
    b.newData = true;
}

void updateStreamStats(Stream& ds) {
    put32(ds.port, 0x108, static_cast<uint32_t>(ds.underruns));
    put32(ds.port, 0x10C, static_cast<uint32_t>(ds.delivered));
}

void produceFrame(Stream& ds) {
    Device& d = *ds.dev;
    // The number advances even when no buffer is queued, so a lost frame shows as a gap: an
    // underrun at frame 2 makes the IDs go 1, 3. An underrun does not use up ds.remaining.
    uint64_t f = ++ds.frameCounter;
    if (ds.input.empty()) {
        ++ds.underruns;
        ++d.counters.underruns;
        updateStreamStats(ds);
        return;
    }
    Buffer* b = ds.input.front();
    ds.input.pop_front();
    b->queued = false;
    fillFrame(ds, *b, f);
    ds.output.push_back(b);
    ++ds.delivered;
    ++d.counters.framesDelivered;
    put32(d.cam, reg::FrameCount, get32(d.cam, reg::FrameCount) + 1);
    if (ds.remaining != GENTL_INFINITE) --ds.remaining;
    updateStreamStats(ds);
    auto it = ds.events.find(EVENT_NEW_BUFFER);
    // The buffer is in the output queue whether or not an event is registered, so one registered
    // later still finds it.
    if (it != ds.events.end()) {
        ++it->second->fired;
        it->second->cv.notify_all();
    }
}

}  // namespace

uint32_t bytesPerPixel(uint32_t pf) {
    switch (pf) {
        case 0x01100005:
        case 0x01100007: return 2;
        case 0x02180014: return 3;
        default: return 1;
    }
}

// Body of the worker thread. It holds g_mx except while waiting, so API calls that take that lock
// stand still while a frame is filled.
void streamLoop(Stream* ds) {
    std::unique_lock<std::mutex> lk(g_mx);
    auto period = std::chrono::microseconds(g_cfg.periodUs);
    auto next = std::chrono::steady_clock::now();
    while (!ds->stopRequest) {
        if (g_cfg.periodUs == 0) {
            // A period of 0 means one pass per trigger. The trigger is used up even if the check
            // further down then skips the frame.
            ds->cv.wait(lk, [&] { return ds->stopRequest || ds->triggers > 0; });
            if (ds->stopRequest) break;
            --ds->triggers;
        } else {
            // A late worker does not catch up with a burst. With a period of 1000 and next at
            // 5000, waking at 5200 aims for 6000, but at 9000 it proceeds at once and then aims
            // for 10000.
            next = std::max(next + period, std::chrono::steady_clock::now());
            ds->cv.wait_until(lk, next, [&] { return ds->stopRequest; });
            if (ds->stopRequest) break;
        }
        Device& d = *ds->dev;
        // These states skip the frame without counting an underrun or using a frame number. The
        // thread lives on until stopRequest, so frames resume when the state changes.
        if (d.unplugged != GC_ERR_SUCCESS || (g_cfg.cameraStart && !d.running) || ds->remaining == 0) continue;
        produceFrame(*ds);
    }
}

// Stops the worker; the lock is released while joining.
void stopWorker(std::unique_lock<std::mutex>& lk, Stream& ds) {
    // Nothing to do if the worker was not started or another call has already taken the thread
    // over.
    if (!ds.worker.joinable()) return;
    ds.stopRequest = true;
    ds.cv.notify_all();
    // Moved out before unlocking, so a second caller that gets in during the join finds nothing
    // joinable.
    std::thread t = std::move(ds.worker);
    // The worker needs g_mx to leave its wait, so joining with it held would deadlock. Other calls
    // can change state meanwhile, and callers must not rely on what they read before.
    lk.unlock();
    t.join();
    lk.lock();
    ds.started = false;
    // Cleared after the join, because a worker still running could otherwise miss the request and
    // keep going.
    ds.stopRequest = false;
}

}  // namespace mock
