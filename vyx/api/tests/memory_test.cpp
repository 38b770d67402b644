// Camera memory, register windows and maintenance mode against the test
// producer, on little- and big-endian camera ports.
#include <brindle/os/registry.h>

#include "Memory.h"
#include "TLDiscovery.h"
#include "feature_support.h"

using namespace vyx_test;

namespace {

// Checks memory access, register access by text and maintenance mode on a simulated camera whose
// registers can be set and read behind the library's back. A test opens the camera, prepares
// registers with setReg, calls the public function and then looks at reg() or portWrites() to see
// what reached the port. control() makes chosen reads or writes fail, which shows where a sequence
// of port accesses stops. Tests that cover both byte orders close the device and reset the library
// between passes, so each pass opens its camera anew.
constexpr std::uint64_t kScratch = 0xC800;

class Memory : public CameraFixture {
protected:
    void TearDown() override {
        // The override belongs to the library and not to the fixture, so without this it would
        // carry over into the next test.
        VYX::setMaintenanceAccessValue(std::nullopt);
        CameraFixture::TearDown();
    }
};

TEST_F(Memory, BlocksArriveInHostOrderOnEitherPort) {
    for (const char* endian : {"little", "big"}) {
        SCOPED_TRACE(endian);
        openCamera(std::string("endian=") + endian);
        const bool big = std::string(endian) == "big";
        setReg(kScratch, 0x12345678);
        setReg(kScratch + 4, 0x9ABCDEF0);

        std::uint32_t value = 0;
        ASSERT_EQ(vyxReadMemory(device, kScratch, &value, 4), 0);
        EXPECT_EQ(value, 0x12345678u) << "a 4-byte block is a host-order register value";

        // An 8-byte block from a big-endian port is reversed as a whole.
        std::uint8_t block[8] = {};
        ASSERT_EQ(vyxReadMemory(device, kScratch, block, 8), 0);
        std::uint8_t camera[8];
        std::uint32_t words[2] = {0x12345678, 0x9ABCDEF0};
        // Builds the bytes as they lie in the camera: 0x12345678 is 12 34 56 78 on a big-endian
        // port and 78 56 34 12 on a little-endian one.
        for (int w = 0; w < 2; ++w)
            for (int b = 0; b < 4; ++b)
                camera[w * 4 + b] = static_cast<std::uint8_t>(words[w] >> (big ? 24 - 8 * b : 8 * b));
        // On the big-endian port the caller sees F0 DE BC 9A 78 56 34 12, so the second register
        // comes first. Reversing each register by itself would give a different order.
        for (int i = 0; i < 8; ++i) EXPECT_EQ(block[i], camera[big ? 7 - i : i]) << "byte " << i;

        const std::uint32_t written = 0xCAFEF00D;
        ASSERT_EQ(vyxWriteMemory(device, kScratch, &written, 4), 0);
        EXPECT_EQ(reg(kScratch), written);
        EXPECT_EQ(written, 0xCAFEF00Du) << "the caller's buffer is not reversed in place";

        // Starts as the wrong answer, so the call has to write it.
        bool little = !big;
        ASSERT_EQ(vyxIsModuleLittleEndian(device, 3, &little), 0);
        EXPECT_EQ(little, !big);
        ASSERT_EQ(vyxIsModuleLittleEndian(device, 1, &little), 0);
        EXPECT_TRUE(little) << "the transport layer's own port";
        vyxCloseDevice(device);
        // The handle is closed, so the fixture must not be left holding it.
        device = 0;
        vyxReset();
    }
}

TEST_F(Memory, ArgumentsHandlesAndPortFailures) {
    openCamera();
    // The 7 is checked again after the failed read below, to prove that an error leaves the
    // caller's buffer alone.
    std::uint32_t value = 7;
    EXPECT_EQ(vyxReadMemory(device, kScratch, &value, 0), -105);
    // Handle 0 counts as a bad argument, -105, whereas a non-zero handle that is not a device
    // gives -104.
    EXPECT_EQ(vyxReadMemory(0, kScratch, &value, 4), -105);
    EXPECT_EQ(vyxReadMemory(device, kScratch, nullptr, 4), -105);
    EXPECT_EQ(vyxWriteMemory(device, kScratch, &value, 0), -105);
    std::vector<vyxHandle> interfaces;
    ASSERT_EQ(VYX::ModuleRegistry::getInstance().getChildHandles(device, VYX::InterfaceKind, interfaces), 0);
    EXPECT_EQ(vyxReadMemory(interfaces.at(0), kScratch, &value, 4), -104);
    bool little = false;
    EXPECT_EQ(vyxIsModuleLittleEndian(device + 1000, 3, &little), -104);

    // Armed for a single read, so the later read at 0x20000 fails for its own reason and not
    // because of this one.
    ASSERT_EQ(control().fail_reads(0, kScratch, 1, 0), 0);
    log().clear();
    EXPECT_EQ(vyxReadMemory(device, kScratch, &value, 4), -118) << "GC_ERR_IO maps to IOError";
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(log().startingWith("[41040001]: Error reading memory on remote device. Error: ").size(), 1u);
    EXPECT_EQ(vyxReadMemory(device, 0x20000, &value, 4), -105) << "no register there: invalid address";

    vyxCloseDevice(device);
    vyxClose();
    // With the library closed, -100 is returned although the device handle is no longer valid
    // either: the library's state is checked first.
    EXPECT_EQ(vyxReadMemory(device, kScratch, &value, 4), -100);
    EXPECT_EQ(vyxGetMaintenanceMode(device, &little), -100);
    // Initialises the library again with the capturing callback, since the code that runs after
    // this test expects it to be open.
    vyxInit(16, &LogCapture::callback, nullptr);
    device = 0;
}

// An empty value means that the text has to be refused.
struct NumberCase {
    const char* text;
    std::optional<std::uint32_t> value;
};

TEST(NumberText, HexAfterXDecimalOtherwise) {
    // A minus sign after digits ends the number, so "12-3" gives 12, while "-1" wraps round to
    // 0xFFFFFFFF. Other trailing letters, a leading blank and a prefix without digits are refused.
    // "4294967296" and "0x100000000" are one above the largest 32-bit value.
    const NumberCase cases[] = {
        {"0x0000A000", 0xA000},       {"Xa000", 0xA000},          {"40960", 0xA000},
        {"0X1A2B", 0x1A2B},           {"x1a2b", 0x1A2B},          {"12-3", 12},
        {"-1", 0xFFFFFFFF},           {"0xFFFFFFFF", 0xFFFFFFFF}, {"12ab", std::nullopt},
        {"", std::nullopt},           {"0x", std::nullopt},       {"0x100000000", std::nullopt},
        {"4294967296", std::nullopt}, {" 12", std::nullopt},      {"0xg", std::nullopt},
    };
    for (const NumberCase& c : cases) EXPECT_EQ(VYX::parseNumberText(c.text), c.value) << '"' << c.text << '"';
}

TEST_F(Memory, RegistersDirectAndThroughTheWindows) {
    for (const char* endian : {"little", "big"}) {
        SCOPED_TRACE(endian);
        openCamera(std::string("endian=") + endian);
        // The last argument picks the route: 0 goes through the window registers, 1 straight to
        // the address.
        ASSERT_EQ(vyxSetRegisterValue(device, "0xC900", "0x2A", 0), 0);
        EXPECT_EQ(reg(0xC900), 0x2Au);
        EXPECT_EQ(reg(VYX::kWriteWindowAddress), 0xC900u) << "the address goes to the write window";
        EXPECT_EQ(reg(VYX::kReadWindowAddress), 0u) << "the read window is not touched";

        // Eleven bytes hold the longest answer, "0x12345678", with its terminating null. The '#'
        // filling makes bytes that were not written visible.
        char text[11];
        std::memset(text, '#', sizeof text);
        ASSERT_EQ(vyxGetRegisterValue(device, "51456", text, 0), 0);  // 0xC900
        // Through the window the value has four hex digits; the direct read below gives eight.
        // Both use lower case.
        EXPECT_STREQ(text, "0x002a");
        EXPECT_EQ(reg(VYX::kReadWindowAddress), 0xC900u);

        // Decimal 305419896 is 0x12345678, so this also checks that address and value are parsed
        // independently, one as hex and one as decimal.
        ASSERT_EQ(vyxSetRegisterValue(device, "XC904", "305419896", 1), 0);
        EXPECT_EQ(reg(0xC904), 0x12345678u);
        ASSERT_EQ(vyxGetRegisterValue(device, "0xc904", text, 1), 0);
        EXPECT_STREQ(text, "0x12345678");

        std::memset(text, '#', sizeof text);
        EXPECT_EQ(vyxGetRegisterValue(device, "12ab", text, 1), -105);
        EXPECT_EQ(vyxSetRegisterValue(device, "0xC900", "lots", 1), -105);
        EXPECT_EQ(text[0], '#');

        // A failing address write ends the sequence before the data register.
        const std::uint64_t writes = portWrites();
        ASSERT_EQ(control().fail_writes(0, VYX::kWriteWindowAddress, 1, 0), 0);
        EXPECT_EQ(vyxSetRegisterValue(device, "0xC900", "0x55", 0), -118);
        // An unchanged count shows that the refused address write is not counted and that no data
        // write followed. Otherwise 0x55 would have gone to whatever address the window held
        // before.
        EXPECT_EQ(portWrites(), writes);
        EXPECT_EQ(reg(0xC900), 0x2Au);
        vyxCloseDevice(device);
        device = 0;
        vyxReset();
    }
}

TEST_F(Memory, MaintenanceModeRetriesRefusedWrites) {
    openCamera();
    VYX::setMaintenanceAccessValue(0x00C0FFEEu);
    bool on = true;
    ASSERT_EQ(vyxGetMaintenanceMode(device, &on), 0);
    EXPECT_FALSE(on);

    struct Case {
        std::uint32_t refused;
        vyxErr result;
        std::uint32_t value;
    };
    // Two refusals are retried away; a third gives up with the write's code.
    for (const Case& c : {Case{0, 0, 0x00C0FFEE}, Case{2, 0, 0x00C0FFEE}, Case{3, -118, 0}}) {
        SCOPED_TRACE(c.refused);
        // Clears what the pass before wrote; without it the case that expects 0 would find the old
        // access value.
        setReg(VYX::kMaintenanceRegister, 0);
        if (c.refused) {
            ASSERT_EQ(control().fail_writes(0, VYX::kMaintenanceRegister, c.refused, 0), 0);
        }
        // The two maximum values ask for the defaults: the usual maintenance register and the
        // configured access value. With two refusals the third attempt succeeds; with three, no
        // further attempt is made and the register stays 0.
        EXPECT_EQ(vyxSetMaintenanceMode(device, true, UINT64_MAX, UINT32_MAX), c.result);
        EXPECT_EQ(reg(VYX::kMaintenanceRegister), c.value);
    }
    ASSERT_EQ(vyxGetMaintenanceMode(device, &on), 0);
    EXPECT_FALSE(on);

    ASSERT_EQ(vyxSetMaintenanceMode(device, true, UINT64_MAX, 7), 0);
    EXPECT_EQ(reg(VYX::kMaintenanceRegister), 7u) << "a given value is written as it is";
    ASSERT_EQ(vyxGetMaintenanceMode(device, &on), 0);
    // Reads as on with 7 in the register, so the mode does not depend on the configured access
    // value being there.
    EXPECT_TRUE(on);
    // Switching off writes 0 and ignores the 7 passed along.
    ASSERT_EQ(vyxSetMaintenanceMode(device, false, UINT64_MAX, 7), 0);
    EXPECT_EQ(reg(VYX::kMaintenanceRegister), 0u);

    // A failing first read writes nothing.
    const std::uint64_t writes = portWrites();
    ASSERT_EQ(control().fail_reads(0, VYX::kMaintenanceRegister, 1, 0), 0);
    // The error comes from a read that precedes the write, so the register is left alone when it
    // cannot be read.
    EXPECT_EQ(vyxSetMaintenanceMode(device, true, UINT64_MAX, 7), -118);
    EXPECT_EQ(portWrites(), writes);

    // Another address.
    ASSERT_EQ(vyxSetMaintenanceMode(device, true, 0xC908, 9), 0);
    EXPECT_EQ(reg(0xC908), 9u);
}

TEST_F(Memory, DefaultAccessValueComesFromTheSettingAndIsNeverLogged) {
    openCamera();
    const std::string store = writeFile("empty", "") + ".reg";  // no store file yet
    ScopedEnv storeFile(brindle::os::kRegistryFileEnv, store);
    // Together with the absent store file and the cleared override this leaves no source for the
    // value, whatever the environment of the test run contains.
    unsetenv(VYX::kMaintenanceValueVariable);
    VYX::setMaintenanceAccessValue(std::nullopt);
    const std::uint64_t writes = portWrites();
    log().clear();
    EXPECT_EQ(vyxSetMaintenanceMode(device, true, UINT64_MAX, UINT32_MAX), -101);
    EXPECT_EQ(portWrites(), writes) << "nothing written while no value is configured";
    // The message names the variable to set, so the user learns how to supply a value.
    EXPECT_TRUE(log().contains(VYX::kMaintenanceValueVariable));
    // A non-zero start shows that switching off really writes the 0.
    setReg(VYX::kMaintenanceRegister, 5);
    EXPECT_EQ(vyxSetMaintenanceMode(device, false, UINT64_MAX, UINT32_MAX), 0) << "switching off needs no value";
    EXPECT_EQ(reg(VYX::kMaintenanceRegister), 0u);

    {
        ScopedEnv setting(VYX::kMaintenanceValueVariable, "0x5EC0DE");
        EXPECT_EQ(vyxSetMaintenanceMode(device, true, UINT64_MAX, UINT32_MAX), 0);
        EXPECT_EQ(reg(VYX::kMaintenanceRegister), 0x5EC0DEu);
    }
    {
        ScopedEnv setting(VYX::kMaintenanceValueVariable, "seven");
        // Text that is not a number gives the same -101 as a missing value.
        EXPECT_EQ(vyxSetMaintenanceMode(device, true, UINT64_MAX, UINT32_MAX), -101);
    }
    // Both scoped variables are gone by now, so the store is the one source left for this value.
    brindle::os::RegistryStore(store).writeDword(VYX::kSettingsKey, VYX::kMaintenanceValueSetting, 0x0BADC0DE);
    EXPECT_EQ(vyxSetMaintenanceMode(device, true, UINT64_MAX, UINT32_MAX), 0) << "the registry store's value";
    EXPECT_EQ(reg(VYX::kMaintenanceRegister), 0x0BADC0DEu);
    // Lists both values in upper-case hex, lower-case hex and decimal: 0x5EC0DE is 6209758 and
    // 0x0BADC0DE is 195936478. The hex forms omit the prefix and leading zero, so they match
    // however the number is padded.
    for (const char* secret : {"5EC0DE", "5ec0de", "6209758", "BADC0DE", "badc0de", "195936478"})
        EXPECT_FALSE(log().contains(secret)) << secret;
}

}  // namespace
