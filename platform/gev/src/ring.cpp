#include "ring.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>

#include "gev/gev.h"

namespace gev::detail {

namespace {

std::string sysError(const std::string& what) { return what + ": " + std::strerror(errno); }

// The interface the camera's packets arrive on: the one holding the stream's address, or
// loopback when the camera's address is this host's own too (local traffic never crosses a
// link, whichever interface holds either address). Names without an alias label.
std::string arrivalInterface(uint32_t localIp, uint32_t cameraIp) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) throw Error(ErrorKind::Io, sysError("getifaddrs"));
    std::string holder, loopback;
    bool cameraLocal = false;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP)) continue;
        const uint32_t ip = ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
        if (ip == localIp && holder.empty()) holder = i->ifa_name;
        if (ip == cameraIp) cameraLocal = true;
        if ((i->ifa_flags & IFF_LOOPBACK) && loopback.empty()) loopback = i->ifa_name;
    }
    ::freeifaddrs(list);
    if (holder.empty()) throw Error(ErrorKind::Io, "no interface that is up holds " + ipToString(localIp));
    const std::string& name = cameraLocal && !loopback.empty() ? loopback : holder;
    return name.substr(0, name.find(':'));
}

// Only unfragmented IPv4/UDP to the stream's address and port, received (not sent) by
// this host, reach the ring; the sender and every length are checked again per frame.
// The first fragment of a datagram passes, to be counted as malformed.
std::vector<sock_filter> streamFilter(uint32_t localIp, uint16_t port) {
    enum : uint8_t { Accept = 13, Drop = 14 };
    std::vector<sock_filter> f = {
        BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 12),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ETHERTYPE_IP, 0, Drop - 2),
        BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 23),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, IPPROTO_UDP, 0, Drop - 4),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, 30),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, localIp, 0, Drop - 6),
        BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 20),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, 0x1FFF, Drop - 8, 0),
        BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 14),
        BPF_STMT(BPF_LD | BPF_H | BPF_IND, 16),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, port, 0, Drop - 11),
        BPF_STMT(BPF_LD | BPF_H | BPF_ABS, uint32_t(SKF_AD_OFF + SKF_AD_PKTTYPE)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, PACKET_HOST, 0, Drop - 13),
        BPF_STMT(BPF_RET | BPF_K, 0x40000),  // Accept: the whole frame
        BPF_STMT(BPF_RET | BPF_K, 0),        // Drop
    };
    static_assert(Accept + 1 == Drop);
    return f;
}

// Making a ring costs the kernel the clearing of all its pages (some 30 ms for 32 MiB),
// and closing one waits for every CPU to leave the receive path (about 100 ms): a stream
// restarted at once, as when the consumer's buffers deepen it at the acquisition's
// start, would pay both while the camera waits. A stopped stream's ring, emptied and
// fed nothing, is kept for the next one on the same interface with the same geometry.
struct ParkedRing {
    int fd = -1;
    pid_t process = 0;  // a child forked meanwhile shares the parent's socket: it gets none
    ino_t netns = 0;
    int ifindex = 0;
    uint8_t* map = nullptr;
    size_t blockSize = 0, blocks = 0, current = 0;
    unsigned blockTimeoutMs = 0;
};

struct RingPark {
    std::mutex mutex;
    std::optional<ParkedRing> ring;
};

// Never destroyed (a stream stopped late in the program's exit may still park its ring), and
// not on the heap: a producer unloaded with this code would leave that block behind.
RingPark& park() {
    alignas(RingPark) static unsigned char storage[sizeof(RingPark)];
    static RingPark* p = new (storage) RingPark;
    return *p;
}

void closeParked(const ParkedRing& ring) {
    ::munmap(ring.map, ring.blockSize * ring.blocks);
    ::close(ring.fd);
}

// The ring still parked when the code is unloaded (or the program ends) goes with it.
__attribute__((destructor)) void closeTheParkedRing() {
    std::optional<ParkedRing> parked;
    {
        std::lock_guard lock(park().mutex);
        parked.swap(park().ring);
    }
    if (parked) closeParked(*parked);
}

// A ring kept from before is for a thread that may open one now: one that gave up the
// right to capture packets gets none.
bool mayCapture() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    return ::syscall(SYS_capget, &header, data) == 0 && (data[0].effective & (1u << CAP_NET_RAW)) != 0;
}

// Interface numbers repeat from one network namespace to the next.
ino_t networkNamespace() {
    struct stat st {};
    return ::stat("/proc/self/ns/net", &st) == 0 ? st.st_ino : 0;
}

bool attachFilter(int fd, std::vector<sock_filter>& filter) {
    const sock_fprog prog{uint16_t(filter.size()), filter.data()};
    return ::setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &prog, sizeof prog) == 0;
}

}  // namespace

PacketRing::PacketRing(const Setup& setup) : setup_(setup) {
    interface_ = arrivalInterface(setup.localIp, setup.cameraIp);
    auto filter = streamFilter(setup.localIp, setup.localPort);
    // A socket's buffer counts the kernel's overhead too, about as much again as a stream's
    // payload; the ring holds frames alone.
    const size_t bytes = std::clamp<size_t>(setup.bytes / 2, size_t(4) << 20, size_t(128) << 20);
    blockSize_ = size_t(1) << 20;
    blocks_ = bytes / blockSize_;
    netns_ = networkNamespace();
    if (const unsigned index = ::if_nametoindex(interface_.c_str()); index != 0 && netns_ != 0 && mayCapture()) {
        std::lock_guard lock(park().mutex);
        std::optional<ParkedRing>& parked = park().ring;
        // The parked ring is empty and its filter drops everything: only this stream's
        // packets reach it from here on.
        if (parked && parked->process == ::getpid() && parked->netns == netns_ && parked->ifindex == int(index) &&
            parked->blockSize == blockSize_ && parked->blocks == blocks_ &&
            parked->blockTimeoutMs == setup.blockTimeoutMs && attachFilter(parked->fd, filter)) {
            fd_ = parked->fd;
            map_ = parked->map;
            current_ = parked->current;
            index_ = int(index);
            parked.reset();
            return;
        }
    }
    // Protocol 0: nothing arrives before the filter and the ring are in place.
    fd_ = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw Error(ErrorKind::Io, sysError("packet socket"));
    auto fail = [&](const std::string& what) {
        const std::string msg = sysError(what);
        if (map_) ::munmap(map_, blockSize_ * blocks_);
        ::close(fd_);
        fd_ = -1;
        throw Error(ErrorKind::Io, msg);
    };
    ifreq r{};
    std::snprintf(r.ifr_name, IFNAMSIZ, "%s", interface_.c_str());
    if (::ioctl(fd_, SIOCGIFINDEX, &r) != 0) fail("interface index of " + interface_);
    const int index = r.ifr_ifindex;
    if (::ioctl(fd_, SIOCGIFHWADDR, &r) != 0) fail("link type of " + interface_);
    if (r.ifr_hwaddr.sa_family != ARPHRD_ETHER && r.ifr_hwaddr.sa_family != ARPHRD_LOOPBACK) {
        errno = EPROTONOSUPPORT;
        fail(interface_ + " has no Ethernet headers");
    }
    if (!attachFilter(fd_, filter)) fail("ring filter");
    // On loopback every packet passes twice, sent and received: only the second counts.
    const int one = 1;
    ::setsockopt(fd_, SOL_PACKET, PACKET_IGNORE_OUTGOING, &one, sizeof one);
    const int version = TPACKET_V3;
    if (::setsockopt(fd_, SOL_PACKET, PACKET_VERSION, &version, sizeof version) != 0) fail("TPACKET_V3");

    tpacket_req3 req{};
    req.tp_block_size = unsigned(blockSize_);
    req.tp_block_nr = unsigned(blocks_);
    req.tp_frame_size = 2048;  // a V3 ring packs frames of any length; only the count must agree
    req.tp_frame_nr = unsigned(blocks_ * (blockSize_ / req.tp_frame_size));
    req.tp_retire_blk_tov = setup.blockTimeoutMs;
    if (::setsockopt(fd_, SOL_PACKET, PACKET_RX_RING, &req, sizeof req) != 0) fail("packet ring");
    void* m = ::mmap(nullptr, blockSize_ * blocks_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd_, 0);
    if (m == MAP_FAILED) fail("mapping the packet ring");
    map_ = static_cast<uint8_t*>(m);

    sockaddr_ll ll{};
    ll.sll_family = AF_PACKET;
    // Every protocol (the filter keeps the stream's): taken as a tap, the ring sees each packet
    // before the IP layer does, which then receives it unshared instead of copying its header.
    ll.sll_protocol = htons(ETH_P_ALL);
    ll.sll_ifindex = index;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&ll), sizeof ll) != 0) fail("binding the ring to " + interface_);
    index_ = index;
}

PacketRing::~PacketRing() {
    if (fd_ >= 0 && map_ && netns_ != 0 && drain()) {
        std::optional<ParkedRing> older;
        {
            std::lock_guard lock(park().mutex);
            older.swap(park().ring);
            park().ring =
                ParkedRing{fd_, ::getpid(), netns_, index_, map_, blockSize_, blocks_, current_, setup_.blockTimeoutMs};
        }
        if (older) closeParked(*older);
        return;
    }
    if (map_) ::munmap(map_, blockSize_ * blocks_);
    if (fd_ >= 0) ::close(fd_);
}

// Lets nothing in any more and hands every block back to the kernel, waiting (a few block
// time-outs at most) for the one it was filling to be handed over; false when the ring
// could not be emptied.
bool PacketRing::drain() {
    std::vector<sock_filter> dropAll = {BPF_STMT(BPF_RET | BPF_K, 0)};
    if (!attachFilter(fd_, dropAll)) return false;
    if (holding_) release();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(20 + 4 * setup_.blockTimeoutMs);
    for (size_t released = 0; released <= blocks_;) {
        tpacket_block_desc* desc = block();
        if (__atomic_load_n(&desc->hdr.bh1.block_status, __ATOMIC_ACQUIRE) & TP_STATUS_USER) {
            holding_ = true;
            release();
            ++released;
            continue;
        }
        // Blocks given back have their count cleared (release): a count here is the kernel's own.
        if (__atomic_load_n(&desc->hdr.bh1.num_pkts, __ATOMIC_ACQUIRE) == 0) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        pollfd p{fd_, POLLIN, 0};
        ::poll(&p, 1, int(setup_.blockTimeoutMs) + 1);
    }
    return false;
}

void PacketRing::release() {
    if (!holding_) return;
    tpacket_block_desc* desc = block();
    // The kernel sets the count again when it opens the block; until then a block with a
    // count is one it is filling (see drain).
    desc->hdr.bh1.num_pkts = 0;
    __atomic_store_n(&desc->hdr.bh1.block_status, uint32_t(TP_STATUS_KERNEL), __ATOMIC_RELEASE);
    current_ = (current_ + 1) % blocks_;
    holding_ = false;
}

}  // namespace gev::detail
