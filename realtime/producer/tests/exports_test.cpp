// The exported functions driven in-process, with modules placed in the library's registry.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "LXGenTLController.h"
#include "LXGenTLExportFrame.h"
#include "fake_modules.h"
#include "threads/ThreadState.h"

using namespace GenTL;
using namespace std::chrono_literals;

namespace {

// The two modules are members of the fixture, so they exist before SetUp registers their addresses
// and are still alive when TearDown empties the registry. Neither has a parent; tests that need a
// module tree build their own.
class Exports : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes gtest skip the test body, so no test runs against a library
        // that did not open.
        ASSERT_EQ(GCInitLib(), GC_ERR_SUCCESS);
        LXGevController::Instance().AddModule(&stream);
        LXGevController::Instance().AddModule(&device);
    }
    void TearDown() override {
        // The registry was given addresses of fixture members, so they have to leave it before the
        // fixture is destroyed.
        LXGevController::Instance().RemoveAllModules();
        GCCloseLib();
    }

    std::pair<GC_ERROR, std::string> lastError() {
        // The code starts at 1, which is not GC_ERR_SUCCESS, so a call that succeeds without
        // writing the code is noticed.
        GC_ERROR code = 1;
        char text[64] = {};
        size_t size = sizeof text;
        // EXPECT rather than ASSERT, because gtest's fatal assertions can only return from void
        // functions.
        EXPECT_EQ(GCGetLastError(&code, text, &size), GC_ERR_SUCCESS);
        return {code, text};
    }

    FakeStreamModule stream;
    FakeDeviceModule device{sampleDevice("cam-a")};
};

}  // namespace

TEST_F(Exports, AnyRegisteredModuleIsAPort) {
    char id[32] = {};
    size_t size = sizeof id;
    ASSERT_EQ(GCReadPort(&stream, 0x80000, id, &size), GC_ERR_SUCCESS);
    EXPECT_STREQ(id, "Stream0");
    INFO_DATATYPE type = 0;
    char kind[32] = {};
    // The size is both input and output, so it is set back to the buffer's capacity before each
    // call that reuses it.
    size = sizeof kind;
    ASSERT_EQ(GCGetPortInfo(&device, PORT_INFO_MODULE, &type, kind, &size), GC_ERR_SUCCESS);
    EXPECT_STREQ(kind, "TLDevice");

    uint32_t value = 0;
    size = sizeof value;
    EXPECT_EQ(GCReadPort(&stream, 0x8010C, &value, &size), GC_ERR_NOT_IMPLEMENTED);
    // The braces give the pair's first member the type GC_ERROR, as in the result of lastError; a
    // bare enumerator would deduce another pair type that does not compare.
    EXPECT_EQ(lastError(), std::make_pair(GC_ERROR{GC_ERR_NOT_IMPLEMENTED}, std::string("GC_ERR_NOT_IMPLEMENTED")));
    // The address of a local variable is a usable pointer but no registered module, so the call
    // has to refuse it as a handle.
    EXPECT_EQ(GCWritePort(&value, 0x80104, &value, &size), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(lastError().first, GC_ERR_INVALID_HANDLE);

    // The entries differ in width, 4 and 32 bytes. The value was 0 before, so reading 4 shows that
    // the first entry was carried out too.
    PORT_REGISTER_STACK_ENTRY entries[2] = {{0x80108, &value, 4}, {0x80000, id, sizeof id}};
    size_t count = 2;
    ASSERT_EQ(GCReadPortStacked(&stream, entries, &count), GC_ERR_SUCCESS);
    EXPECT_EQ(value, 4u);
}

TEST_F(Exports, EventWaitsKillAndTimeOut) {
    EVENT_HANDLE event = nullptr;
    ASSERT_EQ(GCRegisterEvent(&stream, EVENT_NEW_BUFFER, &event), GC_ERR_SUCCESS);
    // Both refused calls are handed the same variable that already holds the handle. The wait
    // below uses it, so a refusal must leave it unchanged.
    EXPECT_EQ(GCRegisterEvent(&stream, EVENT_NEW_BUFFER, &event), GC_ERR_RESOURCE_IN_USE);
    EXPECT_EQ(GCRegisterEvent(&stream, EVENT_FEATURE_INVALIDATE, &event), GC_ERR_NOT_IMPLEMENTED);

    // A wait ended by a kill is no failure: the last error stays as it was.
    EVENT_NEW_BUFFER_DATA data{};
    brindle::testthreads::ThreadId waiting;
    // The launch policy forces a separate thread; a deferred task would not start until get, and
    // nothing would be blocked for the kill to wake.
    auto waiter = std::async(std::launch::async, [&] {
        waiting.take();
        size_t size = sizeof data;
        // The largest 64-bit value is GenTL's infinite time-out, so this wait cannot end by
        // running out of time.
        const GC_ERROR r = EventGetData(event, &data, &size, 0xFFFFFFFFFFFFFFFFULL);
        GC_ERROR code = 1;
        size_t textSize = 0;
        // Asked on the waiter's own thread, since GenTL keeps the last error per calling thread.
        // The null text buffer is enough because just the code is wanted.
        GCGetLastError(&code, nullptr, &textSize);
        return std::make_pair(r, code);
    });
    // The kill must find the reader already inside its wait; sent earlier, it would test a
    // different case.
    ASSERT_TRUE(brindle::testthreads::waitUntilBlocked(waiting));
    ASSERT_EQ(EventKill(event), GC_ERR_SUCCESS);
    ASSERT_EQ(waiter.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(waiter.get(), std::make_pair(GC_ERROR{GC_ERR_ABORT}, GC_ERROR{GC_ERR_SUCCESS}));

    // A time-out is one.
    size_t size = sizeof data;
    // The earlier kill must not linger: this wait runs through its 10 ms and reports a time-out
    // instead of an abort.
    EXPECT_EQ(EventGetData(event, &data, &size, 10), GC_ERR_TIMEOUT);
    EXPECT_EQ(lastError(), std::make_pair(GC_ERROR{GC_ERR_TIMEOUT}, std::string("GC_ERR_TIMEOUT")));

    INFO_DATATYPE type = 0;
    size_t max = 0;
    size = sizeof max;
    ASSERT_EQ(EventGetInfo(event, EVENT_SIZE_MAX, &type, &max, &size), GC_ERR_SUCCESS);
    // A new-buffer record is two pointers, the buffer handle and the user pointer, so 2 * 8 = 16
    // bytes on a 64-bit build.
    EXPECT_EQ(max, 16u);
    EXPECT_EQ(EventFlush(event), GC_ERR_SUCCESS);
    size = sizeof data;
    EXPECT_EQ(EventGetDataInfo(event, nullptr, 0, EVENT_DATA_ID, &type, &data, &size), GC_ERR_INVALID_HANDLE);

    ASSERT_EQ(GCUnregisterEvent(&stream, EVENT_NEW_BUFFER), GC_ERR_SUCCESS);
    EXPECT_EQ(GCUnregisterEvent(&stream, EVENT_NEW_BUFFER), GC_ERR_NOT_INITIALIZED);
    EXPECT_EQ(EventKill(event), GC_ERR_INVALID_HANDLE) << "the handle died with its registration";
}

TEST_F(Exports, UnregisterWhileAReaderWaits) {
    EVENT_HANDLE event = nullptr;
    // 4000 is one of the event types FakeDeviceModule accepts in IsEventSupported; an unsupported
    // type would be refused at registration.
    ASSERT_EQ(GCRegisterEvent(&device, 4000, &event), GC_ERR_SUCCESS);
    brindle::testthreads::ThreadId waiting;
    auto waiter = std::async(std::launch::async, [&] {
        waiting.take();
        char record[260];
        size_t size = sizeof record;
        return EventGetData(event, record, &size, 0xFFFFFFFFFFFFFFFFULL);
    });
    ASSERT_TRUE(brindle::testthreads::waitUntilBlocked(waiting));
    ASSERT_EQ(GCUnregisterEvent(&device, 4000), GC_ERR_SUCCESS);
    ASSERT_EQ(waiter.wait_for(5s), std::future_status::ready);
    const GC_ERROR r = waiter.get();
    // Either the reader was woken by the destruction, or it came too late to find the handle.
    EXPECT_TRUE(r == GC_ERR_ABORT || r == GC_ERR_INVALID_HANDLE) << r;
}

TEST(ExportTree, ParentQueriesAndOwnExports) {
    ASSERT_EQ(GCInitLib(), GC_ERR_SUCCESS);
    // Parents are declared before their children, so the children are destroyed first and no
    // module outlives the parent it was given.
    FakeSystemModule system;
    FakeInterfaceModule iface(sampleInterface("nic0"), &system);
    FakeDeviceModule device(sampleDevice("cam-a"), &iface);
    FakeStreamModule stream(&device);
    FakeStreamModule orphan;
    LXGevController& controller = LXGevController::Instance();
    for (LXGenTLModuleBase* m : std::initializer_list<LXGenTLModuleBase*>{&system, &iface, &device, &stream, &orphan})
        controller.AddModule(m);

    void* parent = nullptr;
    ASSERT_EQ(IFGetParentTL(&iface, &parent), GC_ERR_SUCCESS);
    EXPECT_EQ(parent, &system);
    ASSERT_EQ(DevGetParentIF(&device, &parent), GC_ERR_SUCCESS);
    EXPECT_EQ(parent, &iface);
    ASSERT_EQ(DSGetParentDev(&stream, &parent), GC_ERR_SUCCESS);
    EXPECT_EQ(parent, &device);

    struct Case {
        const char* what;
        // The expected code; `actual` holds what the call returned.
        GC_ERROR result;
        GC_ERROR actual;
    };
    // The calls run while this table is being initialised, in the order listed and with the
    // modules still registered. The loop afterwards only compares stored codes.
    const Case cases[] = {
        {"null out-pointer", GC_ERR_INVALID_PARAMETER, IFGetParentTL(&iface, nullptr)},
        {"device handle as interface", GC_ERR_INVALID_HANDLE, IFGetParentTL(&device, &parent)},
        {"interface handle as device", GC_ERR_INVALID_HANDLE, DevGetParentIF(&iface, &parent)},
        {"stream without parent", GC_ERR_INVALID_HANDLE, DSGetParentDev(&orphan, &parent)},
        {"force IP on an interface", GC_ERR_SUCCESS, LXForceIPConfig(&iface, nullptr, 1, 2, 3)},
        {"force IP on a device", GC_ERR_INVALID_HANDLE, LXForceIPConfig(&device, nullptr, 1, 2, 3)},
        {"set IP on a device", GC_ERR_SUCCESS, LXSetIPConfig(&device, 1, 0, 1, 2, 3)},
        {"set IP on a stream", GC_ERR_INVALID_HANDLE, LXSetIPConfig(&stream, 1, 0, 1, 2, 3)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.actual, c.result) << c.what;

    controller.RemoveAllModules();
    GCCloseLib();
    // The device is also out of the registry by now, yet the answer is not an invalid handle: the
    // closed library has to be noticed before the handle is looked up.
    EXPECT_EQ(LXSetIPConfig(&device, 1, 0, 1, 2, 3), GC_ERR_NOT_INITIALIZED);
}
