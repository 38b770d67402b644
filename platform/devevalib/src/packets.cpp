// Test packets: one at the stream channel's packet size, and the search for the
// largest size the path carries.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "internal.h"

namespace devevalib {

using namespace detail;

namespace {

constexpr uint32_t kFireTestPacket = 0x80000000u;

// One test packet at the given size towards a socket of our own; returns the
// bytes that arrived (0 none within the wait).
uint32_t probe(Camera& cam, uint32_t size, int waitMs) {
    auto& c = cam.dev->control();
    const uint32_t base = cam.channel * gev::reg::StreamChannelStride;
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw gev::Error(gev::ErrorKind::Io, "socket");
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    sockaddr_in me{};
    me.sin_family = AF_INET;
    me.sin_addr.s_addr = htonl(cam.hostIp);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&me), sizeof me) != 0) throw gev::Error(gev::ErrorKind::Io, "bind");
    socklen_t ml = sizeof me;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&me), &ml);
    const uint32_t oldScp = c.readRegister(gev::reg::Scp0 + base);
    const uint32_t oldScda = c.readRegister(gev::reg::Scda0 + base);
    c.writeRegister(gev::reg::Scda0 + base, cam.hostIp);
    c.writeRegister(gev::reg::Scp0 + base, ntohs(me.sin_port));
    const uint32_t scps = c.readRegister(gev::reg::Scps0 + base);
    c.writeRegister(gev::reg::Scps0 + base,
                    (scps & ~gev::reg::ScpsPacketSizeMask) | gev::reg::ScpsDoNotFragment | kFireTestPacket | size);
    std::vector<uint8_t> buf(70000);
    uint32_t got = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(left.count())) <= 0) break;
        const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
        if (n > 0) {
            got = uint32_t(n) + uint32_t(gev::kIpUdpOverhead);
            break;
        }
    }
    c.writeRegister(gev::reg::Scp0 + base, oldScp);
    c.writeRegister(gev::reg::Scda0 + base, oldScda);
    return got;
}

}  // namespace

uint16_t GEVTestPacket(uint8_t number, uint32_t* received) {
    if (!received) return STATUS_INVALID_PARAMETER;
    *received = 0;
    return withCamera(number, [&](Camera& c) -> uint16_t {
        if (!c.channelOpen) return STATUS_CAMERA_NOT_INIT;
        if (c.stream) return STATUS_BUSY;
        const uint32_t size = c.dev->readRegister(gev::reg::Scps0 + c.channel * gev::reg::StreamChannelStride) &
                              gev::reg::ScpsPacketSizeMask;
        *received = probe(c, size, 300);
        return *received == size ? STATUS_OK : STATUS_TEST_PACKET_DATA_ERROR;
    });
}

uint16_t GEVTestFindMaxPacketSize(uint8_t number, uint16_t* size, uint16_t minimum, uint16_t maximum, uint16_t step) {
    if (!size) return STATUS_INVALID_PARAMETER;
    *size = 0;
    if (step == 0 || minimum > maximum) return STATUS_INVALID_PARAMETER;
    // Sizes below the smallest packet a GigE Vision camera must take are skipped.
    constexpr uint32_t kSmallest = 576;
    const int64_t first = minimum >= kSmallest ? 0 : (kSmallest - minimum + step - 1) / step;
    if (minimum + first * step > maximum) return STATUS_INVALID_PARAMETER;
    return withCamera(number, [&](Camera& c) -> uint16_t {
        if (!c.channelOpen) return STATUS_CAMERA_NOT_INIT;
        if (c.stream) return STATUS_BUSY;
        const uint32_t at = gev::reg::Scps0 + c.channel * gev::reg::StreamChannelStride;
        const uint32_t before = c.dev->readRegister(at);
        // Sizes that pass form a prefix of the candidates (the path carries
        // everything up to its limit), so the largest is found by bisection.
        auto fits = [&](uint32_t k) {
            const uint32_t s = minimum + k * step;
            try {
                return probe(c, s, 150) == s;
            } catch (const gev::Error& e) {
                if (e.kind() == gev::ErrorKind::Status) return false;  // the camera refuses that size
                throw;
            }
        };
        int64_t lo = first - 1, hi = (maximum - minimum) / step;  // lo passes (or none), hi+1 fails
        if (fits(uint32_t(hi)))
            lo = hi;
        else {
            --hi;
            while (lo < hi) {
                const int64_t mid = lo + (hi - lo + 1) / 2;
                if (fits(uint32_t(mid)))
                    lo = mid;
                else
                    hi = mid - 1;
            }
        }
        if (lo < first) {
            c.dev->writeRegister(at, before & ~kFireTestPacket);
            return STATUS_TEST_PACKET_DATA_ERROR;
        }
        *size = uint16_t(minimum + lo * step);
        c.dev->writeRegister(at, (before & ~gev::reg::ScpsPacketSizeMask & ~kFireTestPacket) | *size);
        return STATUS_OK;
    });
}

}  // namespace devevalib
