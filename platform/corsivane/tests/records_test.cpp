// Layout of the records shared with the kernel-side module and of the kit's records.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

#include <realtime/shared_data.h>

namespace {

// Pins the byte position of the fields listed, so that inserting, resizing or reordering one in
// SharedData fails here by name. Both sides must agree on these numbers, so a changed expectation
// means a changed layout for the kernel-side module too.
TEST(Records, SharedDataOffsets) {
    // The last field listed, bufferSize, starts at 283 and 4 more bytes end the record at 287. A
    // size is a multiple of its type's alignment, so an odd one also shows that no tail padding
    // was added.
    EXPECT_EQ(sizeof(SharedData), 287u);
    // Rows pair a computed offset with the literal expected; field only labels a failure. The
    // cameraEvents[1] row adds one element size to the array's start, 156 + 12 = 168, and so
    // checks the size of SharedCameraEvent as well.
    struct Case {
        const char* field;
        size_t offset, expect;
    } cases[] = {
        {"hKernel", offsetof(SharedData, hKernel), 0},
        {"hImageEvent", offsetof(SharedData, hImageEvent), 4},
        {"hImageCallBack", offsetof(SharedData, hImageCallBack), 8},
        {"hErrorEvent", offsetof(SharedData, hErrorEvent), 12},
        {"hStreamRecordEvent", offsetof(SharedData, hStreamRecordEvent), 16},
        {"hCameraEventEvent", offsetof(SharedData, hCameraEventEvent), 20},
        {"hCameraEventCallBack", offsetof(SharedData, hCameraEventCallBack), 24},
        {"hStreamErrorCallBack", offsetof(SharedData, hStreamErrorCallBack), 28},
        {"hStreamRecordCallBack", offsetof(SharedData, hStreamRecordCallBack), 32},
        {"hMemberAdapters", offsetof(SharedData, hMemberAdapters), 36},
        {"hAdapter", offsetof(SharedData, hAdapter), 52},
        {"hCamera", offsetof(SharedData, hCamera), 56},
        {"hStream", offsetof(SharedData, hStream), 60},
        {"hOutputImagePipe", offsetof(SharedData, hOutputImagePipe), 64},
        {"hardwareId", offsetof(SharedData, hardwareId), 68},
        {"acquisitionStopped", offsetof(SharedData, acquisitionStopped), 148},
        {"updateSequence", offsetof(SharedData, updateSequence), 152},
        {"cameraEvents", offsetof(SharedData, cameraEvents), 156},
        {"cameraEvents[1]", offsetof(SharedData, cameraEvents) + sizeof(SharedCameraEvent), 168},
        {"cameraEventIndex", offsetof(SharedData, cameraEventIndex), 180},
        {"streamRecords", offsetof(SharedData, streamRecords), 181},
        {"streamRecordIndex", offsetof(SharedData, streamRecordIndex), 229},
        {"receivedPackets", offsetof(SharedData, receivedPackets), 230},
        {"lostPackets", offsetof(SharedData, lostPackets), 238},
        {"deliveredFrames", offsetof(SharedData, deliveredFrames), 246},
        {"streamErrors", offsetof(SharedData, streamErrors), 254},
        {"droppedImages", offsetof(SharedData, droppedImages), 262},
        {"lastBlockId", offsetof(SharedData, lastBlockId), 270},
        {"openCameraFlag", offsetof(SharedData, openCameraFlag), 278},
        {"bufferCount", offsetof(SharedData, bufferCount), 279},
        {"bufferSize", offsetof(SharedData, bufferSize), 283},
    };
    // EXPECT rather than ASSERT lets the loop go on, so one run lists every field that moved.
    for (const auto& c : cases) EXPECT_EQ(c.offset, c.expect) << c.field;
}

TEST(Records, KitRecordLayouts) {
    // The offset column also carries sizeof values, in the rows whose label ends in "size".
    struct Case {
        const char* field;
        size_t offset, expect;
    } cases[] = {
        {"KSCameraImage size", sizeof(KSCameraImage), 80},
        {"status", offsetof(KSCameraImage, status), 0},
        {"pData", offsetof(KSCameraImage, pData), 4},
        {"blockId", offsetof(KSCameraImage, blockId), 20},
        {"timestamp", offsetof(KSCameraImage, timestamp), 28},
        {"pixelFormat", offsetof(KSCameraImage, pixelFormat), 44},
        {"width", offsetof(KSCameraImage, width), 48},
        {"height", offsetof(KSCameraImage, height), 52},
        {"KSSystemInformation size", sizeof(KSSystemInformation), 680},
        {"numberOfCPUs", offsetof(KSSystemInformation, numberOfCPUs), 4},
        {"firstAdapterCPU", offsetof(KSSystemInformation, firstAdapterCPU), 8},
        {"KSDeviceInfo size", sizeof(KSDeviceInfo), 1204},
        {"deviceText", offsetof(KSDeviceInfo, deviceText), 84},
        {"friendlyName", offsetof(KSDeviceInfo, friendlyName), 244},
        {"KSCameraInfo size", sizeof(KSCameraInfo), 516},
        {"hardwareId", offsetof(KSCameraInfo, hardwareId), 4},
        {"vendor", offsetof(KSCameraInfo, vendor), 84},
        {"model", offsetof(KSCameraInfo, model), 164},
        {"serialNumber", offsetof(KSCameraInfo, serialNumber), 244},
        {"KSNetworkAdapterConfig size", sizeof(KSNetworkAdapterConfig), 44},
        {"GvcpConfig size", sizeof(GvcpConfig), 16},
        {"KSStreamRecord size", sizeof(KSStreamRecord), 24},
        {"KSStreamRecord error", offsetof(KSStreamRecord, error), 4},
        {"KSCameraEventData error", offsetof(KSCameraEventData, error), 8},
    };
    for (const auto& c : cases) EXPECT_EQ(c.offset, c.expect) << c.field;
}

// Two writers set all six counters to one value per update, each byte the
// same; a copy that mixes two updates shows two different bytes.
TEST(Records, CounterCopiesAreNeverHalfAnUpdate) {
    // SharedData guarantees no 8-byte alignment of its own, as its size is odd. With the start
    // aligned here, updateSequence at 152 lies on an 8-byte boundary, while receivedPackets at 230
    // does not.
    alignas(8) SharedData block{};
    SharedData* sd = &block;
    constexpr int kUpdates = 100000;
    // Set to 2 before any thread starts, so the reader cannot take writers that have not begun for
    // finished ones.
    std::atomic<int> writing{2};
    auto writer = [&](uint64_t odd) {
        for (int i = 0; i < kUpdates; ++i) {
            // One writer gets even bytes and the other odd ones, so their values never coincide.
            // With i = 130 and odd = 1, 261 & 0xFF is 5 and v is 0x0505050505050505. Each writer's
            // values repeat after 128 updates.
            const uint64_t v = uint64_t((2 * i + odd) & 0xFF) * 0x0101010101010101ull;
            sharedCountersWrite(sd, SharedCounters{v, v, v, v, v, v});
        }
        writing.fetch_sub(1);
    };
    // Plain integers suffice: only the reader thread changes them, and the test looks at them
    // after joining it.
    uint64_t copies = 0, mixed = 0;
    std::thread reader([&] {
        while (writing.load() > 0) {
            const SharedCounters c = sharedCountersRead(sd);
            const uint64_t fields[] = {c.receivedPackets, c.lostPackets,   c.deliveredFrames,
                                       c.streamErrors,    c.droppedImages, c.lastBlockId};
            // Rebuilds the full value from the lowest byte of the first counter, which exposes a
            // tear inside that counter as well as a difference between counters. The zeroed block
            // read before the first update passes too.
            const uint64_t expect = (fields[0] & 0xFF) * 0x0101010101010101ull;
            // Counts deviating fields, so one bad copy can add up to six.
            for (uint64_t f : fields) mixed += f != expect;
            ++copies;
        }
    });
    std::thread a(writer, 0), b(writer, 1);
    a.join();
    b.join();
    reader.join();
    EXPECT_EQ(mixed, 0u) << "in " << copies << " copies";
    EXPECT_EQ(block.updateSequence % 2, 0u) << "no update left open";
    // Each update moves the sequence by two, so 2 writers with 100000 updates each end at 400000.
    // A smaller total would mean that the writers overwrote each other's steps.
    EXPECT_EQ(block.updateSequence, 2u * 2 * kUpdates);
}

}  // namespace
