// A camera interface library in memory: one or more cameras with a few features
// and a stream that delivers prepared frames.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ConsoleInput.h"
#include "VyxCalls.h"

namespace benchmoor_test {

inline constexpr std::uint32_t kMono8 = 0x01080001;
inline constexpr std::uint32_t kMono12 = 0x01100005;

// Rows of a grey horizontal ramp.
inline std::vector<std::uint8_t> rampFrame(std::uint32_t width, std::uint32_t rows) {
    // One factor is widened to size_t first, so the size of a large frame is not computed in 32
    // bits.
    std::vector<std::uint8_t> data(std::size_t{width} * rows);
    // Column x holds x modulo 256: in a row of 300 pixels, column 255 holds 255 and column 256
    // starts again at 0.
    for (std::uint32_t y = 0; y < rows; ++y)
        for (std::uint32_t x = 0; x < width; ++x) data[std::size_t{y} * width + x] = static_cast<std::uint8_t>(x);
    return data;
}

// A test fills the public fields, hands the function table from calls() to the source and reads
// the counters afterwards. The functions work directly on those fields, so a feature written by
// the source reads back changed. Frames are handed out by waitForEvent, one per call; during a
// run, m_mutex guards the delivery state (m_acquiring, m_delivered, m_records), which the event
// thread and the test thread share.
class FakeVyx {
public:
    // Set-up, before the source runs.
    std::vector<std::string> deviceNames = {"Cam0"};
    // A float feature exists only if it has an entry here; reads and writes of other names return
    // -104.
    std::map<std::string, double> floats;     // remote float features: value
    // A feature without an entry counts as having minimum 0, because the map lookup inserts that
    // value.
    std::map<std::string, double> floatMins;  // minimum of a float feature
    // Separate from imageInfo: writing Width here does not change the geometry of delivered
    // images.
    std::map<std::string, std::int64_t> ints = {{"Width", 64}, {"Height", 4}};
    std::map<std::string, std::string> enums = {{"PixelFormat", "Mono8"}};
    std::vector<std::string> testPatterns;
    std::map<std::string, std::string> strings = {{"DeviceFirmwareVersion", "1.2.3"}};
    bool hasPacketSize = true;
    // A written packet size is cut to packetCap, while packetMax is what the camera claims as
    // maximum. With packetCap at 1500, writing 9000 succeeds yet leaves 1500, the case of a size
    // that cannot be raised.
    std::int64_t packetSize = 1500, packetMax = 9000, packetCap = 9000;
    bool streamHasFilterDriver = true;
    // Answer to an integer read of PixelFormat. Writing the enum of that name changes only enums,
    // so a test that needs another format here sets this field too.
    std::int64_t pixelFormatValue = kMono8;
    VYX::vyxImageInfo imageInfo{64, 4, 64, 1, kMono8};
    std::vector<std::vector<std::uint8_t>> frames;  // delivered in every run
    bool imageInfoFails = false;
    vyxErr startResult = 0;
    vyxAcquistionStatistics stats{0, 1, 0, 500, 2};

    // What happened.
    std::string openedDevice;
    // The first two go up on opening and down on closing, so 0 after a run means that everything
    // was given back; the other two only grow.
    int openStreams = 0, registeredEvents = 0, releases = 0, starts = 0;
    // Attempts in call order, including writes to features that do not exist.
    std::vector<std::pair<std::string, std::string>> enumWrites;
    // Keeps the last value tried per feature, before any capping and even if the write was
    // refused.
    std::map<std::string, std::int64_t> intWrites;

    // The body runs before the members are destroyed, so the records have dropped their pointers
    // by the time m_records and frames go away.
    ~FakeVyx() {
        for (auto& r : m_records) {
            r.data = nullptr;  // frames belong to the fake, not the record
            r.eventData = nullptr;
        }
    }

    // Blocks until every frame of the current run was handed out (bounded).
    bool waitAllDelivered() {
        // Without frames the condition holds at once. With frames, false comes back after five
        // seconds, for example if no continuous run was started, since only such a run advances
        // m_delivered.
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::seconds(5), [&] { return m_delivered >= frames.size(); });
    }

    // The functions capture this, so the fake must outlive every copy of the returned table.
    QD::Benchmoor::VYXAPI::VyxCalls calls() {
        QD::Benchmoor::VYXAPI::VyxCalls c;
        c.init = [](std::uint32_t, vyxLogCallback, void*) { return 0; };
        c.close = [] { return 0; };
        c.getLibraryVersion = [](std::uint32_t* a, std::uint32_t* b, std::uint32_t* p) {
            *a = 0;
            *b = 17;
            *p = 0;
            return 0;
        };
        c.discoverDevices = [this](vyxDiscoveryInfo* info, std::uint64_t, vyxDiscoveryCallback, const char*,
                                   std::uint8_t) {
            info->numDevices = static_cast<std::uint32_t>(deviceNames.size());
            return 0;
        };
        c.getDeviceInfo = [this](std::uint32_t i, vyxDeviceInfo* info) {
            if (i >= deviceNames.size()) return -104;
            *info = vyxDeviceInfo{};
            put(info->deviceID, "dev" + std::to_string(i));
            put(info->displayName, deviceNames[i]);
            put(info->userDefinedName, "user" + std::to_string(i));
            put(info->interfaceID, "if0");
            put(info->tlName, "fake.cti");
            put(info->tlPathName, "/opt/fake.cti");
            return 0;
        };
        c.openDevice = [this](const char* id, const char*, vyxHandle* h, std::uint64_t, std::int32_t) {
            // Remembers only the latest id. Every camera gets the same handle, and the other
            // functions ignore the handle they receive.
            openedDevice = id;
            *h = 1;
            return 0;
        };
        c.closeDevice = [](vyxHandle) { return 0; };
        c.getFeatureParameter = [this](vyxHandle, const char* name, vyxFeatureParameter* p, vyxModuleLevel) {
            *p = vyxFeatureParameter{};
            // Looked up in a fixed order: packet size, floats, enums. An enum is merely confirmed
            // as present, with the parameter left cleared.
            const std::string n = name;
            if (n == "GevSCPSPacketSize" && hasPacketSize) {
                p->intValue = packetSize;
                p->intMax = packetMax;
                return 0;
            }
            if (floats.count(n)) {
                p->floatValue = floats[n];
                p->floatMin = floatMins[n];
                return 0;
            }
            if (enums.count(n)) return 0;
            return -104;
        };
        c.getFeatureInt = [this](vyxHandle, const char* name, std::int64_t* v, vyxModuleLevel) {
            const std::string n = name;
            if (n == "PixelFormat")
                *v = pixelFormatValue;
            else if (n == "GevSCPSPacketSize" && hasPacketSize)
                *v = packetSize;
            else if (ints.count(n))
                *v = ints[n];
            else
                return -104;
            return 0;
        };
        c.setFeatureInt = [this](vyxHandle, const char* name, std::int64_t v, vyxModuleLevel) {
            const std::string n = name;
            // Recorded before the name is checked, so a test also sees writes that end in -104.
            intWrites[n] = v;
            if (n == "GevSCPSPacketSize" && hasPacketSize)
                packetSize = std::min(v, packetCap);
            else if (ints.count(n))
                ints[n] = v;
            else
                return -104;
            return 0;
        };
        c.getFeatureFloat = [this](vyxHandle, const char* name, double* v, vyxModuleLevel) {
            if (!floats.count(name)) return -104;
            *v = floats[name];
            return 0;
        };
        c.setFeatureFloat = [this](vyxHandle, const char* name, double v, vyxModuleLevel) {
            if (!floats.count(name)) return -104;
            // Raises a value that is too low instead of refusing it: with a minimum of 10, writing
            // 5 stores 10 and still returns 0. The caller learns the real value only by reading it
            // back.
            floats[name] = std::max(v, floatMins[name]);
            return 0;
        };
        c.setFeatureBool = [this](vyxHandle, const char*, bool, vyxModuleLevel) {
            // Answers for every boolean feature alike; the name is not looked at.
            return streamHasFilterDriver ? 0 : -104;
        };
        c.getFeatureString = [this](vyxHandle, const char* name, char* buffer, std::uint64_t* size, vyxModuleLevel) {
            if (!strings.count(name)) return -104;
            // Cuts the text to the caller's buffer, terminator included; the size itself is not
            // updated.
            std::snprintf(buffer, *size, "%s", strings[name].c_str());
            return 0;
        };
        c.getFeatureEnum = [this](vyxHandle, const char* name, vyxFeatureParameter* p, vyxModuleLevel) {
            if (!enums.count(name)) return -104;
            *p = vyxFeatureParameter{};
            put(p->stringValue, enums[name]);
            put(p->displayName, enums[name]);
            return 0;
        };
        c.setFeatureEnum = [this](vyxHandle, const char* name, const char* entry, vyxModuleLevel) {
            enumWrites.emplace_back(name, entry);
            if (!enums.count(name)) return -104;
            enums[name] = entry;
            return 0;
        };
        c.getFeatureEnumEntryCount = [this](vyxHandle, const char*, std::uint32_t* n, vyxModuleLevel) {
            *n = static_cast<std::uint32_t>(testPatterns.size());
            return 0;
        };
        c.getFeatureEnumEntryByIndex = [this](vyxHandle, const char*, std::int32_t i, vyxFeatureParameter* p,
                                              vyxModuleLevel) {
            *p = vyxFeatureParameter{};
            // at() throws for an index outside the list; a negative index becomes a huge one
            // through the cast and throws as well.
            put(p->stringValue, testPatterns.at(static_cast<std::size_t>(i)));
            return 0;
        };
        c.createDataStream = [this](vyxHandle, std::uint32_t, vyxHandle* s, std::uint32_t, std::uint64_t) {
            ++openStreams;
            *s = 10;
            return 0;
        };
        c.closeDataStream = [this](vyxHandle) {
            --openStreams;
            return 0;
        };
        c.registerEvent = [this](vyxHandle, std::uint32_t, vyxHandle* e, vyxModuleLevel) {
            ++registeredEvents;
            *e = 20;
            return 0;
        };
        c.unregisterEvent = [this](vyxHandle) {
            --registeredEvents;
            return 0;
        };
        c.waitForEvent = [this](vyxHandle, std::uint64_t timeout, void** data) {
            {
                std::lock_guard lock(m_mutex);
                // Frames flow only in a continuous run, and each one once: with two frames the
                // third call falls through to the short wait below.
                if (m_acquiring && m_delivered < frames.size()) {
                    // A deque keeps its elements in place when it grows at the end, so pointers
                    // handed out earlier stay valid. Records are kept until the fake is destroyed.
                    auto& r = m_records.emplace_back();
                    // Frame ids start at 1, as m_delivered still counts only the earlier frames.
                    r.frameId = m_delivered + 1;
                    r.imageInfo = imageInfo;
                    // Points into the prepared frame without copying, so frames must not be
                    // changed during a run.
                    r.data = frames[m_delivered].data();
                    r.dataSize = frames[m_delivered].size();
                    ++m_delivered;
                    *data = &r;
                    m_cv.notify_all();
                    return 0;
                }
            }
            // Reached with the lock released, so starting and stopping are not held up. The wait
            // is at most 2 ms, which keeps a polling thread from spinning and lets it notice the
            // end of a run quickly.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<std::uint64_t>(timeout, 2)));
            return -108;
        };
        c.getNextImage = [this](vyxHandle, void** data, std::uint64_t) {
            if (imageInfoFails) return -108;
            std::lock_guard lock(m_mutex);
            // Fills in the geometry only and leaves m_delivered alone, so this image does not
            // count as one of the prepared frames.
            auto& r = m_records.emplace_back();
            r.imageInfo = imageInfo;
            *data = &r;
            return 0;
        };
        c.releaseImage = [this](vyxHandle, vyxNewBufferEventData*) {
            ++releases;
            return 0;
        };
        c.startAcquisition = [this](vyxHandle, std::uint32_t count) {
            std::lock_guard lock(m_mutex);
            // A refused start leaves the delivery state and the start counter untouched.
            if (startResult != 0) return startResult;
            ++starts;
            // Only this count turns on delivery through waitForEvent; a start with a limited count
            // is served by getNextImage.
            m_acquiring = count == 0xFFFFFFFFu;
            m_delivered = 0;
            return 0;
        };
        c.stopAcquisition = [this](vyxHandle) {
            std::lock_guard lock(m_mutex);
            // m_delivered stays as it is, so waitAllDelivered keeps its answer until the next
            // start resets the count.
            m_acquiring = false;
            return 0;
        };
        c.abortAcquisition = [](vyxHandle) { return 0; };
        c.getAcquisitionStatistics = [this](vyxHandle, vyxAcquistionStatistics* s) {
            *s = stats;
            return 0;
        };
        return c;
    }

private:
    template <std::size_t N>
    static void put(char (&field)[N], const std::string& text) {
        // N comes from the array itself, so longer text is cut to N - 1 characters and always
        // terminated.
        std::snprintf(field, N, "%s", text.c_str());
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_acquiring = false;
    std::size_t m_delivered = 0;
    std::deque<vyxNewBufferEventData> m_records;
};

// Console of a run: waits for the fake's frames before it answers the key test.
class FakeConsole : public QD::Benchmoor::Console {
public:
    explicit FakeConsole(FakeVyx& vyx) : m_vyx(vyx) {}
    std::deque<std::string> words;
    bool keyPressed = false;

    bool keyWaiting() override {
        // Holds the run back until the frames are out, so the result does not depend on thread
        // timing. After the five second limit it answers anyway.
        m_vyx.waitAllDelivered();
        return keyPressed;
    }
    int readKey() override { return -1; }
    std::string readWord() override {
        // Once the scripted words are used up, further questions get an empty answer.
        if (words.empty()) return {};
        std::string w = words.front();
        words.pop_front();
        return w;
    }

private:
    FakeVyx& m_vyx;
};

}  // namespace benchmoor_test
