// A camera of the object model with its register space in memory: words are kept as on
// the wire (big-endian), chosen addresses fail, and the control-privilege register can
// answer a scripted sequence.
#pragma once

#include <arpa/inet.h>

#include <model/CameraBase.h>
#include <model/DataStream.h>
#include <model/Exceptions.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// The camera's stream: opens and starts, never delivers a frame.
class FakeCameraStream : public VYX::DataStreamBase {
public:
    FakeCameraStream() : VYX::DataStreamBase(vyxDataStreamInfo{}, 0) {}
    void open() override { m_opened = true; }
    void close() override { m_opened = false; }
    bool isOpen() override { return m_opened; }
    void releaseFrame(VYX::Frame*) override {}
    std::uint32_t getBufferCount() override { return 4; }
    std::uint64_t getBufferSize() override { return 1024; }
    // Starting sets state 2 and stopping state 1, whereas open and close change just m_opened.
    void onStartAcquisition() override { setState(2); }
    void onStopAcquisition() override { setState(1); }

private:
    // Atomic because open, close and isOpen take no lock and may be called from different threads.
    std::atomic<bool> m_opened{false};
};

// One mutex guards the memory, the open flag, the failing addresses, the script and the access
// log, so a test can change registers while other threads use the camera. The call counters and
// openFailure lie outside it; touch them only while no other thread is opening or closing.
class FakeCamera : public VYX::CameraBase {
public:
    static constexpr uint32_t kPrivilege = 0x0A00;

    explicit FakeCamera(const std::string& id) : VYX::CameraBase(id, "Fake " + id), m_memory(0x10000, 0) {
        std::strncpy(m_baseDeviceInfo.deviceID, id.c_str(), sizeof m_baseDeviceInfo.deviceID - 1);
        // Until a test writes another word or sets a script, the privilege register answers 2.
        SetWord(kPrivilege, 2);
    }

    // ---- set-up by the test
    void SetWord(uint32_t address, uint32_t value) {
        std::lock_guard<std::mutex> lock(m_lock);
        // The value is given in host order and stored big-endian: 2 becomes the bytes 00 00 00 02.
        // Word converts back, so tests never handle wire order themselves.
        const uint32_t wire = htonl(value);
        std::memcpy(&m_memory.at(address), &wire, 4);
    }
    // Bytes are stored as given, without a terminator; text ends at a zero already in memory. The
    // range is not checked, so the address plus the length must stay within 0x10000.
    void SetBytes(uint32_t address, const std::string& bytes) {
        std::lock_guard<std::mutex> lock(m_lock);
        std::copy(bytes.begin(), bytes.end(), m_memory.begin() + address);
    }
    uint32_t Word(uint32_t address) {
        std::lock_guard<std::mutex> lock(m_lock);
        uint32_t wire = 0;
        std::memcpy(&wire, &m_memory.at(address), 4);
        return ntohl(wire);
    }
    void Fail(uint32_t address) {
        std::lock_guard<std::mutex> lock(m_lock);
        // The failure is permanent and matches the start address of an access only. After
        // Fail(0x104), an 8-byte read at 0x100 still succeeds.
        m_failing.insert(address);
    }
    // Answers of the privilege register, one per read; the last one stays. A negative
    // answer is a failed read.
    void ScriptPrivilege(std::deque<int64_t> answers) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_privilege = std::move(answers);
    }
    std::vector<uint32_t> Reads() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_reads;
    }

    int openCalls = 0;
    int closeCalls = 0;
    VYX::vyxErr openFailure = 0;

    // ---- the camera
    void open(std::uint32_t, std::uint64_t) override {
        // Counted before the refusal, so openCalls counts attempts, including those that
        // openFailure turns down.
        ++openCalls;
        if (openFailure != 0) VYX::throwOnError(openFailure);
        std::lock_guard<std::mutex> lock(m_lock);
        m_open = true;
    }
    void close() override {
        ++closeCalls;
        std::lock_guard<std::mutex> lock(m_lock);
        // A second close throws, but has already been counted in closeCalls.
        if (!m_open) throw VYX::InvalidStateException("Device not open!");
        m_open = false;
    }
    bool isOpen() override {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_open;
    }
    vyxDeviceInfo getDeviceInfo() override { return m_baseDeviceInfo; }
    const char* getDisplayName() override { return m_baseDeviceInfo.displayName; }
    void startAcquisition(VYX::vyxAcquisitionMode) override {}
    void stopAcquisition() override {}
    void abortAcquisition() override {}
    std::uint32_t getNumberOfDataStreams() override { return 1; }
    std::vector<vyxDataStreamInfo> getDataStreamInfo() override { return {}; }
    std::shared_ptr<VYX::DataStreamInterface> createDataStream(std::uint32_t) override {
        return std::make_shared<FakeCameraStream>();
    }
    void readMemory(std::uint64_t address, void* buffer, std::uint64_t& size) override {
        std::lock_guard<std::mutex> lock(m_lock);
        check(address, size);
        std::memcpy(buffer, &m_memory[address], size);
    }
    void writeMemory(std::uint64_t address, const void* buffer, std::uint64_t size) override {
        std::lock_guard<std::mutex> lock(m_lock);
        check(address, size);
        std::memcpy(&m_memory[address], buffer, size);
    }
    void readRegister(std::uint64_t address, std::uint32_t* value, std::uint64_t& size) override {
        std::lock_guard<std::mutex> lock(m_lock);
        // A scripted answer is given ahead of check, so it works even while the camera is closed
        // or the address is marked as failing. The access is therefore logged here by hand.
        if (address == kPrivilege && !m_privilege.empty()) {
            const int64_t answer = m_privilege.front();
            // With the script {2, -1}, the first read answers 2 and removes it; -1 then stays at
            // the front, so every later read fails.
            if (m_privilege.size() > 1) m_privilege.pop_front();
            m_reads.push_back(static_cast<uint32_t>(address));
            if (answer < 0) throw VYX::IOErrorException("no answer");
            *value = htonl(static_cast<uint32_t>(answer));
            return;
        }
        check(address, 4);
        size = 4;
        // The word is handed over in wire order; the caller has to convert it with ntohl.
        std::memcpy(value, &m_memory[address], 4);
    }
    void writeRegister(std::uint64_t address, std::uint32_t value) override {
        std::lock_guard<std::mutex> lock(m_lock);
        check(address, 4);
        // Stored without conversion, so the caller passes wire order: after writing htonl(5), Word
        // returns 5.
        std::memcpy(&m_memory[address], &value, 4);
    }

private:
    // Every access is recorded; a failing or out-of-range address throws.
    void check(std::uint64_t address, std::uint64_t size) {
        // Logged before any test that can throw, so Reads also lists refused accesses, and writes
        // as well as reads.
        m_reads.push_back(static_cast<uint32_t>(address));
        if (!m_open) throw VYX::NotOpenedException("camera not open");
        if (m_failing.count(static_cast<uint32_t>(address)) != 0) throw VYX::IOErrorException("no answer");
        // The last whole word starts at 0xFFFC: 0xFFFC + 4 equals the size 0x10000 and passes,
        // while 0xFFFD is refused.
        if (address + size > m_memory.size()) throw VYX::InvalidParameterException("address out of range");
    }

    std::mutex m_lock;
    bool m_open = false;
    std::vector<uint8_t> m_memory;
    std::set<uint32_t> m_failing;
    // 64 bits wide, so that a negative marker cannot be mistaken for any 32-bit register value.
    std::deque<int64_t> m_privilege;
    std::vector<uint32_t> m_reads;
};
