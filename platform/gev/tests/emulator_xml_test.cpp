// The emulated camera's description: read from its URLs and used as a node map over this client.
#include <genapi/GenApi.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "emulator.h"
#include "emulator_fixture.h"
#include "gev/gev.h"
#include "netns.h"

using namespace gev;
using gevtest::EmulatorTest;

// Runs the same fetch for both storage forms. Expecting identical text in each pass means fetchXml
// has to unpack the zipped form itself.
TEST_F(EmulatorTest, XmlFromLocalUrlPlainAndZipped) {
    for (bool zip : {false, true}) {
        gevemu::Config cfg;
        cfg.zipXml = zip;
        startCamera(cfg);
        auto dev = Device::open(info_, Access::Control);
        // Searching backwards from position 0 can match only at the start, so a result of 0 is a
        // prefix test. Whatever follows the second semicolon is left unchecked.
        EXPECT_EQ(dev->xmlUrl().rfind(zip ? "Local:LineEmu.zip;40000;" : "Local:LineEmu.xml;40000;", 0), 0u);
        const auto doc = dev->fetchXml();
        EXPECT_EQ(doc.text, emu_->xml()) << "zip " << zip;
        EXPECT_NE(doc.text.find("<Integer Name=\"Width\""), std::string::npos);
        // The client goes first, while its camera still exists; the next pass then starts a new
        // camera with the other setting.
        dev.reset();
        emu_.reset();
    }
}

TEST_F(EmulatorTest, XmlFromFileUrlAndFallbackToTheSecondUrl) {
    // The process id keeps test processes running at the same time from overwriting each other's
    // file.
    const std::string path = ::testing::TempDir() + "gev_emulator_camera_" + std::to_string(::getpid()) + ".xml";
    {
        gevemu::Emulator probe(gevemu::Config{});
        FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        // The leading marker tells the sources apart: text from the host file starts with it, text
        // from the camera does not, though both hold the same description.
        const std::string text = "<!-- from the host -->" + probe.xml();
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    struct Case {
        std::string firstUrl;
        bool fromFile;
    };
    // The first two cases spell the file scheme differently, and one adds a query that must not
    // end up in the path being opened.
    const Case cases[] = {
        {"File://" + path + "?SchemaVersion=1.1.0", true},
        {"file:" + path, true},
        {"Web:http://127.0.0.1/camera.xml", false},  // unsupported scheme: the second URL is used
        {"File:///nonexistent/camera.xml", false},   // missing file: the second URL is used
        {"Local:broken.xml;40000", false},           // malformed: the second URL is used
    };
    for (const auto& c : cases) {
        gevemu::Config cfg;
        cfg.firstUrl = c.firstUrl;
        startCamera(cfg);
        auto dev = Device::open(info_, Access::Monitor);
        const auto doc = dev->fetchXml();
        // Compares two truth values, so a fallback case fails if the marker appears, just as a
        // file case fails if it is absent.
        EXPECT_EQ(doc.text.rfind("<!-- from the host -->", 0) == 0, c.fromFile) << c.firstUrl;
        // An empty document would also lack the marker; this makes sure the fallback delivered a
        // real description.
        EXPECT_NE(doc.text.find("<Integer Name=\"Width\""), std::string::npos) << c.firstUrl;
        dev.reset();
        emu_.reset();
    }
    std::remove(path.c_str());
}

namespace {
// Adapter that turns the node map's register accesses into memory reads and writes on the device.
// It keeps only a reference, so the device must be alive whenever a node is read or written
// through it.
class GevPort : public GenApi::IPort {
public:
    explicit GevPort(Device& d) : dev_(d) {}
    GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }
    // GenApi passes signed addresses and lengths, which are cast to unsigned here, so neither may
    // be negative. The caller's buffer is handed on directly, without a copy in between.
    void Read(void* b, int64_t a, int64_t n) override {
        dev_.readMemory(uint64_t(a), {static_cast<uint8_t*>(b), size_t(n)});
    }
    void Write(const void* b, int64_t a, int64_t n) override {
        dev_.writeMemory(uint64_t(a), {static_cast<const uint8_t*>(b), size_t(n)});
    }

private:
    Device& dev_;
};
}  // namespace

// The emulator's description works as a node map over this client.
TEST_F(EmulatorTest, LineScanFeaturesThroughTheNodeMap) {
    startCamera();
    auto dev = Device::open(info_, Access::Control);
    GenApi::CNodeMapFactory factory(dev->fetchXml().text);
    std::unique_ptr<GenApi::INodeMap> map(factory.CreateNodeMap());
    GevPort port(*dev);
    // The nodes reach the camera only through this port, so it has to be connected before any
    // register-backed feature is used.
    ASSERT_TRUE(map->Connect(&port, "Device"));

    EXPECT_EQ(GenApi::CStringPtr(map->GetNode("DeviceSerialNumber"))->GetValue(), "EMU0001");
    GenApi::CIntegerPtr width = map->GetNode("Width");
    GenApi::CIntegerPtr height = map->GetNode("Height");
    width->SetValue(2048);
    height->SetValue(100);
    GenApi::CEnumerationPtr(map->GetNode("PixelFormat"))->FromString("Mono16");
    // Mono16 takes two bytes per pixel, so 2048 x 100 pixels make 409600 bytes.
    EXPECT_EQ(GenApi::CIntegerPtr(map->GetNode("PayloadSize"))->GetValue(), 2048 * 100 * 2);
    GenApi::CFloatPtr lineTime = map->GetNode("AcquisitionLineTime");
    lineTime->SetValue(50.0);
    EXPECT_DOUBLE_EQ(lineTime->GetValue(), 50.0);
    // 100 lines of 50 microseconds take 5000 microseconds, which gives 200 frames per second.
    EXPECT_DOUBLE_EQ(GenApi::CFloatPtr(map->GetNode("AcquisitionFrameRate"))->GetValue(), 1e6 / (50.0 * 100));
    EXPECT_DOUBLE_EQ(GenApi::CFloatPtr(map->GetNode("AcquisitionLineTimeMin"))->GetValue(), 1.0);
    GenApi::CFloatPtr exposure = map->GetNode("ExposureTime");
    exposure->SetValue(42.5);
    // Drops cached node values, so the next read has to fetch the exposure from the camera instead
    // of repeating what was just set.
    map->InvalidateNodes();
    EXPECT_DOUBLE_EQ(exposure->GetValue(), 42.5);
    GenApi::CEnumerationPtr(map->GetNode("TestPattern"))->FromString("GreyHorizontalRamp");
    // Read past the node map, straight from the register, to show that the enumeration entry
    // arrived as its number.
    EXPECT_EQ(dev->readRegister(gevemu::freg::TestPattern), 1u);
    GenApi::CIntegerPtr(map->GetNode("GevSCPSPacketSize"))->SetValue(8192);
    // Only the low 16 bits are compared with the packet size; the upper bits of the register are
    // masked off.
    EXPECT_EQ(dev->readRegister(reg::Scps0) & 0xFFFF, 8192u);
    GenApi::CIntegerPtr(map->GetNode("GevHeartbeatTimeout"))->SetValue(5000);
    EXPECT_EQ(dev->readRegister(reg::HeartbeatTimeout), 5000u);

    GenApi::CIntegerPtr(map->GetNode("TLParamsLocked"))->SetValue(1);
    EXPECT_THROW(width->SetValue(1024), GenICam::GenericException);
    // The refused write must leave the earlier width in place.
    EXPECT_EQ(width->GetValue(), 2048);
    GenApi::CIntegerPtr(map->GetNode("TLParamsLocked"))->SetValue(0);
    GenApi::CCommandPtr(map->GetNode("AcquisitionStart"))->Execute();
    EXPECT_TRUE(emu_->acquiring());
    GenApi::CCommandPtr(map->GetNode("AcquisitionStop"))->Execute();
    EXPECT_FALSE(emu_->acquiring());
}

namespace {

// One file operation through the node map: what the camera says it did.
struct FileAnswer {
    std::string status;
    int64_t moved;
};

// The operation is selected before Execute, because the command acts on the current selection, and
// status and result are read afterwards. File, open mode, offset and length must already be set by
// the caller.
FileAnswer fileOperation(GenApi::INodeMap& map, const char* operation) {
    GenApi::CEnumerationPtr(map.GetNode("FileOperationSelector"))->FromString(operation);
    GenApi::CCommandPtr execute = map.GetNode("FileOperationExecute");
    execute->Execute();
    EXPECT_TRUE(execute->IsDone());
    return {std::string(GenApi::CEnumerationPtr(map.GetNode("FileOperationStatus"))->ToString().c_str()),
            GenApi::CIntegerPtr(map.GetNode("FileOperationResult"))->GetValue()};
}

// Adds the bytes as little-endian 32-bit words, wrapping on overflow; a short last word counts as
// padded with zeros. Bytes 1, 2, 3, 4, 5 give 0x04030201 + 0x05 = 0x04030206.
uint32_t wordSum(const std::vector<uint8_t>& bytes) {
    uint32_t sum = 0;
    for (size_t i = 0; i < bytes.size(); ++i) sum += uint32_t(bytes[i]) << (8 * (i % 4));
    return sum;
}

}  // namespace

// The camera offers its description, as stored (plain or zipped), as the read-only file "Xml";
// its first URL is the feature DeviceManifestPrimaryURL.
TEST_F(EmulatorTest, DescriptionIsTheReadOnlyFileXml) {
    for (bool zip : {false, true}) {
        gevemu::Config cfg;
        cfg.zipXml = zip;
        startCamera(cfg);
        auto dev = Device::open(info_, Access::Control);
        GenApi::CNodeMapFactory factory(dev->fetchXml().text);
        std::unique_ptr<GenApi::INodeMap> map(factory.CreateNodeMap());
        GevPort port(*dev);
        ASSERT_TRUE(map->Connect(&port, "Device"));
        EXPECT_EQ(std::string(GenApi::CStringPtr(map->GetNode("DeviceManifestPrimaryURL"))->GetValue().c_str()),
                  dev->xmlUrl());

        GenApi::CEnumerationPtr(map->GetNode("FileSelector"))->FromString("Xml");
        GenApi::CEnumerationPtr mode = map->GetNode("FileOpenMode");
        mode->FromString("Write");
        EXPECT_EQ(fileOperation(*map, "Open").status, "Failure") << "zip " << zip;
        mode->FromString("Read");
        // Reading before the file is open fails.
        GenApi::CIntegerPtr offset = map->GetNode("FileAccessOffset");
        GenApi::CIntegerPtr length = map->GetNode("FileAccessLength");
        // A plausible range is set first, so that the closed file is what makes the read fail.
        offset->SetValue(0);
        length->SetValue(16);
        EXPECT_EQ(fileOperation(*map, "Read").status, "Failure");
        ASSERT_EQ(fileOperation(*map, "Open").status, "Success");

        const std::vector<uint8_t> expected = emu_->xmlFile();
        ASSERT_EQ(GenApi::CIntegerPtr(map->GetNode("FileSize"))->GetValue(), int64_t(expected.size()));
        GenApi::CRegisterPtr buffer = map->GetNode("FileAccessBuffer");
        // The buffer register's length limits how much one operation can move.
        const int64_t chunk = buffer->GetLength();
        std::vector<uint8_t> read;
        for (int64_t at = 0; at < int64_t(expected.size()); at += chunk) {
            // The last block may be shorter: 1000 bytes with a 512-byte buffer are read as 512 and
            // then 488.
            const int64_t n = std::min<int64_t>(chunk, int64_t(expected.size()) - at);
            offset->SetValue(at);
            length->SetValue(n);
            const FileAnswer answer = fileOperation(*map, "Read");
            ASSERT_EQ(answer.status, "Success") << at;
            ASSERT_EQ(answer.moved, n) << at;
            // The whole register is fetched each time, but only its first n bytes belong to this
            // block; the rest must not enter the result.
            std::vector<uint8_t> bytes(static_cast<size_t>(chunk));
            buffer->Get(bytes.data(), chunk);
            read.insert(read.end(), bytes.begin(), bytes.begin() + n);
        }
        EXPECT_EQ(read, expected) << "zip " << zip;
        EXPECT_EQ(GenApi::CIntegerPtr(map->GetNode("FileChecksum"))->GetValue(), int64_t(wordSum(expected)));
        // Past the end nothing is read; writing is refused.
        offset->SetValue(int64_t(expected.size()) - 4);
        // Starting 4 bytes before the end, 8 bytes overshoot by 4. The whole read must fail rather
        // than return the 4 that exist.
        length->SetValue(8);
        EXPECT_EQ(fileOperation(*map, "Read").status, "Failure");
        EXPECT_EQ(fileOperation(*map, "Write").status, "Failure");
        EXPECT_EQ(fileOperation(*map, "Close").status, "Success");
        dev.reset();
        emu_.reset();
    }
}
