// GigE Vision client on ordinary UDP sockets: adapters, discovery, control
// channel (registers, memory, privilege, keep-alive) and the image stream (on its
// socket, or with CAP_NET_RAW off a packet ring).
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "gev/assembler.h"
#include "gev/protocol.h"

namespace gev {

enum class ErrorKind { Timeout, Status, Protocol, Io, InvalidArgument, NotOpen, Lost };

class Error : public std::runtime_error {
public:
    Error(ErrorKind kind, const std::string& what, uint16_t status = 0)
        : std::runtime_error(what), kind_(kind), status_(status) {}
    ErrorKind kind() const { return kind_; }
    uint16_t status() const { return status_; }  // device status for ErrorKind::Status

private:
    ErrorKind kind_;
    uint16_t status_;
};

// Control-channel behaviour; every value is a setting, none is hard-wired.
struct Settings {
    int ackTimeoutMs = 200;           // wait for one acknowledge
    int retries = 3;                  // further attempts after a timeout
    int maxPendingMs = 10000;         // cap on the extensions granted by PENDING_ACK
    int transactionTimeoutMs = 5000;  // one whole transaction: every attempt and extension, whatever the camera answers
    int keepAliveDivisor = 4;         // keep-alive period = heartbeat timeout / divisor
    int minKeepAliveMs = 50;
    // However long the camera's time-out, a lost camera is found this soon (plus one
    // command's retries): the keep-alive beats at least this often.
    int maxKeepAliveMs = 500;
};

// ---- adapters ----

struct Adapter {
    std::string name;
    uint32_t index = 0;
    uint32_t ip = 0, mask = 0, broadcast = 0;  // host order
    uint32_t mtu = 0;
    std::array<uint8_t, 6> mac{};
    std::string pciLocation;  // "0000:03:00.0", empty for non-PCI devices
    bool up = false, loopback = false, canBroadcast = false;
};

// IPv4 interfaces of the host. A non-empty allow list keeps only the named ones.
std::vector<Adapter> listAdapters(const std::vector<std::string>& allow = {});
// PCI location of a network interface from sysfs (root is for tests).
std::string pciLocationOf(const std::string& ifname, const std::string& sysfsRoot = "/sys");

// ---- discovery ----

struct DeviceInfo {
    DiscoveryData data;
    uint32_t ip = 0;  // address the acknowledge came from
    uint16_t port = kGvcpPort;
    std::string adapterName;  // adapter the camera answered on
    uint32_t localIp = 0;     // our address on that adapter
};

struct DiscoveryOptions {
    std::vector<std::string> adapters;     // allow list; empty: every adapter that is up
    bool broadcast = true;                 // directed broadcast on adapters that can broadcast
    std::vector<uint32_t> unicastTargets;  // host order; sent from the adapter whose subnet holds them
    int timeoutMs = 500;
};

std::vector<DeviceInfo> discover(const DiscoveryOptions& options);

// ---- control channel ----

class ControlChannel {
public:
    ControlChannel(uint32_t localIp, uint32_t peerIp, uint16_t peerPort, Settings settings);
    ~ControlChannel();
    ControlChannel(const ControlChannel&) = delete;
    ControlChannel& operator=(const ControlChannel&) = delete;

    std::vector<uint32_t> readRegisters(std::span<const uint32_t> addresses);
    void writeRegisters(std::span<const std::pair<uint32_t, uint32_t>> writes);
    uint32_t readRegister(uint32_t address);
    void writeRegister(uint32_t address, uint32_t value);
    // Any range: split into 536-byte commands; unaligned ends are read, merged
    // and written back as whole words.
    void readMemory(uint64_t address, std::span<uint8_t> out);
    void writeMemory(uint64_t address, std::span<const uint8_t> data);
    // Fire-and-forget command (PACKETRESEND).
    void sendNoAck(uint16_t command, std::span<const uint8_t> payload, uint8_t flags);
    // From now on every command fails at once with ErrorKind::Lost naming `reason` (one
    // under way after its current attempt): a camera given up on is not waited for again,
    // time-out after time-out.
    void abandon(const std::string& reason);

    Settings settings() const;
    void setSettings(const Settings& s);
    uint32_t localIp() const { return localIp_; }
    uint16_t localPort() const { return localPort_; }
    uint32_t peerIp() const { return peerIp_; }

private:
    std::vector<uint8_t> transact(uint16_t command, std::span<const uint8_t> payload, uint16_t answer);
    uint16_t nextId();
    Error lostError() const;

    int fd_ = -1;
    uint32_t localIp_, peerIp_;
    uint16_t localPort_ = 0, peerPort_;
    mutable std::mutex mutex_;
    Settings settings_;
    std::atomic<uint16_t> reqId_{0};
    std::atomic<bool> abandoned_{false};
    mutable std::mutex abandonMutex_;
    std::string abandonReason_;  // under abandonMutex_
};

// ---- device ----

enum class Access { Monitor, Control, Exclusive };

struct LossEvent {
    uint32_t ip = 0;
    std::string reason;
};

// Told once, on the keep-alive thread, when a device loses its camera.
class LossListener {
public:
    virtual void onCameraLost(const LossEvent& event) = 0;

protected:
    ~LossListener() = default;
};

struct XmlDocument {
    std::string url;
    std::string fileName;  // as named by the URL (the zip's name for zipped files)
    std::string text;      // the XML itself, unzipped
};

// The parts of a "Local:" or "File:" XML location.
struct XmlLocation {
    enum Kind { Local, File } kind = Local;
    std::string fileName;
    uint64_t address = 0, length = 0;  // Local
    std::string path;                  // File
};
XmlLocation parseXmlUrl(const std::string& url);  // throws Error(InvalidArgument)
// Unzips when the bytes are a zip archive, else returns them as text. A zip
// entry must hold exactly the size it states and pass its CRC check.
std::string unpackXml(const std::string& name, std::span<const uint8_t> bytes);
// The bytes of a "File:" description: regular files only, at most 64 MiB read
// (whatever stat says; files of /proc state 0).
std::vector<uint8_t> readXmlFile(const std::string& path);

class Device {
public:
    // Opens the camera; Control and Exclusive take the control privilege and
    // start the keep-alive thread. A camera held by another application
    // refuses with ErrorKind::Status / status::AccessDenied. Once the keep-alive
    // has lost the camera, every command (the streams' too) fails at once with
    // ErrorKind::Lost.
    static std::unique_ptr<Device> open(const DeviceInfo& info, Access access, Settings settings = {});
    ~Device();

    void close();
    bool isOpen() const { return open_; }
    bool lost() const { return lost_; }
    const DeviceInfo& info() const { return info_; }
    Access access() const { return access_; }
    ControlChannel& control() { return *control_; }

    // A command that times out has the keep-alive look at the camera at once. A write
    // that reaches the heartbeat time-out (0x0938) retunes the keep-alive before the
    // camera can apply the new value.
    uint32_t readRegister(uint32_t address);
    void writeRegister(uint32_t address, uint32_t value);
    void readMemory(uint64_t address, std::span<uint8_t> out);
    void writeMemory(uint64_t address, std::span<const uint8_t> d);

    uint32_t heartbeatTimeoutMs() const { return heartbeatMs_; }
    void setHeartbeatTimeout(uint32_t ms);  // writes 0x0938 and retunes the keep-alive
    // The keep-alive's period now (milliseconds).
    int keepAlivePeriodMs() const;
    // Keep-alive reads the camera has answered with the privilege held, since the open.
    uint64_t keepAliveBeats() const { return beats_; }
    uint64_t timestampFrequency();
    std::string xmlUrl(int which = 0);  // 0: first URL, 1: second
    XmlDocument fetchXml();             // first URL, then the second

    // Held weakly: a listener that has gone is not told.
    void setLossListener(std::weak_ptr<LossListener> listener);
    Settings settings() const { return control_->settings(); }
    void setSettings(const Settings& s) { control_->setSettings(s); }

private:
    Device(const DeviceInfo& info, Access access, Settings settings);
    void keepAlive();
    void raiseLoss(const std::string& reason);
    void retune(uint32_t heartbeatMs);
    void probeSoon();
    template <typename Command>
    auto watched(Command&& command) -> decltype(command());
    // Runs a write that changes the heartbeat time-out from the current value to `ms`
    // (0: unknown until read back).
    template <typename Write>
    void writeHeartbeat(uint32_t ms, Write&& write);
    XmlDocument fetchFrom(const std::string& url);

    DeviceInfo info_;
    Access access_;
    std::unique_ptr<ControlChannel> control_;
    std::atomic<bool> open_{false}, lost_{false};
    std::atomic<uint32_t> heartbeatMs_{3000};
    std::atomic<uint64_t> beats_{0};
    std::mutex mutex_;
    std::condition_variable cv_;
    bool stopKeepAlive_ = false;
    bool retuned_ = false;       // under mutex_: the period changed or a look is due now
    bool probe_ = false;         // under mutex_
    std::mutex heartbeatWrite_;  // one change of the time-out at a time
    std::thread keepAlive_;
    std::weak_ptr<LossListener> lossListener_;
};

// ---- stream ----

// Frame memory of the caller's own (a consumer's image buffers), so that
// payload lands where the consumer reads it and is never copied again. The
// stream takes a buffer when a frame begins and gives it back when the Frame
// holding it is destroyed; a handler that keeps the memory past that marks it
// as its own before it lets the Frame go. Both run on the receive thread.
class BufferSource {
public:
    virtual ~BufferSource() = default;
    // A free buffer for the next frame; false when none is free (the frame is
    // then dropped as NoBuffer).
    virtual bool take(uint8_t*& data, size_t& size, uint32_t& token) = 0;
    virtual void give(uint32_t token) = 0;
};

struct StreamOptions {
    uint32_t channel = 0;
    uint32_t localIp = 0;     // 0: the control channel's local address
    uint16_t localPort = 0;   // 0: any free port
    uint32_t packetSize = 0;  // written to SCPS when not 0
    uint32_t bufferCount = 8;
    size_t bufferSize = 0;  // bytes per frame buffer; required
    // Not null: frames go into these buffers instead of the stream's own;
    // bufferCount then only sizes the open-frame window.
    std::shared_ptr<BufferSource> buffers;
    int receiveBufferBytes = 64 << 20;
    bool forceReceiveBuffer = true;  // as root, lift the system's cap (SO_RCVBUFFORCE)
    int idleTimeoutMs = 100;         // open frames without packets for this long are closed
    bool resend = false;
    uint32_t maxResendPerFrame = 64;  // resend requests for one frame
    uint32_t maxResendPerSecond = 0;  // resend requests of the stream in any one second; 0: no bound
    // Both budgets grow to this share of a frame's packets and of the stream's packets a
    // second (0: fixed), as receivers bound resends by a share of what they receive.
    double resendShare = 0;
    // A gap waits this long for packets that a reordered one overtook before they are
    // asked for again (the receiver's packet time-out).
    uint32_t reorderWindowUs = 2000;
    bool extendedIds = false;     // ask the camera for 64-bit block ids
    unsigned batch = 64;          // datagrams per recvmmsg call
    bool directPlacement = true;  // let the kernel write payload straight into the frame buffer
    // With CAP_NET_RAW, take the stream off a packet ring on the stream's interface (half
    // of receiveBufferBytes, 4 to 128 MiB) instead of the socket; without, or when the ring
    // cannot be had, the socket as above.
    bool packetRing = true;
    // The ring hands a block of frames over when it is full or has waited this long: the
    // delay it may add to a frame's last packets, against a wake-up per block at slow rates
    // (4 ms took a fifth to a third less CPU per GB than 1 ms at 1500-byte packets and 60 to
    // 145 frames/s, and the camera's last frames after a stop came late enough to find a
    // consumer that had stopped giving its buffers back).
    unsigned ringBlockTimeoutMs = 1;
};

struct StreamStatistics : AssemblerStatistics {
    uint64_t foreignPackets = 0;
    uint64_t truncatedPackets = 0;
    uint64_t receiveCalls = 0;     // recvmmsg calls, or waits for the packet ring
    uint64_t malformedFrames = 0;  // packet ring: frames to the stream whose IPv4/UDP headers do not hold together
};

namespace detail {
class PacketRing;
}

// A received frame; its buffer returns to the stream's pool when the Frame is
// destroyed, so a handler may keep it (move it) or let it go.
class Frame {
public:
    Frame() = default;
    Frame(Frame&& o) noexcept;
    Frame& operator=(Frame&& o) noexcept;
    ~Frame();
    const FrameInfo& info() const { return info_; }
    const uint8_t* data() const { return data_; }
    size_t bufferSize() const { return size_; }
    explicit operator bool() const { return data_ != nullptr; }

private:
    friend class Stream;
    struct Pool;
    FrameInfo info_{};
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    uint32_t token_ = 0;
    std::shared_ptr<Pool> pool_;
};

// Where a stream's frames go, on its receive thread: whole ones
// (FrameStatus::Complete), those with holes, and those begun without a free
// buffer (no bytes then). A frame left unmoved hands its buffer straight back.
class FrameReceiver {
public:
    virtual void onFrame(Frame&& frame) = 0;

protected:
    ~FrameReceiver() = default;
};

class Stream : private Assembler::Sink {
public:
    Stream(Device& device, StreamOptions options);
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // Set before start(); the receiver outlives the running stream.
    void setReceiver(FrameReceiver& receiver) { receiver_ = &receiver; }

    // Binds the socket, points the camera's stream channel at it and starts
    // receiving. The caller starts the camera's acquisition afterwards.
    void start();
    void stop();
    // The camera's packet size may have been changed since start() (a consumer
    // writing GevSCPSPacketSize before it starts the camera): a running stream
    // whose size no longer matches restarts on the new one. Call it before the
    // camera's acquisition starts; true when the stream was restarted.
    bool refreshPacketSize();
    bool running() const { return running_; }
    uint16_t localPort() const { return localPort_; }
    uint32_t packetSize() const { return packetSize_; }
    // Whether the running stream is taken off a packet ring rather than its socket.
    bool packetRing() const { return ring_ != nullptr; }
    StreamStatistics statistics() const;

private:
    void run();
    void runSocket();
    void runRing();
    void publish(uint64_t foreign, uint64_t truncated, uint64_t malformedFrames, uint64_t calls);
    bool acquireBuffer(Assembler::Buffer& buffer) override;
    void frameAssembled(const FrameInfo& info, uint32_t token) override;
    void frameDropped(const FrameInfo& info) override;
    void requestResend(bool extendedId, uint64_t blockId, uint32_t first, uint32_t last) override;

    Device& device_;
    StreamOptions opt_;
    std::shared_ptr<Frame::Pool> pool_;
    FrameReceiver* receiver_ = nullptr;
    std::unique_ptr<Assembler> assembler_;
    int fd_ = -1, wakeFd_ = -1;
    // Beside a packet ring: a second socket on the stream's port, connected to the camera's
    // stream port once the first packet shows it, so the kernel's early demultiplexing finds
    // it and skips a route lookup for every packet (see runRing).
    int demuxFd_ = -1;
    std::unique_ptr<detail::PacketRing> ring_;
    uint16_t localPort_ = 0;
    uint32_t packetSize_ = 0;
    std::atomic<bool> running_{false};
    std::thread thread_;
    mutable std::mutex statsMutex_;
    StreamStatistics stats_{};
};

}  // namespace gev
