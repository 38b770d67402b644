// A streaming camera over the model's fake library: one or more cameras with a few
// features and a stream that delivers prepared frames, as the performance test measures.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FakeVyx.h"

namespace fake {

inline constexpr std::uint32_t kMono8 = 0x01080001;
inline constexpr std::uint32_t kMono12 = 0x01100005;

// Rows of a grey horizontal ramp.
inline std::vector<std::uint8_t> rampFrame(std::uint32_t width, std::uint32_t rows) {
    // Widened before multiplying, so large sizes do not overflow 32 bits.
    std::vector<std::uint8_t> data(std::size_t{width} * rows);
    // The cast wraps at 256: column 255 holds 255 and column 256 holds 0 again. The rows are all
    // alike.
    for (std::uint32_t y = 0; y < rows; ++y)
        for (std::uint32_t x = 0; x < width; ++x) data[std::size_t{y} * width + x] = static_cast<std::uint8_t>(x);
    return data;
}

// The library's calls are lambdas without captures that find their camera through C(), so they act
// on the fake that current() names. A start rewinds the delivery, waitForEvent hands out one
// prepared frame per call, and releaseImage counts what comes back. The set-up fields are read
// without a lock and so must be in place before other threads run.
class FakeCamera : public FakeVyx {
public:
    // script only stores lambdas and touches no member, as this class's members are not yet built
    // while the base constructor runs.
    FakeCamera() : FakeVyx(&script) {}

    // Set-up, before the source runs.
    std::vector<std::string> deviceNames = {"Cam0"};
    // A name exists as a float feature only if it is a key here; others are answered with -104.
    std::map<std::string, double> floats;     // remote float features: value
    // Writes are raised to this: with a minimum of 10, writing 5 stores 10. A feature without an
    // entry gets the minimum 0.
    std::map<std::string, double> floatMins;  // minimum of a float feature
    std::map<std::string, std::int64_t> ints = {{"Width", 64}, {"Height", 4}};
    std::map<std::string, std::string> enums = {{"PixelFormat", "Mono8"}};
    std::vector<std::string> testPatterns;
    std::map<std::string, std::string> strings = {{"DeviceFirmwareVersion", "1.2.3"}};
    bool hasPacketSize = true;
    // The maximum is only reported, the cap is applied: with a cap of 8000, writing 9000 stores
    // 8000.
    std::int64_t packetSize = 1500, packetMax = 9000, packetCap = 9000;
    // Decides the answer to boolean writes, whatever the feature's name.
    bool streamHasFilterDriver = true;
    // Not tied to the "PixelFormat" text in enums: a test that wants another format sets both, and
    // imageInfo as well.
    std::int64_t pixelFormatValue = kMono8;
    VYX::vyxImageInfo imageInfo{64, 4, 64, 1, kMono8};
    // Delivered records point into these vectors, so they must not change while a frame is in use.
    std::vector<std::vector<std::uint8_t>> frames;  // delivered in every run
    bool imageInfoFails = false;
    vyxAcquistionStatistics stats{0, 1, 0, 500, 2};

    // What happened.
    std::string openedDevice;
    // Streams and events are counted up and down and return to 0 when all are closed; releases and
    // starts only grow.
    int openStreams = 0, registeredEvents = 0, releases = 0, starts = 0;
    // Holds refused writes too, since each is noted before the name is checked.
    std::vector<std::pair<std::string, std::string>> enumWrites;
    // The value last asked for, before the cap: a packet size of 9000 shows here as 9000 even if
    // less was stored.
    std::map<std::string, std::int64_t> intWrites;

    ~FakeCamera() override {
        for (auto& r : m_records) {
            r.data = nullptr;  // frames belong to the fake, not the record
            r.eventData = nullptr;
        }
    }

    // Blocks until every frame of the current run was handed out (bounded).
    bool waitAllDelivered() {
        std::unique_lock lock(m_mutex);
        // True at once without frames, false after five seconds. Handed out does not mean
        // released: the consumer may still be working on the last frame.
        return m_cv.wait_for(lock, std::chrono::seconds(5), [&] { return m_delivered >= frames.size(); });
    }

    // The camera's calls over the model fake's table.
    static void script(VYX::VyxCalls& c) {
        c.init = [](std::uint32_t, vyxLogCallback, void*) {
            C().log("init");
            return 0;
        };
        c.close = [] { return 0; };
        c.getLibraryVersion = [](std::uint32_t* a, std::uint32_t* b, std::uint32_t* p) {
            *a = 0;
            *b = 17;
            *p = 0;
            return 0;
        };
        c.discoverDevices = [](vyxDiscoveryInfo* info, std::uint64_t, vyxDiscoveryCallback, const char*, std::uint8_t) {
            info->numDevices = static_cast<std::uint32_t>(C().deviceNames.size());
            return 0;
        };
        c.getDeviceInfo = [](std::uint32_t i, vyxDeviceInfo* info) {
            // -104 is this table's answer to an index or name it does not hold.
            if (i >= C().deviceNames.size()) return -104;
            *info = vyxDeviceInfo{};
            // Ids follow the index, so the second camera is "dev1" with the user name "user1".
            put(info->deviceID, "dev" + std::to_string(i));
            put(info->displayName, C().deviceNames[i]);
            put(info->userDefinedName, "user" + std::to_string(i));
            put(info->interfaceID, "if0");
            put(info->tlName, "fake.cti");
            put(info->tlPathName, "/opt/fake.cti");
            return 0;
        };
        c.openDevice = [](const char* id, const char*, vyxHandle* h, std::uint64_t, std::int32_t) {
            // Each id is accepted and gets the same handle; only this field tells which camera was
            // opened.
            C().openedDevice = id;
            *h = 1;
            return 0;
        };
        c.closeDevice = [](vyxHandle) { return 0; };
        c.getFeatureParameter = [](vyxHandle, const char* name, vyxFeatureParameter* p, vyxModuleLevel) {
            *p = vyxFeatureParameter{};
            const std::string n = name;
            if (n == "GevSCPSPacketSize" && C().hasPacketSize) {
                p->intValue = C().packetSize;
                p->intMax = C().packetMax;
                return 0;
            }
            if (C().floats.count(n)) {
                p->floatValue = C().floats[n];
                p->floatMin = C().floatMins[n];
                return 0;
            }
            // Confirms that the feature exists; the record stays zeroed, and the text comes from
            // getFeatureEnum.
            if (C().enums.count(n)) return 0;
            return -104;
        };
        c.getFeatureInt = [](vyxHandle, const char* name, std::int64_t* v, vyxModuleLevel) {
            const std::string n = name;
            // Tested first, so an entry of that name in ints would have no effect.
            if (n == "PixelFormat")
                *v = C().pixelFormatValue;
            else if (n == "GevSCPSPacketSize" && C().hasPacketSize)
                *v = C().packetSize;
            else if (C().ints.count(n))
                *v = C().ints[n];
            else
                return -104;
            return 0;
        };
        c.setFeatureInt = [](vyxHandle, const char* name, std::int64_t v, vyxModuleLevel) {
            const std::string n = name;
            // Noted before the checks, so a test also sees writes that are refused.
            C().intWrites[n] = v;
            if (n == "GevSCPSPacketSize" && C().hasPacketSize)
                C().packetSize = std::min(v, C().packetCap);
            else if (C().ints.count(n))
                C().ints[n] = v;
            else
                return -104;
            return 0;
        };
        c.getFeatureFloat = [](vyxHandle, const char* name, double* v, vyxModuleLevel) {
            if (!C().floats.count(name)) return -104;
            *v = C().floats[name];
            return 0;
        };
        c.setFeatureFloat = [](vyxHandle, const char* name, double v, vyxModuleLevel) {
            if (!C().floats.count(name)) return -104;
            C().floats[name] = std::max(v, C().floatMins[name]);
            return 0;
        };
        c.setFeatureBool = [](vyxHandle, const char*, bool, vyxModuleLevel) {
            return C().streamHasFilterDriver ? 0 : -104;
        };
        c.getFeatureString = [](vyxHandle, const char* name, char* buffer, std::uint64_t* size, vyxModuleLevel) {
            if (!C().strings.count(name)) return -104;
            // *size is the buffer's capacity on entry; longer text is cut and still terminated.
            std::snprintf(buffer, *size, "%s", C().strings[name].c_str());
            return 0;
        };
        c.getFeatureEnum = [](vyxHandle, const char* name, vyxFeatureParameter* p, vyxModuleLevel) {
            if (!C().enums.count(name)) return -104;
            *p = vyxFeatureParameter{};
            put(p->stringValue, C().enums[name]);
            put(p->displayName, C().enums[name]);
            return 0;
        };
        c.setFeatureEnum = [](vyxHandle, const char* name, const char* entry, vyxModuleLevel) {
            C().enumWrites.emplace_back(name, entry);
            if (!C().enums.count(name)) return -104;
            // The entry is not checked against a list; later reads return it as written.
            C().enums[name] = entry;
            return 0;
        };
        // The name is ignored: testPatterns answers for each enumeration, here and in the call by
        // index.
        c.getFeatureEnumEntryCount = [](vyxHandle, const char*, std::uint32_t* n, vyxModuleLevel) {
            *n = static_cast<std::uint32_t>(C().testPatterns.size());
            return 0;
        };
        c.getFeatureEnumEntryByIndex = [](vyxHandle, const char*, std::int32_t i, vyxFeatureParameter* p,
                                          vyxModuleLevel) {
            *p = vyxFeatureParameter{};
            // at() throws for an index past the end, and for a negative one, which turns into a
            // huge unsigned value.
            put(p->stringValue, C().testPatterns.at(static_cast<std::size_t>(i)));
            return 0;
        };
        c.createDataStream = [](vyxHandle, std::uint32_t, vyxHandle* s, std::uint32_t, std::uint64_t) {
            ++C().openStreams;
            *s = 10;
            return 0;
        };
        c.closeDataStream = [](vyxHandle) {
            --C().openStreams;
            return 0;
        };
        c.registerEvent = [](vyxHandle, std::uint32_t, vyxHandle* e, vyxModuleLevel) {
            ++C().registeredEvents;
            *e = 20;
            return 0;
        };
        c.unregisterEvent = [](vyxHandle) {
            --C().registeredEvents;
            return 0;
        };
        c.waitForEvent = [](vyxHandle, std::uint64_t timeout, void** data) {
            {
                // Covers the test and the step of m_delivered together, so no frame is handed out
                // twice.
                std::lock_guard lock(C().m_mutex);
                if (C().m_acquiring && C().m_delivered < C().frames.size()) {
                    auto& r = C().m_records.emplace_back();
                    // Ids start at 1 in each run: the first frame is delivered with m_delivered at
                    // 0.
                    r.frameId = C().m_delivered + 1;
                    r.imageInfo = C().imageInfo;
                    // Points at the prepared frame without a copy, which keeps the cost of the
                    // fake out of measurements.
                    r.data = C().frames[C().m_delivered].data();
                    r.dataSize = C().frames[C().m_delivered].size();
                    ++C().m_delivered;
                    *data = &r;
                    C().m_cv.notify_all();
                    return 0;
                }
            }
            // Sleeps after the lock is released and for at most 2 ms: a timeout of 1000 returns
            // after about 2, so a loop that waits notices a stop soon.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<std::uint64_t>(timeout, 2)));
            return -108;
        };
        c.getNextImage = [](vyxHandle, void** data, std::uint64_t) {
            if (C().imageInfoFails) return -108;
            std::lock_guard lock(C().m_mutex);
            // Carries only the image info, no pixels, and does not count as a delivered frame.
            auto& r = C().m_records.emplace_back();
            r.imageInfo = C().imageInfo;
            *data = &r;
            return 0;
        };
        c.releaseImage = [](vyxHandle, vyxNewBufferEventData*) {
            // Only counted; the record stays in m_records until the fake is destroyed.
            ++C().releases;
            return 0;
        };
        c.startAcquisition = [](vyxHandle, std::uint32_t count) {
            std::lock_guard lock(C().m_mutex);
            // A non-zero startResult lets a test make the start fail, with nothing counted or
            // rewound.
            if (C().startResult != 0) return C().startResult;
            ++C().starts;
            // Other counts start without delivering frames through waitForEvent.
            C().m_acquiring = count == 0xFFFFFFFFu;
            // Rewinds, so each run delivers all frames again from the first.
            C().m_delivered = 0;
            return 0;
        };
        c.stopAcquisition = [](vyxHandle) {
            std::lock_guard lock(C().m_mutex);
            // m_delivered is kept, so waitAllDelivered() still answers for the run that has ended.
            C().m_acquiring = false;
            return 0;
        };
        c.abortAcquisition = [](vyxHandle) { return 0; };
        c.getAcquisitionStatistics = [](vyxHandle, vyxAcquistionStatistics* s) {
            *s = C().stats;
            return 0;
        };
    }

private:
    // The cast is unchecked: the current fake must be a FakeCamera whenever these calls run.
    static FakeCamera& C() { return static_cast<FakeCamera&>(*current()); }

    // N comes from the field itself, so text that is too long is cut to N - 1 characters and a
    // terminator.
    template <std::size_t N>
    static void put(char (&field)[N], const std::string& text) {
        std::snprintf(field, N, "%s", text.c_str());
    }

    // Held by the calls that touch the delivery state below; the public counters are changed
    // without it.
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_acquiring = false;
    std::size_t m_delivered = 0;
    // A deque, because adding at its end leaves the addresses of earlier records valid while
    // consumers hold them; a vector could move them.
    std::deque<vyxNewBufferEventData> m_records;
};

}  // namespace fake
