// gev-emulator: runs the emulated camera until SIGINT/SIGTERM or --seconds.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "emulator.h"
#include "gev/protocol.h"

namespace {
// Written by the signal handler and polled by the loop in main. volatile makes the loop read it
// afresh each turn, and sig_atomic_t is the integer type the language lets a handler store to
// without tearing.
volatile std::sig_atomic_t g_stop = 0;
// Does nothing but set the flag, because printing, locking or joining threads is not allowed
// inside a signal handler. The real shutdown runs in main once the loop sees the flag.
void onSignal(int) { g_stop = 1; }

// Goes to stderr even for --help, so stdout carries only the ready line and the final counts.
void usage() {
    std::fprintf(stderr,
                 "usage: gev-emulator [options]\n"
                 "  --ip A.B.C.D         camera address (default 127.0.0.2)\n"
                 "  --serial TEXT        serial number\n"
                 "  --width N --height N image size (height = lines per frame)\n"
                 "  --mono16             16-bit pixels\n"
                 "  --mono12p            12-bit pixels, packed two in three bytes\n"
                 "  --bayerrg8           8-bit Bayer mosaic, red first\n"
                 "  --line-time US       line period in microseconds\n"
                 "  --unthrottled        send frames as fast as possible\n"
                 "  --loss PERMILLE      drop payload packets\n"
                 "  --reorder N          swap every n-th packet with the next\n"
                 "  --duplicate N        send every n-th packet twice, one again after the trailer\n"
                 "  --malformed          add malformed packets to every frame\n"
                 "  --foreign            add packets from a foreign address\n"
                 "  --corrupt N          one wrong pixel in every n-th frame\n"
                 "  --empty-frame N      every n-th frame: leader, then at once the trailer\n"
                 "  --short-packet N     every n-th frame: one middle packet half as long\n"
                 "  --early-trailer N    every n-th frame: trailer after two payload packets\n"
                 "  --lying-leader N     every n-th frame: leader claims width 0xFFFFFFFF\n"
                 "  --swap-blocks N      every n-th frame: a packet of the frame before, with this frame's\n"
                 "                       block id, ahead of its leader\n"
                 "  --ignore-resends     take resend requests and never answer them\n"
                 "  --zip                serve the XML zipped\n"
                 "  --heartbeat MS       heartbeat timeout\n"
                 "  --heartbeat-min MS   shortest heartbeat timeout taken (default 100)\n"
                 "  --restart-at N       block ids begin again at 1 from the n-th frame (repeatable)\n"
                 "  --jump-back N:K      block ids go back by K at the n-th frame\n"
                 "  --frames-per-start N send N frames after each acquisition start\n"
                 "  --seconds S          stop after S seconds\n");
}
}  // namespace

// Returns 0 after a finished run or --help, 1 when the emulator throws, and 2 for a bad command
// line. Options are applied from left to right, so a repeated one overrides the earlier value,
// except --restart-at, which appends.
int main(int argc, char** argv) {
    gevemu::Config cfg;
    // Zero or less means no time limit: the run then ends only by signal.
    double seconds = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the option's argument by advancing the loop's own i, so a branch must call it
        // exactly once. The next word is taken whatever it looks like: "--serial --zip" sets the
        // serial to "--zip" and leaves zipping off.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "gev-emulator: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        auto number = [&]() -> unsigned long {
            // Kept in a named string because end points into its buffer and is read after the
            // conversion.
            const std::string v = value();
            char* end = nullptr;
            const unsigned long n = std::strtoul(v.c_str(), &end, 10);
            // strtoul stops at the first character that is no decimal digit, so "12x" leaves end
            // at 'x' and is refused, as is "0x10". Empty text would leave end at the terminator
            // and pass as 0, hence the separate test.
            if (v.empty() || *end) {
                std::fprintf(stderr, "gev-emulator: %s: \"%s\" is not a number\n", a.c_str(), v.c_str());
                std::exit(2);
            }
            return n;
        };
        if (a == "--ip") {
            auto ip = gev::parseIp(value());
            if (!ip) {
                std::fprintf(stderr, "gev-emulator: bad address\n");
                return 2;
            }
            cfg.ip = *ip;
        } else if (a == "--serial")
            cfg.serial = value();
        else if (a == "--width")
            cfg.width = uint32_t(number());
        else if (a == "--height")
            cfg.height = uint32_t(number());
        else if (a == "--mono16")
            cfg.pixelFormat = gevemu::kMono16;
        else if (a == "--mono12p")
            cfg.pixelFormat = gevemu::kMono12p;
        else if (a == "--bayerrg8")
            cfg.pixelFormat = gevemu::kBayerRG8;
        else if (a == "--line-time")
            cfg.lineTimeUs = std::atof(value().c_str());
        else if (a == "--unthrottled")
            cfg.unthrottled = true;
        else if (a == "--loss")
            cfg.faults.lossPerMille = uint32_t(number());
        else if (a == "--reorder")
            cfg.faults.reorderEvery = uint32_t(number());
        else if (a == "--duplicate")
            cfg.faults.duplicateEvery = uint32_t(number());
        else if (a == "--malformed")
            cfg.faults.malformed = true;
        else if (a == "--foreign")
            cfg.faults.foreignSender = true;
        else if (a == "--corrupt")
            cfg.faults.corruptEvery = uint32_t(number());
        else if (a == "--empty-frame")
            cfg.faults.emptyEvery = uint32_t(number());
        else if (a == "--short-packet")
            cfg.faults.shortPacketEvery = uint32_t(number());
        else if (a == "--early-trailer")
            cfg.faults.earlyTrailerEvery = uint32_t(number());
        else if (a == "--lying-leader")
            cfg.faults.lyingLeaderEvery = uint32_t(number());
        else if (a == "--swap-blocks")
            cfg.faults.swapBlocksEvery = uint32_t(number());
        else if (a == "--ignore-resends")
            cfg.faults.ignoreResends = true;
        else if (a == "--zip")
            cfg.zipXml = true;
        else if (a == "--heartbeat")
            cfg.heartbeatMs = uint32_t(number());
        else if (a == "--heartbeat-min")
            cfg.heartbeatMinMs = uint32_t(number());
        else if (a == "--restart-at")
            cfg.restartAt.push_back(uint32_t(number()));
        else if (a == "--jump-back") {
            const std::string v = value();
            unsigned at = 0, by = 0;
            char tail = 0;
            // The extra %c catches trailing text: "5:3" converts two fields and passes, "5:3x"
            // converts three and "5" only one, so both are refused. N = 0 is refused too, since it
            // equals the default of jumpBackAt.
            if (std::sscanf(v.c_str(), "%u:%u%c", &at, &by, &tail) != 2 || at == 0) {
                std::fprintf(stderr, "gev-emulator: --jump-back: \"%s\" is not N:K\n", v.c_str());
                return 2;
            }
            cfg.jumpBackAt = at;
            cfg.jumpBackBy = by;
        } else if (a == "--frames-per-start")
            cfg.framesPerStart = uint32_t(number());
        else if (a == "--seconds")
            seconds = std::atof(value().c_str());
        else if (a == "-h" || a == "--help") {
            usage();
            return 0;
        } else {
            std::fprintf(stderr, "gev-emulator: unknown option %s\n", a.c_str());
            usage();
            return 2;
        }
    }
    // Installed before the emulator exists, so that a signal during or after start() still leads
    // through the loop to stop() and the final counts.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    try {
        // Declared inside the try block, so an exception destroys the emulator before the handler
        // below prints the message.
        gevemu::Emulator emu(cfg);
        emu.start();
        std::printf("gev-emulator: camera %s serial %s ready\n", gev::ipToString(cfg.ip).c_str(), cfg.serial.c_str());
        // stdout is fully buffered when it is a pipe or a file. Without the flush, a script
        // waiting for the ready line would not see it while the camera runs.
        std::fflush(stdout);
        // Taken after start(), so start-up time does not count towards --seconds. The steady clock
        // keeps the limit unaffected by changes to the system time.
        const auto t0 = std::chrono::steady_clock::now();
        while (!g_stop) {
            // Bounds the delay in noticing a signal or the time limit to about one sleep. With
            // --seconds 0.05 the checks fall at roughly 20, 40 and 60 ms, and the third ends the
            // run.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (seconds > 0 && std::chrono::steady_clock::now() - t0 > std::chrono::duration<double>(seconds)) break;
        }
        // Copied before stop(), so the printed counts describe the run up to this point and not
        // what happens during shutdown.
        const auto s = emu.stats();
        emu.stop();
        // The casts match %llu, as uint64_t is unsigned long on some platforms.
        std::printf("gev-emulator: frames %llu packets %llu dropped %llu resent %llu\n", (unsigned long long)s.frames,
                    (unsigned long long)s.packets, (unsigned long long)s.dropped, (unsigned long long)s.resent);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gev-emulator: %s\n", e.what());
        return 1;
    }
    return 0;
}
