// A GigE Vision line-scan camera for tests and benchmarks: GVCP server,
// GenICam XML in its memory and a GVSP sender with scripted faults.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace gevemu {

// Register addresses of the camera's own features.
namespace freg {
inline constexpr uint32_t Width = 0x10000;
inline constexpr uint32_t Height = 0x10004;
inline constexpr uint32_t PixelFormat = 0x10008;
inline constexpr uint32_t PayloadSize = 0x1000C;
inline constexpr uint32_t AcquisitionStart = 0x10010;
inline constexpr uint32_t AcquisitionStop = 0x10014;
inline constexpr uint32_t TLParamsLocked = 0x10018;
inline constexpr uint32_t ExposureTime = 0x10020;         // double
inline constexpr uint32_t AcquisitionLineTime = 0x10028;  // double, microseconds
inline constexpr uint32_t AcquisitionLineTimeMin = 0x10030;
inline constexpr uint32_t AcquisitionFrameRate = 0x10038;  // double, read only
inline constexpr uint32_t PacketSize = 0x10040;            // mirror of SCPS bits 0-15
inline constexpr uint32_t TestPattern = 0x10048;
inline constexpr uint32_t SlowRegister = 0x1004C;                  // answered after a PENDING_ACK
inline constexpr uint32_t ImageCalibrationLineDistance = 0x10050;  // double, stored only
// File access: the description as the read-only file "Xml" (selector value 0).
inline constexpr uint32_t FileSelector = 0x10100;
inline constexpr uint32_t FileOperationSelector = 0x10104;  // 0 Open, 1 Close, 2 Read, 3 Write
inline constexpr uint32_t FileOpenMode = 0x10108;           // 0 Read, 1 Write
inline constexpr uint32_t FileOperationExecute = 0x1010C;   // reads 0: each operation ends at once
inline constexpr uint32_t FileAccessOffset = 0x10110;
inline constexpr uint32_t FileAccessLength = 0x10114;
inline constexpr uint32_t FileOperationStatus = 0x10118;  // 0 Success, 1 Failure
inline constexpr uint32_t FileOperationResult = 0x1011C;  // bytes the last operation moved
inline constexpr uint32_t FileSize = 0x10120;
inline constexpr uint32_t FileChecksum = 0x10124;
inline constexpr uint32_t FileAccessBuffer = 0x10200;
inline constexpr uint32_t FileAccessBufferSize = 0x200;
// Indirect register access: an address written to the address register of a pair
// selects the register the data register reads or writes.
inline constexpr uint32_t IndirectWriteAddress = 0xA184;
inline constexpr uint32_t IndirectWriteData = 0xA188;
inline constexpr uint32_t IndirectReadAddress = 0xA18C;
inline constexpr uint32_t IndirectReadData = 0xA190;
inline constexpr uint32_t Scratch = 0x20000;  // 4 KiB of plain read/write memory
inline constexpr uint32_t ScratchSize = 0x1000;
inline constexpr uint32_t XmlAddress = 0x40000;
inline constexpr uint32_t MemorySize = 0x80000;
}  // namespace freg

inline constexpr uint32_t kMono8 = 0x01080001;
inline constexpr uint32_t kMono16 = 0x01100007;
inline constexpr uint32_t kMono12p = 0x010C0047;
inline constexpr uint32_t kBayerRG8 = 0x01080009;

// Bytes of a frame of `width` x `height` pixels; 0 for a format the camera does not have.
// Widths are multiples of 8, so packed lines end on a whole byte.
uint64_t payloadBytes(uint32_t width, uint32_t height, uint32_t pixelFormat);

struct Faults {
    uint32_t lossPerMille = 0;    // payload packets dropped, pseudo-random
    uint32_t reorderEvery = 0;    // swap every n-th payload packet with the next one
    uint32_t duplicateEvery = 0;  // send every n-th packet twice, and a payload packet again after the trailer
    bool malformed = false;       // short, out-of-range and wrong-format packets in every frame
    bool foreignSender = false;   // a second host sends plausible packets into the stream
    uint32_t foreignIp = 0;       // its address (host order); default camera address + 100
    uint32_t corruptEvery = 0;    // every n-th frame arrives whole but with one wrong pixel
    // Hostile frames, every n-th: each packet id a receiver counts arrives, but the
    // bytes are not the leader's image.
    uint32_t emptyEvery = 0;         // leader followed at once by the trailer
    uint32_t shortPacketEvery = 0;   // one middle payload packet half as long
    uint32_t earlyTrailerEvery = 0;  // trailer after the second payload packet, the rest never sent
    uint32_t lyingLeaderEvery = 0;   // leader claims a width of 0xFFFFFFFF
    // A payload packet with the frame before's bytes, labelled as one of this frame's,
    // ahead of its leader; the frame's own copy of that packet follows as usual.
    uint32_t swapBlocksEvery = 0;
    bool ignoreResends = false;  // resend requests are counted and never answered
};

struct Config {
    uint32_t ip = 0x7F000002;  // 127.0.0.2
    uint16_t gvcpPort = 3956;
    std::string serial = "EMU0001";
    std::string model = "LineEmu 4k";
    std::string manufacturer = "Brindlemar Test";
    uint32_t width = 4096;
    uint32_t height = 64;  // lines per frame
    uint32_t pixelFormat = kMono8;
    double lineTimeUs = 20.0;
    bool unthrottled = false;  // ignore the line time and send as fast as possible
    uint32_t heartbeatMs = 3000;
    uint32_t heartbeatMinMs = 100;  // shortest heartbeat time-out taken
    bool zipXml = false;
    std::string firstUrl;     // replaces the first XML URL (the second stays "Local:")
    uint32_t slowReadMs = 0;  // delay of SlowRegister reads
    uint32_t seed = 1;
    uint32_t framesPerStart = 0;    // frames sent after each AcquisitionStart, 0 without end
    uint32_t payloadSizeClaim = 0;  // PayloadSize reads this instead of the true size when not 0
    // A camera that restarts mid-stream: from the n-th frame sent (counted from 1 over the
    // emulator's life) on, block ids begin again at 1.
    std::vector<uint32_t> restartAt;
    // From the n-th frame sent on, block ids are this much below the frame before's.
    uint32_t jumpBackAt = 0, jumpBackBy = 0;
    Faults faults;
};

struct EmulatorStats {
    uint64_t frames = 0, packets = 0, dropped = 0, resent = 0, gvcpCommands = 0;
    uint64_t resendRequests = 0;   // resend commands received
    uint64_t forceIpCommands = 0;  // FORCEIP commands naming this camera
    uint64_t damagedFrames = 0;    // frames sent with at least one packet dropped
};

class Emulator {
public:
    explicit Emulator(Config config);
    ~Emulator();
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    void start();  // binds the GVCP port and runs the server and sender threads
    void stop();
    // Kill switch: the camera goes silent at once (no acks, no stream), as if unplugged.
    void kill(bool dead = true) { dead_ = dead; }
    void setFaults(const Faults& f);

    EmulatorStats stats() const;
    uint32_t registerValue(uint32_t address) const;
    bool acquiring() const { return acquiring_; }
    bool controlled() const;
    const std::string& xml() const { return xml_; }
    std::vector<uint8_t> xmlFile() const;  // as stored: zipped or plain
    // Byte n of the frame with block id b is (n + b) & 0xFF.
    static uint8_t pixel(uint64_t blockId, size_t n) { return uint8_t((n + blockId) & 0xFF); }

private:
    void serve();
    void send();
    void handle(const uint8_t* d, size_t n, uint32_t fromIp, uint16_t fromPort);
    uint16_t readReg(uint32_t a, uint32_t& v, bool& slow);
    uint16_t writeReg(uint32_t a, uint32_t v, uint32_t fromIp, uint16_t fromPort);
    uint32_t get32(uint32_t a) const;
    void put32(uint32_t a, uint32_t v);
    double getDouble(uint32_t a) const;
    void putDouble(uint32_t a, double v);
    void updateDerived();
    void checkHeartbeat();
    void fireTestPacket(uint32_t size);  // SCPS bit 31, mutex_ held
    bool mayAccess(uint32_t ip, uint16_t port, bool write) const;
    static bool isIndirectWindow(uint32_t a);  // one of the four registers of the indirect access
    void runFileOperation();                   // mutex_ held

    Config cfg_;
    std::string xml_;
    std::vector<uint8_t> stored_;
    bool fileOpen_ = false;  // the description opened for reading
    mutable std::mutex mutex_;
    std::vector<uint8_t> mem_;
    Faults faults_;
    uint32_t ctrlIp_ = 0;
    uint16_t ctrlPort_ = 0;
    int64_t lastCtrlNs_ = 0;
    std::atomic<bool> running_{false}, dead_{false}, acquiring_{false};
    std::atomic<uint64_t> framesSinceStart_{0};
    int gvcpFd_ = -1, gvspFd_ = -1, foreignFd_ = -1;
    std::thread server_, sender_;
    std::condition_variable cv_;
    struct Resend {
        uint64_t block;
        uint32_t first, last;
    };
    std::deque<Resend> resends_;
    EmulatorStats stats_{};
};

}  // namespace gevemu
