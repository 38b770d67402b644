// One node map driven by a polling thread and two writer threads at once.
// Built with -DBRINDLE_SANITIZE=thread this runs under ThreadSanitizer.
#include "support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace GenApi;

namespace {

// Three threads use the map without any locking of their own, so consistency rests on the map's
// lock. The callbacks only touch atomics and the map.
TEST(NodeMapThreads, PollerAndTwoWritersShareOneMap) {
    auto map = genapi_test::makeMap(genapi_test::readFixture("kinds.xml"));
    genapi_test::MemoryPort port;
    ASSERT_TRUE(map->Connect(&port));
    // Width starts at a multiple of 16, so the payload rule below holds from the first read.
    port.setU32(0x100, 16);

    std::atomic<int> payloadCalls{0}, temperatureCalls{0}, exposureCalls{0};
    std::atomic<int> badPayloads{0};
    CIntegerPtr payload = map->GetNode("PayloadSize");
    // Reads the map from inside the callback: it runs outside the lock.
    map->GetNode("PayloadSize")
        ->RegisterCallback(
            [&](INode*) {
                ++payloadCalls;
                int64_t p = payload->GetValue();
                // Each width written is a multiple of 16 and Height stays at 480, so a payload
                // that is no multiple of 7680 would come from an inconsistent read.
                if (p % (16 * 480) != 0) ++badPayloads;
            },
            cbPostOutsideLock);
    map->GetNode("Temperature")->RegisterCallback([&](INode*) { ++temperatureCalls; }, cbPostOutsideLock);
    map->GetNode("ExposureTime")->RegisterCallback([&](INode*) { ++exposureCalls; }, cbPostInsideLock);

    constexpr int kWrites = 400;
    std::atomic<bool> writersDone{false};
    std::atomic<int> failures{0};

    std::thread poller([&] {
        int polls = 0;
        // Bounded: at most a fixed number of polls, whether or not the writers finish.
        while ((!writersDone.load() || polls < 10) && polls < 100000) {
            try {
                map->Poll(500);
                CIntegerPtr(map->GetNode("Temperature"))->GetValue();
            } catch (...) {
                // An exception that left the thread function would end the whole process, so each
                // thread counts failures instead.
                ++failures;
            }
            ++polls;
        }
    });
    std::thread widthWriter([&] {
        CIntegerPtr width = map->GetNode("Width");
        for (int i = 0; i < kWrites; ++i) {
            try {
                // The widths run from 16 to 1024, and neighbouring writes always differ.
                width->SetValue(16 * (1 + i % 64));
                (void)width->GetValue();
            } catch (...) {
                ++failures;
            }
        }
    });
    std::thread exposureWriter([&] {
        CFloatPtr exposure = map->GetNode("ExposureTime");
        CEnumerationPtr selector = map->GetNode("GainSelector");
        CIntegerPtr gain = map->GetNode("Gain");
        for (int i = 0; i < kWrites; ++i) {
            try {
                exposure->SetValue(100.0 + 10 * (i % 50));
                *selector = (i % 2) ? "Red" : "All";
                gain->SetValue(i % 1000);
            } catch (...) {
                ++failures;
            }
        }
    });
    widthWriter.join();
    exposureWriter.join();
    // The flag is set only after both writers have joined, so polling overlaps all of their
    // writes.
    writersDone = true;
    poller.join();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(badPayloads.load(), 0);
    EXPECT_EQ(payloadCalls.load(), kWrites) << "one PayloadSize callback per Width write";
    // These callbacks run inside the lock, and again one is expected for each write.
    EXPECT_EQ(exposureCalls.load(), kWrites);
    EXPECT_GT(temperatureCalls.load(), 0);
    EXPECT_EQ(port.u32(0x100) % 16, 0u);
}

}  // namespace
