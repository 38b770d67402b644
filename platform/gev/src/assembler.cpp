#include "gev/assembler.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include <pfnc/pfnc.h>

#include "copy.h"

namespace gev {

const char* frameStatusName(FrameStatus s) {
    switch (s) {
        case FrameStatus::Complete: return "complete";
        case FrameStatus::MissingPackets: return "missing packets";
        case FrameStatus::SizeMismatch: return "size mismatch";
        case FrameStatus::Timeout: return "timeout";
        case FrameStatus::Overflow: return "overflow";
        case FrameStatus::NoBuffer: return "no buffer";
    }
    return "?";
}

std::optional<uint64_t> imagePayloadBytes(uint32_t pixelFormat, uint32_t width, uint32_t height, uint16_t paddingX,
                                          uint16_t paddingY) {
    const uint64_t bpp = brindle::pfnc::bitsPerPixel(pixelFormat);
    if (bpp == 0) return std::nullopt;
    uint64_t total = 0;
    if (paddingX == 0) {
        // Packed formats may end a line inside a byte; only the image is rounded.
        uint64_t bits = 0;
        if (__builtin_mul_overflow(uint64_t(width), uint64_t(height), &bits) ||
            __builtin_mul_overflow(bits, bpp, &bits))
            return std::nullopt;
        total = bits / 8 + (bits % 8 != 0);
    } else {
        const uint64_t line = (uint64_t(width) * bpp + 7) / 8 + paddingX;
        if (__builtin_mul_overflow(line, uint64_t(height), &total)) return std::nullopt;
    }
    if (__builtin_add_overflow(total, uint64_t(paddingY), &total)) return std::nullopt;
    return total;
}

bool frameIsWhole(const FrameInfo& fi, size_t bufferSize) {
    if (!fi.leaderSeen || !fi.trailerSeen || fi.packetsExpected == 0) return false;
    if (fi.packetsReceived != fi.packetsExpected || fi.bytesReceived != fi.size) return false;
    if (fi.size == 0 || fi.size > bufferSize) return false;
    if (!isImagePayload(fi.payloadType)) return true;
    const auto image = imagePayloadBytes(fi.pixelFormat, fi.width, fi.height, fi.paddingX, fi.paddingY);
    if (!image || *image == 0) return false;
    // Extended chunk data follows the image.
    return fi.payloadType & kPayloadExtendedChunk ? *image <= fi.size : *image == fi.size;
}

struct Assembler::Slot {
    bool used = false;
    uint64_t key = 0;
    FrameInfo info;
    Buffer buf;
    bool haveBuffer = false;
    bool overflow = false;
    bool disputed = false;   // a packet came twice with different bytes
    bool done = false;       // every packet id arrived, held until older frames leave (resend mode)
    uint32_t trailerId = 0;  // 0: no trailer yet
    uint32_t highest = 0;    // highest payload packet id placed
    uint32_t maxPackets = 0;
    uint32_t resendSent = 0;
    bool budgetSpent = false;   // a gap went unasked for want of budget
    uint32_t resendCursor = 0;  // payload ids below this were already asked for
    int64_t lastActivity = 0;
    std::vector<uint64_t> bits;
    // Gaps waiting out the reorder window: ids below upTo may be asked for once due.
    struct Gap {
        uint32_t upTo;
        int64_t due;
    };
    std::vector<Gap> gaps;
};

static uint32_t payloadPer(uint32_t packetSize, size_t header) {
    return packetSize > kIpUdpOverhead + header ? uint32_t(packetSize - kIpUdpOverhead - header) : 0;
}

Assembler::Assembler(Config config, Sink& sink) : cfg_(config), sink_(sink) {
    pppStd_ = payloadPer(cfg_.packetSize, kGvspStdHeader);
    pppExt_ = payloadPer(cfg_.packetSize, kGvspExtHeader);
    slots_.resize(std::max<size_t>(1, cfg_.maxOpenFrames));
}

Assembler::~Assembler() = default;

// 16-bit block ids wrap (and skip 0); map them onto a monotonic 64-bit key so
// that ordering survives the wrap. Extended ids are used as they come, moved on
// by the runs of ids the camera started again (see restartRun).
uint64_t Assembler::keyOf(const GvspPacket& p) {
    if (p.extended) return p.blockId + extOffset_;
    const uint16_t raw = uint16_t(p.blockId);
    if (!haveStd_) {
        haveStd_ = true;
        lastRaw16_ = raw;
        lastKey16_ = (uint64_t(1) << 40) + raw;
        return lastKey16_;
    }
    int64_t delta = int16_t(uint16_t(raw - lastRaw16_));
    if (delta > 0 && raw < lastRaw16_)
        --delta;  // the wrap skipped id 0
    else if (delta < 0 && raw > lastRaw16_)
        ++delta;
    const uint64_t key = lastKey16_ + delta;
    if (delta > 0) {
        lastRaw16_ = raw;
        lastKey16_ = key;
    }
    return key;
}

Assembler::Slot* Assembler::find(const GvspPacket& p) {
    // Nearly every packet belongs to the frame the one before it did.
    auto matches = [&](const Slot& s) {
        return s.used && s.info.extendedId == p.extended && s.info.blockId == p.blockId;
    };
    if (recent_ && matches(*recent_)) return recent_;
    for (auto& s : slots_)
        if (matches(s)) return recent_ = &s;
    return nullptr;
}

// A camera that restarted counts from 1 again, or its ids jumped back: the new run's
// keys follow every key used so far, so that nothing of the new run counts as late.
uint64_t Assembler::restartRun(const GvspPacket& p) {
    const uint64_t key = std::max(newestOpened_, newestClosed_) + 1;
    if (p.extended) {
        extOffset_ = key - p.blockId;
    } else {
        lastRaw16_ = uint16_t(p.blockId);
        lastKey16_ = key;
    }
    ++stats_.restarts;
    // What the old run still has open will not be finished: it leaves now, in order,
    // and none of its block ids can be mistaken for one of the new run's.
    closeOlderThan(key);
    return key;
}

Assembler::Slot* Assembler::open(const GvspPacket& p, uint64_t key, int64_t now) {
    if (haveOpened_ && key > newestOpened_ + 1) stats_.framesLost += key - newestOpened_ - 1;
    if (!haveOpened_ || key > newestOpened_) newestOpened_ = key;
    haveOpened_ = true;

    Slot* slot = nullptr;
    for (auto& s : slots_)
        if (!s.used) {
            slot = &s;
            break;
        }
    if (!slot) {
        Slot* oldest = &slots_[0];
        for (auto& s : slots_)
            if (s.key < oldest->key) oldest = &s;
        close(*oldest, oldest->trailerId ? FrameStatus::MissingPackets : FrameStatus::Timeout);
        drainDone();
        slot = nullptr;
        for (auto& s : slots_)
            if (!s.used) {
                slot = &s;
                break;
            }
    }
    Slot& s = *slot;
    s.used = true;
    s.key = key;
    s.info = FrameInfo{};
    s.info.blockId = p.blockId;
    s.info.extendedId = p.extended;
    s.overflow = false;
    s.disputed = false;
    s.done = false;
    s.trailerId = 0;
    s.highest = 0;
    s.resendSent = 0;
    s.budgetSpent = false;
    s.resendCursor = 1;
    s.gaps.clear();
    s.lastActivity = now;
    s.buf = Buffer{};
    s.haveBuffer = sink_.acquireBuffer(s.buf) && s.buf.data;
    if (!s.haveBuffer) {
        ++stats_.underruns;
        s.maxPackets = 0;
    } else {
        const uint32_t ppp = std::max<uint32_t>(1, p.extended ? pppExt_ : pppStd_);
        s.maxPackets = uint32_t(std::min<size_t>(s.buf.size / ppp + 1, 0xFFFFFFu));
        s.bits.assign((size_t(s.maxPackets) + 64) / 64, 0);
    }
    return &s;
}

void Assembler::close(Slot& s, FrameStatus why) {
    if (!s.used) return;
    s.used = false;
    s.gaps.clear();
    if (!haveClosed_ || s.key > newestClosed_) newestClosed_ = s.key;
    haveClosed_ = true;
    FrameInfo& fi = s.info;
    if (!s.haveBuffer) {
        fi.status = FrameStatus::NoBuffer;
        ++stats_.framesIncomplete;
        sink_.frameDropped(fi);
        return;
    }
    fi.trailerSeen = s.trailerId != 0;
    if (s.trailerId) fi.packetsExpected = s.trailerId - 1;
    if (s.done) why = frameIsWhole(fi, s.buf.size) && !s.disputed ? FrameStatus::Complete : FrameStatus::SizeMismatch;
    if (s.overflow) why = FrameStatus::Overflow;
    // After a complete frame with nothing else open, the next datagram is most
    // likely the next leader.
    expectLeader_ = why == FrameStatus::Complete && !s.overflow;
    for (auto& o : slots_)
        if (o.used) expectLeader_ = false;
    if (why == FrameStatus::Complete) {
        fi.packetsMissing = 0;
        lastDataPackets_ = s.trailerId ? s.trailerId - 1 : lastDataPackets_;
        ++stats_.framesComplete;
    } else {
        clearHoles(s);
        const uint32_t expected = s.trailerId ? s.trailerId - 1 : std::max(s.highest, fi.packetsReceived);
        fi.packetsMissing = expected > fi.packetsReceived ? expected - fi.packetsReceived : 0;
        // The leader, the trailer or bytes the ids do not show are what is missing.
        if (fi.packetsMissing == 0) fi.packetsMissing = 1;
        stats_.packetsMissing += fi.packetsMissing;
        ++stats_.framesIncomplete;
        if (s.budgetSpent) ++stats_.givenUp;
    }
    fi.status = why;
    detail::publishCopies();
    sink_.frameAssembled(fi, s.buf.token);
}

// An incomplete frame's buffer may be a reused one: where no packet came, its bytes
// would be an earlier frame's, so they are cleared.
void Assembler::clearHoles(Slot& s) {
    const size_t ppp = s.info.extendedId ? pppExt_ : pppStd_;
    if (ppp == 0) return;
    const size_t end = std::min(s.info.size, s.buf.size);
    for (uint32_t id = 1; id <= s.maxPackets && size_t(id - 1) * ppp < end; ++id) {
        if (s.bits[id >> 6] & (uint64_t(1) << (id & 63))) continue;
        const size_t from = size_t(id - 1) * ppp;
        std::memset(s.buf.data + from, 0, std::min(ppp, end - from));
    }
}

void Assembler::closeOlderThan(uint64_t key) {
    for (;;) {
        Slot* oldest = nullptr;
        for (auto& s : slots_)
            if (s.used && s.key < key && (!oldest || s.key < oldest->key)) oldest = &s;
        if (!oldest) return;
        close(*oldest, oldest->trailerId ? FrameStatus::MissingPackets : FrameStatus::Timeout);
    }
}

void Assembler::maybeComplete(Slot& s) {
    if (!s.trailerId || s.overflow || !s.info.leaderSeen) return;
    if (s.info.packetsReceived + 1 != s.trailerId) return;
    if (cfg_.resend) {
        // Older frames may still be waiting for resent packets: hold this one.
        s.done = true;
        drainDone();
    } else {
        // Frames go out in block order: anything older still open is given up.
        closeOlderThan(s.key);
        s.done = true;
        close(s, FrameStatus::Complete);
    }
}

void Assembler::drainDone() {
    for (;;) {
        Slot* oldest = nullptr;
        for (auto& s : slots_)
            if (s.used && (!oldest || s.key < oldest->key)) oldest = &s;
        if (!oldest || !oldest->done) return;
        close(*oldest, FrameStatus::Complete);
    }
}

void Assembler::dispute(Slot& s) {
    if (!s.disputed) ++stats_.conflicts;
    s.disputed = true;
}

uint32_t Assembler::perFrameBudget(const Slot& s) const {
    // Before its trailer a frame is taken to be as long as the last whole one, or as the buffer.
    const uint32_t expected = lastDataPackets_ ? lastDataPackets_ : s.maxPackets;
    const uint32_t packets = s.trailerId ? s.trailerId - 1 : std::max(expected, s.highest);
    return std::max(cfg_.maxResendPerFrame, uint32_t(cfg_.resendShare * packets));
}

bool Assembler::resendBudget(Slot& s, int64_t now) {
    if (now - resendSecondStart_ >= 1'000'000'000) {
        packetsLastSecond_ = stats_.packets - packetsAtSecondStart_;
        packetsAtSecondStart_ = stats_.packets;
        resendSecondStart_ = now;
        resendInSecond_ = 0;
    }
    if (s.resendSent >= perFrameBudget(s)) {
        s.budgetSpent = true;
        return false;
    }
    if (cfg_.maxResendPerSecond == 0) return true;
    // A fixed budget is a smaller share of a faster stream's losses: it grows with the rate.
    const uint64_t rate = std::max(packetsLastSecond_, stats_.packets - packetsAtSecondStart_);
    const uint64_t perSecond = std::max<uint64_t>(cfg_.maxResendPerSecond, uint64_t(cfg_.resendShare * double(rate)));
    if (resendInSecond_ < perSecond) return true;
    s.budgetSpent = true;
    return false;
}

void Assembler::ask(Slot& s, uint32_t first, uint32_t last) {
    sink_.requestResend(s.info.extendedId, s.info.blockId, first, last);
    ++s.resendSent;
    ++resendInSecond_;
    ++stats_.resendRequests;
}

bool Assembler::requestMissing(Slot& s, uint32_t upTo, int64_t now) {
    // A frame whose leader never came cannot complete: nothing is asked for it. Its
    // gaps stay below the cursor, so a late leader lets the next gap or the trailer ask.
    if (!cfg_.resend || !s.haveBuffer || !s.info.leaderSeen) return true;
    uint32_t id = std::max<uint32_t>(s.resendCursor, 1);
    while (id < upTo) {
        if (s.bits[id >> 6] & (uint64_t(1) << (id & 63))) {
            ++id;
            continue;
        }
        if (!resendBudget(s, now)) break;
        uint32_t last = id;
        while (last + 1 < upTo && !(s.bits[(last + 1) >> 6] & (uint64_t(1) << ((last + 1) & 63)))) ++last;
        ask(s, id, last);
        id = last + 1;
    }
    // Gaps the second's budget left unasked may still be asked by a later call.
    s.resendCursor = std::max(s.resendCursor, std::min(id, upTo));
    if (id >= upTo) s.budgetSpent = false;  // every gap so far is asked for
    return id >= upTo || s.resendSent >= perFrameBudget(s);
}

void Assembler::noteGap(Slot& s, uint32_t upTo, int64_t now) {
    if (!cfg_.resend) return;
    // A packet that overtook others is no loss yet: the ones it passed most likely
    // follow within the reorder window, and asking at once would spend the budget
    // on packets already on their way.
    if (cfg_.reorderWindowNs <= 0) {
        requestMissing(s, upTo, now);
        return;
    }
    const int64_t due = now + cfg_.reorderWindowNs;
    s.gaps.push_back({upTo, due});
    nextDue_ = std::min(nextDue_, due);
}

void Assembler::onTick(int64_t now) {
    if (now < nextDue_) return;
    nextDue_ = std::numeric_limits<int64_t>::max();
    for (auto& s : slots_) {
        if (!s.used) continue;
        size_t kept = 0;
        for (size_t i = 0; i < s.gaps.size(); ++i) {
            Slot::Gap g = s.gaps[i];
            if (g.due <= now && !s.done) {
                if (requestMissing(s, g.upTo, now)) continue;
                g.due = resendSecondStart_ + 1'000'000'000;  // the second's budget is spent
            }
            if (s.done) continue;
            s.gaps[kept++] = g;
            nextDue_ = std::min(nextDue_, g.due);
        }
        s.gaps.resize(kept);
    }
}

void Assembler::onPacket(std::span<const uint8_t> datagram, int64_t now) {
    // One guess only: whatever this datagram is, late or stray ones after it get full batches.
    expectLeader_ = false;
    auto parsed = parseGvsp(datagram);
    if (!parsed) {
        ++stats_.malformed;
        return;
    }
    const GvspPacket& p = *parsed;
    if (p.status != status::Success && p.status != status::PacketResend) {
        ++stats_.statusErrors;
        return;
    }
    const uint32_t ppp = p.extended ? pppExt_ : pppStd_;
    // One test per format: written as separate format-and-id tests, the compiler read the
    // two fields in one load that waited for the parse's two stores, on every packet.
    bool wellFormed = false;
    switch (PacketFormat(p.format)) {
        case PacketFormat::Payload: wellFormed = p.packetId != 0 && p.payload.size() <= ppp && ppp != 0; break;
        case PacketFormat::Leader: wellFormed = p.packetId == 0; break;
        case PacketFormat::Trailer: wellFormed = p.packetId != 0; break;
        default: break;
    }
    if (!wellFormed || (!p.extended && p.blockId == 0)) {  // 0 is not a valid 16-bit id
        ++stats_.malformed;
        return;
    }

    // Packets of an open frame go to it by their block id, whatever run of ids it began in.
    Slot* s = find(p);
    if (!s) {
        uint64_t key = keyOf(p);
        if (haveClosed_ && key <= newestClosed_) {
            // A leader further behind than a late or repeated one could be: the camera
            // started its ids again.
            if (p.format == uint8_t(PacketFormat::Leader) && newestClosed_ - key > kLateFrames) {
                key = restartRun(p);
            } else {
                ++stats_.late;
                return;
            }
        }
        s = open(p, key, now);
        recent_ = s;
    }
    s->lastActivity = now;
    if (!s->haveBuffer) return;  // frame is being dropped: no buffer
    if (s->done) {
        ++stats_.duplicates;
        return;
    }

    switch (PacketFormat(p.format)) {
        case PacketFormat::Leader: {
            if (s->info.leaderSeen) {
                ++stats_.duplicates;
                return;
            }
            auto l = parseLeader(p.payload);
            if (!l) {
                ++stats_.malformed;
                return;
            }
            s->info.leaderSeen = true;
            s->info.payloadType = l->payloadType;
            s->info.timestamp = l->timestamp;
            s->info.pixelFormat = l->pixelFormat;
            s->info.width = l->width;
            s->info.height = l->height;
            s->info.offsetX = l->offsetX;
            s->info.offsetY = l->offsetY;
            s->info.paddingX = l->paddingX;
            s->info.paddingY = l->paddingY;
            ++stats_.packets;
            maybeComplete(*s);
            return;
        }
        case PacketFormat::Payload: {
            const uint32_t id = p.packetId;
            if (id >= s->maxPackets + 1 || (s->trailerId && id >= s->trailerId)) {
                ++stats_.malformed;
                return;
            }
            const size_t offset = size_t(id - 1) * ppp;
            const size_t len = p.payload.size();
            if (offset + len > s->buf.size) {
                s->overflow = true;
                ++stats_.malformed;
                return;
            }
            uint64_t& word = s->bits[id >> 6];
            const uint64_t bit = uint64_t(1) << (id & 63);
            if (word & bit) {
                ++stats_.duplicates;
                // Two copies that differ leave neither trusted: the frame cannot be whole.
                if (std::memcmp(s->buf.data + offset, p.payload.data(), len) != 0) dispute(*s);
                return;
            }
            word |= bit;
            detail::copyPayload(s->buf.data + offset, p.payload.data(), len);
            if (p.status == status::PacketResend) ++stats_.resent;
            ++s->info.packetsReceived;
            s->info.bytesReceived += len;
            ++stats_.packets;
            stats_.bytes += len;
            s->info.size = std::max(s->info.size, offset + len);
            if (id > s->highest) {
                if (id > s->highest + 1) noteGap(*s, id, now);
                s->highest = id;
            }
            maybeComplete(*s);
            return;
        }
        case PacketFormat::Trailer: {
            if (s->trailerId) {
                ++stats_.duplicates;
                return;
            }
            auto t = parseTrailer(p.payload);
            if (!t || p.packetId < s->highest + 1 || p.packetId - 1 > s->maxPackets) {
                ++stats_.malformed;
                if (t && p.packetId - 1 > s->maxPackets) s->overflow = true;
                return;
            }
            ++stats_.packets;
            s->trailerId = p.packetId;
            s->info.trailerSeen = true;
            if (t->height && isImagePayload(s->info.payloadType)) s->info.height = t->height;
            if (s->info.packetsReceived + 1 != s->trailerId) {
                if (cfg_.resend) {
                    noteGap(*s, s->trailerId, now);
                } else {
                    // Without resend nothing more is coming for the frames this trailer
                    // passed; give up the older ones that already saw their trailer.
                    for (auto& o : slots_)
                        if (o.used && o.key < s->key && o.trailerId) close(o, FrameStatus::MissingPackets);
                }
            }
            maybeComplete(*s);
            return;
        }
        default: return;
    }
}

Assembler::Plan Assembler::plan(size_t maxCount, Target* targets, size_t& suggestedBatch) {
    Plan pl;
    suggestedBatch = maxCount;
    Slot* cur = nullptr;
    for (auto& s : slots_)
        if (s.used && (!cur || s.key > cur->key)) cur = &s;
    if (!cur) {
        if (expectLeader_) suggestedBatch = 1;
        return pl;
    }
    if (!cur->haveBuffer || cur->done || cur->trailerId || cur->overflow) return pl;
    const uint32_t ppp = cur->info.extendedId ? pppExt_ : pppStd_;
    if (ppp == 0) return pl;
    size_t count = maxCount;
    // Expect the frame to be as long as the last complete one: stop the batch
    // at its trailer so the next frame's leader starts a batch of its own.
    if (lastDataPackets_ > cur->highest) count = std::min<size_t>(count, lastDataPackets_ + 1 - cur->highest);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t id = cur->highest + 1 + uint32_t(i);
        const size_t offset = size_t(id - 1) * ppp;
        Target& t = targets[i];
        t.id = id;
        if (id <= cur->maxPackets && offset < cur->buf.size) {
            t.dest = cur->buf.data + offset;
            t.len = std::min<size_t>(ppp, cur->buf.size - offset);
        } else {
            t.dest = nullptr;
            t.len = 0;
        }
    }
    pl.count = count;
    pl.extended = cur->info.extendedId;
    pl.blockId = cur->info.blockId;
    pl.key = cur->key;
    pl.slot = size_t(cur - slots_.data());
    return pl;
}

bool Assembler::placed(const Plan& pl, const Target& t, size_t len, int64_t now, bool resent) {
    Slot& s = slots_[pl.slot];
    if (!s.used || s.key != pl.key || !s.haveBuffer || s.done || !t.dest || len > t.len) {
        ++stats_.late;
        return false;
    }
    s.lastActivity = now;
    const uint32_t id = t.id;
    if (s.trailerId && id >= s.trailerId) {
        ++stats_.malformed;
        return true;
    }
    uint64_t& word = s.bits[id >> 6];
    const uint64_t bit = uint64_t(1) << (id & 63);
    if (word & bit) {
        // The kernel wrote this copy over the one kept: nothing left to compare with.
        ++stats_.duplicates;
        dispute(s);
        return true;
    }
    word |= bit;
    if (resent) ++stats_.resent;
    ++s.info.packetsReceived;
    s.info.bytesReceived += len;
    ++stats_.packets;
    ++stats_.inPlace;
    stats_.bytes += len;
    const size_t offset = size_t(id - 1) * (s.info.extendedId ? pppExt_ : pppStd_);
    s.info.size = std::max(s.info.size, offset + len);
    if (id > s.highest) {
        if (id > s.highest + 1) noteGap(s, id, now);
        s.highest = id;
    }
    maybeComplete(s);
    return true;
}

bool Assembler::frameInProgress() const {
    for (const auto& s : slots_)
        if (s.used && s.haveBuffer && !s.done && !s.trailerId && !s.overflow) return true;
    return false;
}

void Assembler::onIdle(int64_t now) {
    for (;;) {
        Slot* oldest = nullptr;
        for (auto& s : slots_)
            if (s.used && !s.done && now - s.lastActivity > cfg_.idleTimeoutNs && (!oldest || s.key < oldest->key))
                oldest = &s;
        if (!oldest) return;
        // Older frames leave first so delivery stays in block order.
        closeOlderThan(oldest->key);
        close(*oldest, oldest->trailerId ? FrameStatus::MissingPackets : FrameStatus::Timeout);
        drainDone();
    }
}

void Assembler::flush() {
    // By key order; the largest possible key (an all-ones extended id) too.
    closeOlderThan(~uint64_t(0));
    for (auto& s : slots_)
        if (s.used)
            close(s, s.done ? FrameStatus::Complete : s.trailerId ? FrameStatus::MissingPackets : FrameStatus::Timeout);
}

}  // namespace gev
