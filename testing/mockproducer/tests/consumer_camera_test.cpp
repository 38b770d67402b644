// The camera's registers through the remote port and the GenICam layer: byte order, selectors,
// register windows, maintenance and the open rules.
#include "consumer_session.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace GenTL;
using namespace mockconsumer;

namespace {

// Runs the same steps for both byte orders: node values must come out alike, while the flag and
// the raw bytes differ.
TEST(MockProducerCamera, WidthThroughTheGenICamLayerOnEitherByteOrder) {
    for (const char* config : {"endian=little", "endian=big"}) {
        SCOPED_TRACE(config);
        Session s(MOCKPRODUCER_MOCKPRODUCER_CTI, config);
        OPEN_OR_FAIL(s);
        bool big = std::string(config) == "endian=big";
        // Starts at 2, which neither order expects, so a call that leaves the flag untouched
        // cannot pass.
        bool8_t flag = 2;
        size_t size = 1;
        INFO_DATATYPE t;
        ASSERT_EQ(s.api.GCGetPortInfo(s.port, PORT_INFO_BIG_ENDIAN, &t, &flag, &size), GC_ERR_SUCCESS);
        EXPECT_EQ(flag, big ? 1 : 0);

        RemotePort port(s.api, s.port);
        auto map = nodeMapOf(s, port);
        ASSERT_TRUE(map);
        GenApi::CIntegerPtr width = map->GetNode("Width");
        GenApi::CIntegerPtr payload = map->GetNode("PayloadSize");
        EXPECT_EQ(width->GetValue(), 64);
        width->SetValue(128);
        uint32_t reg = 0;
        ASSERT_EQ(s.ctl.reg_get(0, 0x100, &reg), GC_ERR_SUCCESS);
        EXPECT_EQ(reg, 128u) << "the camera register holds what the node wrote";
        uint8_t raw[4];
        size = 4;
        ASSERT_EQ(s.api.GCReadPort(s.port, 0x100, raw, &size), GC_ERR_SUCCESS);
        // 128 is 0x00000080. Little endian stores 80 00 00 00, so byte 0 is 128 and byte 1 is 0;
        // big endian stores 00 00 00 80, so byte 3 is 128 and byte 2 is 0.
        EXPECT_EQ(raw[big ? 2 : 1], 0) << "bytes in the port's own order";
        EXPECT_EQ(raw[big ? 3 : 0], 128);
        // The second argument makes the node ignore its cache, so the value comes from the camera.
        EXPECT_EQ(width->GetValue(false, true), 128);
        // 128 pixels by 4 lines at one byte each is 512; Mono16 doubles that to 1024.
        EXPECT_EQ(payload->GetValue(), 128 * 4);
        GenApi::CEnumerationPtr(map->GetNode("PixelFormat"))->FromString("Mono16");
        EXPECT_EQ(payload->GetValue(), 128 * 4 * 2);
        GenApi::CFloatPtr exposure = map->GetNode("ExposureTime");
        exposure->SetValue(2500.5);
        EXPECT_DOUBLE_EQ(exposure->GetValue(false, true), 2500.5);

        // The camera itself refuses what the description would not offer.
        EXPECT_EQ(s.write32(0x100, 100), GC_ERR_INVALID_VALUE);
        // The lock makes the node refuse the write, and the uncached read shows that the width
        // stayed at 128.
        GenApi::CIntegerPtr(map->GetNode("TLParamsLocked"))->SetValue(1);
        EXPECT_ANY_THROW(width->SetValue(256));
        EXPECT_EQ(width->GetValue(false, true), 128);
    }
}

TEST(MockProducerCamera, SelectorsAddressTheirOwnRegisters) {
    Session s(MOCKPRODUCER_MOCKPRODUCER_CTI);
    OPEN_OR_FAIL(s);
    RemotePort port(s.api, s.port);
    auto map = nodeMapOf(s, port);
    ASSERT_TRUE(map);
    GenApi::CEnumerationPtr region = map->GetNode("RegionSelector");
    GenApi::CIntegerPtr offset = map->GetNode("OffsetX");
    // Region1 is written first and Region0 last with another value. If the selector had no effect,
    // both writes would hit one register and the two reads below could not give 16 and 64.
    region->FromString("Region1");
    offset->SetValue(64);
    region->FromString("Region0");
    offset->SetValue(16);
    uint32_t r0 = 0, r1 = 0;
    s.ctl.reg_get(0, 0x160, &r0);
    s.ctl.reg_get(0, 0x164, &r1);
    EXPECT_EQ(r0, 16u);
    EXPECT_EQ(r1, 64u);

    GenApi::CEnumerationPtr lut = map->GetNode("LUTSelector");
    GenApi::CBooleanPtr enable = map->GetNode("LUTEnable");
    lut->FromString("PhotoResponseNonUniformityLUT2");
    enable->SetValue(true);
    // Enabling one LUT must not show on another, so the switch has to read false after the
    // selector moves.
    lut->FromString("DarkSignalNonUniformityLUT1");
    EXPECT_FALSE(enable->GetValue());
    uint32_t prnu2 = 0;
    // The selected LUT has value 3, so its switch sits at 0x180 + 12 = 0x18C.
    s.ctl.reg_get(0, 0x180 + 4 * 3, &prnu2);
    EXPECT_EQ(prnu2, 1u);
    GenApi::CEnumerationPtr(map->GetNode("ImageCalibrationMode"))->FromString("Off");

    // A user set keeps what was saved and the Default set cannot be overwritten.
    GenApi::CIntegerPtr width = map->GetNode("Width");
    GenApi::CEnumerationPtr set = map->GetNode("UserSetSelector");
    set->FromString("UserSet1");
    width->SetValue(256);
    GenApi::CCommandPtr(map->GetNode("UserSetSave"))->Execute();
    // Moves the width away from the saved 256, so that reading 256 after the load proves the set
    // was restored.
    width->SetValue(512);
    GenApi::CCommandPtr load = map->GetNode("UserSetLoad");
    load->Execute();
    EXPECT_TRUE(load->IsDone());
    EXPECT_EQ(width->GetValue(false, true), 256);
    set->FromString("Default");
    EXPECT_ANY_THROW(GenApi::CCommandPtr(map->GetNode("UserSetSave"))->Execute());
}

// With maintpw the register follows the camera's rule; the written values are kept at 0xA3E8.
TEST(MockProducerCamera, MaintenanceRuleAndFirmwarePerCamera) {
    // Three cameras but two firmware versions: the third camera is expected to repeat the last
    // one.
    Session s(MOCKPRODUCER_MOCKPRODUCER_CTI, "devices=3;maintpw=C0FFEE;firmware=2.9.1+3.0.0");
    OPEN_OR_FAIL(s);
    struct Step {
        uint32_t written;
        uint32_t mode;
    };
    // While off, neither a wrong value nor 1 switches the mode on; the configured value does.
    // While on, a wrong value changes nothing and 1 switches it off. The order counts, because
    // 0xBAD is tried in both states. Each write succeeds, whether or not the mode moves.
    for (const Step& step : {Step{0xBAD, 0}, Step{1, 0}, Step{0xC0FFEE, 1}, Step{0xBAD, 1}, Step{1, 0}}) {
        SCOPED_TRACE(step.written);
        ASSERT_EQ(s.write32(0xA3E4, step.written), GC_ERR_SUCCESS);
        EXPECT_EQ(s.read32(0xA3E4), step.mode);
        EXPECT_EQ(s.read32(0xA3E8), step.written);
    }
    const char* expected[] = {"2.9.1", "3.0.0", "3.0.0"};
    for (uint32_t camera = 0; camera < 3; ++camera) {
        char text[8] = {};
        // Two words of four bytes hold the five characters and their terminator. The last byte is
        // forced to zero below, so the comparison cannot run past the array.
        for (uint32_t word = 0; word < 2; ++word) {
            uint32_t v = 0;
            ASSERT_EQ(s.ctl.reg_get(camera, 0x0460 + 4 * word, &v), GC_ERR_SUCCESS);
            std::memcpy(text + 4 * word, &v, 4);
        }
        text[7] = '\0';
        EXPECT_STREQ(text, expected[camera]) << camera;
    }
}

TEST(MockProducerCamera, RegisterWindowsMaintenanceAndStopStatus) {
    // stop_polls=2 makes the stop status read 1 twice after a stop, and cmd_busy_reads=1 keeps a
    // command register at 1 for one read.
    Session s(MOCKPRODUCER_MOCKPRODUCER_CTI, "stop_polls=2;cmd_busy_reads=1");
    OPEN_OR_FAIL(s);
    // Write window: address, then value, lands in the named register.
    ASSERT_EQ(s.write32(0xA184, 0x0100), GC_ERR_SUCCESS);
    ASSERT_EQ(s.write32(0xA188, 256), GC_ERR_SUCCESS);
    uint32_t width = 0;
    s.ctl.reg_get(0, 0x100, &width);
    EXPECT_EQ(width, 256u);
    // Read window.
    ASSERT_EQ(s.write32(0xA18C, 0x0104), GC_ERR_SUCCESS);
    EXPECT_EQ(s.read32(0xA190), 4u);
    // Pointing the read window at its own data register is accepted as a write; the refusal comes
    // when the data register is read.
    ASSERT_EQ(s.write32(0xA18C, 0xA190), GC_ERR_SUCCESS);
    uint32_t v;
    size_t size = 4;
    EXPECT_EQ(s.api.GCReadPort(s.port, 0xA190, &v, &size), GC_ERR_INVALID_ADDRESS);

    // Maintenance mode: two refused writes, then the third is taken.
    ASSERT_EQ(s.ctl.fail_writes(0, 0xA3E4, 2, GC_ERR_TIMEOUT), GC_ERR_SUCCESS);
    EXPECT_EQ(s.write32(0xA3E4, 0xCAFE), GC_ERR_TIMEOUT);
    EXPECT_EQ(s.write32(0x0140, 1500), GC_ERR_SUCCESS) << "other registers are not affected";
    EXPECT_EQ(s.write32(0xA3E4, 0xCAFE), GC_ERR_TIMEOUT);
    EXPECT_EQ(s.write32(0xA3E4, 0xCAFE), GC_ERR_SUCCESS);
    EXPECT_EQ(s.read32(0xA3E4), 0xCAFEu);

    // After AcquisitionStop the stop status reads 1 twice, then 0.
    EXPECT_EQ(s.read32(0xAA00), 0u);
    // The two reads of the command register do not count as polls: the stop status still gives 1,
    // 1, 0 afterwards.
    ASSERT_EQ(s.write32(0x0134, 1), GC_ERR_SUCCESS);
    EXPECT_EQ(s.read32(0x0134), 1u) << "the command is still busy for one read";
    EXPECT_EQ(s.read32(0x0134), 0u);
    EXPECT_EQ(s.read32(0xAA00), 1u);
    EXPECT_EQ(s.read32(0xAA00), 1u);
    EXPECT_EQ(s.read32(0xAA00), 0u);
    // The stop status can be read but not written.
    EXPECT_EQ(s.write32(0xAA00, 0), GC_ERR_ACCESS_DENIED);

    // Unplugged: every port call fails until plugged back.
    ASSERT_EQ(s.ctl.unplug(0, GC_ERR_IO), GC_ERR_SUCCESS);
    size = 16;
    char serial[16];
    EXPECT_EQ(s.api.GCReadPort(s.port, 0xD8, serial, &size), GC_ERR_IO);
    EXPECT_EQ(s.write32(0xA3E4, 0), GC_ERR_IO);
    size = 4;
    EXPECT_EQ(s.api.GCReadPort(s.dev, 0x100, &v, &size), GC_ERR_IO) << "the local device port too";
    s.ctl.unplug(0, 0);
    // GCReadPort uses size for input and output, so it is set anew before a read of another
    // length.
    size = 16;
    EXPECT_EQ(s.api.GCReadPort(s.port, 0xD8, serial, &size), GC_ERR_SUCCESS);
    EXPECT_STREQ(serial, "41040001");
}

// The inner scope ends the first session, and with it its configuration, before the second one
// starts with reopen=1.
TEST(MockProducerCamera, OpenAccessRules) {
    {
        Session s(MOCKPRODUCER_MOCKPRODUCER_CTI);
        OPEN_OR_FAIL(s);
        char id[256];
        size_t size = sizeof id;
        ASSERT_EQ(s.api.IFGetDeviceID(s.itf, 0, id, &size), GC_ERR_SUCCESS);
        DEV_HANDLE second;
        // The session already holds the camera open, so a second open is refused by default.
        EXPECT_EQ(s.api.IFOpenDevice(s.itf, id, DEVICE_ACCESS_EXCLUSIVE, &second), GC_ERR_RESOURCE_IN_USE);
        ASSERT_EQ(s.api.DevClose(s.dev), GC_ERR_SUCCESS);
        EXPECT_EQ(s.api.IFOpenDevice(s.itf, id, DEVICE_ACCESS_NONE, &second), GC_ERR_INVALID_PARAMETER);
        MockCounters c{};
        s.ctl.counters(0, &c);
        EXPECT_EQ(c.lastOpenFlags, uint64_t{DEVICE_ACCESS_NONE}) << "a refused open still shows its flags";
        // Still 1, from the session's own open: the two refused attempts are not counted.
        EXPECT_EQ(c.deviceOpens, 1u);
        EXPECT_EQ(s.write32(0x100, 128), GC_ERR_INVALID_HANDLE) << "the port went with its device";
        // Read-only access shows on the port: the same register refuses the write and allows the
        // read.
        ASSERT_EQ(s.api.IFOpenDevice(s.itf, id, DEVICE_ACCESS_READONLY, &second), GC_ERR_SUCCESS);
        PORT_HANDLE port;
        ASSERT_EQ(s.api.DevGetPort(second, &port), GC_ERR_SUCCESS);
        uint32_t v = 128;
        size = 4;
        EXPECT_EQ(s.api.GCWritePort(port, 0x100, &v, &size), GC_ERR_ACCESS_DENIED);
        EXPECT_EQ(s.api.GCReadPort(port, 0x100, &v, &size), GC_ERR_SUCCESS);
    }
    Session s(MOCKPRODUCER_MOCKPRODUCER_CTI, "reopen=1");
    OPEN_OR_FAIL(s);
    char id[256];
    size_t size = sizeof id;
    ASSERT_EQ(s.api.IFGetDeviceID(s.itf, 0, id, &size), GC_ERR_SUCCESS);
    DEV_HANDLE second;
    EXPECT_EQ(s.api.IFOpenDevice(s.itf, id, DEVICE_ACCESS_EXCLUSIVE, &second), GC_ERR_SUCCESS);
    // With reopen=1 the second open succeeds and gives back the handle already in use, not a new
    // one.
    EXPECT_EQ(second, s.dev);
}

}  // namespace
