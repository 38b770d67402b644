// Descriptions and maps that must fail: no port, bad or hostile descriptions, lengths the camera
// reports, fuzzer findings and missing files.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support.h"

using namespace GenApi;
using genapi_test::MemoryPort;

namespace {

// Feeds the map things it must refuse and checks both that it refuses and at which point.
// Malformed, cyclic, too deep or oversized descriptions must fail while loading, whereas a length
// given through pLength is checked when the register is used. Where the reason matters, tests
// catch the exception and search its text, as the type alone would not tell one refusal from
// another. The descriptions are built in place or read from fixtures, including a zip whose header
// fields are altered.
TEST(NodeMapErrors, WithoutPortReadsFailClearly) {
    auto map = genapi_test::makeMap(genapi_test::readFixture("kinds.xml"));
    // The map loads without a port; only an access that needs the device fails.
    EXPECT_THROW(CIntegerPtr(map->GetNode("Width"))->GetValue(), GenICam::AccessException);
    MemoryPort port;
    // A name that fits no port node gives false and not an exception, and the map can still be
    // connected afterwards.
    EXPECT_FALSE(map->Connect(&port, "NoSuchPort"));
    EXPECT_FALSE(map->Connect(&port, "Width")) << "only Port nodes connect";
    EXPECT_TRUE(map->Connect(&port));
    // A fresh port holds zeros, and a plain read hands the 0 back unchecked although Width has a
    // minimum of 16.
    EXPECT_EQ(CIntegerPtr(map->GetNode("Width"))->GetValue(), 0);
}

TEST(NodeMapErrors, BadDescriptionsAreRefused) {
    struct Case {
        const char* what;
        std::string xml;
    };
    // Each entry has a single defect: cut-off markup, a foreign root, a link to a node that does
    // not exist, a name used twice, and a value list whose second item is no number.
    const Case cases[] = {
        {"not XML", "<RegisterDescription><Integer"},
        {"wrong root", "<?xml version=\"1.0\"?><Something/>"},
        {"dangling link", genapi_test::wrapNodes("<Integer Name=\"A\"><pValue>Missing</pValue></Integer>")},
        {"duplicate name", genapi_test::wrapNodes("<Integer Name=\"A\"><Value>1</Value></Integer>"
                                                  "<Integer Name=\"A\"><Value>2</Value></Integer>")},
        {"bad value set",
         genapi_test::wrapNodes("<Integer Name=\"A\"><Value>1</Value><ValidValueSet>1;x</ValidValueSet></Integer>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The error has to come from building the map, before a node can be looked up.
        EXPECT_THROW(genapi_test::makeMap(c.xml), GenICam::RuntimeException);
    }
}

// Descriptions a hostile camera may hand out: each is refused at load with an
// error that says what is wrong, instead of a stack overflow, a hang or a
// 4 GiB allocation at first use.
TEST(NodeMapErrors, HostileDescriptionsAreRefusedWithAClearError) {
    // Well-formed XML with 20000 opening tags, one integer and 20000 closing tags, so nothing but
    // the nesting depth gives a reason to refuse it.
    std::string deep;
    for (int i = 0; i < 20000; ++i) deep += "<Group Comment=\"g\">";
    deep += "<Integer Name=\"A\"><Value>1</Value></Integer>";
    for (int i = 0; i < 20000; ++i) deep += "</Group>";
    // N0 takes its value from N1, N1 from N2 and so on up to N5000, which holds a constant. There
    // is no cycle and no missing link, so the length of the chain is the sole ground for refusal.
    std::string chain;
    for (int i = 0; i < 5000; ++i)
        chain +=
            "<Integer Name=\"N" + std::to_string(i) + "\"><pValue>N" + std::to_string(i + 1) + "</pValue></Integer>";
    chain += "<Integer Name=\"N5000\"><Value>1</Value></Integer>";
    struct Case {
        const char* what;
        std::string xml;
        const char* says;  // part of the error text
    };
    // The expected text for a cycle is its path, starting and ending at the same node. Top is
    // missing from the path in the third cycle because it leads into the loop without being part
    // of it, and that loop runs through a pMax link, so limits count as dependencies just as
    // values do. The last length is quoted digit by digit, as it does not fit in 64 bits.
    const Case cases[] = {
        {"20000 nested groups", genapi_test::wrapNodes(deep), "deeper than 64"},
        {"value naming itself", genapi_test::wrapNodes("<Integer Name=\"Self\"><pValue>Self</pValue></Integer>"),
         "Self -> Self"},
        {"two-node SwissKnife cycle",
         genapi_test::wrapNodes("<IntSwissKnife Name=\"K1\"><pVariable Name=\"X\">K2</pVariable><Formula>X</Formula>"
                                "</IntSwissKnife><IntSwissKnife Name=\"K2\"><pVariable Name=\"Y\">K1</pVariable>"
                                "<Formula>Y</Formula></IntSwissKnife>"),
         "K1 -> K2 -> K1"},
        {"cycle behind a good node",
         genapi_test::wrapNodes("<Integer Name=\"Top\"><pValue>C1</pValue></Integer>"
                                "<Integer Name=\"C1\"><pMax>C2</pMax><Value>1</Value></Integer>"
                                "<Integer Name=\"C2\"><pValue>C1</pValue></Integer>"),
         "C1 -> C2 -> C1"},
        {"chain of 5000 values", genapi_test::wrapNodes(chain), "chain of more than 1000"},
        {"register of 4 GiB",
         genapi_test::wrapNodes("<Register Name=\"Huge\"><Address>0x0</Address><Length>0x100000000</Length>"
                                "<AccessMode>RO</AccessMode><pPort>Device</pPort></Register>"),
         "'Huge' has Length 0x100000000"},
        // Found by the fuzzer: Aravis read this as the largest integer and allocated that.
        {"register length beyond 64 bits",
         genapi_test::wrapNodes("<IntReg Name=\"Wide\"><Address>0x0</Address><Length>48888888888888888888888</Length>"
                                "<AccessMode>RO</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign>"
                                "<Endianess>BigEndian</Endianess></IntReg>"),
         "'Wide' has Length 48888888888888888888888"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A try block instead of EXPECT_THROW, because the message is checked too. An exception of
        // another type is not caught here and fails the test.
        try {
            genapi_test::makeMap(c.xml);
            ADD_FAILURE() << "accepted";
        } catch (const GenICam::RuntimeException& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }

    // Zipped: an entry that states fewer bytes than it holds, or a wrong CRC
    // (little-endian fields of the local header and the central directory).
    const std::string good = genapi_test::readFixture("kinds.zip");
    // The bytes PK 1 2 mark an entry of the central directory, which repeats the size and CRC
    // stated in the local header at the start of the archive.
    const size_t central = good.find("PK\1\2");
    ASSERT_NE(central, std::string::npos);
    // Writes one 32-bit value to both places that state it, so the two headers agree and the lie
    // shows only against the data. The first offset counts from the start of the file, the second
    // from the directory entry. Bytes go lowest first: 0x12345678 is stored as 78 56 34 12.
    auto patched = [&](size_t local, size_t inDirectory, uint32_t value) {
        std::string z = good;
        for (size_t at : {local, central + inDirectory})
            for (int k = 0; k < 4; ++k) z[at + k] = char(value >> (8 * k));
        return z;
    };
    // The uncompressed size is a four-byte field at offset 22. Its three low bytes are enough for
    // a size below 16 MiB.
    const uint32_t size = uint8_t(good[22]) | uint8_t(good[23]) << 8 | uint8_t(good[24]) << 16;
    // One copy understates the size by 100 bytes, in the fields at 22 and 24; the other carries a
    // wrong CRC, in the fields at 14 and 16. Both must end in an error that mentions the CRC.
    for (const std::string& zip : {patched(22, 24, size - 100), patched(14, 16, 0x12345678)}) {
        try {
            GenApi::CNodeMapFactory(ContentType_ZippedXml, zip.data(), zip.size());
            ADD_FAILURE() << "lying zip accepted";
        } catch (const GenICam::RuntimeException& e) {
            EXPECT_NE(std::string(e.what()).find("CRC"), std::string::npos) << e.what();
        }
    }
    // The unaltered archive must load, which ties the two refusals above to the altered fields.
    EXPECT_NO_THROW(GenApi::CNodeMapFactory(ContentType_ZippedXml, good.data(), good.size()));
}

// A length the camera reports through pLength is bounded too: the node refuses
// before anything of that size is allocated.
TEST(NodeMapErrors, RegisterLengthReadFromTheCameraIsBounded) {
    MemoryPort port;
    // Loading succeeds here, unlike the register with a fixed Length of the same size: the length
    // comes from another node, so it is known only when that node is read.
    auto map = genapi_test::makeMap(genapi_test::wrapNodes(
        "<Integer Name=\"Len\"><Value>0x100000000</Value></Integer>"
        "<Register Name=\"Blob\"><Address>0x0</Address><pLength>Len</pLength><AccessMode>RW</AccessMode>"
        "<pPort>Device</pPort></Register>"));
    ASSERT_TRUE(map->Connect(&port, "Device"));
    CRegisterPtr blob = map->GetNode("Blob");
    ASSERT_TRUE(blob);
    // Four bytes are a modest request, yet Get and Set must refuse it, because the register's own
    // length of 0x100000000 is out of bounds.
    uint8_t buffer[4] = {};
    EXPECT_THROW(blob->GetLength(), GenICam::OutOfRangeException);
    EXPECT_THROW(blob->Get(buffer, sizeof buffer), GenICam::OutOfRangeException);
    EXPECT_THROW(blob->Set(buffer, sizeof buffer), GenICam::OutOfRangeException);
    EXPECT_THROW(blob->ToString(), GenICam::OutOfRangeException);
}

// Integer, float and string registers whose pLength names a huge value refuse
// every access before Aravis would allocate that much; a sane pLength works.
TEST(NodeMapErrors, ValueRegisterLengthReadFromTheCameraIsBounded) {
    struct Case {
        const char* name;
        const char* node;
        // Takes the plain node and casts inside, since the three kinds of register have different
        // value interfaces but run through the same loop.
        std::function<void(INode*)> read, write;
    };
    // The fragments name Len without defining it; the loop below puts an integer of that name in
    // front of them.
    const Case cases[] = {
        {"IntReg",
         "<IntReg Name=\"Value\"><Address>0x0</Address><pLength>Len</pLength><AccessMode>RW</AccessMode>"
         "<pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>",
         [](INode* n) { dynamic_cast<IInteger*>(n)->GetValue(); },
         [](INode* n) { dynamic_cast<IInteger*>(n)->SetValue(7); }},
        {"FloatReg",
         "<FloatReg Name=\"Value\"><Address>0x0</Address><pLength>Len</pLength><AccessMode>RW</AccessMode>"
         "<pPort>Device</pPort><Endianess>LittleEndian</Endianess></FloatReg>",
         [](INode* n) { dynamic_cast<IFloat*>(n)->GetValue(); },
         [](INode* n) { dynamic_cast<IFloat*>(n)->SetValue(7.0); }},
        {"StringReg",
         "<StringReg Name=\"Value\"><Address>0x0</Address><pLength>Len</pLength>"
         "<AccessMode>RW</AccessMode><pPort>Device</pPort></StringReg>",
         [](INode* n) {
             auto* v = dynamic_cast<IString*>(n);
             // The maximum length depends on pLength as well. With a huge length this call may
             // throw before GetValue is reached, while with a length of 8 both must succeed.
             v->GetMaxLength();
             v->GetValue();
         },
         [](INode* n) { dynamic_cast<IString*>(n)->SetValue("7"); }},
    };
    for (const auto& c : cases) {
        // The first is one past the largest 32-bit value, the second is the largest signed 64-bit
        // value. Eight bytes suit all three kinds: an integer, a double and a short string.
        for (const char* length : {"0x100000000", "0x7FFFFFFFFFFFFFFF", "8"}) {
            SCOPED_TRACE(std::string(c.name) + " of length " + length);
            // Port and map are new for each combination, so a refused access leaves nothing behind
            // for the next length.
            MemoryPort port;
            auto map = genapi_test::makeMap(genapi_test::wrapNodes(std::string("<Integer Name=\"Len\"><Value>") +
                                                                   length + "</Value></Integer>" + c.node));
            ASSERT_TRUE(map->Connect(&port, "Device"));
            INode* node = map->GetNode("Value");
            ASSERT_TRUE(node);
            auto* value = dynamic_cast<IValue*>(node);
            ASSERT_TRUE(value);
            if (std::string(length) == "8") {
                // Writes before reading, so the read goes over data stored with the same length.
                EXPECT_NO_THROW(c.write(node));
                EXPECT_NO_THROW(c.read(node));
                continue;
            }
            EXPECT_THROW(c.read(node), GenICam::OutOfRangeException);
            EXPECT_THROW(c.write(node), GenICam::OutOfRangeException);
            // The text form needs the value too and must not slip past the bound.
            EXPECT_THROW(value->ToString(), GenICam::OutOfRangeException);
        }
    }
}

// Inputs the description fuzzer (bench/genapi/fuzz.sh) found: each loads or is
// refused, and every readable node of what loads reads or throws, nothing worse.
TEST(NodeMapErrors, FuzzerFindingsLoadOrFailCleanly) {
    // Being refused and being loaded both pass. What fails the test is a crash or an exception
    // from outside the GenICam family.
    for (const char* name : {"fuzz/entry_unknown_to_aravis.xml", "fuzz/register_length_beyond_64_bits.xml"}) {
        SCOPED_TRACE(name);
        const std::string bytes = genapi_test::readFixture(name);
        try {
            // Both the factory and CreateNodeMap stand inside the try block, as either may be the
            // one to refuse.
            GenApi::CNodeMapFactory factory(ContentType_Auto, bytes.data(), bytes.size());
            std::unique_ptr<INodeMap> map(factory.CreateNodeMap());
            MemoryPort port;
            // The result is ignored: a description without a matching port may still load, and its
            // reads then throw into the inner handler.
            map->Connect(&port);
            NodeList_t nodes;
            map->GetNodes(nodes);
            for (INode* n : nodes) {
                CValuePtr value(n);
                if (value && IsReadable(value)) {
                    // Caught per node, so one unreadable value does not end the walk over the
                    // remaining nodes.
                    try {
                        value->ToString();
                    } catch (const GenICam::GenericException&) {}
                }
            }
        } catch (const GenICam::GenericException&) {}
    }
}

TEST(NodeMapFactory, ReadsFilesAndRefusesMissingOnes) {
    GenApi::CNodeMapFactory fromFile(ContentType_Auto, std::string(GENAPI_FIXTURE_DIR) + "/kinds.xml");
    // The factory keeps the loaded text and can still be asked for it after creating a map, as the
    // comparison with the zip below does.
    std::unique_ptr<INodeMap> map(fromFile.CreateNodeMap());
    EXPECT_NE(map->GetNode("Width"), nullptr);
    EXPECT_EQ(map->GetDeviceName(), "Device");
    // The missing file is reported by the constructor, not put off until a map is created.
    EXPECT_THROW(GenApi::CNodeMapFactory(ContentType_Xml, std::string(GENAPI_FIXTURE_DIR) + "/absent.xml"),
                 GenICam::RuntimeException);
    // The zip must be recognised when its type is left open as well as when it is stated, and both
    // must unpack to the same text as the plain file.
    for (EContentType type : {ContentType_Auto, ContentType_ZippedXml}) {
        GenApi::CNodeMapFactory zipped(type, std::string(GENAPI_FIXTURE_DIR) + "/kinds.zip");
        EXPECT_EQ(zipped.GetXml(), fromFile.GetXml());
    }
    // Begins with the signature of a zip's local header but has no archive behind it, so a look at
    // the first four bytes is not enough to reject it.
    const char junk[] = "PK\3\4 not really a zip";
    EXPECT_THROW(GenApi::CNodeMapFactory(ContentType_ZippedXml, junk, sizeof junk), GenICam::RuntimeException);
}

}  // namespace
