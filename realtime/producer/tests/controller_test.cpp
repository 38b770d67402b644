/*
 * Drives the controller through its life cycle, its information queries, the per-thread last error
 * and the registry that turns handles into modules. Small fakes replace real modules: one answers
 * a single register so that a dispatched read can be recognised, and a fake system keeps just an
 * open flag. Tests that replace the system factory do so before Init, because Init fails when no
 * system can be made. The registry test adds its modules directly and needs no Init.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "LXGenTLController.h"
#include "LXInfo.h"

using namespace GenTL;

namespace {

// A module of whatever kind the test asks for; the kind decides which Find call of the controller
// returns it.
class KindModule : public LXGenTLModuleBase {
public:
    explicit KindModule(LXGevModuleKind kind) : LXGenTLModuleBase("k", nullptr) { SetUpProducerModule(kind); }
    GC_ERROR ReadPort(uint64_t address, void* buffer, size_t* size) override {
        // Only address 0x4 answers, and 0xBEEF shows that the read reached this module.
        return address == 0x4 ? LXInfo::UInt32(0xBEEF, nullptr, buffer, size) : GC_ERR_NOT_IMPLEMENTED;
    }
    GC_ERROR WritePort(uint64_t, const void*, size_t*) override { return GC_ERR_NOT_IMPLEMENTED; }
    bool IsEventSupported(EVENT_TYPE type) const override { return type == EVENT_MODULE; }
};

class FakeSystem : public LXGenTLSystemModule {
public:
    FakeSystem() : LXGenTLSystemModule("NRVGenTLGevKithara", nullptr) { SetUpProducerModule(LXGevModuleKind::System); }
    // The comma expression sets the flag and yields the success code, so a second Open in a row
    // gives GC_ERR_RESOURCE_IN_USE and leaves the flag set.
    GC_ERROR Open() override { return open ? GC_ERR_RESOURCE_IN_USE : (open = true, GC_ERR_SUCCESS); }
    GC_ERROR Close() override { return open ? (open = false, GC_ERR_SUCCESS) : GC_ERR_ERROR; }
    GC_ERROR ReadPort(uint64_t, void*, size_t*) override { return GC_ERR_NOT_IMPLEMENTED; }
    GC_ERROR WritePort(uint64_t, const void*, size_t*) override { return GC_ERR_NOT_IMPLEMENTED; }
    bool IsEventSupported(EVENT_TYPE type) const override { return type == EVENT_MODULE; }
    bool open = false;
};

std::unique_ptr<LXGenTLSystemModule> makeFakeSystem() { return std::make_unique<FakeSystem>(); }

std::unique_ptr<LXGenTLSystemModule> makeNoSystem() { return nullptr; }

// Restores the library's system factory after a test changed it.
struct FactoryScope {
    // The factory is set for the whole class, not for one controller, so one left behind would
    // reach later tests. Declare the scope before the controller, so that the controller is
    // destroyed first.
    explicit FactoryScope(LXGevController::SystemFactory f) { LXGevController::SetSystemFactory(f); }
    ~FactoryScope() { LXGevController::SetSystemFactory(nullptr); }
};

}  // namespace

TEST(Controller, InitTwiceCloseAndInitAgain) {
    LXGevController controller;
    EXPECT_EQ(controller.CloseLib(), GC_ERR_NOT_INITIALIZED);
    ASSERT_EQ(controller.Init(), GC_ERR_SUCCESS);
    EXPECT_EQ(controller.Init(), GC_ERR_RESOURCE_IN_USE);
    EXPECT_TRUE(controller.IsInitialized());
    ASSERT_EQ(controller.CloseLib(), GC_ERR_SUCCESS);
    EXPECT_FALSE(controller.IsInitialized());
    EXPECT_EQ(controller.Init(), GC_ERR_SUCCESS);
}

TEST(Controller, TransportLayerInformation) {
    LXGevController controller;
    INFO_DATATYPE type = 0;
    size_t size = 0;
    EXPECT_EQ(controller.GetInfo(TL_INFO_NAME, &type, nullptr, &size), GC_ERR_NOT_INITIALIZED);
    ASSERT_EQ(controller.Init(), GC_ERR_SUCCESS);

    struct Case {
        TL_INFO_CMD cmd;
        INFO_DATATYPE type;
        std::string text;
        uint32_t number;
    };
    // `text` counts for the strings and `number` for the rest. The version is the library's
    // version block 1, 0, 1, 0 joined by dots.
    const Case cases[] = {
        {TL_INFO_ID, INFO_DATATYPE_STRING, "NRVGenTLGevKithara", 0},
        {TL_INFO_VENDOR, INFO_DATATYPE_STRING, "NRV Vision", 0},
        {TL_INFO_MODEL, INFO_DATATYPE_STRING, "GEVTLKITH", 0},
        {TL_INFO_VERSION, INFO_DATATYPE_STRING, "1.0.1.0", 0},
        {TL_INFO_TLTYPE, INFO_DATATYPE_STRING, "GEV", 0},
        {TL_INFO_NAME, INFO_DATATYPE_STRING, "rookwell.cti", 0},
        {TL_INFO_DISPLAYNAME, INFO_DATATYPE_STRING, "NRV Vision GEV TL", 0},
        {TL_INFO_CHAR_ENCODING, INFO_DATATYPE_INT32, "", 0},
        {TL_INFO_GENTL_VER_MAJOR, INFO_DATATYPE_UINT32, "", 1},
        {TL_INFO_GENTL_VER_MINOR, INFO_DATATYPE_UINT32, "", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cmd);
        char out[256] = {};
        size = sizeof out;
        ASSERT_EQ(controller.GetInfo(c.cmd, &type, out, &size), GC_ERR_SUCCESS);
        EXPECT_EQ(type, c.type);
        if (c.type == INFO_DATATYPE_STRING) {
            EXPECT_EQ(std::string(out), c.text);
            // A string's reported size includes its terminator, such as 4 for "GEV".
            EXPECT_EQ(size, c.text.size() + 1);
        } else {
            uint32_t v;
            std::memcpy(&v, out, 4);
            EXPECT_EQ(v, c.number);
            EXPECT_EQ(size, 4u);
        }
    }

    char path[4096] = {};
    size = sizeof path;
    ASSERT_EQ(controller.GetInfo(TL_INFO_PATHNAME, &type, path, &size), GC_ERR_SUCCESS);
    // The folder differs between machines, so only the leading slash of an absolute path is
    // checked.
    EXPECT_EQ(path[0], '/') << path;

    // Size query, a too small buffer (left zeroed), an unknown command, missing pointers.
    size = 0;
    ASSERT_EQ(controller.GetInfo(TL_INFO_NAME, &type, nullptr, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(type, INFO_DATATYPE_STRING);
    EXPECT_EQ(size, 13u);
    // Twelve bytes hold the letters of "rookwell.cti" but not its terminator, so the buffer is one
    // byte short. The 'x' fill makes the zeroing visible.
    char small[12];
    std::memset(small, 'x', sizeof small);
    size = sizeof small;
    EXPECT_EQ(controller.GetInfo(TL_INFO_NAME, &type, small, &size), GC_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 13u);
    // Built with an explicit length, as a plain C string would end at the first zero and hide the
    // rest.
    EXPECT_EQ(std::string(small, sizeof small), std::string(12, '\0'));
    size = sizeof small;
    EXPECT_EQ(controller.GetInfo(11, &type, small, &size), GC_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(controller.GetInfo(TL_INFO_NAME, nullptr, small, &size), GC_ERR_INVALID_PARAMETER);
}

TEST(Controller, LastErrorIsPerThread) {
    // Init is not called: the last error works without it.
    LXGevController controller;
    GC_ERROR code = 1;
    char text[64];
    size_t size = sizeof text;
    ASSERT_EQ(controller.GetLastError(&code, text, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(code, GC_ERR_SUCCESS);
    EXPECT_STREQ(text, "No Error");
    EXPECT_EQ(size, 9u);

    controller.SetLastError(GC_ERR_INVALID_HANDLE);
    size = sizeof text;
    ASSERT_EQ(controller.GetLastError(&code, text, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(code, GC_ERR_INVALID_HANDLE);
    EXPECT_STREQ(text, "GC_ERR_INVALID_HANDLE");

    // The error set above belongs to the main thread; a new thread starts without one.
    std::thread other([&] {
        GC_ERROR c = 1;
        char t[64];
        size_t s = sizeof t;
        EXPECT_EQ(controller.GetLastError(&c, t, &s), GC_ERR_SUCCESS);
        EXPECT_EQ(c, GC_ERR_SUCCESS);
        EXPECT_STREQ(t, "No Error");
    });
    other.join();

    // Too small a buffer writes nothing at all.
    code = 77;
    size = 5;
    char five[5] = {'a', 'b', 'c', 'd', 'e'};
    EXPECT_EQ(controller.GetLastError(&code, five, &size), GC_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(code, 77);
    // Unlike GetInfo, the failed call leaves the size as given instead of reporting the needed
    // one.
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(five[0], 'a');
    // Without a text buffer only code and size are given.
    size = 0;
    ASSERT_EQ(controller.GetLastError(&code, nullptr, &size), GC_ERR_SUCCESS);
    // 21 letters and the terminator; the failed call before did not replace the stored error.
    EXPECT_EQ(size, 22u);
    EXPECT_EQ(controller.GetLastError(nullptr, text, &size), GC_ERR_INVALID_PARAMETER);
}

// Codes without a text, among them GC_ERR_AMBIGUOUS and positive numbers, give an empty string and
// not null.
TEST(Controller, ErrorTexts) {
    const std::pair<GC_ERROR, const char*> cases[] = {
        {0, "No Error"},
        {GC_ERR_ERROR, "GC_ERR_ERROR"},
        {GC_ERR_TIMEOUT, "GC_ERR_TIMEOUT"},
        {GC_ERR_BUSY, "GC_ERR_BUSY"},
        {GC_ERR_CUSTOM_ID, "GC_ERR_CUSTOM_ID"},
        {GC_ERR_AMBIGUOUS, ""},
        {-1000, ""},
        {5, ""},
    };
    for (const auto& [code, text] : cases) EXPECT_STREQ(LXGenTLController::ErrorText(code), text) << code;
}

TEST(Controller, RegistryChecksKindAndDispatchesPorts) {
    LXGevController controller;
    KindModule iface(LXGevModuleKind::Interface);
    KindModule device(LXGevModuleKind::Device);
    KindModule stream(LXGevModuleKind::DataStream);
    // Handles are the modules' own addresses. The modules live on the stack and are destroyed
    // before the controller, so RemoveAllModules at the end empties the registry while they still
    // exist.
    for (auto* m : {&iface, &device, &stream}) controller.AddModule(m);

    EXPECT_EQ(controller.FindInterface(&iface), &iface);
    EXPECT_EQ(controller.FindInterface(&device), nullptr) << "a device handle is no interface";
    EXPECT_EQ(controller.FindDevice(&iface), nullptr);
    EXPECT_EQ(controller.FindDataStream(&stream), &stream);
    EXPECT_EQ(controller.FindSystem(nullptr), nullptr);

    // Any registered module is a port.
    uint32_t value = 0;
    size_t size = sizeof value;
    ASSERT_EQ(controller.ReadPort(&stream, 0x4, &value, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(value, 0xBEEFu);
    // A valid address that was never added: it has to be refused by lookup, before anything treats
    // it as a module.
    int unknown = 0;
    EXPECT_EQ(controller.ReadPort(&unknown, 0x4, &value, &size), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(controller.GetNumPortURLs(nullptr, &value), GC_ERR_INVALID_HANDLE);

    EVENT_HANDLE event = nullptr;
    ASSERT_EQ(controller.RegisterEvent(&device, EVENT_MODULE, &event), GC_ERR_SUCCESS);
    EXPECT_EQ(controller.FindEvent(event).get(), event);
    // A registered module's handle is still no event handle.
    EXPECT_FALSE(controller.FindEvent(&device));
    EXPECT_EQ(controller.RegisterEvent(&unknown, EVENT_MODULE, &event), GC_ERR_INVALID_HANDLE);

    controller.RemoveModule(&device);
    EXPECT_FALSE(controller.FindEvent(event)) << "events of a module out of the registry are unknown";
    EXPECT_EQ(controller.FindDevice(&device), nullptr);
    controller.RemoveAllModules();
    EXPECT_EQ(controller.ModuleCount(), 0u);
}

// Opening needs Init first, and the handle given out is the system module itself. Closing the
// module keeps the object for the next open; System() turns null with CloseLib, which succeeds
// here although the module is open again.
TEST(Controller, SystemModuleOpenAndClose) {
    FactoryScope scope(&makeFakeSystem);
    LXGevController controller;
    TL_HANDLE tl = nullptr;
    EXPECT_EQ(controller.OpenSystemModule(&tl), GC_ERR_NOT_INITIALIZED);
    ASSERT_EQ(controller.Init(), GC_ERR_SUCCESS);
    EXPECT_EQ(controller.OpenSystemModule(nullptr), GC_ERR_INVALID_PARAMETER);
    ASSERT_EQ(controller.OpenSystemModule(&tl), GC_ERR_SUCCESS);
    EXPECT_EQ(tl, controller.System());
    EXPECT_EQ(controller.OpenSystemModule(&tl), GC_ERR_RESOURCE_IN_USE);
    int other = 0;
    EXPECT_EQ(controller.CloseSystemModule(&other), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(controller.CloseSystemModule(tl), GC_ERR_SUCCESS);
    EXPECT_EQ(controller.OpenSystemModule(&tl), GC_ERR_SUCCESS) << "the system stays and opens again";
    EXPECT_EQ(controller.CloseLib(), GC_ERR_SUCCESS);
    EXPECT_EQ(controller.System(), nullptr);
}

// A factory that returns null makes Init itself fail, and the controller stays uninitialised.
TEST(Controller, SystemModuleThatCannotBeMadeFailsInit) {
    FactoryScope scope(&makeNoSystem);
    LXGevController controller;
    EXPECT_EQ(controller.Init(), GC_ERR_OUT_OF_MEMORY);
    EXPECT_FALSE(controller.IsInitialized());
}
