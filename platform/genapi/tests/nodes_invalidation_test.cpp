// Invalidation and polling: which callbacks a write, a changed availability or the poll clock fires,
// and how callbacks run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>

#include "kinds_map.h"
#include "support.h"

using namespace GenApi;
using genapi_test::CallbackLog;
using genapi_test::KindsMap;
using genapi_test::MemoryPort;

namespace {

// Registers callbacks that count per node name, changes something through the map or advances the
// poll clock, and compares the counts. A change must reach the nodes that depend on it once each
// and leave the others alone. Other tests look at the callbacks themselves: when they run relative
// to the lock, how they are removed, and what happens if one throws. The bit field test needs no
// fixture, because it builds two nodes that share a register.
TEST_F(KindsMap, InvalidationRunsThroughSwissKnifeAndConverterChains) {
    CallbackLog log;
    // Four of these follow Width; ExposureTime and Gain do not and must stay at zero.
    for (const char* n : {"Width", "WidthReg", "PayloadSize", "PayloadKiB", "ExposureTime", "Gain"})
        Register(node(n), log, &CallbackLog::operator(), cbPostOutsideLock);

    CIntegerPtr(map->GetNode("Width"))->SetValue(800);
    EXPECT_EQ(log.count("Width"), 1);
    // Writing the feature also fires the register below it, and nodes further up the chain fire
    // once, not once per link.
    EXPECT_EQ(log.count("WidthReg"), 1);
    EXPECT_EQ(log.count("PayloadSize"), 1);
    EXPECT_EQ(log.count("PayloadKiB"), 1);
    EXPECT_EQ(log.count("ExposureTime"), 0);
    // The formula is evaluated with the new width: 800 * 480 = 384000.
    EXPECT_EQ(CIntegerPtr(map->GetNode("PayloadSize"))->GetValue(), 800 * 480);

    // Starts the counts at zero again, so the next write is judged alone.
    log.clear();
    // A write to the raw register reaches the float above the converter.
    CIntegerPtr(map->GetNode("ExposureRaw"))->SetValue(7);
    EXPECT_EQ(log.count("ExposureTime"), 1);
    EXPECT_EQ(log.count("Width"), 0);
    // The converter multiplies by ten, so raw 7 reads as 70.
    EXPECT_DOUBLE_EQ(CFloatPtr(map->GetNode("ExposureTime"))->GetValue(), 70.0);

    NodeList_t depending;
    node("Width")->GetChildren(depending, ctDependingNodes);
    auto d = names(depending);
    EXPECT_NE(std::find(d.begin(), d.end(), "PayloadKiB"), d.end());
}

TEST_F(KindsMap, CallbacksDeregisterAndRunOutsideTheLock) {
    CIntegerPtr width = map->GetNode("Width");
    int calls = 0;
    int64_t seen = 0;
    // Outside the lock a callback may use the map freely, even from another thread.
    CallbackHandleType h = width->GetNode()->RegisterCallback(
        [&](INode*) {
            ++calls;
            // Reading from another thread and waiting for it would never finish if the writing
            // thread still held the map's lock during the callback.
            std::thread t([&] { seen = CIntegerPtr(map->GetNode("Width"))->GetValue(); });
            t.join();
        },
        cbPostOutsideLock);
    width->SetValue(320);
    EXPECT_EQ(calls, 1);
    // The callback saw 320, so it ran after the new value was in place.
    EXPECT_EQ(seen, 320);
    EXPECT_TRUE(Deregister(h));
    // A handle that is already gone gives false and no exception.
    EXPECT_FALSE(Deregister(h));
    width->SetValue(336);
    EXPECT_EQ(calls, 1);
}

TEST_F(KindsMap, PolledNodeFiresItsCallback) {
    CallbackLog log;
    Register(node("Temperature"), log, &CallbackLog::operator(), cbPostOutsideLock);
    Register(node("Width"), log, &CallbackLog::operator(), cbPostOutsideLock);
    // Polling takes elapsed milliseconds: 400 + 400 = 800 is short of 1000, and the third call
    // brings 1200.
    map->Poll(400);
    map->Poll(400);
    EXPECT_EQ(log.count("Temperature"), 0);
    map->Poll(400);
    EXPECT_EQ(log.count("Temperature"), 1) << "1000 ms polling time reached after 1200 ms";
    // The 200 ms beyond the limit are not carried over; otherwise 200 + 999 would fire here. One
    // more millisecond completes the next 1000.
    map->Poll(999);
    EXPECT_EQ(log.count("Temperature"), 1);
    map->Poll(1);
    EXPECT_EQ(log.count("Temperature"), 2);
    EXPECT_EQ(log.count("Width"), 0) << "only the polled node and its dependents";
    // The polling time belongs to the register, yet the callback on Temperature above it fires. A
    // node without one reports -1.
    EXPECT_EQ(node("TemperatureReg")->GetPollingTime(), 1000);
    EXPECT_EQ(node("Width")->GetPollingTime(), -1);
}

TEST_F(KindsMap, AvailabilityChangesReachTheEnumerationAndItsFeatures) {
    CallbackLog log;
    for (const char* n : {"PixelFormat", "NotAvailable", "NotImplemented", "Width"})
        Register(node(n), log, &CallbackLog::operator(), cbPostOutsideLock);
    CEnumerationPtr pf = map->GetNode("PixelFormat");
    StringList_t symbolics;
    pf->GetSymbolics(symbolics);
    // Mono12 is missing from the list, because its entry is not available yet.
    EXPECT_EQ(symbolics.size(), 2u);

    // The node Zero controls availability for an entry and for two features; writing 1 fires each
    // of their callbacks once.
    CIntegerPtr(map->GetNode("Zero"))->SetValue(1);
    EXPECT_EQ(log.count("PixelFormat"), 1) << "through the entry's pIsAvailable";
    EXPECT_EQ(log.count("NotAvailable"), 1);
    EXPECT_EQ(log.count("NotImplemented"), 1);
    EXPECT_EQ(log.count("Width"), 0);
    pf->GetSymbolics(symbolics);
    EXPECT_EQ(symbolics, (StringList_t{"Mono8", "Mono12", "Mono16"}));
    EXPECT_EQ(node("NotAvailable")->GetAccessMode(), RW);
}

TEST_F(KindsMap, AFailingCallbackDoesNotBreakTheWrite) {
    int later = 0;
    // Throws while the map's lock is held, which must neither fail the write nor keep the second
    // callback from running.
    node("Width")->RegisterCallback([](INode*) { throw std::runtime_error("callback fails"); }, cbPostInsideLock);
    node("Width")->RegisterCallback([&](INode*) { ++later; }, cbPostOutsideLock);
    EXPECT_NO_THROW(CIntegerPtr(map->GetNode("Width"))->SetValue(128));
    EXPECT_EQ(port.u32(0x100), 128u);
    EXPECT_EQ(later, 1);
    // An empty function is rejected when registered instead of failing at some later write.
    EXPECT_THROW(node("Width")->RegisterCallback(NodeCallback(), cbPostInsideLock), GenICam::InvalidArgumentException);
}

TEST(BitFields, InvalidatorLinksFieldsOfOneRegister) {
    auto field = [](const char* name, int lsb, int msb, const char* other) {
        return std::string("<MaskedIntReg Name=\"") + name +
               "\"><Address>0x20</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>"
               "<pInvalidator>" +
               other + "</pInvalidator><LSB>" + std::to_string(lsb) + "</LSB><MSB>" + std::to_string(msb) +
               "</MSB><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></MaskedIntReg>";
    };
    // Low and High name each other as invalidators. That is no forbidden cycle, since neither
    // needs the other to compute its value.
    auto map = genapi_test::makeMap(genapi_test::wrapNodes(field("Low", 0, 7, "High") + field("High", 8, 15, "Low")));
    MemoryPort port;
    ASSERT_TRUE(map->Connect(&port));
    CallbackLog log;
    Register(map->GetNode("Low"), log, &CallbackLog::operator());
    CIntegerPtr(map->GetNode("Low"))->SetValue(0x34);
    CIntegerPtr(map->GetNode("High"))->SetValue(0x12);
    // High covers bits 8 to 15 and Low bits 0 to 7, so 0x12 and 0x34 combine to 0x1234: writing
    // one field keeps the other.
    EXPECT_EQ(port.u32(0x20), 0x1234u);
    EXPECT_EQ(log.count("Low"), 2) << "its own write and the one named by pInvalidator";
    NodeList_t invalidators;
    // This kind of child list holds the nodes named by pInvalidator.
    map->GetNode("Low")->GetChildren(invalidators, ctInvalidatingChildren);
    ASSERT_EQ(invalidators.size(), 1u);
    EXPECT_EQ(invalidators[0]->GetName(), "High");
}

}  // namespace
