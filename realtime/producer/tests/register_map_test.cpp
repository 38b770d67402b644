/*
 * Accesses the modules' registers directly by address, without a node map in between, which pins
 * down each register's width, value and error code. The tests put data into a fake module, read it
 * through ReadPort, or write a register and look at the effect on the fake. Tables of numeric
 * registers run through one helper, while texts are read one by one. Order matters within a test,
 * because a written selector stays in force and decides what later reads return.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fake_modules.h"

using namespace GenTL;

namespace {

// One register read: result, the size written back, and the value as number or text.
struct Read {
    // The other fields carry a value only if this is success, apart from size, which is whatever
    // the call left there.
    GC_ERROR result;
    size_t size;
    uint64_t number;
    std::string text;
};

// The given size is what the module is told it may fill; passing less than a register needs
// provokes the error for a short buffer.
Read readRegister(LXGenTLModuleBase& m, uint64_t address, size_t given = 256) {
    Read r{};
    // At least 8 bytes are allocated even if fewer are offered, so the vector is never empty. The
    // 0xEE filling keeps bytes the module did not write from looking like zeros.
    std::vector<uint8_t> buffer(std::max<size_t>(given, 8), 0xEE);
    r.size = given;
    r.result = m.ReadPort(address, buffer.data(), &r.size);
    if (r.result == GC_ERR_SUCCESS) {
        // At most 8 bytes are taken, and the rest of the number stays zero from the
        // initialisation. For a text register the result is merely its first characters and is not
        // meant to be used.
        std::memcpy(&r.number, buffer.data(), std::min<size_t>(r.size, 8));
        if (r.size == 4) r.number &= 0xFFFFFFFFu;
        // The text ends at the first zero byte or at the reported size, so a missing terminator
        // cannot lead the search past the delivered bytes.
        r.text.assign(reinterpret_cast<const char*>(buffer.data()),
                      strnlen(reinterpret_cast<const char*>(buffer.data()), r.size));
    }
    return r;
}

// Sends exactly four bytes in the machine's own byte order. Only the result code is returned, so
// effects must be checked by reading back or in the fake.
GC_ERROR writeU32(LXGenTLModuleBase& m, uint64_t address, uint32_t value) {
    size_t size = sizeof value;
    return m.WritePort(address, &value, &size);
}

// Rows that expect an error leave size and value at 0, and these are not compared.
struct NumberCase {
    uint64_t address;
    GC_ERROR result;
    size_t size;
    uint64_t value;
};

void expectNumbers(LXGenTLModuleBase& m, const std::vector<NumberCase>& cases) {
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "address 0x" << c.address);
        // 256 bytes are offered each time, so a returned 4 or 8 is the register's own width and
        // not the buffer's size.
        const Read r = readRegister(m, c.address);
        // A wrong result ends this table only; the calling test goes on with its next step.
        ASSERT_EQ(r.result, c.result);
        if (c.result != GC_ERR_SUCCESS) continue;
        EXPECT_EQ(r.size, c.size);
        EXPECT_EQ(r.number, c.value);
    }
}

}  // namespace

TEST(TLRegisterMap, ReadsOfEveryRegister) {
    FakeSystemModule tl;
    InterfaceEntry nic = sampleInterface("nic1;nic2");
    nic.macAddress = "0-1-2-3-4-5";
    nic.ipAddress = "10.0.0.2";
    nic.subnetMask = "255.0.0.0";
    // An address that cannot be parsed must read as 0 and not as an error, as the gateway register
    // shows once this entry is selected.
    nic.gateway = "bad";
    tl.published = {sampleInterface("nic0"), nic};

    EXPECT_EQ(readRegister(tl, 0x50000).text, "NRV Vision");
    EXPECT_EQ(readRegister(tl, 0x50100).text, "GEVTLKITH");
    EXPECT_EQ(readRegister(tl, 0x50200).text, "NRVGenTLGevKithara");
    EXPECT_EQ(readRegister(tl, 0x50300).text, "1.0.1.0");
    // "NRVGenTLGevKithara" has 18 characters, and the terminating zero makes 19.
    EXPECT_EQ(readRegister(tl, 0x50200).size, 19u) << "a text register reports its length + 1";
    // Texts and numbers are refused when the buffer is too short, whereas the description at
    // 0x10000 is delivered in part.
    EXPECT_EQ(readRegister(tl, 0x50200, 10).result, GC_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(readRegister(tl, 0x50504, 2).result, GC_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(readRegister(tl, 0x50514).text, "nic0");
    // Selector 0 is in force here, so the address registers belong to "nic0". Address 0x50001 lies
    // inside the vendor text but is no register start, so it is unknown.
    expectNumbers(tl, {
                          {0x50504, GC_ERR_SUCCESS, 4, 1},
                          {0x50508, GC_ERR_SUCCESS, 4, 5},
                          {0x5050C, GC_ERR_SUCCESS, 4, 0},
                          {0x50510, GC_ERR_SUCCESS, 4, 0},
                          {0x50614, GC_ERR_SUCCESS, 4, 2},
                          {0x50618, GC_ERR_SUCCESS, 8, 0},
                          {0x50620, GC_ERR_SUCCESS, 4, 0},
                          {0x5062C, GC_ERR_SUCCESS, 4, 0},
                          {0x50001, GC_ERR_NOT_IMPLEMENTED, 0, 0},
                      });

    ASSERT_EQ(writeU32(tl, 0x50510, 1), GC_ERR_SUCCESS);
    EXPECT_EQ(readRegister(tl, 0x50514).text, "nic1;nic2");
    expectNumbers(tl, {
                          {0x50510, GC_ERR_SUCCESS, 4, 1},
                          {0x50618, GC_ERR_SUCCESS, 8, 0x000102030405ULL},
                          {0x50620, GC_ERR_SUCCESS, 4, 0x0A000002},
                          {0x50624, GC_ERR_SUCCESS, 4, 0xFF000000},
                          {0x50628, GC_ERR_SUCCESS, 4, 0},
                      });

    // A selector past the list selects nothing.
    ASSERT_EQ(writeU32(tl, 0x50510, 7), GC_ERR_SUCCESS);
    // The selector accepts 7 without complaint; the range matters only on reading, which then
    // succeeds with an empty text of one zero byte.
    EXPECT_EQ(readRegister(tl, 0x50514).text, "");
    EXPECT_EQ(readRegister(tl, 0x50514).size, 1u);
    EXPECT_EQ(readRegister(tl, 0x50618).number, 0u);
}

TEST(TLRegisterMap, WritesAndTheirEffects) {
    FakeSystemModule tl;
    tl.discovered = {sampleInterface("nic0")};
    // Writing to this register runs the update at once, with a timeout of 5000, and the count
    // below then shows the discovered interface.
    ASSERT_EQ(writeU32(tl, 0x5050C, 1), GC_ERR_SUCCESS);
    EXPECT_EQ(tl.updates, 1);
    EXPECT_EQ(tl.lastTimeout, 5000u);
    EXPECT_EQ(readRegister(tl, 0x50614).number, 1u);
    EXPECT_EQ(readRegister(tl, 0x5050C).number, 0u) << "no update waiting any more";

    // Any value other than 0 switches the setting on, and it reads back as 1, not as the 5 that
    // was written.
    ASSERT_EQ(writeU32(tl, 0x5062C, 5), GC_ERR_SUCCESS);
    EXPECT_TRUE(tl.interruptInterval);
    EXPECT_EQ(readRegister(tl, 0x5062C).number, 1u);
    // The setting lives in the back end, so without one both directions report an invalid handle
    // and no default is returned.
    tl.hasBackEnd = false;
    EXPECT_EQ(writeU32(tl, 0x5062C, 0), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(readRegister(tl, 0x5062C).result, GC_ERR_INVALID_HANDLE);

    // The description, a text, the interface count and an unknown address all answer a write with
    // the same code, so a caller cannot tell read-only from missing.
    const struct {
        uint64_t address;
        GC_ERROR result;
    } refused[] = {{0x10000, GC_ERR_NOT_IMPLEMENTED},
                   {0x50000, GC_ERR_NOT_IMPLEMENTED},
                   {0x50614, GC_ERR_NOT_IMPLEMENTED},
                   {0x12345, GC_ERR_NOT_IMPLEMENTED}};
    for (const auto& r : refused) EXPECT_EQ(writeU32(tl, r.address, 1), r.result) << std::hex << r.address;

    // The selector needs four bytes. Accepting two would leave half of its value undefined.
    uint16_t half = 1;
    size_t size = sizeof half;
    EXPECT_EQ(tl.WritePort(0x50510, &half, &size), GC_ERR_INVALID_PARAMETER) << "fewer than four bytes";
    EXPECT_EQ(tl.WritePort(0x50510, nullptr, &size), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(tl.ReadPort(0x50510, &half, nullptr), GC_ERR_INVALID_PARAMETER);
}

TEST(IFRegisterMap, ReadsAndWrites) {
    InterfaceEntry entry = sampleInterface("nic0");
    entry.macAddress = "aa-bb-cc-dd-ee-ff";
    FakeInterfaceModule iface(entry);
    iface.devices = {sampleDevice("cam-a"), sampleDevice("cam-b")};
    // A different vendor on the second device makes the effect of the selector visible.
    iface.devices[1].vendor = "Other";

    EXPECT_EQ(readRegister(iface, 0x60000).text, "nic0");
    EXPECT_EQ(readRegister(iface, 0x6010C).text, "cam-a");
    EXPECT_EQ(readRegister(iface, 0x6020C).text, "Vendor");
    EXPECT_EQ(readRegister(iface, 0x6030C).text, "Model");
    // 0x60410 holds the number of devices, here 2. The MAC address at 0x60444 is 8 bytes wide, yet
    // 0x60448 inside it is no readable register.
    expectNumbers(iface, {
                             {0x60104, GC_ERR_SUCCESS, 4, 0},
                             {0x60108, GC_ERR_SUCCESS, 4, 0},
                             {0x6040C, GC_ERR_SUCCESS, 4, 1},
                             {0x60410, GC_ERR_SUCCESS, 4, 2},
                             {0x60414, GC_ERR_SUCCESS, 4, 0},
                             {0x60418, GC_ERR_SUCCESS, 4, 1},
                             {0x6041C, GC_ERR_SUCCESS, 4, 0},
                             {0x60420, GC_ERR_SUCCESS, 8, 0xAABBCCDDEEFFULL},
                             {0x60428, GC_ERR_SUCCESS, 4, 0},
                             {0x60430, GC_ERR_SUCCESS, 4, 1},
                             {0x60434, GC_ERR_SUCCESS, 4, 0},
                             {0x60438, GC_ERR_SUCCESS, 4, 0},
                             {0x6043C, GC_ERR_SUCCESS, 4, 0xC0A80114},
                             {0x60440, GC_ERR_SUCCESS, 4, 0xFFFFFF00},
                             {0x60444, GC_ERR_SUCCESS, 8, 0x001122334455ULL},
                             {0x60448, GC_ERR_NOT_IMPLEMENTED, 0, 0},
                         });

    ASSERT_EQ(writeU32(iface, 0x60108, 1), GC_ERR_SUCCESS);
    EXPECT_EQ(readRegister(iface, 0x6020C).text, "Other");
    // Index 2 equals the number of devices and is the first one past the end. The texts become
    // empty and the access status 0, without an error.
    ASSERT_EQ(writeU32(iface, 0x60108, 2), GC_ERR_SUCCESS);
    EXPECT_EQ(readRegister(iface, 0x6010C).text, "") << "no device selected";
    EXPECT_EQ(readRegister(iface, 0x6040C).number, 0u);

    ASSERT_EQ(writeU32(iface, 0x60104, 1), GC_ERR_SUCCESS);
    EXPECT_EQ(iface.updates, 1);
    EXPECT_EQ(iface.lastTimeout, 5000u);
    // These addresses take any value and drop it, so success does not mean that something changed.
    // 0x60448 can be written although reading it is refused.
    for (uint64_t accepted : {0x60414, 0x60428, 0x60448})
        EXPECT_EQ(writeU32(iface, accepted, 3), GC_ERR_SUCCESS) << std::hex << accepted;
    EXPECT_EQ(readRegister(iface, 0x60414).number, 0u) << "accepted without effect";
    EXPECT_EQ(writeU32(iface, 0x6040C, 3), GC_ERR_NOT_IMPLEMENTED);
}

TEST(DEVRegisterMap, ReadsAndWrites) {
    FakeDeviceModule dev(sampleDevice("cam-a"));
    EXPECT_EQ(readRegister(dev, 0x70000).text, "cam-a");
    EXPECT_EQ(readRegister(dev, 0x70100).text, "Vendor");
    EXPECT_EQ(readRegister(dev, 0x70200).text, "Model");
    EXPECT_EQ(readRegister(dev, 0x70308).text, "Stream0");
    // Registers are told apart by their exact start address, not by the bytes they cover: 0x70601
    // to 0x70603 are one apart, yet each delivers four bytes.
    expectNumbers(dev, {
                           {0x70300, GC_ERR_SUCCESS, 4, 1},
                           {0x70304, GC_ERR_SUCCESS, 4, 0},
                           {0x70408, GC_ERR_SUCCESS, 4, 1},
                           {0x7040C, GC_ERR_SUCCESS, 8, 0x001122334455ULL},
                           {0x70410, GC_ERR_SUCCESS, 4, 0xC0A80114},
                           {0x70414, GC_ERR_SUCCESS, 4, 0xFFFFFF00},
                           {0x70418, GC_ERR_SUCCESS, 4, 0xC0A80101},
                           {0x7052C, GC_ERR_SUCCESS, 4, 0},
                           {0x70601, GC_ERR_SUCCESS, 4, 500},
                           {0x70602, GC_ERR_SUCCESS, 4, 3},
                           {0x70603, GC_ERR_SUCCESS, 4, 3000},
                           {0x70600, GC_ERR_NOT_IMPLEMENTED, 0, 0},
                       });

    // A selector past the streams is refused when the stream ID is read.
    ASSERT_EQ(writeU32(dev, 0x70304, 1), GC_ERR_SUCCESS);
    // Unlike the interface and device selectors, which read as empty past the end, a stream
    // selector out of range makes the ID read fail.
    EXPECT_EQ(readRegister(dev, 0x70308).result, GC_ERR_INVALID_INDEX);

    // Writing 0 leaves a GVCP setting unchanged; any other value replaces only its own.
    ASSERT_EQ(writeU32(dev, 0x70602, 0), GC_ERR_SUCCESS);
    EXPECT_EQ(readRegister(dev, 0x70602).number, 3u);
    ASSERT_EQ(writeU32(dev, 0x70603, 1500), GC_ERR_SUCCESS);
    EXPECT_EQ(readRegister(dev, 0x70603).number, 1500u);
    EXPECT_EQ(readRegister(dev, 0x70601).number, 500u);
    // The GVCP settings belong to the camera, so without it their registers answer like unknown
    // addresses, for reading as well as writing.
    dev.hasCamera = false;
    EXPECT_EQ(readRegister(dev, 0x70601).result, GC_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(writeU32(dev, 0x70601, 1), GC_ERR_NOT_IMPLEMENTED);
}

TEST(DEVRegisterMap, RemoteDescriptionPath) {
    FakeDeviceModule dev(sampleDevice("cam-a"));
    // An empty path changes nothing.
    ASSERT_EQ(writeU32(dev, 0x7052C, 1), GC_ERR_SUCCESS);
    EXPECT_TRUE(dev.remoteFiles.empty());

    const std::string path = "/tmp/my camera.xml";
    // The terminator is sent along, as a consumer writing a string register would do; the later
    // case leaves it out.
    size_t size = path.size() + 1;
    ASSERT_EQ(dev.WritePort(0x7041C, path.c_str(), &size), GC_ERR_SUCCESS);
    EXPECT_EQ(readRegister(dev, 0x7041C, 600).text, path);
    // Writing the path only stores it. This second write hands it over, so the path must be
    // written first, and its blank must arrive unchanged.
    ASSERT_EQ(writeU32(dev, 0x7052C, 1), GC_ERR_SUCCESS);
    EXPECT_EQ(dev.remoteFiles, std::vector<LXString>{path});

    // 600 bytes without a terminator: 512 are kept, 511 characters read back.
    const std::string longPath(600, 'p');
    size = longPath.size();
    ASSERT_EQ(dev.WritePort(0x7041C, longPath.data(), &size), GC_ERR_SUCCESS);
    // One of the 512 bytes kept is needed for the terminator, which leaves 511 characters; reading
    // them back reports 511 + 1 = 512.
    EXPECT_EQ(dev.map.RemoteDescriptionPath().size(), 511u);
    EXPECT_EQ(readRegister(dev, 0x7041C, 600).size, 512u);
}

TEST(DSRegisterMap, ReadsAndWrites) {
    FakeStreamModule ds;
    ds.announced = 3;
    // This value needs more than 32 bits, but its register delivers four bytes, so only the low
    // part, 2, is expected at 0x80110.
    ds.counters.frameLoss = 0x100000002ULL;
    ds.counters.framesReceived = 9;
    ds.counters.packetLoss = 4;
    // Also wider than 32 bits, but the register at 0x80122 is 8 bytes wide and returns it whole.
    ds.counters.packetsReceived = 0x123456789ULL;
    EXPECT_EQ(readRegister(ds, 0x80000).text, "Stream0");
    expectNumbers(ds, {
                          {0x80100, GC_ERR_SUCCESS, 4, 3},
                          {0x80104, GC_ERR_SUCCESS, 4, 0},
                          {0x80108, GC_ERR_SUCCESS, 4, 4},
                          {0x8010C, GC_ERR_NOT_IMPLEMENTED, 0, 0},
                          {0x80110, GC_ERR_SUCCESS, 4, 2},
                          {0x80114, GC_ERR_SUCCESS, 4, 9},
                          {0x80118, GC_ERR_SUCCESS, 4, 4},
                          {0x80122, GC_ERR_SUCCESS, 8, 0x123456789ULL},
                      });
    // The write is accepted but has no effect, so a consumer has to read the mode back to learn
    // which one applies.
    EXPECT_EQ(writeU32(ds, 0x80104, 2), GC_ERR_SUCCESS);
    EXPECT_EQ(readRegister(ds, 0x80104).number, 0u) << "the mode stays OldestFirst";
    // The minimum buffer count is fixed by the producer, and a write to it is refused, not
    // silently dropped like the mode.
    EXPECT_EQ(writeU32(ds, 0x80108, 2), GC_ERR_NOT_IMPLEMENTED);
}
