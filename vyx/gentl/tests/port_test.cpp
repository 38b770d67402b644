// Ports and description retrieval: every URL form the producer may name.
#include "support.h"

#include <stdexcept>

using namespace gentl_test;

namespace {

// One producer setup and the outcome expected from it. Error and trace lines are independent: a
// failed URL may leave a trace line although a later URL succeeds.
struct UrlCase {
    const char* name;
    const char* config;
    const char* firstUrlContains;  // in URL 0, "" to skip
    const char* error;             // runtime_error text, nullptr when a text is expected
    int traceLines;                // "Error: XML string was empty!" lines
};

// Moves on by one character after a hit, so overlapping hits count: "aa" is found twice in "aaa".
int countOf(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

}  // namespace

// A URL that yields nothing is reported and the next one tried; an exception comes only when none
// is left. Thus "url=huge" gives a trace line and an error, while "url=huge+zip" gives the trace
// line and a text. Addresses in URLs are hexadecimal, so zipaddr=65536 appears as 10000.
TEST(DescriptionRetrieval, EveryUrlForm) {
    const UrlCase cases[] = {
        {"local zip at 0x10000", "url=zip;zipaddr=65536", ".zip;10000;", nullptr, 0},
        {"local xml", "url=local", ".xml;10000000;", nullptr, 0},
        {"lower-case file:///", "url=file", "file:///", nullptr, 0},
        {"unknown scheme, then local", "url=other+local", "http://", nullptr, 1},
        {"no URL", "url=none", "", "Unable to retrieve XML.", 0},
        {"broken zip", "url=badzip", ".zip;", "Unable to retrieve XML. Error during unzip operation!", 0},
        {"absurd size", "url=huge", "FFFFFFFFFFFFFFF0", "Unable to retrieve XML.", 1},
        {"absurd size, then zip", "url=huge+zip", "FFFFFFFFFFFFFFF0", nullptr, 1},
    };
    for (const UrlCase& c : cases) {
        SCOPED_TRACE(c.name);
        MockConfig config(c.config);
        MockTree tree;
        ASSERT_TRUE(tree.device);
        auto port = tree.device->getRemotePort();
        // The "no URL" case has no URL 0 to ask for, so its empty string skips the call.
        if (*c.firstUrlContains) {
            EXPECT_NE(port->getURL(0).find(c.firstUrlContains), std::string::npos) << port->getURL(0);
        }

        testing::internal::CaptureStderr();
        std::string text, error;
        try {
            // If this throws, the assignment does not happen and text stays empty, which the error
            // branch relies on.
            text = GenTLCpp::retrieveXml(*port);
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        std::string trace = testing::internal::GetCapturedStderr();
        // Tracing is off, so the lines counted next must be written regardless of that switch.
        EXPECT_FALSE(GenTLCpp::isTraceEnabled());
        EXPECT_EQ(countOf(trace, "Error: XML string was empty! URL: "), c.traceLines) << trace;
        if (c.error) {
            EXPECT_EQ(error, c.error);
            EXPECT_TRUE(text.empty());
        } else {
            EXPECT_EQ(error, "");
            EXPECT_NE(text.find("<RegisterDescription"), std::string::npos);
            EXPECT_NE(text.find("DeviceHealthCounter"), std::string::npos);
        }
    }
}

TEST(DescriptionRetrieval, ModuleNodeMapsFromEveryForm) {
    for (const char* config : {"url=local", "url=zip", "url=file"}) {
        SCOPED_TRACE(config);
        MockConfig mock(config);
        MockTree tree;
        ASSERT_TRUE(tree.device);
        // The transport layer's own description, connected under its port name.
        GenApi::CNodePtr node;
        EXPECT_TRUE(tree.tl->getNode("TLVendorName", node));
        EXPECT_TRUE(node.IsValid());
        // An unknown name and a null name are both answered with false, not with an exception.
        EXPECT_FALSE(tree.tl->getNode("NoSuchNode", node));
        EXPECT_FALSE(tree.tl->getNode(nullptr, node));
        // The camera's, read through the camera port.
        auto remote = tree.device->getRemoteNodeMap();
        ASSERT_TRUE(remote);
        GenApi::CIntegerPtr width = remote->GetNode("Width");
        ASSERT_TRUE(width.IsValid());
        // Each round writes 128 below and the next expects 64 again, so the register has to start
        // afresh with every tree.
        EXPECT_EQ(width->GetValue(), 64);
        width->SetValue(128);
        Knobs knobs(MOCKPRODUCER_MOCKPRODUCER_CTI);
        uint32_t value = 0;
        // Reads the register past the wrapper, so a value merely cached in the node map would not
        // pass.
        ASSERT_EQ(knobs.control.reg_get(0, 0x0100, &value), 0);
        EXPECT_EQ(value, 128u);
    }
}

TEST(Ports, RegisterAccessAndInformation) {
    for (const char* endian : {"endian=little", "endian=big"}) {
        SCOPED_TRACE(endian);
        MockConfig config(endian);
        MockTree tree;
        ASSERT_TRUE(tree.device);
        auto port = tree.device->getRemotePort();
        EXPECT_EQ(port->getPortName(), "Device");
        EXPECT_EQ(port->isBigEndian(), std::string(endian) == "endian=big");
        EXPECT_GE(port->getNumURLs(), 1u);

        // Width 128 in the port's byte order.
        bool big = std::string(endian) == "endian=big";
        // The bytes are 128, 0, 0, 0 for little endian and 0, 0, 0, 128 for big endian. With the
        // wrong order the register would hold 2147483648 instead of 128.
        const uint8_t data[4] = {uint8_t(big ? 0 : 128), 0, 0, uint8_t(big ? 128 : 0)};
        EXPECT_EQ(port->writeMemory(0x0100, data, sizeof data), 4u);
        uint8_t back[4] = {};
        EXPECT_EQ(port->readMemory(0x0100, back, sizeof back), 4u);
        Knobs knobs(MOCKPRODUCER_MOCKPRODUCER_CTI);
        uint32_t width = 0;
        ASSERT_EQ(knobs.control.reg_get(0, 0x0100, &width), 0);
        EXPECT_EQ(width, 128u);
        EXPECT_EQ(std::vector<uint8_t>(back, back + 4), std::vector<uint8_t>(data, data + 4));
        // Read and Write take the buffer first and the address second, the reverse of readMemory
        // and writeMemory above, and report a bad address by exception.
        EXPECT_THROW(port->Read(back, 0x7FFFFFF0, 4), GenTLCpp::InvalidAddressException);
        EXPECT_THROW(port->Write(data, 0x7FFFFFF0, 4), GenTLCpp::InvalidAddressException);
    }
}

// With false the device hands out the port it keeps; with true it makes a new one and keeps that
// from then on. The old port is still held here, so the pointers can be compared. The device's own
// port and the remote one are kept separately.
TEST(Ports, RenewedPortsReplaceTheKeptOne) {
    MockTree tree;
    ASSERT_TRUE(tree.device);
    auto remote = tree.device->getRemotePort(false);
    EXPECT_EQ(tree.device->getRemotePort(false), remote);
    auto renewed = tree.device->getRemotePort(true);
    EXPECT_NE(renewed, remote);
    EXPECT_EQ(tree.device->getRemotePort(false), renewed);

    auto own = tree.device->getPort(false);
    EXPECT_EQ(tree.device->getPort(false), own);
    auto ownRenewed = tree.device->getPort(true);
    EXPECT_NE(ownRenewed, own);
    EXPECT_EQ(tree.device->getPort(false), ownRenewed);
}

// The port object outlives the close, but it needs the device's handle for each call, so the
// refusal names the device and not the port.
TEST(Ports, ClosedModuleRefusesHandle) {
    MockTree tree;
    ASSERT_TRUE(tree.device);
    auto port = tree.device->getRemotePort();
    tree.device->close();
    try {
        port->getPortName();
        ADD_FAILURE() << "port still usable";
    } catch (const GenTLCpp::ClosedException& e) {
        EXPECT_STREQ(e.what(), "Device is closed, cannot return handle (ID: -10002)");
    }
}

TEST(FileUrls, ConvertedToLocalPaths) {
    // An empty path means the URL is refused: another host, a relative path, a cut or
    // non-hexadecimal escape, an encoded NUL, which would end the path early in C calls, or
    // another scheme. Query and fragment are dropped, and %20 becomes a space.
    const std::pair<const char*, const char*> cases[] = {
        {"file:///tmp/desc.xml", "/tmp/desc.xml"},
        {"FILE:///tmp/desc.xml", "/tmp/desc.xml"},
        {"file:/tmp/desc.xml", "/tmp/desc.xml"},
        {"file://localhost/tmp/desc.xml", "/tmp/desc.xml"},
        {"file:///tmp/my%20camera/desc.xml?SchemaVersion=1.1", "/tmp/my camera/desc.xml"},
        {"file:///tmp/desc.xml#top", "/tmp/desc.xml"},
        {"file://otherhost/tmp/desc.xml", ""},
        {"file:relative/desc.xml", ""},
        {"file:///tmp/bad%2", ""},
        {"file:///tmp/bad%zz", ""},
        {"file:///tmp/nul%00byte", ""},
        {"http:///tmp/desc.xml", ""},
    };
    for (const auto& [url, path] : cases) EXPECT_EQ(GenTLCpp::fileUrlToPath(url), path) << url;
}
