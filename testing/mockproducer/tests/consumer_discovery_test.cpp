// The consumer finds interfaces and devices, and each copy of the producer shows its own kind,
// exports and configuration checks.
#include "consumer_session.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace GenTL;
using namespace mockconsumer;

namespace {

// Walks the producer from library to interfaces to devices and compares what it lists with the
// configuration it was given. Configuration travels in environment variables that must be set
// before GCInitLib; after that, lists are filled only by the update calls, and entries are opened
// or queried by the IDs read from them. MockControl changes or inspects the producer from the
// side, for instance to make devices disappear while a session is open. The later tests load
// differently named copies of the producer and check their IDs, exported symbols, recorded extra
// functions and refusal of bad settings.
TEST(MockProducerDiscovery, ListsInterfacesAndDevicesAsConfigured) {
    struct Case {
        std::string config;
        uint32_t interfaces, devices;
    };
    // The device number counts per interface, so interfaces=2;devices=3 gives six devices in all,
    // and interfaces=0 gives none although devices keeps its default of 1.
    for (const Case& c : {Case{"", 1, 1}, Case{"interfaces=2;devices=3", 2, 3}, Case{"devices=20", 1, 20},
                          Case{"devices=0", 1, 0}, Case{"interfaces=0", 0, 1}}) {
        SCOPED_TRACE(c.config);
        // The variable has to be in place before GCInitLib, which takes in the configuration and
        // fails on a bad one.
        ScopedEnv env("MOCKPRODUCER_CONFIG", c.config);
        Api api(MOCKPRODUCER_MOCKPRODUCER_CTI);
        ASSERT_EQ(api.GCInitLib(), GC_ERR_SUCCESS) << api.lastError();
        TL_HANDLE tl;
        ASSERT_EQ(api.TLOpen(&tl), GC_ERR_SUCCESS);
        // Starting from 99 shows that the call really writes a zero, since an untouched variable
        // would fail the check.
        uint32_t n = 99;
        ASSERT_EQ(api.TLGetNumInterfaces(tl, &n), GC_ERR_SUCCESS);
        EXPECT_EQ(n, 0u) << "nothing is listed before the first update";
        bool8_t changed = 0;
        ASSERT_EQ(api.TLUpdateInterfaceList(tl, &changed, 100), GC_ERR_SUCCESS);
        EXPECT_EQ(changed, 1);
        ASSERT_EQ(api.TLGetNumInterfaces(tl, &n), GC_ERR_SUCCESS);
        ASSERT_EQ(n, c.interfaces);
        std::vector<std::string> serials;
        for (uint32_t i = 0; i < n; ++i) {
            char id[256];
            size_t size = sizeof id;
            ASSERT_EQ(api.TLGetInterfaceID(tl, i, id, &size), GC_ERR_SUCCESS);
            IF_HANDLE itf;
            ASSERT_EQ(api.TLOpenInterface(tl, id, &itf), GC_ERR_SUCCESS);
            // Devices are listed per interface, so the interface just opened needs an update of
            // its own before its devices can be counted.
            ASSERT_EQ(api.IFUpdateDeviceList(itf, &changed, 100), GC_ERR_SUCCESS);
            uint32_t devices = 0;
            ASSERT_EQ(api.IFGetNumDevices(itf, &devices), GC_ERR_SUCCESS);
            ASSERT_EQ(devices, c.devices);
            for (uint32_t j = 0; j < devices; ++j) {
                char dev[256];
                size = sizeof dev;
                ASSERT_EQ(api.IFGetDeviceID(itf, j, dev, &size), GC_ERR_SUCCESS);
                char serial[64] = {};
                size = sizeof serial;
                INFO_DATATYPE type;
                ASSERT_EQ(api.IFGetDeviceInfo(itf, dev, DEVICE_INFO_SERIAL_NUMBER, &type, serial, &size),
                          GC_ERR_SUCCESS);
                serials.push_back(serial);
            }
            char none[64];
            size = sizeof none;
            // Valid indices end at devices - 1, so the count itself is the first bad index; with
            // devices=0 that is index 0.
            EXPECT_EQ(api.IFGetDeviceID(itf, devices, none, &size), GC_ERR_INVALID_INDEX);
        }
        ASSERT_EQ(serials.size(), size_t(c.interfaces) * c.devices);
        // Serial numbers run on across interfaces instead of starting again. With two interfaces
        // of three devices, k = 3 is the first device of the second interface and must read
        // 41040004.
        for (size_t k = 0; k < serials.size(); ++k) {
            char want[32];
            snprintf(want, sizeof want, "4104%04zu", k + 1);
            EXPECT_EQ(serials[k], want);
        }
        MockControl ctl(api.lib);
        ASSERT_TRUE(ctl.ok());
        // The control interface counts the devices of all interfaces together, so it must agree
        // with the serials gathered above.
        EXPECT_EQ(ctl.device_count(), static_cast<int32_t>(serials.size()));
        EXPECT_EQ(api.GCCloseLib(), GC_ERR_SUCCESS);
    }
}

TEST(MockProducerDiscovery, DevicesThatComeAndGoShowAtTheNextUpdate) {
    Session s(MOCKPRODUCER_MOCKPRODUCER_CTI, "devices=3");
    OPEN_OR_FAIL(s);
    auto update = [&] {
        // The value 2 is neither of the expected answers, so a call that leaves the flag alone
        // cannot pass for changed or unchanged.
        bool8_t changed = 2;
        EXPECT_EQ(s.api.IFUpdateDeviceList(s.itf, &changed, 100), GC_ERR_SUCCESS);
        uint32_t n = 0;
        EXPECT_EQ(s.api.IFGetNumDevices(s.itf, &n), GC_ERR_SUCCESS);
        return std::pair<int, uint32_t>(changed, n);
    };
    EXPECT_EQ(update(), (std::pair<int, uint32_t>(0, 3)));
    // The arguments are the interface index and how many of its devices stay listed. Going from
    // three to one drops the last ones, which is why 41040003 is an unknown ID below.
    ASSERT_EQ(s.ctl.set_listed_devices(0, 1), GC_ERR_SUCCESS);
    EXPECT_EQ(update(), (std::pair<int, uint32_t>(1, 1)));
    // The change is reported once; a second update with nothing new answers 0 while the count
    // stays at one.
    EXPECT_EQ(update(), (std::pair<int, uint32_t>(0, 1)));
    char id[64];
    size_t size = sizeof id;
    INFO_DATATYPE t;
    EXPECT_EQ(s.api.IFGetDeviceInfo(s.itf, "MockDev_41040003", DEVICE_INFO_VENDOR, &t, id, &size), GC_ERR_INVALID_ID);
    ASSERT_EQ(s.ctl.set_listed_devices(0, 3), GC_ERR_SUCCESS);
    EXPECT_EQ(update(), (std::pair<int, uint32_t>(1, 3)));
    // No more devices can be listed than the three configured, and with a single interface index 1
    // does not exist.
    EXPECT_EQ(s.ctl.set_listed_devices(0, 4), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(s.ctl.set_listed_devices(1, 0), GC_ERR_INVALID_INDEX);
}

TEST(MockProducerDiscovery, DeviceInfoAndAccessStatus) {
    Session s(MOCKPRODUCER_MOCKPRODUCER_CTI, "vendor=QAR Optics;model=LS 8k;tsfreq=125000000");
    OPEN_OR_FAIL(s);
    char id[256];
    size_t size = sizeof id;
    ASSERT_EQ(s.api.IFGetDeviceID(s.itf, 0, id, &size), GC_ERR_SUCCESS);
    // Reads one text item for the first device. The buffer starts zeroed, so a failed call records
    // a failure and yields an empty string.
    auto info = [&](DEVICE_INFO_CMD cmd) {
        char buf[256] = {};
        size_t n = sizeof buf;
        INFO_DATATYPE t;
        EXPECT_EQ(s.api.IFGetDeviceInfo(s.itf, id, cmd, &t, buf, &n), GC_ERR_SUCCESS);
        return std::string(buf);
    };
    EXPECT_EQ(info(DEVICE_INFO_VENDOR), "QAR Optics");
    EXPECT_EQ(info(DEVICE_INFO_MODEL), "LS 8k");
    EXPECT_EQ(info(DEVICE_INFO_TLTYPE), "GEV");
    int32_t status = 0;
    size = sizeof status;
    INFO_DATATYPE t;
    ASSERT_EQ(s.api.IFGetDeviceInfo(s.itf, id, DEVICE_INFO_ACCESS_STATUS, &t, &status, &size), GC_ERR_SUCCESS);
    // The session itself holds the device open, so the status is open for reading and writing and
    // not merely available.
    EXPECT_EQ(status, DEVICE_ACCESS_STATUS_OPEN_READWRITE);
    uint64_t freq = 0;
    size = sizeof freq;
    ASSERT_EQ(s.api.IFGetDeviceInfo(s.itf, id, DEVICE_INFO_TIMESTAMP_FREQUENCY, &t, &freq, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(freq, 125000000u);
    // Four bytes cannot hold the vendor text: "QAR Optics" has 10 characters and needs 11 with its
    // terminator, which is the size expected back.
    char small[4];
    size = sizeof small;
    EXPECT_EQ(s.api.IFGetDeviceInfo(s.itf, id, DEVICE_INFO_VENDOR, &t, small, &size), GC_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, std::strlen("QAR Optics") + 1) << "the needed size comes back";
    EXPECT_EQ(s.api.IFGetDeviceInfo(s.itf, "nosuchdevice", DEVICE_INFO_VENDOR, &t, small, &size), GC_ERR_INVALID_ID);

    // The camera's own texts say the same.
    RemotePort port(s.api, s.port);
    auto map = nodeMapOf(s, port);
    ASSERT_TRUE(map);
    EXPECT_EQ(GenApi::CStringPtr(map->GetNode("DeviceVendorName"))->GetValue(), "QAR Optics");
    EXPECT_EQ(GenApi::CStringPtr(map->GetNode("DeviceSerialNumber"))->GetValue(), "41040001");
}

TEST(MockProducerVariants, EachCopyReportsItsProducerKind) {
    struct Case {
        const char* path;
        const char* config;
        const char* id;
    };
    // The last case loads the same copy as the first but sets id, so the reported ID follows the
    // configuration while the path name still follows the loaded file.
    for (const Case& c : {Case{MOCKPRODUCER_MOCKPRODUCER_CTI, "", "mockproducer.cti"},
                          Case{MOCKPRODUCER_GEVTLS2I_CTI, "", "gevtls2i.cti"},
                          Case{MOCKPRODUCER_MOCK_KITHARA_CTI, "", "mock_kithara_producer.cti"},
                          Case{MOCKPRODUCER_TAVRIN_PRODUCER_CTI, "", "tavrin_producer.cti"},
                          Case{MOCKPRODUCER_MOCKPRODUCER_CTI, "id=GEVTLS2I.CTI", "GEVTLS2I.CTI"}}) {
        SCOPED_TRACE(c.path);
        Session s(c.path, c.config);
        OPEN_OR_FAIL(s);
        char id[256] = {};
        size_t size = sizeof id;
        INFO_DATATYPE t;
        ASSERT_EQ(s.api.GCGetInfo(TL_INFO_ID, &t, id, &size), GC_ERR_SUCCESS);
        EXPECT_STREQ(id, c.id);
        EXPECT_EQ(t, INFO_DATATYPE_STRING);
        char path[1024] = {};
        size = sizeof path;
        ASSERT_EQ(s.api.GCGetInfo(TL_INFO_PATHNAME, &t, path, &size), GC_ERR_SUCCESS);
        EXPECT_STREQ(path, c.path);
    }
}

TEST(MockProducerVariants, MissingExportsAreMissing) {
    struct Case {
        const char* path;
        const char* symbol;
        bool present;
    };
    // The copies that lack a symbol are also asked for one they do have, so a library that
    // exported nothing could not pass.
    for (const Case& c : {Case{MOCKPRODUCER_MOCK_NOINIT_CTI, "GCInitLib", false},
                          Case{MOCKPRODUCER_MOCK_NOINIT_CTI, "GCCloseLib", true},
                          Case{MOCKPRODUCER_MOCK_NOEVENTDATA_CTI, "EventGetData", false},
                          Case{MOCKPRODUCER_MOCK_NOEVENTDATA_CTI, "EventKill", true},
                          Case{MOCKPRODUCER_MOCKPRODUCER_CTI, "tavrinStartRecording", false},
                          Case{MOCKPRODUCER_TAVRIN_PRODUCER_CTI, "tavrinIsRecordingAvailable", true},
                          Case{MOCKPRODUCER_TAVRIN_PRODUCER_CTI, "tavrinSetFrameRate", true},
                          Case{MOCKPRODUCER_TAVRIN_PARTIAL_CTI, "tavrinIsRecordingAvailable", false},
                          Case{MOCKPRODUCER_TAVRIN_PARTIAL_CTI, "tavrinSetFrameRate", false},
                          Case{MOCKPRODUCER_TAVRIN_PARTIAL_CTI, "tavrinStartRecording", true}}) {
        SCOPED_TRACE(std::string(c.path) + " " + c.symbol);
        // The symbols are looked up directly in the library, without the Api wrapper, so the
        // result is exactly what the copy exports.
        void* lib = dlopen(c.path, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr) << dlerror();
        EXPECT_EQ(dlsym(lib, c.symbol) != nullptr, c.present);
        dlclose(lib);
    }
    // Without GCInitLib nothing else can be used.
    Api api(MOCKPRODUCER_MOCK_NOINIT_CTI);
    TL_HANDLE tl;
    EXPECT_EQ(api.TLOpen(&tl), GC_ERR_NOT_INITIALIZED);
}

TEST(MockProducerVariants, TavrinFunctionsRecordTheirCallsAndAnswerTheStatusKnob) {
    Session s(MOCKPRODUCER_TAVRIN_PRODUCER_CTI);
    OPEN_OR_FAIL(s);
    // Looks up a function by name. The pointer types below must match the exported signatures,
    // because the casts switch off any check by the compiler.
    auto fn = [&](const char* name) { return dlsym(s.api.lib, name); };
    using Status0 = int32_t (*)();
    using StatusU32 = int32_t (*)(uint32_t);
    using StatusIdxP = int32_t (*)(uint32_t, uint64_t);
    using ReadP = uint64_t (*)(uint64_t);
    using Avail = bool (*)();
    // The log is compared as a whole at the end, so earlier entries have to go first.
    s.ctl.tavrin_clear_log();
    EXPECT_EQ(reinterpret_cast<Status0>(fn("tavrinStartRecording"))(), 0);
    // Sets the status that the status functions return, the availability flag and the value that
    // reads return. The value needs 40 bits, so a return cut to 32 bits would show.
    s.ctl.tavrin_set(5, 0, 0xABCDEF0123ull);
    EXPECT_EQ(reinterpret_cast<StatusU32>(fn("tavrinSetFrameRate"))(30), 5);
    EXPECT_EQ(reinterpret_cast<StatusIdxP>(fn("tavrinGetRecordingData"))(2, 0x10), 5);
    EXPECT_EQ(reinterpret_cast<ReadP>(fn("tavrinReadRecording"))(0x20), 0xABCDEF0123ull);
    EXPECT_FALSE(reinterpret_cast<Avail>(fn("tavrinIsRecordingAvailable"))());
    char log[512];
    size_t n = s.ctl.tavrin_log(log, sizeof log);
    // The returned length leaves out the terminating zero.
    EXPECT_EQ(n, std::strlen(log));
    EXPECT_STREQ(log,
                 "tavrinStartRecording()\n"
                 "tavrinSetFrameRate(30)\n"
                 "tavrinGetRecordingData(2,0x10)\n"
                 "tavrinReadRecording(0x20)\n"
                 "tavrinIsRecordingAvailable()\n");
}

TEST(MockProducerVariants, BadConfigurationIsRefusedWithTheKeyNamed) {
    struct Case {
        const char* config;
        const char* mention;
    };
    // Several cases sit just past a limit: devices=20 is accepted in the listing test while 21 is
    // refused here, and A++B has an empty name between its plus signs.
    for (const Case& c :
         {Case{"devices=21", "devices"}, Case{"endian=middle", "endian"}, Case{"colour=blue", "unknown key 'colour'"},
          Case{"url=ftp", "url"}, Case{"width=100", "width"}, Case{"devices", "not key=value"},
          Case{"without=Acquisition Abort", "without"}, Case{"without=A++B", "without"}, Case{"maintpw=1", "maintpw"},
          Case{"maintpw=123456789", "maintpw"}, Case{"maintpw=xyz", "maintpw"}, Case{"firmware=2.0+", "firmware"}}) {
        SCOPED_TRACE(c.config);
        ScopedEnv env("MOCKPRODUCER_CONFIG", c.config);
        Api api(MOCKPRODUCER_MOCKPRODUCER_CTI);
        EXPECT_EQ(api.GCInitLib(), GC_ERR_INVALID_PARAMETER);
        EXPECT_NE(api.lastError().find(c.mention), std::string::npos) << api.lastError();
        TL_HANDLE tl;
        // A refused configuration leaves the library uninitialised, so later calls fail with that
        // code and not with one about the setting.
        EXPECT_EQ(api.TLOpen(&tl), GC_ERR_NOT_INITIALIZED);
    }
    // The copy's own variable is read after the common one and wins.
    ScopedEnv common("MOCKPRODUCER_CONFIG", "devices=2");
    ScopedEnv own("MOCKPRODUCER_CONFIG_TAVRIN", "devices=3");
    Api api(MOCKPRODUCER_TAVRIN_PRODUCER_CTI);
    ASSERT_EQ(api.GCInitLib(), GC_ERR_SUCCESS);
    // The count is known straight after GCInitLib, before any list update. The answer 3 shows that
    // the own variable replaced the common one's 2.
    EXPECT_EQ(MockControl(api.lib).device_count(), 3);
    api.GCCloseLib();
}

}  // namespace
