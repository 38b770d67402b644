// The emulated camera: GVCP server, GenICam file access and GVSP sender in one place, past 800
// lines because every hostile and scripted stream option acts on the one sender loop.
#include "emulator.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "gev/protocol.h"

namespace gevemu {

// Emulates a line-scan camera as a block of register memory served by two threads. The constructor
// fills mem_ with the bootstrap registers, the defaults and the XML description; start() then
// opens the sockets and runs serve(), which answers GVCP commands through handle(), readReg() and
// writeReg(), and send(), which streams frames. The threads meet in mem_, the control owner, the
// resend queue, the faults and the counters, guarded by mutex_, with cv_ waking the sender.
// Register writes steer the stream: the sender copies its settings from mem_ before each frame.
// stop() joins both threads before it closes the sockets.
extern const char* const kCameraXml;

using namespace gev;

namespace {

// Steady time, so a change of the wall clock moves neither the heartbeat nor the frame schedule.
// Its nanoseconds agree with the 1,000,000,000 Hz written to the timestamp frequency registers,
// since the image leader carries this value.
int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Takes address and port in host byte order and converts both here; handle() does the reverse for
// the sender of a datagram.
sockaddr_in addr(uint32_t ip, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(ip);
    a.sin_port = htons(port);
    return a;
}

// Returns a bound socket that the caller must close, or throws. Port 0 lets the system choose a
// free port, as start() does for the stream sockets.
int udp(uint32_t ip, uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("emulator: socket failed");
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Asks for 8 MiB (8 << 20 bytes) so that a burst of packets fits. The force option needs a
    // privilege and its result is not checked: without it the default buffer stays, and flush()
    // waits whenever that is full.
    int sndbuf = 8 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &sndbuf, sizeof sndbuf);
    sockaddr_in a = addr(ip, port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        throw std::runtime_error("emulator: cannot bind " + ipToString(ip) + ":" + std::to_string(port) + ": " +
                                 std::strerror(errno));
    }
    return fd;
}

// Builds a zip archive with one entry wholly in memory. The result is empty if the finished
// archive cannot be opened for reading again.
std::vector<uint8_t> zipped(const std::string& name, const std::string& text) {
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &err);
    zip_t* z = zip_open_from_source(src, ZIP_TRUNCATE, &err);
    if (!z) throw std::runtime_error("emulator: zip_open_from_source failed");
    // zip_close() gives up the archive's reference to src; this extra one keeps the buffer alive
    // so that the finished bytes can be read from it.
    zip_source_keep(src);
    // libzip does not copy the text here: it is read when zip_close() writes the archive, so it
    // must outlive that call.
    zip_source_t* file = zip_source_buffer(z, text.data(), text.size(), 0);
    zip_file_add(z, name.c_str(), file, ZIP_FL_OVERWRITE);
    zip_close(z);
    std::vector<uint8_t> out;
    zip_stat_t st;
    if (zip_source_open(src) == 0 && zip_source_stat(src, &st) == 0) {
        out.resize(size_t(st.size));
        zip_source_read(src, out.data(), st.size);
        zip_source_close(src);
    }
    zip_source_free(src);
    zip_error_fini(&err);
    return out;
}

// The camera's file checksum: the sum of the file's little-endian 32-bit words, a short
// last word padded with zeros.
uint32_t fileChecksum(const std::vector<uint8_t>& bytes) {
    uint32_t sum = 0;
    for (size_t i = 0; i < bytes.size(); i += 4) {
        uint32_t word = 0;
        // The bytes 01 02 00 00 05 make the words 0x201 and 0x5, so the sum is 0x206. The inner
        // bound on i + k is what pads the short last word; the sum itself wraps at 32 bits.
        for (size_t k = 0; k < 4 && i + k < bytes.size(); ++k) word |= uint32_t(bytes[i + k]) << (8 * k);
        sum += word;
    }
    return sum;
}

// These values must equal the enumeration entries in the XML description, because clients write
// those numbers into the file access registers.
constexpr uint32_t kFileXml = 0;
constexpr uint32_t kOpen = 0, kClose = 1, kRead = 2;
constexpr uint32_t kModeRead = 0;
constexpr uint32_t kFileSuccess = 0, kFileFailure = 1;

}  // namespace

// Size of one image without any headers. An unknown format gives 0, which writeReg() uses as its
// test for a supported one. Twelve-bit pixels are packed: 16 x 3 pixels take 16 * 3 * 12 / 8 = 72
// bytes.
uint64_t payloadBytes(uint32_t width, uint32_t height, uint32_t pixelFormat) {
    uint64_t bits = 0;
    switch (pixelFormat) {
        case kMono8:
        case kBayerRG8: bits = 8; break;
        case kMono12p: bits = 12; break;
        case kMono16: bits = 16; break;
        default: return 0;
    }
    // Widened before multiplying: the largest frame, 16384 x 65535 at 16 bits, has 17,179,607,040
    // bits, which 32 bits cannot hold.
    return uint64_t(width) * height * bits / 8;
}

// The faults are read from cfg_ and not from the parameter, which has been moved from by then;
// cfg_ must therefore be declared before faults_ in the class.
Emulator::Emulator(Config config) : cfg_(std::move(config)), faults_(cfg_.faults) {
    xml_ = kCameraXml;
    // Must match the text in kCameraXml character for character; if it is not found the
    // description keeps its minimum of 100. The replacement makes the advertised minimum agree
    // with the limit that writeReg() enforces.
    const std::string heartbeatMin = "<pValue>GevHeartbeatTimeoutReg</pValue><Min>100</Min>";
    if (const auto at = xml_.find(heartbeatMin); at != std::string::npos)
        xml_.replace(at, heartbeatMin.size(),
                     "<pValue>GevHeartbeatTimeoutReg</pValue><Min>" + std::to_string(cfg_.heartbeatMinMs) + "</Min>");
    const std::string plainName = "LineEmu.xml";
    // From here on stored_ is the file as clients see it, zipped or plain. Size, checksum and URL
    // are all taken from it, so changes to xml_ must come before this line.
    stored_ = cfg_.zipXml ? zipped(plainName, xml_) : std::vector<uint8_t>(xml_.begin(), xml_.end());
    mem_.assign(freg::MemorySize, 0);
    // The description occupies the tail of the register memory, from XmlAddress to the end, and
    // has to fit there.
    if (stored_.size() > freg::MemorySize - freg::XmlAddress) throw std::runtime_error("emulator: XML too large");
    std::memcpy(&mem_[freg::XmlAddress], stored_.data(), stored_.size());

    DiscoveryData d;
    d.versionMajor = 2;
    d.versionMinor = 0;
    d.deviceMode = 0x80000000;  // big-endian registers, transmitter
    uint32_t h = 2166136261u;
    // Mixes every character of the serial into h, whose four bytes end the MAC. The same serial
    // thus gives the same MAC on each run, and cameras with different serials can normally be told
    // apart.
    for (char c : cfg_.serial) h = (h ^ uint8_t(c)) * 16777619u;
    d.mac = {0x02, 0x42, uint8_t(h >> 24), uint8_t(h >> 16), uint8_t(h >> 8), uint8_t(h)};
    d.ipConfigOptions = 0x7;
    d.ipConfigCurrent = 0x5;
    d.ip = cfg_.ip;
    d.mask = 0xFF000000;
    d.gateway = 0;
    d.manufacturer = cfg_.manufacturer;
    d.model = cfg_.model;
    d.version = "1.0";
    d.manufacturerInfo = "emulated line-scan camera";
    d.serial = cfg_.serial;
    d.userName = "";
    const auto boot = encodeDiscoveryData(d);
    // The bootstrap registers begin at address 0 in the layout of the discovery answer, so
    // handle() can answer a discovery by copying the start of mem_, including any address set
    // later by a ForceIp command.
    std::memcpy(mem_.data(), boot.data(), boot.size());
    // File name, address and size separated by semicolons, both numbers in hex without a prefix: a
    // plain file of 1000 bytes ends in 3e8.
    const std::string url = std::string("Local:") + (cfg_.zipXml ? "LineEmu.zip" : plainName) + ";" + [] {
        char b[16];
        std::snprintf(b, sizeof b, "%x", freg::XmlAddress);
        return std::string(b);
    }() + ";" + [&] {
        char b[16];
        std::snprintf(b, sizeof b, "%zx", stored_.size());
        return std::string(b);
    }();
    // A configured first URL replaces only the first entry; the second one still points at the
    // real description, so a client can fall back to it.
    const std::string& first = cfg_.firstUrl.empty() ? url : cfg_.firstUrl;
    // At most 511 of the register's 512 bytes are filled, and mem_ started as zeros, so the string
    // stays terminated.
    std::memcpy(&mem_[reg::FirstUrl], first.data(), std::min<size_t>(first.size(), 511));
    std::memcpy(&mem_[reg::SecondUrl], url.data(), url.size());
    put32(reg::NetworkInterfaces, 1);
    put32(reg::StreamChannels, 1);
    put32(reg::GvcpCapability, 0x00000008);  // pending ack
    put32(reg::HeartbeatTimeout, cfg_.heartbeatMs);
    put32(reg::TimestampFreqHigh, 0);
    put32(reg::TimestampFreqLow, 1000000000);
    put32(reg::Scps0, 1500);
    put32(freg::Width, cfg_.width);
    put32(freg::Height, cfg_.height);
    put32(freg::PixelFormat, cfg_.pixelFormat);
    putDouble(freg::ExposureTime, 10.0);
    putDouble(freg::AcquisitionLineTimeMin, 1.0);
    putDouble(freg::AcquisitionLineTime, cfg_.lineTimeUs);
    put32(freg::FileSize, uint32_t(stored_.size()));
    put32(freg::FileChecksum, fileChecksum(stored_));
    // Comes last because it computes from the size, format, packet size and line time stored
    // above.
    updateDerived();
}

// A std::thread that is still joinable when destroyed ends the program, so the threads are joined
// here even if the owner never called stop().
Emulator::~Emulator() { stop(); }

// The bytes as served, so a zip archive when zipXml is set. No lock is needed, as stored_ does not
// change after construction.
std::vector<uint8_t> Emulator::xmlFile() const { return stored_; }

// Registers lie in mem_ in the byte order of the GVCP payloads, which go through the same rd32 and
// wr32. That is why handle() can copy memory blocks straight into an answer. Neither accessor
// locks or checks the address.
uint32_t Emulator::get32(uint32_t a) const { return rd32(&mem_[a]); }
void Emulator::put32(uint32_t a, uint32_t v) { wr32(&mem_[a], v); }
double Emulator::getDouble(uint32_t a) const {
    const uint64_t b = rd64(&mem_[a]);
    double d;
    std::memcpy(&d, &b, 8);
    return d;
}
// Stores the bit pattern of the double as one 64-bit register, going through memcpy because
// reading a double through an integer pointer is undefined. A client can reach each 32-bit half
// separately.
void Emulator::putDouble(uint32_t a, double v) {
    uint64_t b;
    std::memcpy(&b, &v, 8);
    wr64(&mem_[a], b);
}

// Recomputes the registers that follow from others. Call it after changing width, height, pixel
// format, packet size or line time, with mutex_ held once the threads run.
void Emulator::updateDerived() {
    // A nonzero payloadSizeClaim is reported in place of the real size; the sender still works
    // from payloadBytes(), so the claim and the stream can differ.
    put32(freg::PayloadSize, cfg_.payloadSizeClaim ? cfg_.payloadSizeClaim
                                                   : uint32_t(payloadBytes(get32(freg::Width), get32(freg::Height),
                                                                           get32(freg::PixelFormat))));
    put32(freg::PacketSize, get32(reg::Scps0) & 0xFFFF);
    // The floors on line time and height keep the divisor above zero. A line time of 10 us and
    // 1000 lines give 1e6 / 10000 = 100 frames per second.
    const double lt = std::max(getDouble(freg::AcquisitionLineTime), 1e-3);
    putDouble(freg::AcquisitionFrameRate, 1e6 / (lt * std::max<uint32_t>(1, get32(freg::Height))));
}

// A test packet fills the whole packet size; a lossy link loses it like payload.
void Emulator::fireTestPacket(uint32_t size) {
    // Called from writeReg() with mutex_ held. The packet goes to the stream destination, so
    // address and port must have been set beforehand, otherwise nothing is sent.
    const uint32_t ip = get32(reg::Scda0), port = get32(reg::Scp0);
    if (dead_ || ip == 0 || port == 0 || gvspFd_ < 0 || size <= kIpUdpOverhead) return;
    if (faults_.lossPerMille && uint32_t(random() % 1000) < faults_.lossPerMille) return;
    // The size counts the IP and UDP headers, which the system adds, so the data is shorter by
    // that much.
    std::vector<uint8_t> data(size - kIpUdpOverhead, 0);
    const sockaddr_in to = addr(ip, uint16_t(port));
    ::sendto(gvspFd_, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// Takes effect with the next frame: the sender copies the faults once per pass and finishes the
// current frame with its copy.
void Emulator::setFaults(const Faults& f) {
    std::lock_guard lk(mutex_);
    faults_ = f;
}

EmulatorStats Emulator::stats() const {
    std::lock_guard lk(mutex_);
    return stats_;
}

uint32_t Emulator::registerValue(uint32_t a) const {
    std::lock_guard lk(mutex_);
    return a + 4 <= mem_.size() ? get32(a) : 0;
}

bool Emulator::controlled() const {
    std::lock_guard lk(mutex_);
    return ctrlIp_ != 0;
}

// Does nothing when already running. The foreign socket is opened only here, so foreignSender has
// to be set before this call.
void Emulator::start() {
    if (running_) return;
    gvcpFd_ = udp(cfg_.ip, cfg_.gvcpPort);
    gvspFd_ = udp(cfg_.ip, 0);
    if (faults_.foreignSender) foreignFd_ = udp(faults_.foreignIp ? faults_.foreignIp : cfg_.ip + 100, 0);
    // Set before the threads are created, because both loops end as soon as they see it false.
    running_ = true;
    server_ = std::thread([this] { serve(); });
    sender_ = std::thread([this] { send(); });
}

void Emulator::stop() {
    // The exchange lets one caller through; a second call, or one without a start, returns at
    // once.
    if (!running_.exchange(false)) return;
    cv_.notify_all();
    // Both threads must have ended before the sockets close, or they could use a descriptor number
    // that has since been given to something else. serve() notices the flag after its poll of at
    // most 20 ms.
    if (server_.joinable()) server_.join();
    if (sender_.joinable()) sender_.join();
    for (int* fd : {&gvcpFd_, &gvspFd_, &foreignFd_})
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
}

// The controller is known by address and port together, so another socket on the same host counts
// as a stranger. With no controller everyone may read and write; with one, others may only read,
// and not even that under exclusive access.
bool Emulator::mayAccess(uint32_t ip, uint16_t port, bool write) const {
    if (ctrlIp_ == 0) return true;
    if (ip == ctrlIp_ && port == ctrlPort_) return true;
    if (write) return false;
    return (get32(reg::Ccp) & reg::CcpExclusive) == 0;
}

// Expects mutex_ to be held. When the controller has been silent for longer than the timeout it
// loses control, the stream port is cleared and acquisition ends, leaving the camera free for the
// next client.
void Emulator::checkHeartbeat() {
    if (ctrlIp_ == 0) return;
    // Widened first, because in 32 bits the product would overflow for timeouts above 4294 ms.
    const int64_t hb = int64_t(get32(reg::HeartbeatTimeout)) * 1'000'000;
    if (nowNs() - lastCtrlNs_ > hb) {
        ctrlIp_ = 0;
        ctrlPort_ = 0;
        put32(reg::Ccp, 0);
        put32(reg::Scp0, 0);
        acquiring_ = false;
    }
}

uint16_t Emulator::readReg(uint32_t a, uint32_t& v, bool& slow) {
    if (a % 4) return status::BadAlignment;
    if (a + 4 > freg::XmlAddress) return status::InvalidAddress;
    if (a == freg::AcquisitionStart || a == freg::AcquisitionStop) return status::WriteProtect;
    // Only marks the read as slow; handle() does the waiting after it has released the lock.
    if (a == freg::SlowRegister) slow = true;
    if (a == freg::IndirectReadData) {
        const uint32_t target = get32(freg::IndirectReadAddress);
        // A target inside the window could point back at the data register and recurse without
        // end. With the window excluded the nested call goes one level deep.
        if (isIndirectWindow(target)) return status::InvalidAddress;
        return readReg(target, v, slow);
    }
    v = get32(a);
    return status::Success;
}

// Opening the description for reading, reading it a buffer at a time, closing it; a write
// (or any other file) fails: the description cannot be replaced.
void Emulator::runFileOperation() {
    const bool description = get32(freg::FileSelector) == kFileXml;
    // Failure is assumed, and only a branch that completes changes it; a write or an unknown
    // operation ends with status 1 and a result of 0.
    uint32_t status = kFileFailure, moved = 0;
    switch (get32(freg::FileOperationSelector)) {
        case kOpen:
            if (description && get32(freg::FileOpenMode) == kModeRead) {
                fileOpen_ = true;
                // Clients may write the checksum register, so each successful open restores the
                // true values.
                put32(freg::FileSize, uint32_t(stored_.size()));
                put32(freg::FileChecksum, fileChecksum(stored_));
                status = kFileSuccess;
            }
            break;
        case kClose:
            fileOpen_ = false;
            status = kFileSuccess;
            break;
        case kRead: {
            const uint64_t offset = get32(freg::FileAccessOffset), length = get32(freg::FileAccessLength);
            // A read past the end fails as a whole and is not shortened. For a file of 1000 bytes
            // at offset 512, a length of 512 fails while 488 succeeds. The 64-bit variables keep
            // offset + length from wrapping.
            if (fileOpen_ && description && length <= freg::FileAccessBufferSize && offset + length <= stored_.size()) {
                // Clears what an earlier, longer read left behind the new data.
                std::memset(&mem_[freg::FileAccessBuffer], 0, freg::FileAccessBufferSize);
                std::memcpy(&mem_[freg::FileAccessBuffer], stored_.data() + offset, size_t(length));
                moved = uint32_t(length);
                status = kFileSuccess;
            }
            break;
        }
        default: break;
    }
    put32(freg::FileOperationStatus, status);
    put32(freg::FileOperationResult, moved);
}

// Covers the four neighbouring registers of the two address and data pairs, up to the last byte of
// the read data register.
bool Emulator::isIndirectWindow(uint32_t a) {
    return a >= freg::IndirectWriteAddress && a < freg::IndirectReadData + 4;
}

uint16_t Emulator::writeReg(uint32_t a, uint32_t v, uint32_t ip, uint16_t port) {
    if (a % 4) return status::BadAlignment;
    if (a + 4 > freg::XmlAddress) return status::InvalidAddress;
    // Handled ahead of the general access check because this register is how control is taken and
    // given up. The holder may write it again; anyone else is refused until control is released or
    // times out.
    if (a == reg::Ccp) {
        if (ctrlIp_ != 0 && !(ip == ctrlIp_ && port == ctrlPort_)) return status::AccessDenied;
        if (v & (reg::CcpControl | reg::CcpExclusive)) {
            ctrlIp_ = ip;
            ctrlPort_ = port;
            // Starts the heartbeat period now; with an old time the next check could take control
            // away again immediately.
            lastCtrlNs_ = nowNs();
        } else {
            ctrlIp_ = 0;
            ctrlPort_ = 0;
        }
        put32(a, v & 0x7);
        return status::Success;
    }
    if (!mayAccess(ip, port, true)) return status::AccessDenied;
    const bool locked = get32(freg::TLParamsLocked) != 0;
    switch (a) {
        case reg::Scp0: put32(a, v & 0xFFFF); return status::Success;
        case reg::Scda0:
        case reg::UserName:
        case reg::UserName + 4:
        case reg::UserName + 8:
        case reg::UserName + 12:
        case reg::PersistentIp:
        case reg::PersistentMask:
        case reg::PersistentGateway:
        case reg::TimestampControl: put32(a, v); return status::Success;
        case reg::GvspConfig: put32(a, v & reg::GvspConfigExtendedIds); return status::Success;
        case reg::HeartbeatTimeout:
            // The limit is the one the constructor wrote into the description.
            if (v < cfg_.heartbeatMinMs) return status::InvalidParameter;
            put32(a, v);
            return status::Success;
        case reg::Scps0:
        case freg::PacketSize: {
            const uint32_t size = v & 0xFFFF;
            if (size < 576 || size > 16384) return status::InvalidParameter;
            // Rounds down to a multiple of 4, so 1503 becomes 1500. The upper half keeps its
            // stored bits, so the test packet request in the top bit of v is acted on below but
            // not remembered.
            put32(reg::Scps0, (get32(reg::Scps0) & 0xFFFF0000u) | (size & ~3u));
            updateDerived();
            if (a == reg::Scps0 && (v & 0x80000000u)) fireTestPacket(size & ~3u);
            return status::Success;
        }
        case freg::Width:
            // Width, height and format are fixed while the lock register is set or frames are
            // being sent, so a client's buffers keep matching the stream.
            if (locked || acquiring_) return status::WriteProtect;
            if (v < 8 || v > 16384 || v % 8) return status::InvalidParameter;
            put32(a, v);
            updateDerived();
            return status::Success;
        case freg::Height:
            if (locked || acquiring_) return status::WriteProtect;
            if (v < 1 || v > 65535) return status::InvalidParameter;
            put32(a, v);
            updateDerived();
            return status::Success;
        case freg::PixelFormat:
            if (locked || acquiring_) return status::WriteProtect;
            // Eight pixels on one line give a nonzero size for each supported format, 12 bytes for
            // Mono12p for example, so 0 means the format is unknown.
            if (payloadBytes(8, 1, v) == 0) return status::InvalidParameter;
            put32(a, v);
            updateDerived();
            return status::Success;
        case freg::AcquisitionStart:
            if (v == 1) {
                if (!acquiring_) framesSinceStart_ = 0;  // a start while running starts nothing new
                acquiring_ = true;
                // Wakes the sender, which otherwise would notice the start only when its 20 ms
                // wait runs out.
                cv_.notify_all();
            }
            return status::Success;
        case freg::AcquisitionStop:
            if (v == 1) acquiring_ = false;
            return status::Success;
        case freg::IndirectWriteAddress:
        case freg::IndirectReadAddress: put32(a, v); return status::Success;
        case freg::IndirectWriteData: {
            const uint32_t target = get32(freg::IndirectWriteAddress);
            if (isIndirectWindow(target)) return status::InvalidAddress;
            // Goes through the full write path, so access rights, ranges and side effects are the
            // same as for a direct write to the target.
            return writeReg(target, v, ip, port);
        }
        case freg::IndirectReadData: return status::WriteProtect;
        case freg::FileSelector:
        case freg::FileOperationSelector:
        case freg::FileOpenMode:
        case freg::FileAccessOffset:
        case freg::FileAccessLength:
        case freg::FileChecksum:
        case freg::TLParamsLocked:
        case freg::TestPattern:
        case freg::ImageCalibrationLineDistance:
        case freg::ImageCalibrationLineDistance + 4: put32(a, v); return status::Success;
        case freg::ExposureTime:
        case freg::ExposureTime + 4:
        case freg::AcquisitionLineTime:
        case freg::AcquisitionLineTime + 4:
            put32(a, v);
            // A line time that is too short is raised to the minimum and the write still succeeds;
            // the client has to read the register back to see the value in force.
            if (getDouble(freg::AcquisitionLineTime) < getDouble(freg::AcquisitionLineTimeMin))
                putDouble(freg::AcquisitionLineTime, getDouble(freg::AcquisitionLineTimeMin));
            updateDerived();
            return status::Success;
        case freg::FileOperationExecute:
            // Runs to completion here, so status and result are ready by the time the write is
            // acknowledged.
            if (v == 1) runFileOperation();
            return status::Success;
        default:
            // Of the addresses without a case of their own, only the scratch area and the file
            // buffer accept writes; the rest are read-only.
            if ((a >= freg::Scratch && a < freg::Scratch + freg::ScratchSize) ||
                (a >= freg::FileAccessBuffer && a < freg::FileAccessBuffer + freg::FileAccessBufferSize)) {
                put32(a, v);
                return status::Success;
            }
            return status::WriteProtect;
    }
}

// Runs one datagram from parsing to answer on the server thread. Data that does not parse is
// dropped without an answer. The registers are used under mutex_, which is released before
// anything is sent.
void Emulator::handle(const uint8_t* d, size_t n, uint32_t ip, uint16_t port) {
    auto c = parseCommand({d, n});
    if (!c) return;
    std::unique_lock lk(mutex_);
    ++stats_.gvcpCommands;
    // Must come before the refresh below: a controller that has already timed out loses control
    // first and cannot revive it with a late command. After that, each command from the controller
    // counts as a heartbeat.
    checkHeartbeat();
    if (ctrlIp_ == ip && ctrlPort_ == port) lastCtrlNs_ = nowNs();
    std::vector<uint8_t> payload;
    uint16_t st = status::Success;
    // GVCP numbers an acknowledge one above its command.
    uint16_t answer = uint16_t(c->command + 1);
    bool slow = false;
    const auto& p = c->payload;
    switch (c->command) {
        case cmd::DiscoveryCmd: payload.assign(mem_.begin(), mem_.begin() + kDiscoveryAckSize); break;
        case cmd::ReadRegCmd: {
            if (p.empty() || p.size() % 4 || p.size() > kGvcpMaxPayload) {
                st = status::InvalidParameter;
                break;
            }
            if (!mayAccess(ip, port, false)) {
                st = status::AccessDenied;
                break;
            }
            for (size_t i = 0; i < p.size(); i += 4) {
                uint32_t v = 0;
                st = readReg(rd32(&p[i]), v, slow);
                if (st != status::Success) break;
                payload.resize(payload.size() + 4);
                wr32(&payload[payload.size() - 4], v);
            }
            // A read is all or nothing: one bad address discards the values already collected.
            if (st != status::Success) payload.clear();
            break;
        }
        case cmd::WriteRegCmd: {
            if (p.empty() || p.size() % 8 || p.size() > kGvcpMaxPayload) {
                st = status::InvalidParameter;
                break;
            }
            uint16_t done = 0;
            for (size_t i = 0; i < p.size(); i += 8) {
                // Stops at the first refusal, but earlier writes stay in force. If the second of
                // three pairs fails, the answer carries the error and a count of 1.
                st = writeReg(rd32(&p[i]), rd32(&p[i + 4]), ip, port);
                if (st != status::Success) break;
                ++done;
            }
            payload.assign(4, 0);
            wr16(&payload[2], done);
            break;
        }
        case cmd::ReadMemCmd: {
            if (p.size() < 8) {
                st = status::InvalidParameter;
                break;
            }
            const uint32_t a = rd32(&p[0]);
            const uint16_t cnt = rd16(&p[6]);
            if (a % 4 || cnt % 4 || cnt == 0 || cnt > kMemChunk) {
                st = status::BadAlignment;
                break;
            }
            // Unlike readReg(), this reaches to the end of mem_, which is how a client downloads
            // the description. The sum is formed in 64 bits so that it cannot wrap.
            if (uint64_t(a) + cnt > mem_.size()) {
                st = status::InvalidAddress;
                break;
            }
            if (!mayAccess(ip, port, false)) {
                st = status::AccessDenied;
                break;
            }
            payload.resize(4 + cnt);
            wr32(payload.data(), a);
            std::memcpy(&payload[4], &mem_[a], cnt);
            // The indirect read's data register holds no bytes of its own: it reads its target.
            if (a <= freg::IndirectReadData && freg::IndirectReadData + 4 <= uint64_t(a) + cnt) {
                uint32_t v = 0;
                st = readReg(freg::IndirectReadData, v, slow);
                if (st != status::Success) {
                    payload.clear();
                    break;
                }
                wr32(&payload[4 + (freg::IndirectReadData - a)], v);
            }
            break;
        }
        case cmd::WriteMemCmd: {
            if (p.size() < 8 || (p.size() - 4) % 4 || p.size() - 4 > kMemChunk) {
                st = status::InvalidParameter;
                break;
            }
            const uint32_t a = rd32(&p[0]);
            if (a % 4) {
                st = status::BadAlignment;
                break;
            }
            uint16_t done = 0;
            for (size_t i = 4; i < p.size(); i += 4) {
                // Each word is treated as a register write of its own, with the same checks and
                // side effects. The address is the first 4 bytes of the payload, so the word at i
                // = 8 goes to a + 4.
                st = writeReg(uint32_t(a + i - 4), rd32(&p[i]), ip, port);
                if (st != status::Success) break;
                // Counts bytes here, where the register write above counts registers.
                done = uint16_t(done + 4);
            }
            payload.assign(4, 0);
            wr16(&payload[2], done);
            break;
        }
        case cmd::ForceIpCmd: {
            // Taken only when it names this camera's MAC (bootstrap bytes 0x0A..0x0F). The
            // address lands in the current-IP registers; the socket stays where it is.
            if (p.size() < 56 || std::memcmp(&p[2], &mem_[0x000A], 6) != 0) return;
            // Payload and registers share the same byte order, so the fields are copied unchanged.
            // The last one ends at byte 56, hence the size check.
            std::memcpy(&mem_[0x0024], &p[20], 4);
            std::memcpy(&mem_[0x0034], &p[36], 4);
            std::memcpy(&mem_[0x0044], &p[52], 4);
            ++stats_.forceIpCommands;
            answer = cmd::ForceIpAck;
            break;
        }
        case cmd::PacketResendCmd: {
            const bool ext = (c->flags & kFlagExtendedIds) != 0;
            if (auto r = parseResendPayload(p, ext)) {
                ++stats_.resendRequests;
                if (!faults_.ignoreResends) {
                    // Only queued: the sender thread rebuilds the packets, which keeps all regular
                    // stream traffic on one thread.
                    resends_.push_back({r->blockId, r->firstPacket, r->lastPacket});
                    cv_.notify_all();
                }
            }
            return;  // never acknowledged
        }
        default:
            st = status::NotImplemented;
            answer = uint16_t(c->command + 1);
            break;
    }
    // The command has already taken effect; the flag decides only whether an answer is sent.
    if (!(c->flags & kFlagAckRequired)) return;
    const uint32_t slowMs = cfg_.slowReadMs;
    // Released before the sleep so that the sender can go on streaming during a slow read.
    lk.unlock();
    sockaddr_in to = addr(ip, port);
    if (slow && slowMs) {
        uint8_t pend[4] = {0, 0, 0, 0};
        // Announces 100 ms more than the real delay so that the client does not give up early; the
        // field holds 16 bits, hence the cap at 65535.
        wr16(pend + 2, uint16_t(std::min<uint32_t>(slowMs + 100, 0xFFFF)));
        const auto pa = buildAck(status::Success, cmd::PendingAck, c->reqId, pend);
        ::sendto(gvcpFd_, pa.data(), pa.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        // Holds up the server thread: further commands wait in the socket and the heartbeat is not
        // checked until this ends.
        std::this_thread::sleep_for(std::chrono::milliseconds(slowMs));
    }
    const auto ack = buildAck(st, answer, c->reqId, payload);
    ::sendto(gvcpFd_, ack.data(), ack.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

void Emulator::serve() {
    uint8_t buf[2048];
    while (running_) {
        pollfd p{gvcpFd_, POLLIN, 0};
        // The 20 ms limit lets the loop see a stop and check the heartbeat even when no command
        // arrives.
        const int n = ::poll(&p, 1, 20);
        if (n > 0) {
            sockaddr_in from{};
            socklen_t fl = sizeof from;
            const ssize_t r =
                ::recvfrom(gvcpFd_, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fl);
            // handle() takes mutex_ itself, so it must run before the lock below. While dead_ is
            // set, datagrams are still read but get no answer.
            if (r > 0 && !dead_) handle(buf, size_t(r), ntohl(from.sin_addr.s_addr), ntohs(from.sin_port));
        }
        std::lock_guard lk(mutex_);
        checkHeartbeat();
    }
}

// The sender builds each frame as a list of datagrams (header + a slice of the
// pattern buffer) and pushes them with sendmmsg.
void Emulator::send() {
    // One datagram: header bytes held inside, with room for the leader, and image bytes only
    // pointed to. The memory behind data, which is pattern, junk or spoiled, must stay unchanged
    // until flush() returns.
    struct Pkt {
        uint8_t hdr[kGvspExtHeader + kImageLeaderSize];
        size_t hdrLen;
        const uint8_t* data;
        size_t dataLen;
        bool foreign;
    };
    std::vector<uint8_t> pattern;
    std::vector<Pkt> pkts;
    std::vector<mmsghdr> msgs;
    std::vector<iovec> iovs;
    uint64_t block = 0;
    uint32_t sent = 0;  // frames sent so far
    // The losses are drawn from this generator, so the same seed gives the same sequence of draws.
    // The lambda hides the C library's random() within this function.
    uint32_t rng = cfg_.seed * 2654435761u + 1;
    auto random = [&] {
        rng ^= rng << 13;
        rng ^= rng >> 17;
        rng ^= rng << 5;
        return rng;
    };
    int64_t nextFrame = nowNs();
    std::vector<uint8_t> junk(16384, 0xEE);
    std::vector<uint8_t> spoiled;  // the altered slice of a corrupted frame

    // Sends a list in batches of up to 256, so 600 packets go as 256, 256 and 88. The messages
    // point into the listed packets, which must not move meanwhile.
    auto flush = [&](int fd, std::vector<Pkt*>& list, sockaddr_in& to) {
        size_t i = 0;
        while (i < list.size() && running_ && !dead_) {
            const size_t n = std::min<size_t>(256, list.size() - i);
            // Both arrays get their size before any address into them is taken; growing them
            // inside the loop would leave msg_iov dangling.
            msgs.resize(n);
            iovs.resize(2 * n);
            for (size_t k = 0; k < n; ++k) {
                Pkt* p = list[i + k];
                iovs[2 * k] = {p->hdr, p->hdrLen};
                iovs[2 * k + 1] = {const_cast<uint8_t*>(p->data), p->dataLen};
                msgs[k].msg_hdr = msghdr{};
                msgs[k].msg_hdr.msg_name = &to;
                msgs[k].msg_hdr.msg_namelen = sizeof to;
                msgs[k].msg_hdr.msg_iov = &iovs[2 * k];
                msgs[k].msg_hdr.msg_iovlen = p->dataLen ? 2 : 1;
            }
            const int s = ::sendmmsg(fd, msgs.data(), unsigned(n), 0);
            if (s <= 0) {
                // The send buffer is full: wait briefly, then build the same batch again. Any
                // other error gives up the rest of the list.
                if (errno == EAGAIN || errno == ENOBUFS) {
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
                    continue;
                }
                break;  // nobody listens (ECONNREFUSED) or the socket is gone
            }
            // sendmmsg may take fewer messages than offered; advancing by its count makes the next
            // round start at the first unsent one.
            i += size_t(s);
        }
    };

    while (running_) {
        uint32_t ip, port, psize, width, height, pf;
        bool ext;
        Faults f;
        double lineUs;
        std::deque<Resend> resends;
        {
            std::unique_lock lk(mutex_);
            cv_.wait_for(lk, std::chrono::milliseconds(20), [&] {
                return !running_ || (acquiring_ && get32(reg::Scp0) != 0 && !dead_) || !resends_.empty();
            });
            if (!running_) break;
            // Takes the whole queue at once, so requests that arrive while these are served wait
            // for the next pass. Resends are served even when acquisition has stopped.
            resends.swap(resends_);
            if (!acquiring_ || get32(reg::Scp0) == 0 || dead_) {
                if (resends.empty()) {
                    // An idle pass moves the schedule to now, so the first frame after a start
                    // does not wait for a slot left over from the last run.
                    nextFrame = nowNs();
                    continue;
                }
            }
            // Copied together under the lock, so one frame is built from one consistent set of
            // values whatever is written meanwhile.
            ip = get32(reg::Scda0);
            port = get32(reg::Scp0);
            psize = get32(reg::Scps0) & 0xFFFF;
            width = get32(freg::Width);
            height = get32(freg::Height);
            pf = get32(freg::PixelFormat);
            ext = (get32(reg::GvspConfig) & reg::GvspConfigExtendedIds) != 0;
            f = faults_;
            lineUs = getDouble(freg::AcquisitionLineTime);
        }
        if (port == 0 || ip == 0) continue;
        sockaddr_in to = addr(ip, uint16_t(port));
        const size_t hdr = ext ? kGvspExtHeader : kGvspStdHeader;
        // Image bytes per packet: the packet size includes the IP, UDP and GVSP headers.
        // writeReg() refuses sizes below 576, which keeps this well above zero.
        const size_t ppp = psize - kIpUdpOverhead - hdr;
        const size_t payload = size_t(payloadBytes(width, height, pf));
        // The 256 spare bytes are needed because a frame starts up to 255 bytes into the pattern.
        if (pattern.size() < payload + 256) {
            pattern.resize(payload + 256);
            for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = uint8_t(i & 0xFF);
        }
        // Rounds up: 1000 bytes at 300 per packet need 4 packets, the last one carrying 100.
        const uint32_t dataPackets = uint32_t((payload + ppp - 1) / ppp);
        auto makeData = [&](Pkt& p, uint64_t b, uint32_t id, uint16_t st) {
            p.hdrLen = writeGvspHeader(p.hdr, st, ext, b, id, PacketFormat::Payload);
            const size_t off = size_t(id - 1) * ppp;
            // The low byte of the block id shifts the start, so byte n of frame b is (b + n) &
            // 0xFF. With 100 bytes per packet, packet 2 of frame 3 begins with 103. Any packet can
            // be rebuilt from its ids alone, so no sent frames are kept.
            p.data = pattern.data() + (b & 0xFF) + off;
            p.dataLen = std::min(ppp, payload - off);
            p.foreign = false;
        };

        // Resend requests: regenerate the packets from the pattern.
        if (!resends.empty()) {
            pkts.clear();
            for (const auto& r : resends) {
                // Only payload packets are resent. A request for 3 to 10 of a 5-packet frame
                // yields 3, 4 and 5, and one that begins at 0 yields nothing. The cap of 4096 is
                // shared by all requests of this pass.
                for (uint32_t id = r.first; id <= r.last && id >= 1 && id <= dataPackets && pkts.size() < 4096; ++id) {
                    pkts.emplace_back();
                    makeData(pkts.back(), r.block, id, status::PacketResend);
                }
            }
            std::vector<Pkt*> list;
            // Pointers are taken only after the last emplace_back, since growth moves the packets.
            for (auto& p : pkts) list.push_back(&p);
            flush(gvspFd_, list, to);
            std::lock_guard lk(mutex_);
            stats_.resent += list.size();
        }
        if (!acquiring_ || dead_) continue;
        // The counter returns to 0 only when a start finds acquisition stopped, so a second start
        // without a stop sends no further frames.
        if (cfg_.framesPerStart && framesSinceStart_ >= cfg_.framesPerStart) {
            // All frames of this start are out: idle until the next start or a resend.
            std::unique_lock lk(mutex_);
            cv_.wait_for(lk, std::chrono::milliseconds(20),
                         [&] { return !running_ || !resends_.empty() || framesSinceStart_ < cfg_.framesPerStart; });
            continue;
        }

        if (!cfg_.unthrottled) {
            const int64_t wait = nextFrame - nowNs();
            if (wait > 0) {
                std::unique_lock lk(mutex_);
                // Waits in slices of at most 20 ms and, while it is still early, goes back to the
                // top, so resends and changed settings are handled between frames.
                cv_.wait_for(lk, std::chrono::nanoseconds(std::min<int64_t>(wait, 20'000'000)),
                             [&] { return !running_ || !resends_.empty(); });
                if (nowNs() < nextFrame) continue;
            }
            // Never catch up in a burst: a late frame delays the ones after it.
            nextFrame = std::max(nextFrame + int64_t(lineUs * 1000.0 * height), nowNs());
        }

        ++sent;
        // Either case sets block one below the wanted id, because it is incremented next. A
        // restart gives 1; going back by 10 from block 100 sets 89 and sends 90.
        if (std::find(cfg_.restartAt.begin(), cfg_.restartAt.end(), sent) != cfg_.restartAt.end())
            block = 0;
        else if (cfg_.jumpBackAt && sent == cfg_.jumpBackAt)
            block = block > cfg_.jumpBackBy ? block - cfg_.jumpBackBy - 1 : 0;
        ++block;
        ++framesSinceStart_;
        // Block 65536 would be sent as 0, so it becomes 65537, which is sent as 1.
        if (!ext && (block & 0xFFFF) == 0) ++block;  // 16-bit ids skip 0
        const uint64_t id = ext ? block : (block & 0xFFFF);
        auto every = [&](uint32_t n) { return n && block % n == 0; };
        // An empty frame takes precedence over an early trailer. The trailer's packet id is
        // lastData + 1, so it follows directly on the last payload packet this frame may send.
        const uint32_t lastData = every(f.emptyEvery)          ? 0
                                  : every(f.earlyTrailerEvery) ? std::min<uint32_t>(2, dataPackets)
                                                               : dataPackets;
        pkts.clear();
        pkts.reserve(dataPackets + 16);
        {
            Pkt p{};
            p.hdrLen = writeGvspHeader(p.hdr, 0, ext, id, 0, PacketFormat::Leader);
            ImageLeader l;
            l.payloadType = kPayloadImage;
            l.timestamp = uint64_t(nowNs());
            l.pixelFormat = pf;
            l.width = every(f.lyingLeaderEvery) ? 0xFFFFFFFFu : width;
            l.height = height;
            writeLeader(p.hdr + p.hdrLen, l);
            p.hdrLen += kImageLeaderSize;
            pkts.push_back(p);
        }
        uint64_t dropped = 0;
        for (uint32_t k = 1; k <= lastData; ++k) {
            // A lost packet is simply left out of the list, and its id leaves a gap that a resend
            // can fill. Leader and trailer are not subject to this loss.
            if (f.lossPerMille && random() % 1000 < f.lossPerMille) {
                ++dropped;
                continue;
            }
            pkts.emplace_back();
            makeData(pkts.back(), id, k, 0);
        }
        // Halves the data of the middle packet while its header stays valid. The trailer is not in
        // the list yet, so it cannot be the one picked.
        if (every(f.shortPacketEvery) && pkts.size() > 2) pkts[pkts.size() / 2].dataLen /= 2;
        if (f.corruptEvery && block % f.corruptEvery == 0 && pkts.size() > 1) {
            // A complete, well-formed frame whose content is wrong: only an image check sees it.
            Pkt& p = pkts[1];
            spoiled.assign(p.data, p.data + p.dataLen);
            spoiled[spoiled.size() / 2] ^= 0x80;
            p.data = spoiled.data();
        }
        {
            Pkt p{};
            p.hdrLen = writeGvspHeader(p.hdr, 0, ext, id, lastData + 1, PacketFormat::Trailer);
            writeTrailer(p.hdr + p.hdrLen, Trailer{kPayloadImage, height});
            p.hdrLen += kImageTrailerSize;
            pkts.push_back(p);
        }
        if (f.reorderEvery)
            for (size_t k = 1; k + 1 < pkts.size(); k += f.reorderEvery) std::swap(pkts[k], pkts[k + 1]);
        if (every(f.swapBlocksEvery) && lastData >= 2) {
            // The frame before's bytes under this frame's id, before this frame's leader.
            Pkt early{};
            makeData(early, id, lastData / 2, 0);
            // Header and length stay those of this frame's packet; only the source moves back by
            // one frame's shift, so the content differs by 1 in each byte.
            early.data = pattern.data() + ((id - 1) & 0xFF) + size_t(lastData / 2 - 1) * ppp;
            pkts.insert(pkts.begin(), early);
        }
        if (f.duplicateEvery && pkts.size() > 2) {
            // Repeats in a row, then the first payload packet once more after the trailer.
            std::vector<Pkt> doubled;
            doubled.reserve(pkts.size() + pkts.size() / f.duplicateEvery + 2);
            for (size_t k = 0; k < pkts.size(); ++k) {
                doubled.push_back(pkts[k]);
                // Of positions 0 to 7 with a step of 3, positions 3 and 6 are sent twice; the
                // first and last entries are left out.
                if (k > 0 && k + 1 < pkts.size() && k % f.duplicateEvery == 0) doubled.push_back(pkts[k]);
            }
            doubled.push_back(pkts[1]);
            pkts.swap(doubled);
        }
        if (f.malformed) {
            // Inserts at the given position, or at the end of a shorter list. Each call shifts the
            // packets behind it, so a position applies to the list as it is at that moment.
            auto add = [&](Pkt p, size_t at) { pkts.insert(pkts.begin() + std::min(at, pkts.size()), p); };
            Pkt shortPkt{};
            shortPkt.hdrLen = 5;  // shorter than any header
            add(shortPkt, 2);
            Pkt far{};  // packet id far beyond the frame
            far.hdrLen = writeGvspHeader(far.hdr, 0, ext, id, 0xFFFFF0, PacketFormat::Payload);
            far.data = junk.data();
            far.dataLen = std::min(ppp, junk.size());
            add(far, 3);
            Pkt zero{};  // payload with packet id 0
            zero.hdrLen = writeGvspHeader(zero.hdr, 0, ext, id, 0, PacketFormat::Payload);
            zero.data = junk.data();
            zero.dataLen = 64;
            add(zero, 4);
            Pkt fat{};  // longer than the negotiated payload size
            fat.hdrLen = writeGvspHeader(fat.hdr, 0, ext, id, 2, PacketFormat::Payload);
            fat.data = junk.data();
            fat.dataLen = std::min(ppp + 16, junk.size());
            add(fat, 1);
            Pkt fmt{};  // unknown packet format
            fmt.hdrLen = writeGvspHeader(fmt.hdr, 0, ext, id, 3, PacketFormat::Payload);
            // Replaces only the low four bits, which hold the format, and keeps the upper four as
            // writeGvspHeader() set them.
            fmt.hdr[4] = uint8_t((fmt.hdr[4] & 0xF0) | 0x0E);
            fmt.data = junk.data();
            fmt.dataLen = 32;
            add(fmt, 5);
            Pkt bad{};  // error status
            bad.hdrLen = writeGvspHeader(bad.hdr, status::Error, ext, id, 1, PacketFormat::Payload);
            bad.data = junk.data();
            bad.dataLen = 32;
            add(bad, 1);
        }
        if (f.foreignSender && foreignFd_ >= 0 && dataPackets >= 2) {
            // Plausible packets from another host ahead of the real ones: accepted,
            // they would take the places of packets 1 and 2.
            std::vector<Pkt> fake(2);
            makeData(fake[0], id, 1, 0);
            // Keeps the matching header and length, so that only the content and the source
            // address tell this packet from the real one.
            fake[0].data = junk.data();
            makeData(fake[1], id, 2, 0);
            fake[1].data = junk.data();
            std::vector<Pkt*> fl{&fake[0], &fake[1]};
            flush(foreignFd_, fl, to);
        }
        std::vector<Pkt*> list;
        list.reserve(pkts.size());
        // Built last, because every insertion above may move the packets.
        for (auto& p : pkts) list.push_back(&p);
        flush(gvspFd_, list, to);
        std::lock_guard lk(mutex_);
        ++stats_.frames;
        // Includes leader, trailer, repeats and malformed packets, but not those of the foreign
        // sender. A frame counts as damaged when random loss removed at least one of its packets.
        stats_.packets += list.size();
        stats_.dropped += dropped;
        if (dropped) ++stats_.damagedFrames;
    }
}

}  // namespace gevemu
