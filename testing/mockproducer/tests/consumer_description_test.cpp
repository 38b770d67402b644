// The camera and local module descriptions as a consumer retrieves them through the port URLs.
#include "consumer_session.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace GenTL;
using namespace mockconsumer;

namespace {

// Fetches XML descriptions from the producer with retrieveXml and hands them to GenApi to see that
// they load and hold the expected nodes. The tests cover the camera's description under different
// url settings, the descriptions of the local modules, and a camera with features left out by
// configuration. Some maps are only searched by node name. Where values are read or written, the
// map is first connected to a RemotePort, which carries the accesses to the module's registers.
TEST(MockProducerDescription, EveryUrlKindServesTheCameraDescription) {
    struct Case {
        const char* config;
        const char* firstUrlStart;
        bool served;
    };
    // With url=other no URL is of a kind retrieveXml can read, so the text stays empty. With
    // url=other+local the http URL still comes first, but retrieveXml passes over it and takes a
    // later one, so the case counts as served.
    for (const Case& c : {Case{"url=local", "Local:mock_camera.xml;10000000;", true},
                          Case{"url=zip", "Local:mock_camera.zip;18000000;", true}, Case{"url=file", "file:///", true},
                          Case{"url=other", "http://", false}, Case{"url=other+local", "http://", true}}) {
        SCOPED_TRACE(c.config);
        Session s(MOCKPRODUCER_MOCKPRODUCER_CTI, c.config);
        OPEN_OR_FAIL(s);
        std::vector<std::string> urls;
        std::string xml = retrieveXml(s.api, s.port, &urls);
        ASSERT_FALSE(urls.empty());
        // A backward search from position 0 can match only at the very start, so this is a prefix
        // test.
        EXPECT_EQ(urls[0].rfind(c.firstUrlStart, 0), 0u) << urls[0];
        // An unserved case has to leave here, because an empty text is no description the factory
        // could load.
        if (!c.served) {
            EXPECT_EQ(xml, "");
            continue;
        }
        EXPECT_NE(xml.find("<RegisterDescription"), std::string::npos);
        EXPECT_EQ(xml.find('@'), std::string::npos) << "every placeholder is filled in";
        // The description is one the GenICam layer accepts, with the features
        // the consumers rely on.
        GenApi::CNodeMapFactory factory(xml);
        std::unique_ptr<GenApi::INodeMap> map(factory.CreateNodeMap("Device"));
        ASSERT_TRUE(map);
        for (const char* name : {"Width",
                                 "Height",
                                 "PixelFormat",
                                 "PayloadSize",
                                 "AcquisitionStart",
                                 "AcquisitionStop",
                                 "TLParamsLocked",
                                 "DeviceSerialNumber",
                                 "DeviceVendorName",
                                 "DeviceModelName",
                                 "ExposureTime",
                                 "GevSCPSPacketSize",
                                 "RegionSelector",
                                 "RegionMode",
                                 "OffsetX",
                                 "ImageCalibrationMode",
                                 "LUTSelector",
                                 "LUTEnable",
                                 "UserSetSelector",
                                 "UserSetLoad",
                                 "FileSelector",
                                 "FileOperationSelector",
                                 "FileOpenMode",
                                 "FileAccessOffset",
                                 "FileAccessLength",
                                 "FileAccessBuffer",
                                 "FileOperationExecute",
                                 "FileOperationResult",
                                 "FileOperationStatus",
                                 "FileSize",
                                 "FileChecksum",
                                 "DeviceHealthCounter",
                                 "DeviceLinkHeartbeatTimeout"})
            EXPECT_NE(map->GetNode(name), nullptr) << name;
    }
}

TEST(MockProducerDescription, LocalModulesServeTheirOwnDescriptions) {
    Session s(MOCKPRODUCER_MOCKPRODUCER_CTI, "url=zip");
    OPEN_OR_FAIL(s);
    DS_HANDLE ds;
    // The stream module needs an open handle before it can be asked for its description; that
    // handle then doubles as its port handle.
    ASSERT_EQ(s.api.DevOpenDataStream(s.dev, "Stream0", &ds), GC_ERR_SUCCESS);
    struct Case {
        void* port;
        const char* portName;
        const char* feature;
    };
    for (const Case& c : {Case{s.tl, "TLPort", "EnableKitharaIncreasedInterruptInterval"},
                          Case{s.itf, "InterfacePort", "InterfaceID"}, Case{s.dev, "DevicePort", "GVCPAckTimeout"},
                          Case{ds, "StreamPort", "PaketLoss"}, Case{s.port, "Device", "Width"}}) {
        SCOPED_TRACE(c.portName);
        char name[64] = {};
        // The size goes in as the capacity and comes back as the length used, so it is set anew
        // for each port.
        size_t size = sizeof name;
        INFO_DATATYPE t;
        ASSERT_EQ(s.api.GCGetPortInfo(c.port, PORT_INFO_PORTNAME, &t, name, &size), GC_ERR_SUCCESS);
        EXPECT_STREQ(name, c.portName);
        std::string xml = retrieveXml(s.api, c.port);
        GenApi::CNodeMapFactory factory(xml);
        std::unique_ptr<GenApi::INodeMap> map(factory.CreateNodeMap("Device"));
        ASSERT_TRUE(map);
        EXPECT_NE(map->GetNode(c.feature), nullptr);
    }
    // Local module features are live registers too.
    std::string xml = retrieveXml(s.api, ds);
    GenApi::CNodeMapFactory factory(xml);
    std::unique_ptr<GenApi::INodeMap> map(factory.CreateNodeMap("Device"));
    // The connected map reaches the registers through this object, and the name given to Connect
    // has to match the port node in the stream's description.
    RemotePort port(s.api, ds);
    ASSERT_TRUE(map->Connect(&port, "StreamPort"));
    EXPECT_EQ(GenApi::CStringPtr(map->GetNode("StreamID"))->GetValue(), "Stream0");
    GenApi::CBooleanPtr filter = map->GetNode("EnableFilterDriver");
    filter->SetValue(true);
    // The second argument skips the node cache, so the value comes from the register and not from
    // what SetValue left behind.
    EXPECT_TRUE(filter->GetValue(false, true));
}

TEST(MockProducerDescription, FeaturesLeftOutOfTheCamera) {
    // Names after without= are joined by plus signs, so two features are taken out here.
    Session s(MOCKPRODUCER_MOCKPRODUCER_CTI, "without=AcquisitionAbort+InfoBlockMode");
    OPEN_OR_FAIL(s);
    RemotePort port(s.api, s.port);
    auto map = nodeMapOf(s, port);
    ASSERT_TRUE(map);
    // Looking up an absent node gives null. AcquisitionAbortReg, checked below, begins with a
    // removed name and would vanish too if names were matched by prefix.
    EXPECT_EQ(map->GetNode("AcquisitionAbort"), nullptr);
    EXPECT_EQ(map->GetNode("InfoBlockMode"), nullptr);
    // Neighbours in the description and their categories are untouched.
    EXPECT_NE(map->GetNode("AcquisitionAbortReg"), nullptr);
    EXPECT_NE(map->GetNode("AcquisitionStop"), nullptr);
    EXPECT_NE(map->GetNode("DeviceErrorMessage"), nullptr);
    GenApi::CCategoryPtr category = map->GetNode("AcquisitionControl");
    ASSERT_TRUE(category);
    GenApi::FeatureList_t features;
    category->GetFeatures(features);
    // The category has to drop its entry as well, or it would still refer to a node that is gone.
    for (GenApi::IValue* feature : features) EXPECT_NE(feature->GetNode()->GetName(), "AcquisitionAbort");
}

}  // namespace
