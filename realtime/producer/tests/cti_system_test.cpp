// rookwell.cti loaded by path inside a private network namespace: the transport layer
// and its interfaces from an adapter list naming the loopback adapter.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <gentl/gentl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "cti_consumer.h"
#include "netns.h"

using namespace GenTL;

namespace {

using Producer = CtiProducer;

// Exercises the system and interface levels of the producer, with no camera running. The fixture
// initialises the library and points it at a list file that the tests write themselves; an update
// of the interface list turns the file's lines into interfaces, which can then be opened by name.
// The tests follow handles through their life and check that wrong, stale or early ones are
// refused with the right error. The library is loaded once per process, so TearDown closes it to
// give the next test a fresh start.
class CtiSystem : public testing::Test {
protected:
    void SetUp() override {
        GEV_REQUIRE_PRIVATE_NETWORK();
        static Producer producer;
        ASSERT_NE(producer.library, nullptr) << dlerror();
        p = &producer;
        // These exports are checked before the first call, since calling through a null pointer
        // would end the whole test program instead of failing one test.
        for (auto fn : {reinterpret_cast<void*>(p->TLOpen), reinterpret_cast<void*>(p->TLClose),
                        reinterpret_cast<void*>(p->TLUpdateInterfaceList), reinterpret_cast<void*>(p->TLOpenInterface),
                        reinterpret_cast<void*>(p->IFClose), reinterpret_cast<void*>(p->IFUpdateDeviceList)})
            ASSERT_NE(fn, nullptr);
        // Just the name is chosen here. A test that writes no list is fine, because removing a
        // missing file in TearDown returns false and does not throw.
        list = std::filesystem::temp_directory_path() / ("rookwell_cti_list_" + std::to_string(getpid()) + ".txt");
        setenv("BRINDLE_ADAPTER_LIST_FILE", list.c_str(), 1);
        ASSERT_EQ(p->GCInitLib(), GC_ERR_SUCCESS);
    }
    // Results are ignored because a test may already have closed the system or the library. The
    // system goes first, as its handle means nothing once the library is closed.
    void TearDown() override {
        if (p != nullptr) {
            if (tl != nullptr) p->TLClose(tl);
            p->GCCloseLib();
        }
        std::filesystem::remove(list);
        unsetenv("BRINDLE_ADAPTER_LIST_FILE");
    }
    std::string text(GC_ERROR (*query)(void*, char*, size_t*), void* arg) {
        char buffer[512] = {};
        size_t size = sizeof buffer;
        EXPECT_EQ(query(arg, buffer, &size), GC_ERR_SUCCESS);
        return buffer;
    }
    std::string tlInfo(TL_INFO_CMD cmd) {
        char buffer[512] = {};
        size_t size = sizeof buffer;
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        EXPECT_EQ(p->TLGetInfo(tl, cmd, &type, buffer, &size), GC_ERR_SUCCESS);
        EXPECT_EQ(type, INFO_DATATYPE_STRING);
        return buffer;
    }
    // The result of the query is not checked; if it fails, the zeroed buffer gives an empty string
    // and the caller's comparison fails.
    std::string lastError() {
        GC_ERROR code = 0;
        char buffer[128] = {};
        size_t size = sizeof buffer;
        p->GCGetLastError(&code, buffer, &size);
        return buffer;
    }

    Producer* p = nullptr;
    TL_HANDLE tl = nullptr;
    std::filesystem::path list;
};

TEST_F(CtiSystem, LoopbackAdapterBecomesAnInterface) {
    // The list as the wizard writes it: one line per link, then an empty line.
    std::ofstream(list) << "lo\n\n";
    ASSERT_EQ(p->TLOpen(&tl), GC_ERR_SUCCESS);
    // The producer allows one open system at a time, so the second open fails and tl stays the
    // handle in use.
    TL_HANDLE second = nullptr;
    EXPECT_EQ(p->TLOpen(&second), GC_ERR_RESOURCE_IN_USE);

    std::string id = tlInfo(TL_INFO_ID);
    std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return std::tolower(c); });
    EXPECT_NE(id.find("kithara"), std::string::npos) << id;
    EXPECT_EQ(tlInfo(TL_INFO_DISPLAYNAME), "NRV Vision GEV TL");

    // Starts at a value the producer should not report, so the zero below must have been written
    // by the call.
    uint32_t count = 99;
    ASSERT_EQ(p->TLGetNumInterfaces(tl, &count), GC_ERR_SUCCESS);
    EXPECT_EQ(count, 0u) << "nothing before the first update";
    bool8_t changed = 0;
    ASSERT_EQ(p->TLUpdateInterfaceList(tl, &changed, 0), GC_ERR_SUCCESS);
    EXPECT_TRUE(changed);
    ASSERT_EQ(p->TLGetNumInterfaces(tl, &count), GC_ERR_SUCCESS);
    ASSERT_EQ(count, 1u) << "the trailing empty line is no interface";
    char ifId[64] = {};
    size_t size = sizeof ifId;
    ASSERT_EQ(p->TLGetInterfaceID(tl, 0, ifId, &size), GC_ERR_SUCCESS);
    EXPECT_STREQ(ifId, "lo");
    // The earlier call may have reduced the size to that of "lo" with its terminator, so the full
    // buffer size is set again.
    size = sizeof ifId;
    EXPECT_EQ(p->TLGetInterfaceID(tl, 1, ifId, &size), GC_ERR_INVALID_INDEX);
    EXPECT_EQ(lastError(), "GC_ERR_INVALID_INDEX");

    IF_HANDLE iface = nullptr;
    // A null name is a bad parameter, while a well-formed name that is not in the list is a bad
    // id; consumers can tell the two apart.
    EXPECT_EQ(p->TLOpenInterface(tl, nullptr, &iface), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(p->TLOpenInterface(tl, "eth-none", &iface), GC_ERR_INVALID_ID);
    ASSERT_EQ(p->TLOpenInterface(tl, "lo", &iface), GC_ERR_SUCCESS);
    TL_HANDLE parent = nullptr;
    ASSERT_EQ(p->IFGetParentTL(iface, &parent), GC_ERR_SUCCESS);
    EXPECT_EQ(parent, tl);

    char buffer[64] = {};
    size = sizeof buffer;
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    ASSERT_EQ(p->IFGetInfo(iface, INTERFACE_INFO_ID, &type, buffer, &size), GC_ERR_SUCCESS);
    EXPECT_STREQ(buffer, "lo");
    size = sizeof buffer;
    EXPECT_EQ(p->IFGetInfo(tl, INTERFACE_INFO_ID, &type, buffer, &size), GC_ERR_INVALID_HANDLE)
        << "a system handle is no interface";
    // The reverse mix-up: an interface handle passed where a system is expected.
    EXPECT_EQ(p->TLGetInfo(iface, TL_INFO_ID, &type, buffer, &size), GC_ERR_INVALID_HANDLE);

    // Nothing answers discovery on the namespace's loopback adapter.
    ASSERT_EQ(p->IFUpdateDeviceList(iface, &changed, 100), GC_ERR_SUCCESS);
    ASSERT_EQ(p->IFGetNumDevices(iface, &count), GC_ERR_SUCCESS);
    EXPECT_EQ(count, 0u);
    size = sizeof buffer;
    EXPECT_EQ(p->IFGetDeviceID(iface, 0, buffer, &size), GC_ERR_INVALID_INDEX);
    size = sizeof buffer;
    EXPECT_EQ(p->IFGetDeviceInfo(iface, nullptr, DEVICE_INFO_ID, &type, buffer, &size), GC_ERR_INVALID_PARAMETER);

    ASSERT_EQ(p->IFClose(iface), GC_ERR_SUCCESS);
    size = sizeof buffer;
    EXPECT_EQ(p->IFGetInfo(iface, INTERFACE_INFO_ID, &type, buffer, &size), GC_ERR_INVALID_HANDLE)
        << "a closed interface's handle is refused";

    // The line leaves the file: the next update drops the interface.
    std::ofstream(list) << "\n";
    // Opening the stream truncated the file, so the list now has no names. The interface count
    // follows at this update, not when the file changes.
    ASSERT_EQ(p->TLUpdateInterfaceList(tl, &changed, 0), GC_ERR_SUCCESS);
    EXPECT_TRUE(changed);
    ASSERT_EQ(p->TLGetNumInterfaces(tl, &count), GC_ERR_SUCCESS);
    EXPECT_EQ(count, 0u);

    ASSERT_EQ(p->TLClose(tl), GC_ERR_SUCCESS);
    EXPECT_EQ(p->TLGetNumInterfaces(tl, &count), GC_ERR_INVALID_HANDLE);
    // The test has closed the system itself, so TearDown must not see the old handle.
    tl = nullptr;
}

TEST_F(CtiSystem, CallsBeforeOpenAreRefused) {
    uint32_t count = 0;
    EXPECT_EQ(p->TLGetNumInterfaces(nullptr, &count), GC_ERR_INVALID_HANDLE);
    // The address of a local variable is a readable pointer that was never a handle, so a check
    // for null alone would not refuse it.
    EXPECT_EQ(p->TLClose(reinterpret_cast<TL_HANDLE>(&count)), GC_ERR_INVALID_HANDLE);
    p->GCCloseLib();
    TL_HANDLE handle = nullptr;
    EXPECT_EQ(p->TLOpen(&handle), GC_ERR_NOT_INITIALIZED);
    // The same null handle would be invalid in an open library; here the closed library is
    // reported first.
    EXPECT_EQ(p->IFClose(nullptr), GC_ERR_NOT_INITIALIZED);
}

TEST_F(CtiSystem, ClosingTheLibraryClosesWhatIsOpen) {
    std::ofstream(list) << "lo\n";
    ASSERT_EQ(p->TLOpen(&tl), GC_ERR_SUCCESS);
    ASSERT_EQ(p->TLUpdateInterfaceList(tl, nullptr, 0), GC_ERR_SUCCESS);
    IF_HANDLE iface = nullptr;
    ASSERT_EQ(p->TLOpenInterface(tl, "lo", &iface), GC_ERR_SUCCESS);
    // The system and the interface are deliberately still open, which leaves their closing to the
    // library.
    ASSERT_EQ(p->GCCloseLib(), GC_ERR_SUCCESS);
    tl = nullptr;

    ASSERT_EQ(p->GCInitLib(), GC_ERR_SUCCESS);
    ASSERT_EQ(p->TLOpen(&tl), GC_ERR_SUCCESS) << "a new system after the library was closed";
    uint32_t count = 9;
    ASSERT_EQ(p->TLGetNumInterfaces(tl, &count), GC_ERR_SUCCESS);
    // Interfaces found before the close are not carried over: a new system lists none until its
    // own first update.
    EXPECT_EQ(count, 0u);
    INFO_DATATYPE type;
    char buffer[16];
    size_t size = sizeof buffer;
    // The old interface handle stays invalid in the new session, even though the library is open
    // again.
    EXPECT_EQ(p->IFGetInfo(iface, INTERFACE_INFO_ID, &type, buffer, &size), GC_ERR_INVALID_HANDLE);
}

}  // namespace
