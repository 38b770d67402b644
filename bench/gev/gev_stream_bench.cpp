// Receives a camera's stream for a fixed time with one of three receivers, our
// client (gev: its packet ring with CAP_NET_RAW, else or with --no-ring its socket),
// Aravis's socket receiver (aravis) or Aravis's packet-socket receiver
// (aravis-packet, root on a real link), and prints one result line:
//   receiver=gev frames=.. incomplete=.. fps=.. MBps=.. lost_packets=.. cpu_s=.. softirq_s=.. sender_s=.. seconds=..
//   frames_all=.. path=ring|socket ..
// Rates and CPU time are those of the measured interval; frames_all also counts the complete
// frames still on their way when it ended, received after the camera was told to stop.
// softirq_s is the softirq time of the --softirq-cpus (all CPUs without it) beyond their idle
// rate just before: the kernel's share of the receive path, which runs in the sender's softirq.
// The kernel samples it at its tick; sender_s (with --sender-pid) is the camera process's exact
// run time and its CPUs' ksoftirqd's, which hold that share to the nanosecond beside the sending.
// Run it against gev-emulator --unthrottled (see stream_bench.sh).
// --memcpy BYTES instead measures the limit the receivers are held to: one
// core's CPU seconds per GB for memcpy of frame-sized blocks, source and
// destination cycling through more memory than the caches hold, or with
// --memcpy-blocks N through N blocks copied once before (a receiver's buffers, warm):
//   memcpy_block=.. cpu_s_per_gb=..
#include <sys/resource.h>

#include <arv.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "emulator.h"
#include "gev/gev.h"
#include "softirq_clock.h"

namespace {

struct Options {
    std::string receiver = "gev";
    std::string camera = "127.0.0.2";
    std::string adapter = "lo";
    double seconds = 5;
    uint32_t packetSize = 8192;
    uint32_t buffers = 16;
    int rcvbuf = 64 << 20;
    bool forceRcvbuf = false;
    bool direct = true;
    bool ring = true;
    unsigned batch = 64;
    size_t memcpyBlock = 0;     // not 0: measure memcpy instead of a receiver
    uint32_t memcpyBlocks = 0;  // with memcpyBlock: cycle through this many blocks, warm (0: beyond the caches)
    std::string softirqCpus;    // the CPUs whose softirq time the receive path causes (empty: all)
    int senderPid = 0;          // the camera's process, timed exactly when given
};

struct Result {
    uint64_t frames = 0, incomplete = 0, bytes = 0, lostPackets = 0;
    uint64_t framesAll = 0;  // complete frames of the whole acquisition, those still on their way at the end too
    double seconds = 0, cpu = 0, user = 0;
    double softirq = 0;  // softirq seconds beyond the idle rate, on the CPUs named
    double sender = 0;   // exact run time of the camera's process and those CPUs' ksoftirqd
    std::string extra;
};

double cpuSeconds(bool userOnly = false) {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const double user = double(u.ru_utime.tv_sec) + double(u.ru_utime.tv_usec) / 1e6;
    return userOnly ? user : user + double(u.ru_stime.tv_sec) + double(u.ru_stime.tv_usec) / 1e6;
}

using Clock = std::chrono::steady_clock;
// After the acquisition stops, its last frames are waited for until none came for this long.
constexpr auto kDrainQuiet = std::chrono::milliseconds(50);
constexpr auto kDrainMax = std::chrono::milliseconds(1000);

double memcpyCpuPerGb(size_t block, size_t count, double seconds) {
    // count 0: 256 MiB or more in blocks, far beyond the last-level cache. Otherwise as many
    // frame buffers as a receiver cycles through, copied over once before the timing.
    const size_t blocks = count ? std::max<size_t>(4, count) : std::max<size_t>(4, (size_t(256) << 20) / block);
    std::vector<uint8_t> from(block * blocks, 0x5A), to(block * blocks, 0xA5);
    for (size_t i = 0; count && i < blocks; ++i)
        std::memcpy(to.data() + i * block, from.data() + ((i + 3) % blocks) * block, block);
    const double cpu0 = cpuSeconds();
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    uint64_t bytes = 0;
    size_t i = 0;
    while (Clock::now() < end) {
        for (int k = 0; k < 16; ++k, i = (i + 7) % blocks) {
            std::memcpy(to.data() + i * block, from.data() + ((i + 3) % blocks) * block, block);
            bytes += block;
        }
    }
    volatile uint8_t sink = to[bytes % to.size()];
    (void)sink;
    return (cpuSeconds() - cpu0) / (double(bytes) / 1e9);
}

Result runGev(const Options& o) {
    auto ip = gev::parseIp(o.camera);
    if (!ip) throw std::runtime_error("bad camera address " + o.camera);
    gev::DiscoveryOptions d;
    d.adapters = {o.adapter};
    d.unicastTargets = {*ip};
    auto found = gev::discover(d);
    if (found.empty()) throw std::runtime_error("no camera at " + o.camera);
    auto dev = gev::Device::open(found[0], gev::Access::Control);
    dev->writeRegister(gevemu::freg::PacketSize, o.packetSize);
    const uint32_t payload = dev->readRegister(gevemu::freg::PayloadSize);
    gev::StreamOptions so;
    so.bufferSize = payload;
    so.bufferCount = o.buffers;
    so.receiveBufferBytes = o.rcvbuf;
    so.forceReceiveBuffer = o.forceRcvbuf;
    so.directPlacement = o.direct;
    so.packetRing = o.ring;
    so.batch = o.batch;
    gev::Stream stream(*dev, so);
    struct Counts : gev::FrameReceiver {
        std::atomic<uint64_t> frames{0}, incomplete{0}, bytes{0};
        void onFrame(gev::Frame&& f) override {
            if (f.info().status != gev::FrameStatus::Complete) {
                incomplete.fetch_add(1, std::memory_order_relaxed);
                return;
            }
            frames.fetch_add(1, std::memory_order_relaxed);
            bytes.fetch_add(f.info().size, std::memory_order_relaxed);
        }
    } counts;
    auto& [frames, incomplete, bytes] = counts;
    stream.setReceiver(counts);
    stream.start();
    benchcpu::SoftirqClock softirq(benchcpu::parseCpuList(o.softirqCpus));
    softirq.baseline(0.5);
    softirq.timeSender(o.senderPid);
    softirq.start();
    const double cpu0 = cpuSeconds(), user0 = cpuSeconds(true);
    const auto t0 = Clock::now();
    dev->writeRegister(gevemu::freg::AcquisitionStart, 1);
    std::this_thread::sleep_for(std::chrono::duration<double>(o.seconds));
    Result r;
    r.frames = frames;
    r.incomplete = incomplete;
    r.bytes = bytes;
    r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    r.cpu = cpuSeconds() - cpu0;
    r.user = cpuSeconds(true) - user0;
    r.softirq = softirq.caused();
    r.sender = softirq.sender();
    const auto st = stream.statistics();
    r.lostPackets = st.packetsMissing;
    r.extra = std::string(" path=") + (stream.packetRing() ? "ring" : "socket") +
              " in_place=" + std::to_string(st.inPlace) + "/" + std::to_string(st.packets) +
              " receive_calls=" + std::to_string(st.receiveCalls);
    dev->writeRegister(gevemu::freg::AcquisitionStop, 1);
    // The frames the camera sent before it stopped, whatever still held them at the end.
    uint64_t seen = frames;
    const auto drainEnd = Clock::now() + kDrainMax;
    for (auto quietSince = Clock::now(); Clock::now() < drainEnd && Clock::now() - quietSince < kDrainQuiet;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (frames != seen) {
            seen = frames;
            quietSince = Clock::now();
        }
    }
    r.framesAll = frames;
    stream.stop();
    return r;
}

// packetSocket: Aravis's own choice as root, a packet ring on the adapter (it sees
// nothing on loopback); otherwise its UDP socket.
Result runAravis(const Options& o, bool packetSocket) {
    GError* err = nullptr;
    ArvCamera* cam = arv_camera_new(o.camera.c_str(), &err);
    if (!cam) throw std::runtime_error(std::string("aravis: ") + (err ? err->message : "no camera"));
    ArvGvDevice* gv = ARV_GV_DEVICE(arv_camera_get_device(cam));
    arv_gv_device_set_stream_options(
        gv, packetSocket ? ARV_GV_STREAM_OPTION_NONE : ARV_GV_STREAM_OPTION_PACKET_SOCKET_DISABLED);
    arv_gv_device_set_packet_size_adjustment(gv, ARV_GV_PACKET_SIZE_ADJUSTMENT_NEVER);
    arv_gv_device_set_packet_size(gv, int(o.packetSize), &err);
    if (err) throw std::runtime_error(std::string("aravis packet size: ") + err->message);
    const guint payload = arv_camera_get_payload(cam, &err);
    if (err) throw std::runtime_error(std::string("aravis payload: ") + err->message);
    ArvStream* stream = arv_camera_create_stream(cam, nullptr, nullptr, &err);
    if (!stream) throw std::runtime_error(std::string("aravis stream: ") + (err ? err->message : "?"));
    g_object_set(stream, "packet-resend", ARV_GV_STREAM_PACKET_RESEND_NEVER, "socket-buffer",
                 ARV_GV_STREAM_SOCKET_BUFFER_FIXED, "socket-buffer-size", o.rcvbuf, nullptr);
    for (uint32_t i = 0; i < o.buffers; ++i) arv_stream_push_buffer(stream, arv_buffer_new(payload, nullptr));
    benchcpu::SoftirqClock softirq(benchcpu::parseCpuList(o.softirqCpus));
    softirq.baseline(0.5);
    softirq.timeSender(o.senderPid);
    softirq.start();
    const double cpu0 = cpuSeconds(), user0 = cpuSeconds(true);
    const auto t0 = Clock::now();
    arv_camera_start_acquisition(cam, &err);
    if (err) throw std::runtime_error(std::string("aravis start: ") + err->message);
    Result r;
    const auto end = t0 + std::chrono::duration<double>(o.seconds);
    while (Clock::now() < end) {
        ArvBuffer* b = arv_stream_timeout_pop_buffer(stream, 100000);
        if (!b) continue;
        if (arv_buffer_get_status(b) == ARV_BUFFER_STATUS_SUCCESS) {
            ++r.frames;
            size_t size = 0;
            arv_buffer_get_data(b, &size);
            r.bytes += size;
        } else {
            ++r.incomplete;
        }
        arv_stream_push_buffer(stream, b);
    }
    r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    r.cpu = cpuSeconds() - cpu0;
    r.user = cpuSeconds(true) - user0;
    r.softirq = softirq.caused();
    r.sender = softirq.sender();
    guint64 resent = 0, missing = 0;
    arv_gv_stream_get_statistics(ARV_GV_STREAM(stream), &resent, &missing);
    r.lostPackets = missing;
    arv_camera_stop_acquisition(cam, nullptr);
    r.framesAll = r.frames;
    const auto drainEnd = Clock::now() + kDrainMax;
    for (auto quietSince = Clock::now(); Clock::now() < drainEnd && Clock::now() - quietSince < kDrainQuiet;) {
        ArvBuffer* b = arv_stream_timeout_pop_buffer(stream, 5000);
        if (!b) continue;
        quietSince = Clock::now();
        if (arv_buffer_get_status(b) == ARV_BUFFER_STATUS_SUCCESS) ++r.framesAll;
        arv_stream_push_buffer(stream, b);
    }
    g_object_unref(stream);
    g_object_unref(cam);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--receiver")
            o.receiver = next();
        else if (a == "--camera")
            o.camera = next();
        else if (a == "--adapter")
            o.adapter = next();
        else if (a == "--seconds")
            o.seconds = std::atof(next());
        else if (a == "--packet-size")
            o.packetSize = uint32_t(std::atoi(next()));
        else if (a == "--buffers")
            o.buffers = uint32_t(std::atoi(next()));
        else if (a == "--rcvbuf")
            o.rcvbuf = std::atoi(next());
        else if (a == "--force-rcvbuf")
            o.forceRcvbuf = true;
        else if (a == "--no-direct")
            o.direct = false;
        else if (a == "--no-ring")
            o.ring = false;
        else if (a == "--batch")
            o.batch = unsigned(std::atoi(next()));
        else if (a == "--memcpy")
            o.memcpyBlock = size_t(std::atoll(next()));
        else if (a == "--memcpy-blocks")
            o.memcpyBlocks = uint32_t(std::atoi(next()));
        else if (a == "--softirq-cpus")
            o.softirqCpus = next();
        else if (a == "--sender-pid")
            o.senderPid = std::atoi(next());
        else {
            std::fprintf(
                stderr,
                "usage: gev_stream_bench --receiver gev|aravis|aravis-packet [--camera IP] [--adapter NAME] [--seconds S] "
                "[--packet-size N] [--buffers N] [--rcvbuf BYTES] [--force-rcvbuf] [--no-direct] [--no-ring] [--batch N] "
                "[--softirq-cpus LIST] [--sender-pid PID]\n"
                "       gev_stream_bench --memcpy BLOCK_BYTES [--memcpy-blocks N] [--seconds S]\n");
            return 2;
        }
    }
    if (o.memcpyBlock) {
        std::printf("memcpy_block=%zu cpu_s_per_gb=%.4f\n", o.memcpyBlock,
                    memcpyCpuPerGb(o.memcpyBlock, o.memcpyBlocks, o.seconds));
        return 0;
    }
    if (o.receiver != "gev" && o.receiver != "aravis" && o.receiver != "aravis-packet") {
        std::fprintf(stderr, "unknown receiver %s\n", o.receiver.c_str());
        return 2;
    }
    try {
        const Result r = o.receiver == "gev" ? runGev(o) : runAravis(o, o.receiver == "aravis-packet");
        std::printf(
            "receiver=%s frames=%llu incomplete=%llu fps=%.1f MBps=%.1f lost_packets=%llu cpu_s=%.3f user_s=%.3f "
            "sys_s=%.3f softirq_s=%.3f sender_s=%.3f seconds=%.2f frames_all=%llu%s\n",
            o.receiver.c_str(), (unsigned long long)r.frames, (unsigned long long)r.incomplete,
            double(r.frames) / r.seconds, double(r.bytes) / r.seconds / 1e6, (unsigned long long)r.lostPackets, r.cpu,
            r.user, r.cpu - r.user, r.softirq, r.sender, r.seconds, (unsigned long long)r.framesAll, r.extra.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gev_stream_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
