// Adapters, discovery and the control channel.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "gev/gev.h"
#include "log.h"

namespace gev {

namespace {

using Clock = std::chrono::steady_clock;

// Takes address and port in host order, as Adapter and DeviceInfo hold them, and turns them into
// network order.
sockaddr_in makeAddr(uint32_t ip, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(ip);
    a.sin_port = htons(port);
    return a;
}

// Reads errno, so it has to run before another call, close() included, can overwrite it.
std::string sysError(const std::string& what) { return what + ": " + std::strerror(errno); }

// UDP socket bound to ip:port, or throws.
int boundSocket(uint32_t ip, uint16_t port) {
    // The caller owns the returned descriptor. Port 0 lets the kernel pick a free port.
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw Error(ErrorKind::Io, sysError("socket"));
    sockaddr_in a = makeAddr(ip, port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        const std::string msg = sysError("bind to " + ipToString(ip) + ":" + std::to_string(port));
        ::close(fd);
        throw Error(ErrorKind::Io, msg);
    }
    return fd;
}

}  // namespace

// ---- adapters ----

std::string pciLocationOf(const std::string& ifname, const std::string& sysfsRoot) {
    namespace fs = std::filesystem;
    // With an error_code a missing link is no exception: virtual interfaces, which have no device
    // link, give an empty string, and so does a device on another bus such as usb. A link ending
    // in "0000:03:00.0" gives just that last part.
    std::error_code ec;
    const fs::path dev = fs::path(sysfsRoot) / "class/net" / ifname / "device";
    const fs::path subsystem = fs::read_symlink(dev / "subsystem", ec);
    if (ec || subsystem.filename() != "pci") return {};
    const fs::path target = fs::read_symlink(dev, ec);
    if (ec) return {};
    return target.filename().string();
}

// getifaddrs() lists an entry per address, so an interface with two IPv4 addresses gives two
// adapters of the same name. An empty allow list admits every interface.
std::vector<Adapter> listAdapters(const std::vector<std::string>& allow) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) throw Error(ErrorKind::Io, sysError("getifaddrs"));
    std::vector<Adapter> out;
    // Serves only as a handle for the ioctl queries; if it cannot be opened, MTU and MAC keep
    // their defaults.
    int ctl = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        const std::string name = i->ifa_name;
        if (!allow.empty() && std::find(allow.begin(), allow.end(), name) == allow.end()) continue;
        Adapter a;
        a.name = name;
        a.index = ::if_nametoindex(i->ifa_name);
        a.ip = ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
        if (i->ifa_netmask) a.mask = ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr);
        a.up = (i->ifa_flags & IFF_UP) != 0;
        a.loopback = (i->ifa_flags & IFF_LOOPBACK) != 0;
        // ifa_broadaddr shares its storage with the peer address of a point-to-point link, so the
        // flag has to be asked first.
        a.canBroadcast = (i->ifa_flags & IFF_BROADCAST) != 0 && i->ifa_broadaddr;
        if (a.canBroadcast) a.broadcast = ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_broadaddr)->sin_addr.s_addr);
        if (ctl >= 0) {
            // Zeroed, and filled with at most IFNAMSIZ - 1 characters, so the name stays
            // terminated. Both queries can use it because the kernel puts its answers beside the
            // name, not over it.
            ifreq r{};
            std::strncpy(r.ifr_name, i->ifa_name, IFNAMSIZ - 1);
            if (::ioctl(ctl, SIOCGIFMTU, &r) == 0) a.mtu = uint32_t(r.ifr_mtu);
            if (::ioctl(ctl, SIOCGIFHWADDR, &r) == 0) std::memcpy(a.mac.data(), r.ifr_hwaddr.sa_data, 6);
        }
        a.pciLocation = pciLocationOf(name);
        out.push_back(std::move(a));
    }
    if (ctl >= 0) ::close(ctl);
    ::freeifaddrs(list);
    return out;
}

// ---- discovery ----

std::vector<DeviceInfo> discover(const DiscoveryOptions& opt) {
    // Each usable adapter address gets its own socket; the request goes out on all of them before
    // the answers are gathered. An answer does not end the wait, as the number of cameras is not
    // known. socks and pfds share their indexes, which is how an answer finds its adapter.
    struct Sock {
        int fd;
        Adapter adapter;
    };
    std::vector<Sock> socks;
    auto cleanup = [&] {
        for (auto& s : socks) ::close(s.fd);
    };
    // Lies between 1 and 0x7FFF, so it is never 0: a clock count of 0x12345 is masked to 0x2344
    // and gives 0x2345. All adapters send this one id, and answers with another are ignored.
    const uint16_t reqId = uint16_t(1 + (Clock::now().time_since_epoch().count() & 0x7FFE));
    const auto cmd = buildCommand(cmd::DiscoveryCmd, reqId, {}, kFlagAckRequired);
    std::vector<uint32_t> targetsSent;

    for (const Adapter& a : listAdapters(opt.adapters)) {
        if (!a.up || a.ip == 0) continue;
        int fd;
        try {
            fd = boundSocket(a.ip, 0);
        } catch (const Error& e) {
            // An adapter that cannot be bound does not stop the search on the others.
            GEV_LOG(Warn, "adapter %s skipped: %s", a.name.c_str(), e.what());
            continue;
        }
        socks.push_back({fd, a});
        if (opt.broadcast && a.canBroadcast && !a.loopback) {
            int on = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
            sockaddr_in to = makeAddr(a.broadcast, kGvcpPort);
            ::sendto(fd, cmd.data(), cmd.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        }
        for (uint32_t t : opt.unicastTargets) {
            // A target is asked only through an adapter whose subnet holds it, and only once even
            // if two adapters share that subnet. One that fits no adapter is not asked.
            if ((t & a.mask) != (a.ip & a.mask)) continue;
            if (std::find(targetsSent.begin(), targetsSent.end(), t) != targetsSent.end()) continue;
            targetsSent.push_back(t);
            sockaddr_in to = makeAddr(t, kGvcpPort);
            if (::sendto(fd, cmd.data(), cmd.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0)
                GEV_LOG(Warn, "discovery to %s failed: %s", ipToString(t).c_str(), std::strerror(errno));
        }
    }

    std::vector<DeviceInfo> found;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, opt.timeoutMs));
    std::vector<pollfd> pfds;
    for (auto& s : socks) pfds.push_back({s.fd, POLLIN, 0});
    uint8_t buf[1500];
    while (!socks.empty()) {
        // Rounded down to whole milliseconds, so the loop ends when less than one is left. A
        // timeout of 0 sends the requests but reads no answers.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        const int n = ::poll(pfds.data(), pfds.size(), int(left));
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            break;
        }
        // Takes one datagram per ready socket and round; those still queued make the next poll()
        // return at once.
        for (size_t k = 0; k < pfds.size(); ++k) {
            if (!(pfds[k].revents & POLLIN)) continue;
            sockaddr_in from{};
            socklen_t fl = sizeof from;
            const ssize_t r =
                ::recvfrom(pfds[k].fd, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fl);
            if (r <= 0) continue;
            const uint32_t src = ntohl(from.sin_addr.s_addr);
            const Adapter& a = socks[k].adapter;
            // Only acks to our request, from the GVCP port, from a host reachable on this adapter.
            if (ntohs(from.sin_port) != kGvcpPort) continue;
            const bool targeted = std::find(targetsSent.begin(), targetsSent.end(), src) != targetsSent.end();
            if (!targeted && (src & a.mask) != (a.ip & a.mask)) continue;
            auto ack = parseAck({buf, size_t(r)});
            if (!ack || ack->answer != cmd::DiscoveryAck || ack->ackId != reqId || ack->status != status::Success) {
                GEV_LOG(Debug, "ignored datagram from %s", ipToString(src).c_str());
                continue;
            }
            auto data = parseDiscoveryAck(ack->payload);
            if (!data) {
                GEV_LOG(Warn, "short discovery acknowledge from %s", ipToString(src).c_str());
                continue;
            }
            // A camera may answer both the broadcast and a unicast request, or be heard on two
            // adapters: the first answer decides which adapter it is listed under. Two cameras set
            // to the same IP address differ in MAC and are both listed.
            const bool dup = std::any_of(found.begin(), found.end(),
                                         [&](const DeviceInfo& d) { return d.ip == src && d.data.mac == data->mac; });
            if (dup) continue;
            DeviceInfo di;
            di.data = *data;
            di.ip = src;
            di.adapterName = a.name;
            di.localIp = a.ip;
            found.push_back(std::move(di));
        }
    }
    cleanup();
    return found;
}

// ---- control channel ----

ControlChannel::ControlChannel(uint32_t localIp, uint32_t peerIp, uint16_t peerPort, Settings settings)
    : localIp_(localIp), peerIp_(peerIp), peerPort_(peerPort), settings_(settings) {
    fd_ = boundSocket(localIp, 0);
    sockaddr_in peer = makeAddr(peerIp, peerPort);
    // connect() makes the kernel drop datagrams from anyone else; acks are still checked below.
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
        // The destructor does not run when the constructor throws, so the socket is closed by
        // hand, after the message has read errno.
        const std::string msg = sysError("connect to " + ipToString(peerIp));
        ::close(fd_);
        throw Error(ErrorKind::Io, msg);
    }
    // The socket was bound to port 0, so the port the kernel chose has to be asked for.
    sockaddr_in me{};
    socklen_t ml = sizeof me;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&me), &ml);
    localPort_ = ntohs(me.sin_port);
    // Starts between 1 and 0x4000 depending on the clock, so a new channel seldom repeats the ids
    // of the one before it.
    reqId_ = uint16_t(1 + (Clock::now().time_since_epoch().count() & 0x3FFF));
}

ControlChannel::~ControlChannel() {
    if (fd_ >= 0) ::close(fd_);
}

// transact() holds mutex_ until it returns, so this waits for a transaction under way on another
// thread.
Settings ControlChannel::settings() const {
    std::lock_guard lk(mutex_);
    return settings_;
}

// Everything is checked before it is stored, so a refused set leaves the old one in force. Zero
// retries are allowed and mean a single send. The lock makes a change wait for the transaction
// under way and apply from the next one.
void ControlChannel::setSettings(const Settings& s) {
    if (s.ackTimeoutMs <= 0 || s.retries < 0 || s.maxPendingMs < 0 || s.transactionTimeoutMs <= 0 ||
        s.keepAliveDivisor < 2 || s.minKeepAliveMs <= 0 || s.maxKeepAliveMs < s.minKeepAliveMs)
        throw Error(ErrorKind::InvalidArgument, "invalid control channel settings");
    std::lock_guard lk(mutex_);
    settings_ = s;
}

// The counter is atomic because sendNoAck() draws ids without mutex_. After 0xFFFF the sum wraps
// to 0, which is skipped, so the next id is 1.
uint16_t ControlChannel::nextId() {
    uint16_t id;
    do id = uint16_t(reqId_.fetch_add(1) + 1);
    while (id == 0);
    return id;
}

void ControlChannel::abandon(const std::string& reason) {
    // Not under mutex_: a transaction under way must not hold up the loss it is part of.
    {
        std::lock_guard lk(abandonMutex_);
        abandonReason_ = reason;
    }
    // Raised after the reason is stored, so whoever sees the flag finds the reason in lostError().
    // A transaction under way finishes its present attempt but starts no further one.
    abandoned_ = true;
}

Error ControlChannel::lostError() const {
    std::lock_guard lk(abandonMutex_);
    return Error(ErrorKind::Lost, "camera " + ipToString(peerIp_) + " was lost (" + abandonReason_ + ")");
}

// Holds mutex_ from the send to the answer, so two commands never wait on the socket together.
// Returns the payload of a successful acknowledge; throws Status if the camera refuses, Timeout if
// no fitting answer comes and Lost once the channel is abandoned.
std::vector<uint8_t> ControlChannel::transact(uint16_t command, std::span<const uint8_t> payload, uint16_t answer) {
    std::lock_guard lk(mutex_);
    if (abandoned_) throw lostError();
    // Drawn once and kept for all attempts, so a late answer to the first send still satisfies the
    // second.
    const uint16_t id = nextId();
    const auto dgram = buildCommand(command, id, payload, kFlagAckRequired);
    uint8_t buf[2048];
    // Drop anything stale (late acks of earlier timed-out requests).
    while (::recv(fd_, buf, sizeof buf, MSG_DONTWAIT) > 0) {}
    std::string lastProblem = "no acknowledge";
    // Retries and PENDING_ACK extensions all end by this: a camera that keeps
    // asking for more time cannot hold the caller longer than it allowed.
    const auto end = Clock::now() + std::chrono::milliseconds(settings_.transactionTimeoutMs);
    // Retries count the repeats: 3 allow up to four sends, if the transaction's time lasts that
    // long.
    for (int attempt = 0; attempt <= settings_.retries && Clock::now() < end && !abandoned_; ++attempt) {
        if (::send(fd_, dgram.data(), dgram.size(), 0) < 0) {
            lastProblem = sysError("send");
            // A refused port shows up here on a connected socket: try again after the wait.
        }
        // With an ack timeout of 200 ms but 50 ms left of the transaction, this attempt waits 50.
        auto deadline = std::min(Clock::now() + std::chrono::milliseconds(settings_.ackTimeoutMs), end);
        // Fixed when the attempt starts, so a row of PENDING_ACKs cannot push the deadline beyond
        // it.
        const auto pendingCap = std::min(Clock::now() + std::chrono::milliseconds(settings_.maxPendingMs), end);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) break;
            pollfd pfd{fd_, POLLIN, 0};
            const int n = ::poll(&pfd, 1, int(left));
            // A signal cuts the wait short; the time left is worked out afresh, so the deadline
            // stays where it was.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            sockaddr_in from{};
            socklen_t fl = sizeof from;
            const ssize_t r = ::recvfrom(fd_, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fl);
            if (r < 0) {
                if (errno == ECONNREFUSED) {
                    lastProblem = "camera port unreachable";
                    // Nothing is listening; wait out the rest of the timeout, as a real link would.
                    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left, 20)));
                }
                // Back to poll() for what remains of this attempt.
                continue;
            }
            if (ntohl(from.sin_addr.s_addr) != peerIp_ || ntohs(from.sin_port) != peerPort_) continue;
            auto ack = parseAck({buf, size_t(r)});
            // Ties the answer to this command: a late one that arrives after the socket was
            // drained is dropped here.
            if (!ack || ack->ackId != id) continue;
            // Looked at before the answer code is compared, as it carries the right id but not the
            // code waited for.
            if (ack->answer == cmd::PendingAck) {
                if (ack->payload.size() >= 4) {
                    // Bytes 2 and 3 hold the extra time in milliseconds: 500 with an ack timeout
                    // of 200 moves the deadline to 700 ms from now, or to pendingCap if that comes
                    // first.
                    const auto extra = std::chrono::milliseconds(rd16(&ack->payload[2]));
                    deadline =
                        std::min(Clock::now() + extra + std::chrono::milliseconds(settings_.ackTimeoutMs), pendingCap);
                }
                continue;
            }
            if (ack->answer != answer) {
                lastProblem = "acknowledge answers another command";
                continue;
            }
            // An error status is an answer: it ends the transaction at once and uses up no
            // retries.
            if (ack->status != status::Success)
                throw Error(ErrorKind::Status, "camera " + ipToString(peerIp_) + " answered " + statusName(ack->status),
                            ack->status);
            // Copied, as the payload points into buf, which ends with this call.
            return std::vector<uint8_t>(ack->payload.begin(), ack->payload.end());
        }
        GEV_LOG(Debug, "command 0x%04x id %u: attempt %d timed out", command, id, attempt + 1);
    }
    // abandon() may have ended the loop from another thread; the caller then gets Lost rather than
    // Timeout.
    if (abandoned_) throw lostError();
    throw Error(
        ErrorKind::Timeout, "camera " + ipToString(peerIp_) + " did not answer command 0x" +
                                [&] {
                                    char b[8];
                                    std::snprintf(b, sizeof b, "%04X", command);
                                    return std::string(b);
                                }() +
                                " (" + lastProblem + ")");
}

std::vector<uint32_t> ControlChannel::readRegisters(std::span<const uint32_t> addresses) {
    std::vector<uint32_t> out;
    out.reserve(addresses.size());
    // Each batch of up to kMaxReadRegs addresses is a transaction of its own, so values from
    // different batches are read at different times. They come back in the order of the addresses;
    // an empty list sends nothing.
    for (size_t i = 0; i < addresses.size(); i += kMaxReadRegs) {
        const size_t n = std::min(kMaxReadRegs, addresses.size() - i);
        std::vector<uint8_t> p(n * 4);
        for (size_t k = 0; k < n; ++k) {
            if (addresses[i + k] % 4) throw Error(ErrorKind::InvalidArgument, "register address not 4-byte aligned");
            wr32(&p[k * 4], addresses[i + k]);
        }
        const auto ack = transact(cmd::ReadRegCmd, p, cmd::ReadRegAck);
        // Has to come before rd32() reads those bytes; a longer answer passes and its tail is
        // ignored.
        if (ack.size() < n * 4) throw Error(ErrorKind::Protocol, "short READREG acknowledge");
        for (size_t k = 0; k < n; ++k) out.push_back(rd32(&ack[k * 4]));
    }
    return out;
}

void ControlChannel::writeRegisters(std::span<const std::pair<uint32_t, uint32_t>> writes) {
    // Each register takes eight bytes, address then value. Batches go out in order, so an error or
    // an unaligned address in a later one leaves the earlier ones written.
    for (size_t i = 0; i < writes.size(); i += kMaxWriteRegs) {
        const size_t n = std::min(kMaxWriteRegs, writes.size() - i);
        std::vector<uint8_t> p(n * 8);
        for (size_t k = 0; k < n; ++k) {
            if (writes[i + k].first % 4) throw Error(ErrorKind::InvalidArgument, "register address not 4-byte aligned");
            wr32(&p[k * 8], writes[i + k].first);
            wr32(&p[k * 8 + 4], writes[i + k].second);
        }
        const auto ack = transact(cmd::WriteRegCmd, p, cmd::WriteRegAck);
        // The second half-word of the acknowledge counts the registers written. An answer too
        // short to hold it is accepted on its status alone.
        if (ack.size() >= 4 && rd16(&ack[2]) != n)
            throw Error(ErrorKind::Protocol,
                        "camera wrote " + std::to_string(rd16(&ack[2])) + " of " + std::to_string(n) + " registers");
    }
}

uint32_t ControlChannel::readRegister(uint32_t address) {
    const uint32_t a[1] = {address};
    // Index 0 exists, since readRegisters() returns one value per address or throws.
    return readRegisters(a)[0];
}

void ControlChannel::writeRegister(uint32_t address, uint32_t value) {
    const std::pair<uint32_t, uint32_t> w[1] = {{address, value}};
    writeRegisters(w);
}

void ControlChannel::readMemory(uint64_t address, std::span<uint8_t> out) {
    if (out.empty()) return;
    // The end may be exactly 4 GiB, so the last byte of the address space can still be read.
    if (address > 0xFFFFFFFFull || address + out.size() > 0x100000000ull)
        throw Error(ErrorKind::InvalidArgument, "memory range beyond the 32-bit address space");
    // Read whole words covering the range, then copy out the wanted bytes.
    const uint64_t start = address & ~3ull;
    // Five bytes at 0x102 end at 0x107, so the words from 0x100 to 0x108 are read and the bytes at
    // offsets 2 to 6 copied out.
    const uint64_t end = (address + out.size() + 3) & ~3ull;
    uint64_t pos = start;
    while (pos < end) {
        // kMemChunk has to be a multiple of 4, or pos would leave the word boundary, and has to
        // fit the 16-bit count below.
        const uint32_t n = uint32_t(std::min<uint64_t>(kMemChunk, end - pos));
        uint8_t p[8];
        wr32(p, uint32_t(pos));
        wr16(p + 4, 0);
        wr16(p + 6, uint16_t(n));
        const auto ack = transact(cmd::ReadMemCmd, p, cmd::ReadMemAck);
        // The data follows the four-byte address the camera repeats; both are checked before
        // anything is copied. If a later chunk fails, out already holds the earlier ones.
        if (ack.size() < 4 + n || rd32(&ack[0]) != uint32_t(pos))
            throw Error(ErrorKind::Protocol, "READMEM acknowledge does not match the request");
        // Cuts the chunk down to the wanted range; only the first and the last chunk can reach
        // beyond it.
        const uint64_t lo = std::max<uint64_t>(pos, address);
        const uint64_t hi = std::min<uint64_t>(pos + n, address + out.size());
        if (hi > lo) std::memcpy(out.data() + (lo - address), &ack[4 + (lo - pos)], size_t(hi - lo));
        pos += n;
    }
}

void ControlChannel::writeMemory(uint64_t address, std::span<const uint8_t> data) {
    if (data.empty()) return;
    if (address > 0xFFFFFFFFull || address + data.size() > 0x100000000ull)
        throw Error(ErrorKind::InvalidArgument, "memory range beyond the 32-bit address space");
    const uint64_t start = address & ~3ull;
    const uint64_t end = (address + data.size() + 3) & ~3ull;
    std::vector<uint8_t> words(size_t(end - start));
    // Unaligned ends keep the camera's bytes around the written range.
    if (start != address) readMemory(start, std::span<uint8_t>(words.data(), 4));
    // The last word is read unless it is also the first and was read above. Two bytes at 0x101
    // take one read, by the line above; two at 0x100 take one, by this line; five at 0x102 take
    // both, at 0x100 and 0x104.
    if (end != address + data.size() && (end - 4 != start || start == address))
        readMemory(end - 4, std::span<uint8_t>(words.data() + words.size() - 4, 4));
    // Comes after the reads, which would otherwise overwrite the new bytes at the ends.
    std::memcpy(words.data() + (address - start), data.data(), data.size());
    uint64_t pos = start;
    while (pos < end) {
        // Each chunk is its own transaction, so an error part-way leaves the earlier ones written.
        const uint32_t n = uint32_t(std::min<uint64_t>(kMemChunk, end - pos));
        std::vector<uint8_t> p(4 + n);
        wr32(p.data(), uint32_t(pos));
        std::memcpy(&p[4], &words[size_t(pos - start)], n);
        // The status decides: cameras fill the acknowledge's index field differently.
        transact(cmd::WriteMemCmd, p, cmd::WriteMemAck);
        pos += n;
    }
}

// Takes no mutex_, so it can send while transact() waits for an answer on another thread. It does
// not wait for room in the socket and does not report a failed send.
void ControlChannel::sendNoAck(uint16_t command, std::span<const uint8_t> payload, uint8_t flags) {
    if (abandoned_) return;
    const auto d = buildCommand(command, nextId(), payload, flags);
    ::send(fd_, d.data(), d.size(), MSG_DONTWAIT);
}

}  // namespace gev
