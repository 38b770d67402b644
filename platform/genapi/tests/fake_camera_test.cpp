// A real-world description: Aravis's fake camera, its XML and its register
// space in-process, reached through our port.
#include "support.h"

#include <gtest/gtest.h>

extern "C" {
#include <arv.h>
}

#include <cmath>

using namespace GenApi;
using genapi_test::CallbackLog;

namespace {

// Carries the node map's reads and writes to the fake camera's memory. A refused access becomes a
// PortFailure exception, because the Aravis calls report failure through their return value.
class FakeCameraPort : public IPort {
public:
    explicit FakeCameraPort(ArvFakeCamera* camera) : m_camera(camera) {}
    EAccessMode GetAccessMode() const override { return RW; }
    void Read(void* buffer, int64_t address, int64_t length) override {
        if (!arv_fake_camera_read_memory(m_camera, static_cast<guint32>(address), static_cast<guint32>(length), buffer))
            throw genapi_test::PortFailure("fake camera refused a read");
    }
    void Write(const void* buffer, int64_t address, int64_t length) override {
        // The cast drops const because the Aravis function takes a non-const buffer.
        if (!arv_fake_camera_write_memory(m_camera, static_cast<guint32>(address), static_cast<guint32>(length),
                                          const_cast<void*>(buffer)))
            throw genapi_test::PortFailure("fake camera refused a write");
    }

private:
    // Not owned: the fixture releases the camera after the port is gone.
    ArvFakeCamera* m_camera;
};

class FakeCamera : public ::testing::Test {
protected:
    void SetUp() override {
        camera = arv_fake_camera_new("GENAPI01");
        ASSERT_NE(camera, nullptr);
        size_t size = 0;
        const char* xml = arv_fake_camera_get_genicam_xml(camera, &size);
        ASSERT_NE(xml, nullptr);
        port = std::make_unique<FakeCameraPort>(camera);
        // The XML is passed with its explicit size, so the copy does not depend on a terminating
        // zero.
        map = genapi_test::makeMap(std::string(xml, size));
        ASSERT_TRUE(map->Connect(port.get(), "Device"));
    }
    void TearDown() override {
        // Taken down in reverse order of use: the map holds the port's address, and the port holds
        // the camera's.
        map.reset();
        port.reset();
        g_object_unref(camera);
    }
    // Reads the camera directly, past the port and the node map with its cache, so a test can tell
    // whether a write really reached the device.
    guint32 reg(guint32 address) {
        guint32 v = 0;
        arv_fake_camera_read_register(camera, address, &v);
        return v;
    }

    ArvFakeCamera* camera = nullptr;
    std::unique_ptr<FakeCameraPort> port;
    std::unique_ptr<INodeMap> map;
};

TEST_F(FakeCamera, WidthHeightAndPayloadSizeFollowingWidth) {
    CIntegerPtr width = map->GetNode("Width");
    CIntegerPtr height = map->GetNode("Height");
    CIntegerPtr payload = map->GetNode("PayloadSize");
    // The maximum is compared with another node's value, not a constant, so the test follows the
    // description.
    EXPECT_EQ(width->GetMax(), CIntegerPtr(map->GetNode("SensorWidth"))->GetValue());

    CallbackLog log;
    // Registered before the writes, so that both of them are counted.
    Register(payload->GetNode(), log, &genapi_test::CallbackLog::operator(), cbPostOutsideLock);
    width->SetValue(640);
    height->SetValue(200);
    EXPECT_EQ(reg(0x100), 640u) << "the camera's own register holds the value";
    EXPECT_EQ(width->GetValue(), 640);
    EXPECT_EQ(height->GetValue(), 200);
    // One byte per pixel at this point: 640 * 200 = 128000.
    EXPECT_EQ(payload->GetValue(), 640 * 200);
    // One callback for the width and one for the height, although PayloadSize itself was not
    // written.
    EXPECT_EQ(log.count("PayloadSize"), 2);

    // PayloadSize was read just before, so a stale cached value would show up here as 128000
    // instead of 64000.
    width->SetValue(320);
    EXPECT_EQ(payload->GetValue(), 320 * 200);
    EXPECT_THROW(width->SetValue(width->GetMax() + 1), GenICam::OutOfRangeException);
    // The refused write must leave the earlier value in place.
    EXPECT_EQ(width->GetValue(), 320);
}

TEST_F(FakeCamera, PixelFormatByName) {
    CEnumerationPtr pf = map->GetNode("PixelFormat");
    CIntegerPtr payload = map->GetNode("PayloadSize");
    // Taken before the format changes, as the reference for the doubling checked below.
    int64_t mono8Payload = payload->GetValue();
    pf->FromString("Mono16");
    EXPECT_EQ(pf->ToString(), "Mono16");
    // The register holds the entry's numeric value, while the node is set and read by name.
    EXPECT_EQ(reg(0x128), 17825799u);
    // Mono16 uses two bytes per pixel where the initial format uses one.
    EXPECT_EQ(payload->GetValue(), 2 * mono8Payload);
    StringList_t symbolics;
    pf->GetSymbolics(symbolics);
    EXPECT_EQ(symbolics.front(), "BayerBG8") << "description order";
    EXPECT_EQ(symbolics.size(), 7u);
    // A name that is not among the entries is an invalid argument, not a value out of range.
    EXPECT_THROW(pf->FromString("Mono10"), GenICam::InvalidArgumentException);
}

TEST_F(FakeCamera, GainAndRatesThroughConverters) {
    CIntegerPtr gain = map->GetNode("GainRaw");
    gain->SetValue(7);
    EXPECT_EQ(reg(0x110), 7u);
    EXPECT_THROW(gain->SetValue(11), GenICam::OutOfRangeException);

    CFloatPtr rate = map->GetNode("AcquisitionFrameRate");
    rate->SetValue(50.0);
    // The converter turns a rate into a period: 1000000 / 50 = 20000.
    EXPECT_EQ(reg(0x138), 20000u) << "frame period in microseconds";
    EXPECT_NEAR(rate->GetValue(), 50.0, 1e-9);
    // Without an increment GetInc returns 0 and does not throw, which the loop over all nodes also
    // relies on.
    EXPECT_FALSE(rate->HasInc());
    EXPECT_EQ(rate->GetInc(), 0.0);

    CFloatPtr exposure = map->GetNode("ExposureTimeAbs");
    exposure->SetValue(1234.0);
    // Here the register holds the same number as the node, unlike the frame rate above.
    EXPECT_EQ(reg(0x120), 1234u);
    EXPECT_THROW(exposure->SetValue(1.0), GenICam::OutOfRangeException);
}

TEST_F(FakeCamera, EveryReadableNodeOfTheDescriptionReads) {
    NodeList_t nodes;
    map->GetNodes(nodes);
    // Makes sure the loop has something to check, since an empty list would pass unnoticed.
    ASSERT_GT(nodes.size(), 50u);
    int read = 0;
    for (INode* n : nodes) {
        // Adds the node's name to any failure inside the loop.
        SCOPED_TRACE(n->GetName());
        CValuePtr value = n;
        // Nodes without a value interface or not readable at the moment are skipped and not
        // counted.
        if (!value || !IsReadable(n->GetAccessMode())) continue;
        switch (n->GetPrincipalInterfaceType()) {
            case intfIInteger:
                EXPECT_NO_THROW(CIntegerPtr(n)->GetMin());
                EXPECT_NO_THROW(CIntegerPtr(n)->GetMax());
                EXPECT_NO_THROW(CIntegerPtr(n)->GetInc());
                EXPECT_NO_THROW(value->ToString());
                ++read;
                break;
            case intfIFloat:
                EXPECT_NO_THROW(CFloatPtr(n)->GetMin());
                EXPECT_NO_THROW(CFloatPtr(n)->GetMax());
                EXPECT_NO_THROW(CFloatPtr(n)->GetInc());
                // Floats share the text conversion and the counting with the kinds below.
                [[fallthrough]];
            case intfIBoolean:
            case intfIString:
            case intfIEnumeration:
                EXPECT_NO_THROW(value->ToString());
                ++read;
                break;
            default: break;
        }
    }
    // Guards against the loop passing because nearly all nodes were skipped.
    EXPECT_GT(read, 30);
    EXPECT_EQ(CStringPtr(map->GetNode("DeviceVendorName"))->GetValue(), "Aravis");
}

}  // namespace
