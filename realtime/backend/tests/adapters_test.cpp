// Back-end entry object and network adapters against the kit substitute, with
// the system information and the adapter list of this test's network namespace.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "backend/GEVBackend.h"
#include "model/Exceptions.h"
#include "netns.h"
#include "netsetup.h"

using namespace VYX;
using backendtest::addPort;
using backendtest::sh;

namespace {

constexpr std::uint32_t kLinkLocal202 = 169 | 254 << 8 | 1 << 16 | 202u << 24;

// Gives each test two ports and a back end of its own. The system information, the adapter list
// and the driver count belong to the kit substitute and outlive a test, which is why TearDown puts
// them back.
class Backend : public ::testing::Test {
protected:
    void SetUp() override {
        GEV_REQUIRE_PRIVATE_NETWORK();
        ASSERT_TRUE(addPort("kit1", "10.11.0.1/24"));
        ASSERT_TRUE(addPort("kit2", "10.12.0.1/24"));
    }
    void TearDown() override {
        // The back end goes first, so that it can still release what it holds; the loop at the end
        // then closes driver opens that a failed test left behind.
        backend_.reset();
        KSX_setSystemInformation(0, 0);
        // A null list means that no kit adapters are named, in which case each adapter but
        // loopback counts as one. An empty string is different: it names none.
        KSX_setKitAdapters(nullptr);
        while (KSX_driverOpenCount() > 0) KS_closeDriver();
    }
    // Sets the system information before opening, because the back end takes it over in open(). A
    // second call replaces the earlier back end, so a reference returned before is then dangling.
    GEVBackendKithara& open(bool perAdapter, std::uint32_t cpus = 0, std::uint32_t first = 0) {
        KSX_setSystemInformation(cpus, first);
        backend_ = std::make_unique<GEVBackendKithara>(false, perAdapter, "");
        testing::internal::CaptureStdout();
        backend_->open();
        testing::internal::GetCapturedStdout();
        return *backend_;
    }
    SharedData* block() {
        SharedData* sd = nullptr;
        EXPECT_EQ(KS_getSharedMemEx(backend_->getSharedDataHandle(), reinterpret_cast<void**>(&sd), 0), KS_OK);
        return sd;
    }
    // Sets just the fields these tests depend on; the others keep the defaults of AdapterInfo.
    static AdapterInfo record(const std::string& name, std::uint8_t index) {
        AdapterInfo a;
        a.deviceName = name;
        a.description = name;
        a.index = index;
        return a;
    }
    std::unique_ptr<GEVBackendKithara> backend_;
};

// An adapter's index is the number of kit adapters listed before it, whether or not it is one
// itself. With "lo:kit2", lo gets 0, kit1 gets 1 because lo precedes it, and kit2 also gets 1
// because kit1 does not count.
TEST_F(Backend, AdapterIndexesCountEarlierKitAdaptersOnly) {
    struct Case {
        const char* kitAdapters;
        int lo, kit1, kit2;  // expected index fields
        bool loKit, kit1Kit, kit2Kit;
    } cases[] = {
        {nullptr, 0, 0, 1, false, true, true},  // not named: every adapter but loopback
        {"", 0, 0, 0, false, false, false},          {"kit1:kit2", 0, 0, 1, false, true, true},
        {"lo:kit1:kit2", 0, 1, 2, true, true, true}, {"lo:kit2", 0, 1, 1, true, false, true},
    };
    auto& b = open(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kitAdapters ? c.kitAdapters : "(none)");
        KSX_setKitAdapters(c.kitAdapters);
        b.discoverAdapters();
        std::vector<AdapterInfo> mine;
        // Other adapters may exist in the namespace, so they are filtered out. The order of
        // discovery is kept, and the checks below rely on it by comparing position by position.
        for (const auto& a : b.adapters())
            if (a.deviceName == "lo" || a.deviceName == "kit1" || a.deviceName == "kit2") mine.push_back(a);
        ASSERT_EQ(mine.size(), 3u);
        const char* names[] = {"lo", "kit1", "kit2"};
        const int indexes[] = {c.lo, c.kit1, c.kit2};
        const bool kit[] = {c.loKit, c.kit1Kit, c.kit2Kit};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(mine[i].deviceName, names[i]);
            EXPECT_EQ(mine[i].index, indexes[i]) << names[i];
            // The description is where a kit adapter shows: it contains the word "Kithara" exactly
            // when the case expects one.
            EXPECT_EQ(mine[i].description.find("Kithara") != std::string::npos, kit[i]) << mine[i].description;
            EXPECT_EQ(mine[i].pciSlot, -1);
            EXPECT_EQ(mine[i].pciPort, -1);
            EXPECT_FALSE(mine[i].isVirtual);
        }
        EXPECT_EQ(mine[1].deviceText, "Network adapter kit1 (10.11.0.1)");
    }
}

// Fills the list first, then takes the adapters away, so the test also shows that a new
// enumeration drops old entries.
TEST_F(Backend, NoAdapterAtAllLeavesTheListEmpty) {
    auto& b = open(false);
    KSX_setKitAdapters("lo");
    b.discoverAdapters();
    ASSERT_FALSE(b.adapters().empty());
    // Loopback cannot be deleted like the two ports, so it loses its IPv4 address instead; without
    // one it is no longer listed.
    ASSERT_TRUE(sh("ip link del kit1") && sh("ip link del kit2") && sh("ip -4 addr flush dev lo"));
    testing::internal::CaptureStdout();
    b.enumerateAdapters();
    const std::string out = testing::internal::GetCapturedStdout();
    // Loopback gets its address back before the results are judged, and the outcome is asserted
    // last, so a failed expectation cannot leave the namespace without it.
    const bool restored = sh("ip addr add 127.0.0.1/8 dev lo");
    EXPECT_TRUE(b.adapters().empty());
    EXPECT_EQ(out, "No network adapters found!\n");
    ASSERT_TRUE(restored);
}

// With one processor per adapter the target is first + index, otherwise it is first; both are
// capped at the last processor. For 4 processors and first 2, index 1 gives 3 and index 2 would
// give 4, so it also gives 3. A first of 6 among 4 is cut to 3 as well.
TEST_F(Backend, TargetProcessorFollowsSystemInformation) {
    struct Case {
        bool perAdapter;
        std::uint32_t cpus, first;
        std::uint8_t index;
        std::int32_t expected;
    } cases[] = {
        {true, 4, 2, 0, 2},  {true, 4, 2, 1, 3},  {true, 4, 2, 2, 3},  // past the last: the last
        {false, 4, 2, 3, 2}, {false, 8, 0, 5, 0}, {true, 8, 0, 5, 5},
        {true, 1, 0, 3, 0},  {false, 4, 6, 0, 3},  // first beyond the count
    };
    for (const auto& c : cases) {
        auto& b = open(c.perAdapter, c.cpus, c.first);
        EXPECT_EQ(b.systemInfo().numberOfCPUs, c.cpus);
        testing::internal::CaptureStdout();
        // Asking for the target also prints a line, which is captured here and compared below.
        EXPECT_EQ(b.getAdapterTargetCPU(c.index), c.expected)
            << c.perAdapter << " " << c.cpus << " " << c.first << " " << int(c.index);
        // The index is a std::uint8_t, which a stream would print as a character; the int cast
        // above and std::to_string here both give digits.
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, "getAdapterTargetCPU: adapterIDX: " + std::to_string(c.index) +
                           "  targetCPU: " + std::to_string(c.expected) + "\n");
    }
}

// Four processors starting at 2 give index 0 processor 2 and index 1 processor 3. The virtual
// adapter gets -1, so opening it leaves the processor choice to its members.
TEST_F(Backend, CreatesSingleAndVirtualAdaptersWithTheirProcessors) {
    auto& b = open(true, 4, 2);
    std::shared_ptr<NetworkInterface> out;
    testing::internal::CaptureStdout();
    b.createNetworkInterface(out, record("kit1", 1));
    auto single = std::dynamic_pointer_cast<NetworkAdapterKithara>(out);
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->targetCPU(), 3);
    EXPECT_FALSE(single->isOpen());
    EXPECT_EQ(single->getLevel(), VYX_INTERFACE_MODULE);
    EXPECT_EQ(single->getName(), "kit1");
    EXPECT_EQ(single->ipConfig().address, kLinkLocal202) << "stored, sent at open";
    EXPECT_EQ(single->ipConfig().subnetMask, 0x0000FFFFu);

    // Overwrites out, but the first adapter stays alive through single until the test ends.
    b.createNetworkInterfaces(out, {record("kit1", 0), record("kit2", 1)});
    testing::internal::GetCapturedStdout();
    auto virt = std::dynamic_pointer_cast<NetworkAdapterKithara>(out);
    ASSERT_NE(virt, nullptr);
    EXPECT_EQ(virt->deviceName(), "Kithara Virtual Adapter");
    EXPECT_TRUE(virt->adapterInfo().isVirtual);
    EXPECT_EQ(virt->targetCPU(), -1);
    ASSERT_EQ(virt->members().size(), 2u);
    EXPECT_EQ(virt->members()[0]->targetCPU(), 2);
    EXPECT_EQ(virt->members()[1]->targetCPU(), 3);

    // The unary plus turns the lambda into a plain function pointer, from which the type of the
    // braced list can be deduced.
    for (auto call :
         {+[](GEVBackendKithara&k, std::shared_ptr<NetworkInterface>&o) { k.createNetworkInterfaces(o, {}); }}) {
        try {
            call(b, out);
            ADD_FAILURE() << "empty list accepted";
        } catch (const InvalidParameterException& e) {
            EXPECT_STREQ(e.what(), "No adapter info give to create a network adapter object!");
        }
    }
    try {
        // The qualified name bypasses the override and reaches the base class version, which
        // refuses an empty list with a message of its own.
        b.GEVBackendBase::createNetworkInterfaces(out, {});
        ADD_FAILURE() << "empty list accepted";
    } catch (const InvalidParameterException& e) {
        EXPECT_STREQ(e.what(), "Parameter: adapters: empty!");
    }
}

// The members record themselves in the block while they open, so the check of hAdapter below fails
// if the virtual adapter writes its handle too early.
TEST_F(Backend, VirtualAdapterOpensMembersFirstThenAggregatesThem) {
    auto& b = open(true, 4, 0);
    std::shared_ptr<NetworkInterface> out;
    testing::internal::CaptureStdout();
    b.createNetworkInterfaces(out, {record("kit1", 0), record("kit2", 1)});
    auto virt = std::dynamic_pointer_cast<NetworkAdapterKithara>(out);
    virt->open();
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(virt->isOpen());
    SharedData* sd = block();
    const auto& m = virt->members();
    EXPECT_TRUE(m[0]->isOpen() && m[1]->isOpen());
    EXPECT_EQ(sd->hMemberAdapters[0], m[0]->nativeHandle());
    EXPECT_EQ(sd->hMemberAdapters[1], m[1]->nativeHandle());
    EXPECT_EQ(sd->hAdapter, virt->nativeHandle());
    // Aggregated: a member cannot join a second time.
    EXPECT_EQ(KS_aggregateNetworkAdapter(static_cast<KSHandle>(virt->nativeHandle()),
                                         static_cast<KSHandle>(m[0]->nativeHandle()), 0),
              KSERROR_RESOURCE_IN_USE);
    // The address is read back from the kit and not from the object, which proves that open()
    // really sent the stored configuration to the virtual adapter.
    KSIpConfig ip{};
    ASSERT_EQ(KS_execNetworkCommand(static_cast<KSHandle>(virt->nativeHandle()), KS_NETWORK_GET_IP_CONFIG, &ip, 0),
              KS_OK);
    EXPECT_EQ(ip.address, kLinkLocal202);
    // Kept in a variable because close() sets the adapter's own handle to 0, while the block still
    // holds the old number afterwards.
    const KSHandle virtualHandle = static_cast<KSHandle>(virt->nativeHandle());
    virt->close();
    EXPECT_FALSE(virt->isOpen() || m[0]->isOpen() || m[1]->isOpen());
    EXPECT_EQ(sd->hAdapter, virtualHandle) << "the block keeps the last adapter";
}

TEST_F(Backend, AdapterCorrectsItsProcessorAndSendsStoredIpConfigAtOpen) {
    auto& b = open(false, 4, 0);
    // Asks for processor 4 of 4, one past the last, so open() has to correct it to 3.
    NetworkAdapterKithara a(record("kit2", 0), 4, b.getSharedDataHandle(), false, true);
    a.setIpConfig(10, 12, 0, 7, 255, 255, 255, 0, 10, 12, 0, 1);
    EXPECT_FALSE(a.isOpen());
    testing::internal::CaptureStdout();
    a.open();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Correcting target CPU to last available one! -> 3\n"), std::string::npos) << out;
    EXPECT_EQ(a.targetCPU(), 3);
    EXPECT_EQ(block()->hAdapter, a.nativeHandle());
    KSIpConfig ip{};
    ASSERT_EQ(KS_execNetworkCommand(static_cast<KSHandle>(a.nativeHandle()), KS_NETWORK_GET_IP_CONFIG, &ip, 0), KS_OK);
    EXPECT_EQ(ip.address, 10u | 12u << 8 | 7u << 24);
    EXPECT_EQ(ip.gateway, 10u | 12u << 8 | 1u << 24);

    try {
        // The refusal depends on the adapter not being virtual, so even an empty list is rejected.
        a.addAggregatedAdapters({});
        ADD_FAILURE();
    } catch (const InvalidStateException& e) {
        EXPECT_STREQ(e.what(), "Tried to aggregate on a non virtual adapter!");
    }
    a.close();
    // Both calls need an open adapter and must throw the same message now that it is closed.
    for (auto call :
         {+[](NetworkAdapterKithara& x) { x.close(); }, +[](NetworkAdapterKithara& x) { x.discoverCameras(1); }}) {
        try {
            call(a);
            ADD_FAILURE() << "accepted on a closed adapter";
        } catch (const InvalidStateException& e) {
            EXPECT_STREQ(e.what(), "Interface not open!");
        }
    }
    // The target of -1 skips the processor step, so the failure comes from opening a device name
    // that does not exist. The kit's error arrives as a NotFoundException.
    NetworkAdapterKithara missing(record("nosuch0", 0), -1, b.getSharedDataHandle(), false, false);
    testing::internal::CaptureStdout();
    EXPECT_THROW(missing.open(), NotFoundException);
    testing::internal::GetCapturedStdout();
}

// Nothing answers on this port, so the search uses up its whole second. Finding no camera is a
// normal result with an empty list, not an exception.
TEST_F(Backend, AdapterWithoutCamerasFindsNoneWithinItsTimeout) {
    auto& b = open(false, 4, 0);
    NetworkAdapterKithara a(record("kit1", 0), -1, b.getSharedDataHandle(), false, false);
    testing::internal::CaptureStdout();
    a.open();
    a.discoverCameras(1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(a.cameras().empty());
    EXPECT_NE(out.find("Searching cameras...\nNo camera was found.\n"), std::string::npos) << out;
}

// An empty or relative directory is resolved against the program's folder and not the working
// folder. An absolute one is used as given, so a trailing slash yields a double slash, which POSIX
// paths treat as one.
TEST_F(Backend, KernelModuleIsLoadedByAbsolutePathOnly) {
    const std::string program = programDirectory();
    ASSERT_EQ(program.front(), '/');
    struct Case {
        const char* directory;
        std::string path;
    } cases[] = {
        {"", program + "/rushwick.so"},
        {"/opt/kit", "/opt/kit/rushwick.so"},
        {"/opt/kit/", "/opt/kit//rushwick.so"},
        {"sub", program + "/sub/rushwick.so"},
    };
    for (const auto& c : cases) EXPECT_EQ(GEVBackendKithara(false, false, c.directory).getKernelLibraryPath(), c.path);

    // A module planted in the working folder is never taken.
    const auto dir = std::filesystem::temp_directory_path() / ("backend-cwd-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "rushwick.so") << "not a module";
    // The working folder belongs to the whole process, so it is saved here and restored at the end
    // for the tests that follow.
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    {
        // With no directory given, the module comes from the program's folder although a file of
        // the same name lies in the working folder; state 2 shows that it was loaded.
        GEVBackendKithara b(false, false, "");
        testing::internal::CaptureStdout();
        EXPECT_NO_THROW(b.open());
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(b.state(), 2);
        EXPECT_NE(b.nativeHandle(), 0u);
        // Here the broken file is asked for by its absolute path, so loading it is attempted and
        // must fail. The object then stays in state 1, short of the 2 of a finished open.
        GEVBackendKithara planted(false, false, dir.c_str());
        testing::internal::CaptureStdout();
        try {
            planted.open();
            ADD_FAILURE() << "a broken module was loaded";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Unable to load DLL! Is the DLL in the search path?");
        }
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(planted.state(), 1);
    }
    std::filesystem::current_path(cwd);
    std::filesystem::remove_all(dir);
}

TEST_F(Backend, OpenTwiceKeepsOneKernelModuleAndCloseFreesEverything) {
    ASSERT_EQ(KSX_driverOpenCount(), 0u);
    auto& b = open(false);
    // The number of handles after one open is the measure for the second: a kernel module that was
    // not freed would raise it.
    const std::uint32_t handles = KSX_openHandleCount();
    EXPECT_EQ(block()->hKernel, b.nativeHandle());
    EXPECT_EQ(b.getName(), "NRVTL-Kithara");
    EXPECT_EQ(b.getLevel(), VYX_TL_MODULE);
    testing::internal::CaptureStdout();
    b.open();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(b.state(), 2);
    EXPECT_EQ(KSX_openHandleCount(), handles) << "the earlier kernel module is freed before the new load";
    EXPECT_EQ(block()->hKernel, b.nativeHandle());
    b.close();
    EXPECT_EQ(b.state(), 0);
    EXPECT_EQ(b.nativeHandle(), 0u);
    EXPECT_EQ(KSX_driverOpenCount(), 0u);
}

// The back end lives in its host's process: the host's terminate handler stays the one that runs.
TEST_F(Backend, HostTerminateHandlerStaysInPlace) {
    // The statement runs in a child process, so neither the replaced handler nor the exit touches
    // the test runner. Exit code 7 means that the host's handler ran; 1 means that opening the
    // back end had replaced it.
    EXPECT_EXIT(
        {
            std::set_terminate([] { std::_Exit(7); });
            const std::terminate_handler host = std::get_terminate();
            GEVBackendKithara b(false, false, "");
            b.open();
            if (std::get_terminate() != host) std::_Exit(1);
            std::terminate();
        },
        testing::ExitedWithCode(7), "");
}

}  // namespace
