#include <arpa/inet.h>
#include <linux/filter.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <deque>
#include <tuple>

#include "gev/gev.h"
#include "log.h"
#include "ring.h"

namespace gev {

namespace {
int64_t monoNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}
}  // namespace

// Frame buffers, shared between the stream and the frames handed out, so a
// frame kept past the stream's life still owns valid memory. The buffer
// released longest ago is reused first: a frame's bytes stay intact for as
// long as possible after its release. With a caller's source the memory is
// the caller's; the pool only remembers where each lent buffer lies.
struct Frame::Pool {
    std::mutex mutex;
    std::vector<std::unique_ptr<uint8_t[]>> buffers;
    std::deque<uint32_t> freeList;
    size_t size = 0;
    std::shared_ptr<BufferSource> external;
    struct Lent {
        uint32_t token;
        uint8_t* data;
        size_t size;
    };
    std::vector<Lent> lent;  // external buffers between take and give

    void give(uint32_t token) {
        if (external) {
            {
                std::lock_guard lk(mutex);
                std::erase_if(lent, [&](const Lent& l) { return l.token == token; });
            }
            external->give(token);
            return;
        }
        std::lock_guard lk(mutex);
        freeList.push_back(token);
    }
    bool take(uint8_t*& data, size_t& bytes, uint32_t& token) {
        if (external) {
            if (!external->take(data, bytes, token) || !data || !bytes) return false;
            std::lock_guard lk(mutex);
            lent.push_back({token, data, bytes});
            return true;
        }
        std::lock_guard lk(mutex);
        if (freeList.empty()) return false;
        token = freeList.front();
        freeList.pop_front();
        data = buffers[token].get();
        bytes = size;
        return true;
    }
    // Where a taken buffer lies.
    std::pair<uint8_t*, size_t> memory(uint32_t token) {
        std::lock_guard lk(mutex);
        if (!external) return {buffers[token].get(), size};
        for (const Lent& l : lent)
            if (l.token == token) return {l.data, l.size};
        return {nullptr, 0};
    }
};

Frame::Frame(Frame&& o) noexcept { *this = std::move(o); }

Frame& Frame::operator=(Frame&& o) noexcept {
    if (this != &o) {
        if (pool_ && data_) pool_->give(token_);
        info_ = o.info_;
        data_ = o.data_;
        size_ = o.size_;
        token_ = o.token_;
        pool_ = std::move(o.pool_);
        o.data_ = nullptr;
    }
    return *this;
}

Frame::~Frame() {
    if (pool_ && data_) pool_->give(token_);
}

Stream::Stream(Device& device, StreamOptions options) : device_(device), opt_(options) {
    if (opt_.bufferSize == 0) throw Error(ErrorKind::InvalidArgument, "stream buffer size must not be 0");
    if (opt_.bufferCount == 0 || opt_.bufferCount > 4096)
        throw Error(ErrorKind::InvalidArgument, "stream buffer count must be 1 to 4096");
    if (opt_.batch == 0 || opt_.batch > 1024) throw Error(ErrorKind::InvalidArgument, "batch must be 1 to 1024");
    if (opt_.packetSize != 0 && (opt_.packetSize < 576 || opt_.packetSize > 65500))
        throw Error(ErrorKind::InvalidArgument, "packet size must be 576 to 65500");
    if (opt_.idleTimeoutMs <= 0) throw Error(ErrorKind::InvalidArgument, "idle timeout must be positive");
    if (opt_.ringBlockTimeoutMs == 0 || opt_.ringBlockTimeoutMs > 1000)
        throw Error(ErrorKind::InvalidArgument, "ring block time-out must be 1 to 1000 ms");
    pool_ = std::make_shared<Frame::Pool>();
    pool_->size = opt_.bufferSize;
    pool_->external = opt_.buffers;
    // Zero-filled here, so their pages are the process's before the stream starts: taking
    // a fresh page for each 4 KiB of the first frames would cost the receive thread a fault
    // and the kernel's zeroing while packets wait.
    for (uint32_t i = 0; i < (opt_.buffers ? 0 : opt_.bufferCount); ++i) {
        pool_->buffers.push_back(std::make_unique<uint8_t[]>(opt_.bufferSize));
        pool_->freeList.push_back(i);
    }
}

namespace {

// A socket that keeps the stream's port ours (no port-unreachable answers to the camera)
// but queues nothing: the ring has the packets, and the kernel would keep each one twice.
bool dropEverything(int fd) {
    sock_filter dropAll = BPF_STMT(BPF_RET | BPF_K, 0);
    const sock_fprog prog{1, &dropAll};
    if (::setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &prog, sizeof prog) != 0) return false;
    const int least = 0;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &least, sizeof least);
    return true;
}

void setReuse(int fd, bool on) {
    const int v = on ? 1 : 0;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &v, sizeof v);
}

}  // namespace

Stream::~Stream() {
    try {
        stop();
    } catch (...) {}
}

void Stream::start() {
    if (running_) return;
    const uint32_t ch = opt_.channel;
    if (ch > 511) throw Error(ErrorKind::InvalidArgument, "stream channel out of range");
    const uint32_t base = ch * reg::StreamChannelStride;
    const uint32_t localIp = opt_.localIp ? opt_.localIp : device_.control().localIp();

    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw Error(ErrorKind::Io, std::string("socket: ") + std::strerror(errno));
    auto fail = [&](const std::string& what) {
        const std::string msg = what + ": " + std::strerror(errno);
        ::close(fd_);
        fd_ = -1;
        throw Error(ErrorKind::Io, msg);
    };
    // A large kernel buffer rides out scheduling gaps; as root the limit is lifted.
    int rcv = opt_.receiveBufferBytes;
    if (!opt_.forceReceiveBuffer || ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &rcv, sizeof rcv) != 0)
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &rcv, sizeof rcv);
    sockaddr_in me{};
    me.sin_family = AF_INET;
    me.sin_addr.s_addr = htonl(localIp);
    me.sin_port = htons(opt_.localPort);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&me), sizeof me) != 0) fail("bind stream socket");
    socklen_t ml = sizeof me;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&me), &ml);
    localPort_ = ntohs(me.sin_port);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) fail("eventfd");
    ring_.reset();
    if (opt_.packetRing) {
        try {
            auto ring = std::make_unique<detail::PacketRing>(
                detail::PacketRing::Setup{localIp, device_.info().ip, localPort_,
                                          size_t(std::max(opt_.receiveBufferBytes, 0)), opt_.ringBlockTimeoutMs});
            if (!dropEverything(fd_)) throw Error(ErrorKind::Io, std::string("socket filter: ") + std::strerror(errno));
            GEV_LOG(Info, "stream %u takes its packets off a packet ring on %s", ch, ring->interface().c_str());
            ring_ = std::move(ring);
        } catch (const Error& e) {
            GEV_LOG(Info, "stream %u: no packet ring (%s), receiving on the socket", ch, e.what());
        }
    }
    if (ring_) {
        // Without it the ring works as well, at a route lookup more per packet. The port was
        // had without sharing (so it is no one else's); it is shared only while the second
        // socket binds, and with no other socket after.
        demuxFd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (demuxFd_ >= 0) {
            setReuse(fd_, true);
            setReuse(demuxFd_, true);
            const bool bound = ::bind(demuxFd_, reinterpret_cast<sockaddr*>(&me), sizeof me) == 0;
            setReuse(demuxFd_, false);
            setReuse(fd_, false);
            if (!bound || !dropEverything(demuxFd_)) {
                ::close(demuxFd_);
                demuxFd_ = -1;
            }
        }
    }

    try {
        auto& c = device_.control();
        if (opt_.extendedIds) {
            const uint32_t cfg = c.readRegister(reg::GvspConfig);
            c.writeRegister(reg::GvspConfig, cfg | reg::GvspConfigExtendedIds);
        }
        if (opt_.packetSize) {
            const uint32_t scps = c.readRegister(reg::Scps0 + base);
            c.writeRegister(reg::Scps0 + base, (scps & ~reg::ScpsPacketSizeMask & ~0x80000000u) | opt_.packetSize);
        }
        packetSize_ = c.readRegister(reg::Scps0 + base) & reg::ScpsPacketSizeMask;
        if (packetSize_ < kIpUdpOverhead + kGvspExtHeader + 4)
            throw Error(ErrorKind::Protocol, "camera reports packet size " + std::to_string(packetSize_));
        c.writeRegister(reg::Scda0 + base, localIp);
        c.writeRegister(reg::Scp0 + base, localPort_);
    } catch (...) {
        ::close(fd_);
        ::close(wakeFd_);
        if (demuxFd_ >= 0) ::close(demuxFd_);
        fd_ = wakeFd_ = demuxFd_ = -1;
        ring_.reset();
        throw;
    }

    Assembler::Config cfg;
    cfg.packetSize = packetSize_;
    cfg.idleTimeoutNs = int64_t(opt_.idleTimeoutMs) * 1'000'000;
    cfg.resend = opt_.resend;
    cfg.maxResendPerFrame = opt_.maxResendPerFrame;
    cfg.maxResendPerSecond = opt_.maxResendPerSecond;
    cfg.resendShare = opt_.resendShare;
    cfg.reorderWindowNs = int64_t(opt_.reorderWindowUs) * 1000;
    // Half the buffers may wait for missing packets; the rest keep the stream going.
    cfg.maxOpenFrames = std::clamp<size_t>(opt_.bufferCount / 2, 1, 16);
    assembler_ = std::make_unique<Assembler>(cfg, static_cast<Assembler::Sink&>(*this));
    {
        std::lock_guard lk(statsMutex_);
        stats_ = StreamStatistics{};
    }
    running_ = true;
    thread_ = std::thread([this] { run(); });
    GEV_LOG(Info, "stream %u receiving on %s:%u, packet size %u", ch, ipToString(localIp).c_str(), localPort_,
            packetSize_);
}

void Stream::stop() {
    if (!running_.exchange(false)) return;
    try {
        device_.control().writeRegister(reg::Scp0 + opt_.channel * reg::StreamChannelStride, 0);
    } catch (const Error& e) {
        GEV_LOG(Warn, "closing the camera's stream channel failed: %s", e.what());
    }
    const uint64_t one = 1;
    [[maybe_unused]] auto w = ::write(wakeFd_, &one, sizeof one);
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
    ::close(wakeFd_);
    if (demuxFd_ >= 0) ::close(demuxFd_);
    fd_ = wakeFd_ = demuxFd_ = -1;
    ring_.reset();
}

bool Stream::refreshPacketSize() {
    if (!running_ || opt_.packetSize != 0) return false;  // a size of our own is written at start
    const uint32_t base = opt_.channel * reg::StreamChannelStride;
    const uint32_t now = device_.control().readRegister(reg::Scps0 + base) & reg::ScpsPacketSizeMask;
    if (now == packetSize_) return false;
    GEV_LOG(Info, "stream %u: packet size changed from %u to %u, restarting the receiver", opt_.channel, packetSize_,
            now);
    stop();
    start();
    return true;
}

StreamStatistics Stream::statistics() const {
    std::lock_guard lk(statsMutex_);
    return stats_;
}

bool Stream::acquireBuffer(Assembler::Buffer& b) { return pool_->take(b.data, b.size, b.token); }

void Stream::frameAssembled(const FrameInfo& fi, uint32_t token) {
    Frame f;
    f.info_ = fi;
    std::tie(f.data_, f.size_) = pool_->memory(token);
    f.token_ = token;
    f.pool_ = pool_;
    if (receiver_) receiver_->onFrame(std::move(f));
}

void Stream::frameDropped(const FrameInfo& fi) {
    if (!receiver_) return;
    Frame f;
    f.info_ = fi;
    receiver_->onFrame(std::move(f));
}

void Stream::requestResend(bool extendedId, uint64_t blockId, uint32_t first, uint32_t last) {
    GEV_LOG(Debug, "resend block %llu packets %u-%u", (unsigned long long)blockId, first, last);
    const auto p = buildResendPayload(uint16_t(opt_.channel), extendedId, blockId, first, last);
    device_.control().sendNoAck(cmd::PacketResendCmd, p, extendedId ? kFlagExtendedIds : 0);
}

void Stream::publish(uint64_t foreign, uint64_t truncated, uint64_t malformedFrames, uint64_t calls) {
    std::lock_guard lk(statsMutex_);
    static_cast<AssemblerStatistics&>(stats_) = assembler_->statistics();
    stats_.foreignPackets = foreign;
    stats_.truncatedPackets = truncated;
    stats_.malformedFrames = malformedFrames;
    stats_.receiveCalls = calls;
}

void Stream::run() {
    if (ring_)
        runRing();
    else
        runSocket();
}

void Stream::runRing() {
    detail::PacketRing& ring = *ring_;
    detail::PacketRing::Counts counts;
    uint64_t waits = 0;
    const int64_t idleCheckNs = std::min<int64_t>(int64_t(opt_.idleTimeoutMs) * 1'000'000 / 2, 20'000'000);
    int64_t lastIdleCheck = monoNs();
    int sincePublish = 0;
    uint64_t publishedResends = 0;
    bool demuxed = demuxFd_ < 0;
    while (running_) {
        const int64_t now = monoNs();
        const bool took = ring.take(counts, [&](std::span<const uint8_t> d) { assembler_->onPacket(d, now); });
        if (!demuxed && ring.cameraPort() != 0) {
            // Connected to the camera's port, the socket is found before the route is looked
            // up; packets from elsewhere still meet the first socket.
            sockaddr_in camera{};
            camera.sin_family = AF_INET;
            camera.sin_addr.s_addr = htonl(device_.info().ip);
            camera.sin_port = htons(ring.cameraPort());
            if (::connect(demuxFd_, reinterpret_cast<sockaddr*>(&camera), sizeof camera) != 0)
                GEV_LOG(Debug, "stream %u: connecting the ring's second socket: %s", opt_.channel,
                        std::strerror(errno));
            demuxed = true;
        }
        ring.release();
        assembler_->onTick(now);
        if (now - lastIdleCheck >= idleCheckNs) {
            assembler_->onIdle(now);
            lastIdleCheck = now;
        }
        if (++sincePublish >= 64 || !took || assembler_->statistics().resendRequests != publishedResends) {
            publish(counts.foreign, counts.truncated, counts.malformed, waits);
            publishedResends = assembler_->statistics().resendRequests;
            sincePublish = 0;
        }
        if (took) continue;
        // The kernel hands a block over when it is full or has waited ringBlockTimeoutMs.
        pollfd p[2] = {{ring.fd(), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        const int64_t untilTick = assembler_->nextTick() - now;
        const int64_t waitNs = std::clamp<int64_t>(untilTick, 0, idleCheckNs);
        const timespec ts{time_t(waitNs / 1'000'000'000), long(waitNs % 1'000'000'000) + 1'000'000};
        ::ppoll(p, 2, &ts, nullptr);
        ++waits;
        if (p[0].revents & POLLERR) {
            // Reading the error clears it (the interface went down, say): else every wait would end at once.
            int error = 0;
            socklen_t len = sizeof error;
            ::getsockopt(ring.fd(), SOL_SOCKET, SO_ERROR, &error, &len);
            GEV_LOG(Warn, "stream %u: packet ring: %s", opt_.channel, std::strerror(error));
        }
    }
    assembler_->flush();
    publish(counts.foreign, counts.truncated, counts.malformed, waits);
}

void Stream::runSocket() {
    const unsigned batch = opt_.batch;
    const size_t slot = std::min<size_t>(65536, size_t(packetSize_) + 64);
    // Per datagram: a header area, the tail that does not fit its target and a
    // place where a datagram that missed its target is put back together.
    std::vector<uint8_t> storage(slot * batch), tails(slot * batch);
    std::vector<uint8_t> headers(kGvspExtHeader * batch);
    std::vector<mmsghdr> msgs(batch);
    std::vector<iovec> iov(3 * size_t(batch));
    std::vector<sockaddr_in> from(batch);
    std::vector<Assembler::Target> targets(batch);
    std::vector<uint8_t> inPlace(batch);
    for (unsigned i = 0; i < batch; ++i) {
        msgs[i].msg_hdr = msghdr{};
        msgs[i].msg_hdr.msg_iov = &iov[3 * size_t(i)];
        msgs[i].msg_hdr.msg_name = &from[i];
    }
    const uint32_t camera = device_.info().ip;
    const int64_t idleCheckNs = std::min<int64_t>(int64_t(opt_.idleTimeoutMs) * 1'000'000 / 2, 20'000'000);
    int64_t lastIdleCheck = monoNs();
    uint64_t foreign = 0, truncated = 0, calls = 0;
    int sincePublish = 0;
    uint64_t publishedResends = 0;
    // Planning pays only while predictions hit: on a lossy or overloaded link a
    // missed target costs an extra copy, so planning pauses for a while.
    uint64_t plannedSeen = 0, plannedMissed = 0, pauseLeft = 0;
    constexpr int64_t kMinNapNs = 20'000, kMaxNapNs = 1'000'000;
    int64_t napNs = 100'000;
    bool napped = false;
    // A nap may fill an eighth of the socket buffer (which counts the kernel's
    // overhead too); with no room even for that, never nap.
    int rcvbuf = 0;
    socklen_t rcvbufLen = sizeof rcvbuf;
    ::getsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &rcvbuf, &rcvbufLen);
    const size_t napGatherLimit = size_t(std::max(rcvbuf, 0)) / 8;
    if (napGatherLimit < 4 * size_t(packetSize_)) napNs = 0;

    while (running_) {
        size_t want = batch;
        Assembler::Plan plan;
        if (opt_.directPlacement && pauseLeft == 0) plan = assembler_->plan(batch, targets.data(), want);
        const size_t hdrLen = plan.extended ? kGvspExtHeader : kGvspStdHeader;
        const size_t count = plan.count ? plan.count : want;
        for (size_t i = 0; i < count; ++i) {
            msghdr& h = msgs[i].msg_hdr;
            h.msg_namelen = sizeof(sockaddr_in);
            h.msg_flags = 0;
            iovec* v = h.msg_iov;
            if (plan.count) {
                // Header apart, payload straight into the frame, anything longer aside.
                const auto& t = targets[i];
                v[0] = {&headers[i * kGvspExtHeader], hdrLen};
                size_t k = 1;
                if (t.len) v[k++] = {t.dest, t.len};
                v[k++] = {&tails[i * slot], slot - hdrLen - t.len};
                h.msg_iovlen = k;
            } else {
                v[0] = {&storage[i * slot], slot};
                h.msg_iovlen = 1;
            }
        }
        const int n = ::recvmmsg(fd_, msgs.data(), unsigned(count), MSG_DONTWAIT, nullptr);
        ++calls;
        const int64_t now = monoNs();
        if (n > 0) {
            // First pass: sort out the datagrams that landed where they belong;
            // the others are put back together before anything is written.
            for (int i = 0; i < n; ++i) {
                const msghdr& h = msgs[i].msg_hdr;
                inPlace[i] = 2;  // 2: skip
                if (h.msg_namelen < sizeof(sockaddr_in) || ntohl(from[i].sin_addr.s_addr) != camera) {
                    ++foreign;  // stream packets only from the camera itself
                    continue;
                }
                if (h.msg_flags & MSG_TRUNC) {
                    ++truncated;
                    continue;
                }
                if (!plan.count) {
                    inPlace[i] = 0;
                    continue;
                }
                const size_t len = msgs[i].msg_len;
                const auto& t = targets[i];
                const uint8_t* hdr = &headers[size_t(i) * kGvspExtHeader];
                uint8_t placedAs = 0;  // 1: in place, 3: in place and sent again on request
                if (len >= hdrLen && t.len && len - hdrLen <= t.len) {
                    auto p = parseGvsp({hdr, hdrLen});
                    if (p && p->extended == plan.extended && p->format == uint8_t(PacketFormat::Payload) &&
                        p->blockId == plan.blockId && p->packetId == t.id &&
                        (p->status == status::Success || p->status == status::PacketResend))
                        placedAs = p->status == status::PacketResend ? 3 : 1;
                }
                const bool ok = placedAs != 0;
                inPlace[i] = placedAs;
                if (!ok) {
                    uint8_t* out = &storage[size_t(i) * slot];
                    size_t left = len, pos = 0;
                    for (size_t k = 0; k < h.msg_iovlen && left; ++k) {
                        const size_t c = std::min(left, h.msg_iov[k].iov_len);
                        std::memcpy(out + pos, h.msg_iov[k].iov_base, c);
                        pos += c;
                        left -= c;
                    }
                }
            }
            if (plan.count) {
                plannedSeen += uint64_t(n);
                // Leaders and trailers never have a target; only payload counts as a miss.
                for (int i = 0; i < n; ++i)
                    if (inPlace[i] == 0 && msgs[i].msg_len > 4 &&
                        (storage[size_t(i) * slot + 4] & 0x0F) == uint8_t(PacketFormat::Payload))
                        ++plannedMissed;
                if (plannedSeen >= 512) {
                    if (plannedMissed * 8 > plannedSeen) pauseLeft = 8192;
                    plannedSeen = plannedMissed = 0;
                }
            } else if (pauseLeft) {
                pauseLeft -= std::min<uint64_t>(pauseLeft, uint64_t(n));
            }
            for (int i = 0; i < n; ++i) {
                if (inPlace[i] == 1 || inPlace[i] == 3)
                    assembler_->placed(plan, targets[i], msgs[i].msg_len - hdrLen, now, inPlace[i] == 3);
                else if (inPlace[i] == 0)
                    assembler_->onPacket({&storage[size_t(i) * slot], msgs[i].msg_len}, now);
            }
        } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            GEV_LOG(Err, "stream receive failed: %s", std::strerror(errno));
        }
        if (napped) {
            // The nap follows the stream's rate: shorter when it gathered a good part of
            // the socket buffer or a full batch, longer when it brought only a few packets
            // and more of the frame are still due (a frame that ended says nothing).
            size_t gathered = 0;
            for (int i = 0; i < n; ++i) gathered += msgs[i].msg_len;
            if (size_t(std::max(n, 0)) == batch || gathered > napGatherLimit)
                napNs = std::max(kMinNapNs, napNs / 2);
            else if (size_t(std::max(n, 0)) * 4 < batch && assembler_->frameInProgress())
                napNs = std::min(kMaxNapNs, napNs * 2);
            napped = false;
        }
        // Gaps are asked for after the batch: a packet overtaken in it came meanwhile.
        assembler_->onTick(now);
        if (now - lastIdleCheck >= idleCheckNs) {
            assembler_->onIdle(now);
            lastIdleCheck = now;
        }
        // Resend requests are published as they go out, so their count never trails
        // what the camera has already been asked.
        if (++sincePublish >= 64 || size_t(std::max(n, 0)) < count ||
            assembler_->statistics().resendRequests != publishedResends) {
            publish(foreign, truncated, 0, calls);
            publishedResends = assembler_->statistics().resendRequests;
            sincePublish = 0;
        }
        // A call that filled every slot may have left more behind; one that did not drained
        // the socket, and asking again would only cost a call that finds nothing.
        if (n > 0 && size_t(n) == count) continue;
        // Within a frame the next packets are microseconds away: waking for each one
        // costs more than reading it, so nap and let a batch gather.
        if (n > 0 && napNs > 0 && assembler_->frameInProgress()) {
            pollfd w{wakeFd_, POLLIN, 0};
            const timespec ts{0, long(napNs)};
            ::ppoll(&w, 1, &ts, nullptr);
            napped = true;
            continue;
        }
        pollfd p[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        // Wake in time for the next gap due to be asked for.
        const int64_t untilTick = assembler_->nextTick() - now;
        const int64_t waitNs = std::clamp<int64_t>(untilTick, 0, idleCheckNs);
        const timespec ts{time_t(waitNs / 1'000'000'000), long(waitNs % 1'000'000'000) + 1'000'000};
        ::ppoll(p, 2, &ts, nullptr);
    }
    assembler_->flush();
    publish(foreign, truncated, 0, calls);
}

}  // namespace gev
