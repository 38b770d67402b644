// Reassembles GVSP leader/payload/trailer packets into frame buffers. Payload
// packet n lands at (n - 1) * payload-per-packet of its block's buffer; every
// id and length is checked against the buffer before a byte is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "gev/protocol.h"

namespace gev {

enum class FrameStatus : uint8_t {
    Complete,        // every payload byte of the leader's image arrived (see frameIsWhole)
    MissingPackets,  // trailer seen, packets missing
    SizeMismatch,    // every packet id came, but the bytes are not the leader's image (or two copies differ)
    Timeout,         // no trailer: idle timeout, newer frames or stop
    Overflow,        // the camera sent more than the buffer holds
    NoBuffer,        // no free buffer when the frame began; nothing was kept
};
const char* frameStatusName(FrameStatus);

struct FrameInfo {
    uint64_t blockId = 0;  // as sent: 16-bit or extended 64-bit
    bool extendedId = false;
    FrameStatus status = FrameStatus::Timeout;
    bool leaderSeen = false, trailerSeen = false;
    uint16_t payloadType = 0;
    uint64_t timestamp = 0;
    uint32_t pixelFormat = 0, width = 0, height = 0, offsetX = 0, offsetY = 0;
    uint16_t paddingX = 0, paddingY = 0;
    size_t size = 0;               // bytes from the buffer start to the end of the last payload packet
    size_t bytesReceived = 0;      // payload bytes placed, each packet once
    uint32_t packetsExpected = 0;  // payload packets, when the trailer told
    uint32_t packetsReceived = 0;
    uint32_t packetsMissing = 0;
};

// Bytes of an image payload of this geometry: lines of width * bits per pixel
// (from the pixel format's size field), each followed by paddingX bytes, then
// paddingY bytes. Empty when the pixel size is unknown or the size overflows.
std::optional<uint64_t> imagePayloadBytes(uint32_t pixelFormat, uint32_t width, uint32_t height, uint16_t paddingX,
                                          uint16_t paddingY);

// The completion rule, for every receive path: leader and trailer seen, every
// payload packet between them received, the packets contiguous from the buffer
// start (each full-sized but the last, which bytesReceived == size shows), and
// for image payloads exactly the leader's image, which must fit the buffer. A
// frame with no payload bytes is never whole.
bool frameIsWhole(const FrameInfo& info, size_t bufferSize);

struct AssemblerStatistics {
    uint64_t packets = 0;    // accepted GVSP packets
    uint64_t bytes = 0;      // payload bytes placed
    uint64_t inPlace = 0;    // payload packets the kernel wrote straight into the frame
    uint64_t malformed = 0;  // short, bad format, bad id or length
    uint64_t duplicates = 0;
    uint64_t conflicts = 0;     // frames holding a packet whose copies differ
    uint64_t late = 0;          // for frames already closed
    uint64_t statusErrors = 0;  // packets carrying an error status
    uint64_t framesComplete = 0;
    uint64_t framesIncomplete = 0;
    uint64_t framesLost = 0;      // block ids never seen between seen ones
    uint64_t packetsMissing = 0;  // summed over incomplete frames
    uint64_t resendRequests = 0;
    uint64_t resent = 0;     // payload packets taken in that the camera sent again on request
    uint64_t underruns = 0;  // frames begun without a free buffer
    uint64_t restarts = 0;   // runs of block ids begun again (a camera restarted, ids jumped back)
    uint64_t givenUp = 0;    // incomplete frames whose resend budget ran out
};

class Assembler {
public:
    struct Config {
        uint32_t packetSize = 1500;  // SCPS packet size: IP + UDP + GVSP header + payload
        size_t maxOpenFrames = 4;
        int64_t idleTimeoutNs = 100'000'000;
        bool resend = false;
        uint32_t maxResendPerFrame = 64;  // requests, to bound a lossy link's traffic
        uint32_t maxResendPerSecond = 0;  // requests of all frames in any one second; 0: no bound
        // Both budgets grow with the stream: to this share of a frame's packets, and of the
        // packets of the last second (or of this one, when more). 0: fixed budgets.
        double resendShare = 0;
        // How long a gap waits for the packets a reordered one overtook before they
        // are asked for (see onTick); 0 asks at once.
        int64_t reorderWindowNs = 0;
    };
    struct Buffer {
        uint8_t* data = nullptr;
        size_t size = 0;
        uint32_t token = 0;
    };
    class Sink;

    // The sink outlives the assembler; its calls run on the caller's thread.
    Assembler(Config config, Sink& sink);
    ~Assembler();

    void onPacket(std::span<const uint8_t> datagram, int64_t nowNs);

    // Direct placement: where the next datagrams of the newest frame will most
    // likely go, so the receiver can let the kernel write their payload
    // straight into the frame buffer.
    struct Target {
        uint8_t* dest = nullptr;  // null: no room in the buffer, receive elsewhere
        size_t len = 0;           // bytes of the buffer reserved for this packet
        uint32_t id = 0;          // expected payload packet id
    };
    struct Plan {
        size_t count = 0;       // datagrams planned; 0: nothing to predict
        bool extended = false;  // header size the targets assume
        uint64_t blockId = 0;   // as sent
        uint64_t key = 0;
        size_t slot = 0;
    };
    // Fills up to maxCount targets. When nothing can be predicted, count is 0
    // and suggestedBatch tells how many datagrams to take (1 when the next one
    // is most likely a leader).
    Plan plan(size_t maxCount, Target* targets, size_t& suggestedBatch);
    // Accounts for a payload packet the kernel wrote at its target. False when
    // the frame has left meanwhile; the bytes are then simply dropped.
    bool placed(const Plan& plan, const Target& target, size_t len, int64_t nowNs, bool resent = false);
    // Whether a frame has begun and more of its packets are due (no trailer yet).
    bool frameInProgress() const;
    void onIdle(int64_t nowNs);  // closes frames idle for longer than the timeout
    // Asks for the gaps whose reorder window has passed; call after each batch of
    // datagrams, and by nextTick() at the latest.
    void onTick(int64_t nowNs);
    int64_t nextTick() const { return nextDue_; }
    void flush();  // closes every open frame
    const AssemblerStatistics& statistics() const { return stats_; }
    uint32_t payloadPerPacket(bool extended) const { return extended ? pppExt_ : pppStd_; }

private:
    struct Slot;
    // A leader at most this many frames behind the newest closed one is taken as late,
    // one further behind as the start of a new run of block ids.
    static constexpr uint64_t kLateFrames = 2;

    Slot* find(const GvspPacket& p);
    uint64_t restartRun(const GvspPacket& p);
    Slot* open(const GvspPacket& p, uint64_t key, int64_t now);
    void close(Slot& s, FrameStatus why);
    void closeOlderThan(uint64_t key);
    uint64_t keyOf(const GvspPacket& p);
    void maybeComplete(Slot& s);
    void drainDone();
    bool requestMissing(Slot& s, uint32_t upTo, int64_t now);  // false: the second's budget ran out
    void noteGap(Slot& s, uint32_t upTo, int64_t now);
    bool resendBudget(Slot& s, int64_t now);
    uint32_t perFrameBudget(const Slot& s) const;
    void ask(Slot& s, uint32_t first, uint32_t last);
    void dispute(Slot& s);
    void clearHoles(Slot& s);

    Config cfg_;
    Sink& sink_;
    uint32_t pppStd_, pppExt_;
    std::vector<Slot> slots_;  // never resized: pointers into it stay valid
    Slot* recent_ = nullptr;   // the slot the last packet went to, tried first
    AssemblerStatistics stats_{};
    bool haveStd_ = false;
    uint16_t lastRaw16_ = 0;
    uint64_t lastKey16_ = 0;
    uint64_t extOffset_ = 0;  // extended ids: key = id + offset
    bool haveClosed_ = false;
    uint64_t newestClosed_ = 0;
    bool haveOpened_ = false;
    uint64_t newestOpened_ = 0;
    uint32_t lastDataPackets_ = 0;  // payload packets of the last complete frame
    bool expectLeader_ = true;
    int64_t resendSecondStart_ = 0;  // the per-second budget's window
    uint32_t resendInSecond_ = 0;
    uint64_t packetsAtSecondStart_ = 0, packetsLastSecond_ = 0;
    int64_t nextDue_ = std::numeric_limits<int64_t>::max();  // earliest gap due to be asked for
};

// Where the assembler takes its buffers from and hands its frames to: the receiver
// implements it.
class Assembler::Sink {
public:
    // False when none is free: the frame is dropped (frameDropped) as it closes.
    virtual bool acquireBuffer(Buffer& buffer) = 0;
    // A frame closed in the buffer of this token, whole or not (info.status).
    virtual void frameAssembled(const FrameInfo& info, uint32_t token) = 0;
    // A frame begun without a buffer (FrameStatus::NoBuffer): nothing was kept.
    virtual void frameDropped(const FrameInfo& info) = 0;
    // Asks the camera again for payload packets first to last of a block (resend mode).
    virtual void requestResend(bool extendedId, uint64_t blockId, uint32_t first, uint32_t last) = 0;

protected:
    ~Sink() = default;
};

}  // namespace gev
