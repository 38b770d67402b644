// Record sizes and field offsets of the boundary records, and the copy rules of
// the delivered-image record.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "vyx/vyx.h"

namespace {

// Both size functions must agree with the table, one through an output parameter and the other
// through a signed result.
TEST(StructSizes, KnownNamesReportTheirSizes) {
    struct Row {
        const char* name;
        std::uint32_t size;
    };
    // The sizes follow from the offsets checked further down. The discovery record has its devices
    // at offset 24 and room for 16 of them: 24 + 16 * 7200 = 115224. The new-buffer record ends at
    // 104 + 20 = 124 and is rounded up to 128.
    const Row rows[] = {
        {"vyxFeatureParameter", 6800},  {"vyxMemTransferInfo", 40},
        {"vyxTLProducerInfos", 2568},   {"vyxDeviceInfo", 7200},
        {"vyxDiscoveryInfo", 115224},   {"vyxDataStreamInfo", 1028},
        {"vyxImageInfo", 20},           {"vyxEventData", 64},
        {"vyxNewBufferEventData", 128}, {"vyxAcquistionStatistics", 40},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::uint32_t size = 0;
        EXPECT_EQ(vyxGetStructSize(row.name, &size), 0);
        EXPECT_EQ(size, row.size);
        EXPECT_EQ(get_struct_size(row.name), static_cast<std::int32_t>(row.size));
    }
}

// Names must match exactly, so a different case or a trailing space is refused. Some names in the
// list are real records of the interface whose size is simply not reported by name.
TEST(StructSizes, UnknownNamesAreRefused) {
    const char* unknown[] = {"vyxInterfaceDiscoveryInfo", "vyxInterfaceInfo", "", "vyxdeviceinfo", "vyxDeviceInfo ",
                             "vyxCalibrationParameters"};
    for (const char* name : unknown) {
        SCOPED_TRACE(name);
        // Starts at 7 so that the check below proves a write: on failure the size is set to
        // 0xFFFFFFFF, which is -1 as an unsigned number, and a caller that ignores the result does
        // not keep an old value.
        std::uint32_t size = 7;
        EXPECT_EQ(vyxGetStructSize(name, &size), -1);
        EXPECT_EQ(size, 0xFFFFFFFFu);
        EXPECT_EQ(get_struct_size(name), -1);
    }
    // A null name is handled like an unknown one and still writes the size. With a null output
    // pointer nothing can be written and only the result reports the failure.
    std::uint32_t size = 7;
    EXPECT_EQ(vyxGetStructSize(nullptr, &size), -1);
    EXPECT_EQ(size, 0xFFFFFFFFu);
    EXPECT_EQ(vyxGetStructSize("vyxDeviceInfo", nullptr), -1);
    EXPECT_EQ(get_struct_size(nullptr), -1);
}

// One row of a layout check: the field name for the message, the offset the compiler gives it and
// the offset callers rely on.
struct Offset {
    const char* field;
    std::size_t actual;
    std::size_t expected;
};

// The check uses EXPECT, so it goes on after a mismatch. One inserted field shows up as a whole
// run of shifted offsets, and the first of them tells where the change is.
void expectOffsets(const char* record, std::initializer_list<Offset> offsets) {
    for (const auto& o : offsets) {
        EXPECT_EQ(o.actual, o.expected) << record << "::" << o.field;
    }
}

// Builds a row from the field name, so name and offset cannot drift apart: AT(vyxDeviceInfo,
// model, 1024) becomes {"model", offsetof(vyxDeviceInfo, model), 1024}.
#define AT(rec, f, off) \
    Offset { #f, offsetof(rec, f), off }

// These offsets are the contract with callers built separately. Most neighbours are 512 bytes
// apart, the length of a text field: tlName at 4616 is followed by tlDisplayName at 5128. A change
// of one text length would move everything behind it.
TEST(RecordLayout, DeviceAndDiscoveryRecords) {
    expectOffsets(
        "vyxDeviceInfo",
        {AT(vyxDeviceInfo, deviceID, 0), AT(vyxDeviceInfo, displayName, 512), AT(vyxDeviceInfo, model, 1024),
         AT(vyxDeviceInfo, vendor, 1536), AT(vyxDeviceInfo, serialNumber, 2048),
         AT(vyxDeviceInfo, interfaceDisplayName, 2560), AT(vyxDeviceInfo, interfaceID, 3072),
         AT(vyxDeviceInfo, userDefinedName, 3584), AT(vyxDeviceInfo, version, 4096),
         AT(vyxDeviceInfo, softwarePackageConsistent, 4608), AT(vyxDeviceInfo, tlName, 4616),
         AT(vyxDeviceInfo, tlDisplayName, 5128), AT(vyxDeviceInfo, tlType, 5640), AT(vyxDeviceInfo, tlPathName, 6152),
         AT(vyxDeviceInfo, tlID, 6664), AT(vyxDeviceInfo, tlPathSize, 7176), AT(vyxDeviceInfo, accessStatus, 7184),
         AT(vyxDeviceInfo, timestampFrequency, 7192)});
    expectOffsets("vyxDiscoveryInfo", {AT(vyxDiscoveryInfo, numDevices, 0), AT(vyxDiscoveryInfo, progress, 8),
                                       AT(vyxDiscoveryInfo, inProgress, 16), AT(vyxDiscoveryInfo, devices, 24)});
    expectOffsets("vyxInterfaceInfo", {AT(vyxInterfaceInfo, displayName, 0), AT(vyxInterfaceInfo, interfaceID, 512),
                                       AT(vyxInterfaceInfo, tlName, 1024), AT(vyxInterfaceInfo, tlDisplayName, 1536),
                                       AT(vyxInterfaceInfo, tlType, 2048), AT(vyxInterfaceInfo, tlPathName, 2560),
                                       AT(vyxInterfaceInfo, tlID, 3072), AT(vyxInterfaceInfo, reserved, 3584)});
    // The reserved field at 3584 is the last one and takes 8 bytes, which gives 3592. The size is
    // checked here because vyxGetStructSize does not know this name.
    EXPECT_EQ(sizeof(vyxInterfaceInfo), 3592u);
    expectOffsets("vyxInterfaceDiscoveryInfo",
                  {AT(vyxInterfaceDiscoveryInfo, numInterfaces, 0), AT(vyxInterfaceDiscoveryInfo, progress, 8),
                   AT(vyxInterfaceDiscoveryInfo, inProgress, 16), AT(vyxInterfaceDiscoveryInfo, interfaces, 24)});
    // The interfaces start at 24 and there is room for 16: 24 + 16 * 3592 = 57496.
    EXPECT_EQ(sizeof(vyxInterfaceDiscoveryInfo), 24u + 16u * 3592u);
    expectOffsets("vyxTLProducerInfos", {AT(vyxTLProducerInfos, name, 0), AT(vyxTLProducerInfos, displayName, 512),
                                         AT(vyxTLProducerInfos, tlType, 1024), AT(vyxTLProducerInfos, pathName, 1536),
                                         AT(vyxTLProducerInfos, id, 2048), AT(vyxTLProducerInfos, reserved, 2560)});
}

TEST(RecordLayout, FeatureParameter) {
    using P = vyxFeatureParameter;
    // The list of valid values takes the 4096 bytes from 56 to 4152 and makes up most of the first
    // part. The two flags at the end are single bytes side by side at 6792 and 6793.
    expectOffsets("vyxFeatureParameter",
                  {AT(P, featureType, 0),      AT(P, visibility, 4),        AT(P, accessMode, 8),
                   AT(P, displayNotation, 12), AT(P, representation, 16),   AT(P, displayPrecision, 20),
                   AT(P, intValue, 24),        AT(P, intIncrement, 32),     AT(P, intMin, 40),
                   AT(P, intMax, 48),          AT(P, validValues, 56),      AT(P, validValueCount, 4152),
                   AT(P, floatValue, 4160),    AT(P, floatIncrement, 4168), AT(P, floatMin, 4176),
                   AT(P, floatMax, 4184),      AT(P, stringValue, 4192),    AT(P, maxStringLength, 4704),
                   AT(P, treeDepth, 4712),     AT(P, enumEntryCount, 4720), AT(P, enumEntryIndex, 4724),
                   AT(P, displayName, 4728),   AT(P, name, 5240),           AT(P, toolTip, 5752),
                   AT(P, unit, 6264),          AT(P, registerLength, 6776), AT(P, registerAddress, 6784),
                   AT(P, isFeature, 6792),     AT(P, isLittleEndian, 6793)});
    using L = VYX::FEATURE_PARAM_LIST_STRUCT;
    expectOffsets("FEATURE_PARAM_LIST_STRUCT", {AT(L, count, 0), AT(L, maxDepth, 4), AT(L, entries, 8)});
}

TEST(RecordLayout, AcquisitionRecords) {
    // The last field, at 56, fills the record up to 64 bytes. The longer new-buffer record below
    // puts its first field of its own, bufferHandle, at exactly that offset.
    expectOffsets("vyxEventData",
                  {AT(vyxEventData, eventType, 0), AT(vyxEventData, moduleHandle, 8), AT(vyxEventData, moduleLevel, 16),
                   AT(vyxEventData, eventData, 24), AT(vyxEventData, eventDataSize, 32), AT(vyxEventData, data, 40),
                   AT(vyxEventData, dataSize, 48), AT(vyxEventData, eventId, 56)});
    using B = VYX::vyxNewBufferEventData;
    // The first 64 bytes read as a vyxEventData.
    expectOffsets("vyxNewBufferEventData",
                  {AT(B, eventType, 0), AT(B, moduleHandle, 8), AT(B, moduleLevel, 16), AT(B, eventData, 24),
                   AT(B, eventDataSize, 32), AT(B, data, 40), AT(B, dataSize, 48), AT(B, eventId, 56),
                   AT(B, bufferHandle, 64), AT(B, frameId, 72), AT(B, newBufferData, 80), AT(B, timestampMs, 88),
                   AT(B, timestampNs, 96), AT(B, imageInfo, 104)});
    using I = VYX::vyxImageInfo;
    // Five fields of 4 bytes make 20 bytes without a gap, the size reported by name.
    expectOffsets("vyxImageInfo",
                  {AT(I, width, 0), AT(I, height, 4), AT(I, lineSize, 8), AT(I, channels, 12), AT(I, pixelFormat, 16)});
    using S = vyxAcquistionStatistics;
    expectOffsets("vyxAcquistionStatistics", {AT(S, numUnderrun, 0), AT(S, frameLoss, 8), AT(S, numDelivered, 16),
                                              AT(S, packetsReceived, 24), AT(S, packetLoss, 32)});
    expectOffsets("vyxDataStreamInfo", {AT(vyxDataStreamInfo, streamId, 0), AT(vyxDataStreamInfo, streamName, 512),
                                        AT(vyxDataStreamInfo, streamIndex, 1024)});
    expectOffsets("vyxDeviceStatus", {AT(VYX::vyxDeviceStatus, deviceHandle, 0), AT(VYX::vyxDeviceStatus, alive, 8)});
}

TEST(RecordLayout, TransferAndCalibrationRecords) {
    using T = vyxMemTransferInfo;
    expectOffsets("vyxMemTransferInfo", {AT(T, handle, 0), AT(T, totalBytes, 8), AT(T, transferredBytes, 16),
                                         AT(T, state, 24), AT(T, result, 28), AT(T, message, 32)});
    using F = vyxFileTransferInfo;
    expectOffsets("vyxFileTransferInfo", {AT(F, filePath, 0), AT(F, fileSelector, 8), AT(F, options, 16)});
    using C = vyxCalibrationParameters;
    expectOffsets(
        "vyxCalibrationParameters",
        {AT(C, roiEnabled, 0), AT(C, roiStartLine, 8), AT(C, roiLineCount, 16), AT(C, extrapolateLeft, 24),
         AT(C, extrapolateRight, 25), AT(C, extrapolationLeftStart, 32), AT(C, extrapolationRightEnd, 40),
         AT(C, extrapolationWidth, 48), AT(C, firstValidPixel, 56), AT(C, targetRed, 64), AT(C, targetGreen, 72),
         AT(C, targetBlue, 80), AT(C, targetFourth, 88), AT(C, outlierSuppression, 96), AT(C, contrast, 104),
         AT(C, brightness, 112), AT(C, generatorOption, 120)});
    // This size is fixed by a direct check, since asking for it by name is refused.
    EXPECT_EQ(sizeof(vyxCalibrationParameters), 128u);
    // The size of a block grows by 24 bytes per entry after a head of 8: 584 bytes for 24 entries
    // and 248 for 10.
    EXPECT_EQ(sizeof(VYX::vyxInfoBlock<24>), 8u + 24u * 24u);
    EXPECT_EQ(sizeof(VYX::vyxInfoBlock<10>), 8u + 10u * 24u);
}

#undef AT

// A record as the library hands it out: blocks owned elsewhere.
VYX::vyxNewBufferEventData* deliveredRecord(unsigned char* image, std::size_t imageSize, unsigned char* eventBlock) {
    // The record is on the heap, but its blocks are the caller's arrays. It must be released with
    // forget(), because a plain delete would try to free those arrays.
    auto* r = new VYX::vyxNewBufferEventData();
    r->eventType = 0;
    r->moduleHandle = 7;
    r->moduleLevel = 5;
    r->eventData = eventBlock;
    // The size is fixed, so the event block passed in must have at least 16 bytes; a copy of the
    // record reads that many.
    r->eventDataSize = 16;
    r->data = image;
    r->dataSize = imageSize;
    r->eventId = 3;
    r->bufferHandle = 11;
    r->frameId = 42;
    // Points to the same block as eventData. The copy tests use this to show that the two pointers
    // are treated differently.
    r->newBufferData = eventBlock;
    // Both timestamps name the same moment: 1234 ms are 1234000000 ns.
    r->timestampMs = 1234;
    r->timestampNs = 1234000000;
    // Width 4 and height 2 with 4 bytes per line fit the 8-byte image of the first copy test.
    // Other tests pass 4 or 6 bytes with the same values, which works because the copy goes by
    // dataSize.
    r->imageInfo = {4, 2, 4, 1, 0x01080001};
    return r;
}

// Releases a delivered record without freeing memory it does not own.
void forget(VYX::vyxNewBufferEventData* r) {
    // The two owned pointers are cleared so that the destructor finds nothing to free.
    // newBufferData can stay as it is, because the record does not own that block.
    r->data = nullptr;
    r->eventData = nullptr;
    delete r;
}

TEST(NewBufferEventData, DefaultIsAllZero) {
    // Declared without an initialiser, so the zeros have to come from the type itself. The loop
    // reads the raw bytes and therefore covers the padding too.
    VYX::vyxNewBufferEventData r;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&r);
    for (std::size_t i = 0; i < sizeof(r); ++i) ASSERT_EQ(bytes[i], 0u) << i;
}

TEST(NewBufferEventData, CopyOwnsItsBlocksAndOutlivesTheSource) {
    unsigned char image[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    unsigned char event[16] = {9, 9, 9};
    VYX::vyxNewBufferEventData* delivered = deliveredRecord(image, sizeof(image), event);

    // Copying turns borrowed blocks into owned ones: image and event bytes get new memory.
    // newBufferData is copied as a mere address, so it must not be followed once the source's
    // block is gone.
    VYX::vyxNewBufferEventData copy(*delivered);
    EXPECT_NE(copy.data, delivered->data);
    EXPECT_NE(copy.eventData, delivered->eventData);
    EXPECT_EQ(copy.newBufferData, delivered->newBufferData);  // names the source's block
    EXPECT_EQ(copy.dataSize, 8u);
    EXPECT_EQ(copy.frameId, 42u);
    EXPECT_EQ(copy.imageInfo.pixelFormat, 0x01080001u);

    // The source is released before the bytes are compared, so the copy has to stand on its own.
    forget(delivered);
    std::memset(image, 0, sizeof(image));  // the buffer was requeued and reused
    // The digits are octal escapes, so the last one, \10, is the value 8.
    EXPECT_EQ(std::memcmp(copy.data, "\1\2\3\4\5\6\7\10", 8), 0);
    EXPECT_EQ(static_cast<unsigned char*>(copy.eventData)[0], 9);
}

TEST(NewBufferEventData, CopyAssignmentWritesOverBlocksOfTheSizeNeededAndIgnoresSelf) {
    unsigned char image[4] = {1, 2, 3, 4};
    unsigned char longer[6] = {6, 5, 4, 3, 2, 1};
    unsigned char event[16] = {7};
    VYX::vyxNewBufferEventData* delivered = deliveredRecord(image, sizeof(image), event);

    VYX::vyxNewBufferEventData target;
    target = *delivered;
    // The addresses from the first assignment are kept to tell later whether a block was reused or
    // replaced.
    void* first = target.data;
    void* firstEvent = target.eventData;
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, static_cast<void*>(image));
    // Changes the source between the two assignments. Without it the comparison would also pass if
    // the second assignment copied nothing.
    image[0] = 9;
    target = *delivered;  // same sizes: the same blocks, holding the new bytes
    EXPECT_EQ(target.data, first);
    EXPECT_EQ(target.eventData, firstEvent);
    EXPECT_EQ(std::memcmp(target.data, image, 4), 0);

    // Only the image size changes, from 4 to 6 bytes; the event block still has 16. The two blocks
    // are decided separately, so eventData must keep its address. No new address is demanded for
    // the image, as the allocator may return the old one.
    VYX::vyxNewBufferEventData* other = deliveredRecord(longer, sizeof(longer), event);
    target = *other;  // another size: a block of its own (the old one freed, checked under the sanitizers)
    EXPECT_EQ(target.dataSize, 6u);
    EXPECT_EQ(std::memcmp(target.data, longer, 6), 0);
    EXPECT_EQ(target.eventData, firstEvent);

    // Through the reference the source and the target are one object. An assignment that frees its
    // blocks before copying would lose the bytes here.
    VYX::vyxNewBufferEventData& alias = target;
    void* before = target.data;
    target = alias;
    EXPECT_EQ(target.data, before);
    EXPECT_EQ(std::memcmp(target.data, longer, 6), 0);
    // The order of the two calls does not matter, because target has its own blocks and frees them
    // at the end of the test.
    forget(other);
    forget(delivered);
}

TEST(NewBufferEventData, CopyOfEmptyRecordHasNoBlocks) {
    VYX::vyxNewBufferEventData empty;
    // One plain field is set to show that a record without blocks still has its other values
    // copied, while null pointers stay null and no empty block is allocated.
    empty.frameId = 5;
    VYX::vyxNewBufferEventData copy(empty);
    EXPECT_EQ(copy.data, nullptr);
    EXPECT_EQ(copy.eventData, nullptr);
    EXPECT_EQ(copy.frameId, 5u);
}

TEST(NewBufferEventData, MoveLeavesSourceAllZero) {
    unsigned char image[4] = {1, 2, 3, 4};
    unsigned char event[16] = {};
    VYX::vyxNewBufferEventData* delivered = deliveredRecord(image, sizeof(image), event);
    // The move needs a record with blocks of its own, so a copy is made first. The delivered
    // record only borrows the two arrays.
    VYX::vyxNewBufferEventData owned(*delivered);
    forget(delivered);

    void* data = owned.data;
    // The move hands over the block itself, so the address must be the same as before.
    VYX::vyxNewBufferEventData moved(std::move(owned));
    EXPECT_EQ(moved.data, data);
    EXPECT_EQ(moved.frameId, 42u);
    // The source is read after the move on purpose. It must be all zero, because its destructor
    // still runs and would otherwise free the block that now belongs to the new record.
    EXPECT_EQ(owned.data, nullptr);
    EXPECT_EQ(owned.frameId, 0u);
    EXPECT_EQ(owned.dataSize, 0u);

    VYX::vyxNewBufferEventData target(moved);  // has blocks of its own, freed by the move
    // The block has now passed through two moves and still has its first address. The fields that
    // are not pointers are cleared in the source as well.
    target = std::move(moved);
    EXPECT_EQ(target.data, data);
    EXPECT_EQ(moved.data, nullptr);
    EXPECT_EQ(moved.imageInfo.width, 0u);
}

}  // namespace
