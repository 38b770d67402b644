// End to end on one emulated camera: either VYX over rookwell.cti or Aravis's
// ArvCamera/ArvStream receives the camera's stream for a fixed time, and one
// line reports what arrived:
//   stack=<name> frames=<n> fps=<x> cpu_s=<x> softirq_s=<x> sender_s=<x> seconds=<x>
// cpu_s is this process's CPU time over the measured interval; the camera runs
// as a child process, so its work is not counted. softirq_s is the machine's (or
// --softirq-cpus') softirq time beyond its idle rate just before: the kernel's
// share of the receive path, which runs in the sender's softirq, sampled at the
// kernel's tick; sender_s is the camera process's exact run time (with the
// ksoftirqd of those CPUs), which holds that share beside the sending. Both stacks
// request resends of lost packets, as their users leave them; --line-time paces
// the camera so that both deliver at one rate. Everything happens in a
// network namespace of this program's own (loopback only); with --link veth the
// camera gets a namespace of its own behind a veth pair, as behind a real link,
// and the stack aravis-packet is Aravis receiving through its packet socket.
#include <arv.h>
#include <time.h>
#include <unistd.h>
#include <vyx/vyx.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "softirq_clock.h"
#include "stage.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kLoopbackCameraIp = 0x7F000002;  // 127.0.0.2
// The veth pair's link-local /24 exists only between the two namespaces.
constexpr std::uint32_t kVethCameraIp = 0xA9FE4E01;  // 169.254.78.1
constexpr const char* kVethReceiverCidr = "169.254.78.2/24";
constexpr const char* kVethPort = "e2erx0";
constexpr const char* kVethCameraPort = "e2etx0";
constexpr std::uint64_t kDiscoveryMs = 2000;
constexpr int kDiscoveryAttempts = 3;
constexpr std::uint64_t kOpenMs = 5000;
constexpr std::uint64_t kWaitMs = 100;
constexpr int kReceiveBuffer = 64 << 20;

struct Options {
    std::string stack;
    double seconds = 4;
    std::uint32_t width = 4096;
    std::uint32_t height = 256;
    std::uint32_t buffers = 16;
    std::uint32_t packetSize = 8192;
    std::string producer;  // empty: rookwell.cti beside the program
    bool veth = false;
    double lineTimeUs = 0;  // 0: unthrottled
    std::string softirqCpus;
    std::string emulatorCpus;  // empty: wherever the scheduler puts it
    int senderPid = 0;         // the camera's process, once it runs: timed exactly
    std::uint32_t cameraIp() const { return veth ? kVethCameraIp : kLoopbackCameraIp; }
};

struct Result {
    std::uint64_t frames = 0;
    double seconds = 0;
    double cpu = 0;
    double softirq = 0;
    double sender = 0;
};

// Bad input or a failed run: the text says which.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

const char* const kUsage =
    "usage: e2e_bench --stack vyx|aravis|aravis-packet [--seconds S] [--width N] [--height N]\n"
    "                 [--buffers N] [--packet-size N] [--producer FILE.cti] [--link loopback|veth]\n"
    "                 [--line-time MICROSECONDS] [--softirq-cpus LIST] [--emulator-cpus LIST]\n"
    "Streams the emulated camera (gev-emulator, unthrottled or paced, 127.0.0.2 on loopback in a private\n"
    "network namespace) for S seconds through VYX over rookwell.cti or through Aravis and prints\n"
    "  stack=<name> frames=<n> fps=<x> cpu_s=<x> softirq_s=<x> sender_s=<x> seconds=<x>\n";

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

using Clock = std::chrono::steady_clock;

std::uint32_t wholeNumber(const std::string& option, const std::string& text, std::uint32_t lo, std::uint32_t hi) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || text[0] == '-' || *end != '\0' || errno != 0 || v < lo || v > hi)
        throw Failure(option + ": \"" + text + "\" is not a whole number from " + std::to_string(lo) + " to " +
                      std::to_string(hi));
    return std::uint32_t(v);
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        }
        if (i + 1 >= argc) throw Failure(a.rfind("--", 0) == 0 ? a + " needs a value" : "unexpected " + a);
        const std::string v = argv[++i];
        if (a == "--stack") {
            o.stack = v;
        } else if (a == "--seconds") {
            char* end = nullptr;
            o.seconds = std::strtod(v.c_str(), &end);
            if (v.empty() || *end != '\0' || !std::isfinite(o.seconds) || o.seconds <= 0 || o.seconds > 3600)
                throw Failure("--seconds: \"" + v + "\" is not a duration from above 0 to 3600");
        } else if (a == "--width") {
            o.width = wholeNumber(a, v, 8, 65536);
        } else if (a == "--height") {
            o.height = wholeNumber(a, v, 1, 65536);
        } else if (a == "--buffers") {
            o.buffers = wholeNumber(a, v, 1, 1024);
        } else if (a == "--packet-size") {
            o.packetSize = wholeNumber(a, v, 576, 16384);
        } else if (a == "--producer") {
            o.producer = v;
        } else if (a == "--line-time") {
            char* end = nullptr;
            o.lineTimeUs = std::strtod(v.c_str(), &end);
            if (v.empty() || *end != '\0' || !std::isfinite(o.lineTimeUs) || o.lineTimeUs <= 0 || o.lineTimeUs > 1e6)
                throw Failure("--line-time: \"" + v + "\" is not a line time in microseconds from above 0 to 1000000");
        } else if (a == "--softirq-cpus") {
            o.softirqCpus = v;
        } else if (a == "--emulator-cpus") {
            try {
                if (benchcpu::parseCpuList(v).empty()) throw std::invalid_argument(v);
            } catch (const std::logic_error&) {
                throw Failure("--emulator-cpus: \"" + v + "\" is not a CPU list such as 4 or 3,5-7");
            }
            o.emulatorCpus = v;
        } else if (a == "--link") {
            if (v != "loopback" && v != "veth") throw Failure("--link: \"" + v + "\" is loopback or veth");
            o.veth = v == "veth";
        } else {
            throw Failure("unknown option " + a);
        }
    }
    if (o.stack != "vyx" && o.stack != "aravis" && o.stack != "aravis-packet")
        throw Failure(o.stack.empty() ? "--stack vyx|aravis|aravis-packet is required"
                                      : "unknown stack \"" + o.stack + "\"");
    if (o.stack == "aravis-packet" && !o.veth) throw Failure("aravis-packet sees nothing on loopback: add --link veth");
    if (std::uint64_t{o.width} * o.height > (256u << 20))
        throw Failure("a frame of " + std::to_string(o.width) + "x" + std::to_string(o.height) + " is too large");
    return o;
}

// ------------------------------------------------------------------ VYX
std::string vyxText(vyxErr code) {
    char text[128] = {};
    vyxGetErrorDescription(code, text, sizeof text);
    return std::to_string(code) + " " + text;
}

void check(vyxErr code, const std::string& what) {
    if (code != 0) throw Failure("VYX: " + what + " failed: " + vyxText(code));
}

void logToStderr(std::uint32_t, const char* message, void*) { std::fprintf(stderr, "VYX: %s\n", message); }

// Everything VYX hands out, released in reverse order whatever happens.
struct VyxSession {
    vyxHandle device = 0, stream = 0, event = 0;
    bool acquiring = false;
    ~VyxSession() {
        if (acquiring) vyxStopAcquisition(device);
        if (event) vyxUnregisterEvent(event);
        if (stream) vyxCloseDataStream(stream);
        if (device) vyxCloseDevice(device);
        vyxClose();
    }
};

Result runVyx(const Options& o, const fs::path& producer) {
    VyxSession s;
    check(vyxInit(1, logToStderr, nullptr), "vyxInit");
    auto info = std::make_unique<vyxDiscoveryInfo>();
    for (int attempt = 0; attempt < kDiscoveryAttempts && info->numDevices == 0; ++attempt)
        check(vyxDiscoverDevices(info.get(), kDiscoveryMs, nullptr, nullptr, 0), "vyxDiscoverDevices");
    if (info->numDevices == 0) {
        std::string why;
        for (const std::string& name : e2e::missingStreamingExports(producer))
            why += (why.empty() ? "; it does not export " : ", ") + name;
        throw Failure("VYX found no camera through " + producer.string() + " on its adapter, so no device streamed" +
                      why + " (the emulator answers at " + e2e::ipText(o.cameraIp()) + ")");
    }
    const vyxDeviceInfo& d = info->devices[0];
    check(vyxOpenDevice(d.deviceID, d.interfaceID, &s.device, kOpenMs, 2),
          std::string("vyxOpenDevice of ") + d.deviceID);
    check(vyxCreateDataStream(s.device, 0, &s.stream, o.buffers, 0), "vyxCreateDataStream");
    // After the stream: creating it raises the packet size to the camera's largest,
    // and both stacks are to run at the same size.
    const vyxErr packet = vyxSetFeatureInt(s.device, "GevSCPSPacketSize", o.packetSize, VYX::VYX_DEVICE_MODULE);
    if (packet != 0 && packet != VYX::NotFound) check(packet, "setting GevSCPSPacketSize");
    check(vyxRegisterEvent(s.stream, VYX::VYX_EVT_NEWIMAGEDATA, &s.event, VYX::VYX_STREAM_MODULE), "vyxRegisterEvent");

    const std::uint64_t frameBytes = std::uint64_t{o.width} * o.height;  // Mono8
    Result r;
    benchcpu::SoftirqClock softirq(benchcpu::parseCpuList(o.softirqCpus));
    softirq.baseline(0.5);
    softirq.timeSender(o.senderPid);
    softirq.start();
    const double cpu0 = cpuSeconds();
    const auto t0 = Clock::now();
    check(vyxStartAcquisition(s.device, 0xFFFFFFFFu), "vyxStartAcquisition");
    s.acquiring = true;
    const auto end = t0 + std::chrono::duration<double>(o.seconds);
    while (Clock::now() < end) {
        void* data = nullptr;
        const vyxErr w = vyxWaitForEvent(s.event, kWaitMs, &data);
        if (w == VYX::Timeout) continue;
        check(w, "vyxWaitForEvent");
        if (data == nullptr) continue;
        auto* image = static_cast<vyxNewBufferEventData*>(data);
        // Whole frames only, as on the Aravis side.
        if (image->dataSize == frameBytes) ++r.frames;
        check(vyxReleaseImage(s.stream, image), "vyxReleaseImage");
    }
    r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    r.cpu = cpuSeconds() - cpu0;
    r.softirq = softirq.caused();
    r.sender = softirq.sender();
    s.acquiring = false;
    check(vyxStopAcquisition(s.device), "vyxStopAcquisition");
    if (r.frames == 0)
        throw Failure("VYX opened " + std::string(d.deviceID) + " through " + producer.filename().string() +
                      " but no whole frame arrived in " + std::to_string(o.seconds) + " s");
    return r;
}

// ------------------------------------------------------------------ Aravis
template <class T>
struct GObjectRef {
    T* p = nullptr;
    ~GObjectRef() {
        if (p) g_object_unref(p);
    }
};

void check(GError*& error, const std::string& what) {
    if (error == nullptr) return;
    const std::string text = error->message;
    g_clear_error(&error);
    throw Failure("Aravis: " + what + " failed: " + text);
}

Result runAravis(const Options& o) {
    GError* error = nullptr;
    GObjectRef<ArvCamera> camera;
    camera.p = arv_camera_new(e2e::ipText(o.cameraIp()).c_str(), &error);
    check(error, "opening the camera at " + e2e::ipText(o.cameraIp()));
    if (camera.p == nullptr) throw Failure("Aravis found no camera at " + e2e::ipText(o.cameraIp()));
    ArvGvDevice* gv = ARV_GV_DEVICE(arv_camera_get_device(camera.p));
    // As root Aravis receives through a packet socket unless told not to.
    arv_gv_device_set_stream_options(
        gv, o.stack == "aravis-packet" ? ARV_GV_STREAM_OPTION_NONE : ARV_GV_STREAM_OPTION_PACKET_SOCKET_DISABLED);
    arv_gv_device_set_packet_size_adjustment(gv, ARV_GV_PACKET_SIZE_ADJUSTMENT_NEVER);
    arv_gv_device_set_packet_size(gv, int(o.packetSize), &error);
    check(error, "setting the packet size");
    const guint payload = arv_camera_get_payload(camera.p, &error);
    check(error, "reading the payload size");
    GObjectRef<ArvStream> stream;
    stream.p = arv_camera_create_stream(camera.p, nullptr, nullptr, &error);
    check(error, "creating the stream");
    if (stream.p == nullptr) throw Failure("Aravis created no stream");
    // A large socket buffer; resends stay requested (Aravis's default), as VYX's are.
    g_object_set(stream.p, "packet-resend", ARV_GV_STREAM_PACKET_RESEND_ALWAYS, "socket-buffer",
                 ARV_GV_STREAM_SOCKET_BUFFER_FIXED, "socket-buffer-size", kReceiveBuffer, nullptr);
    for (std::uint32_t i = 0; i < o.buffers; ++i) arv_stream_push_buffer(stream.p, arv_buffer_new(payload, nullptr));

    Result r;
    benchcpu::SoftirqClock softirq(benchcpu::parseCpuList(o.softirqCpus));
    softirq.baseline(0.5);
    softirq.timeSender(o.senderPid);
    softirq.start();
    const double cpu0 = cpuSeconds();
    const auto t0 = Clock::now();
    arv_camera_start_acquisition(camera.p, &error);
    check(error, "starting the acquisition");
    const auto end = t0 + std::chrono::duration<double>(o.seconds);
    while (Clock::now() < end) {
        ArvBuffer* b = arv_stream_timeout_pop_buffer(stream.p, kWaitMs * 1000);
        if (b == nullptr) continue;
        if (arv_buffer_get_status(b) == ARV_BUFFER_STATUS_SUCCESS) ++r.frames;
        arv_stream_push_buffer(stream.p, b);
    }
    r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    r.cpu = cpuSeconds() - cpu0;
    r.softirq = softirq.caused();
    r.sender = softirq.sender();
    arv_camera_stop_acquisition(camera.p, &error);
    check(error, "stopping the acquisition");
    if (r.frames == 0) throw Failure("Aravis received no complete frame in " + std::to_string(o.seconds) + " s");
    return r;
}

bool sh(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::string netnsOf(const std::string& pid) {
    std::error_code ec;
    return fs::read_symlink("/proc/" + pid + "/ns/net", ec).string();
}

// The camera in a namespace of its own at the far end of a fresh veth pair; the
// pair and that namespace go with the camera's process.
std::unique_ptr<gevtest::Child> startVethCamera(std::vector<std::string> camera, const fs::path& log) {
    const std::string port = kVethPort, far = kVethCameraPort;
    if (!sh("ip link add " + port + " mtu 9216 type veth peer name " + far + " mtu 9216") ||
        !sh(std::string("ip addr add ") + kVethReceiverCidr + " dev " + port) || !sh("ip link set " + port + " up"))
        throw Failure("cannot set up the veth pair " + port + "/" + far);
    // The child waits for its end of the pair, moved in once its namespace exists.
    std::vector<std::string> argv = {"unshare",
                                     "-n",
                                     "sh",
                                     "-c",
                                     "for i in $(seq 250); do ip link show " + far +
                                         " >/dev/null 2>&1 && break; sleep 0.02; done; "
                                         "ip link set lo up && ip addr add " +
                                         e2e::ipText(kVethCameraIp) + "/24 dev " + far + " && ip link set " + far +
                                         " up && exec \"$@\"",
                                     "sh"};
    argv.insert(argv.end(), camera.begin(), camera.end());
    auto child = std::make_unique<gevtest::Child>(argv, log.string());
    if (child->pid() <= 0) throw Failure("cannot start " + camera.front());
    const std::string pid = std::to_string(child->pid()), own = netnsOf("self");
    gevtest::waitFor([&] { return !child->alive() || netnsOf(pid) != own; }, std::chrono::seconds(5));
    if (!child->alive() || !sh("ip link set " + far + " netns " + pid))
        throw Failure("the camera did not start in a namespace of its own: " + e2e::readText(log));
    if (!gevtest::waitFor([&] { return !child->alive() || e2e::readText(log).find("ready") != std::string::npos; },
                          std::chrono::seconds(5)) ||
        !child->alive())
        throw Failure("the camera did not come up behind the veth pair: " + e2e::readText(log));
    return child;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    try {
        o = parse(argc, argv);
    } catch (const Failure& e) {
        std::fprintf(stderr, "e2e_bench: %s\n%s", e.what(), kUsage);
        return 2;
    }
    // The libraries below chat on standard output: it carries the result line alone,
    // everything else goes to standard error.
    std::fflush(stdout);
    const int resultFd = ::dup(STDOUT_FILENO);
    if (resultFd < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::fprintf(stderr, "e2e_bench: cannot set standard output aside: %s\n", std::strerror(errno));
        return 1;
    }
    try {
        if (!gevtest::privateNetwork())
            throw Failure("needs a private network namespace: " + gevtest::networkProblem());
        const std::uint32_t ip = o.cameraIp();
        if (!o.veth && !gevtest::addLoopbackAddress(ip))
            throw Failure("cannot add " + e2e::ipText(ip) + " to loopback");
        const fs::path bin = e2e::programFolder();
        const fs::path producer = o.producer.empty() ? bin / "rookwell.cti" : fs::absolute(o.producer);
        e2e::Stage stage(producer, std::vector<std::uint32_t>{ip}, std::vector<std::string>{o.veth ? kVethPort : "lo"});
        const fs::path log = stage.folder() / "camera.log";
        // The camera stops on its own some time after the run, should this program be killed.
        std::vector<std::string> argv;
        // The camera on CPUs of its own, so that its sending does not share the receiver's.
        if (!o.emulatorCpus.empty()) argv = {"taskset", "-c", o.emulatorCpus};
        const std::vector<std::string> emulator = {(bin / "gev-emulator").string(),
                                                   "--ip",
                                                   e2e::ipText(ip),
                                                   "--width",
                                                   std::to_string(o.width),
                                                   "--height",
                                                   std::to_string(o.height),
                                                   "--seconds",
                                                   std::to_string(int(o.seconds) + 120)};
        argv.insert(argv.end(), emulator.begin(), emulator.end());
        if (o.lineTimeUs > 0) {
            argv.push_back("--line-time");
            argv.push_back(std::to_string(o.lineTimeUs));
        } else {
            argv.push_back("--unthrottled");
        }
        auto camera = o.veth ? startVethCamera(argv, log) : e2e::startCamera(argv, ip, log);
        o.senderPid = camera->pid();
        const Result r = o.stack == "vyx" ? runVyx(o, producer) : runAravis(o);
        camera->stop();
        std::fflush(stdout);
        if (::dprintf(resultFd, "stack=%s frames=%llu fps=%.1f cpu_s=%.3f softirq_s=%.3f sender_s=%.3f seconds=%.2f\n",
                      o.stack.c_str(), static_cast<unsigned long long>(r.frames), double(r.frames) / r.seconds, r.cpu,
                      r.softirq, r.sender, r.seconds) < 0)
            throw Failure(std::string("cannot write the result: ") + std::strerror(errno));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "e2e_bench: %s\n", e.what());
        return 1;
    }
}
