// The exported data-stream functions over a data stream module in the library's registry.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "LXGenTLController.h"
#include "LXGenTLExportFrame.h"
#include "LXGevDataStream.h"
#include "fake_modules.h"
#include "fake_stream.h"

using namespace GenTL;

namespace {

// Each test starts with the library initialised and both modules in the controller. The addresses
// of the modules serve directly as the handles passed to the exports.
class DSExports : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(GCInitLib(), GC_ERR_SUCCESS);
        LXGevController::Instance().AddModule(&device);
        LXGevController::Instance().AddModule(&stream);
        ASSERT_EQ(stream.Open(), GC_ERR_SUCCESS);
    }
    // The controller is reached through Instance() and outlives the fixture, so the modules leave
    // it here, before the members they point to are destroyed.
    void TearDown() override {
        LXGevController::Instance().RemoveAllModules();
        GCCloseLib();
    }

    // The code starts at 1 and the text empty, so a query that wrote nothing matches neither
    // success nor an expected error. Works only while the library is initialised.
    std::pair<GC_ERROR, std::string> lastError() {
        GC_ERROR code = 1;
        char text[64] = {};
        size_t size = sizeof text;
        GCGetLastError(&code, text, &size);
        return {code, text};
    }

    // Declaration order matters: the stream is built from the source and the device, so it comes
    // last and is destroyed first.
    FakeDeviceModule device{sampleDevice("cam-a")};
    FakeStreamSource source;
    LXGevDataStream stream{source, 0, &device};
};

// Every data-stream export with the given stream handle and harmless arguments.
std::vector<std::pair<const char*, std::function<GC_ERROR()>>> everyExport(DS_HANDLE ds) {
    // The lambdas capture by value but refer to statics directly, so these addresses stay valid
    // after the function returns. All calls share the one buffer handle, which stays null as long
    // as no announce call succeeds.
    static char memory[64];
    static BUFFER_HANDLE buffer = nullptr;
    return {
        {"DSAnnounceBuffer", [=] { return DSAnnounceBuffer(ds, memory, sizeof memory, nullptr, &buffer); }},
        {"DSAllocAndAnnounceBuffer", [=] { return DSAllocAndAnnounceBuffer(ds, 64, nullptr, &buffer); }},
        {"DSFlushQueue", [=] { return DSFlushQueue(ds, ACQ_QUEUE_ALL_DISCARD); }},
        {"DSStartAcquisition", [=] { return DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, 1); }},
        {"DSStopAcquisition", [=] { return DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT); }},
        {"DSGetInfo",
         [=] {
             INFO_DATATYPE t = 0;
             size_t s = 0;
             return DSGetInfo(ds, STREAM_INFO_ID, &t, nullptr, &s);
         }},
        {"DSGetBufferID", [=] { return DSGetBufferID(ds, 0, &buffer); }},
        {"DSRevokeBuffer", [=] { return DSRevokeBuffer(ds, buffer, nullptr, nullptr); }},
        {"DSQueueBuffer", [=] { return DSQueueBuffer(ds, buffer); }},
        {"DSGetBufferInfo",
         [=] {
             INFO_DATATYPE t = 0;
             size_t s = 0;
             return DSGetBufferInfo(ds, buffer, BUFFER_INFO_BASE, &t, nullptr, &s);
         }},
        {"DSClose", [=] { return DSClose(ds); }},
    };
}

}  // namespace

// The fixture has already initialised the library, so the test closes it first to reach the
// uninitialised state.
TEST_F(DSExports, NothingBeforeInitialisation) {
    ASSERT_EQ(GCCloseLib(), GC_ERR_SUCCESS);
    for (const auto& [name, call] : everyExport(&stream)) {
        EXPECT_EQ(call(), GC_ERR_NOT_INITIALIZED) << name;
        GC_ERROR code = 0;
        size_t size = 0;
        // The last-error query is refused as well, which is why lastError() is no use in this
        // test.
        EXPECT_EQ(GCGetLastError(&code, nullptr, &size), GC_ERR_NOT_INITIALIZED) << name;
    }
    char memory[8];
    EXPECT_EQ(DSAnnounceBuffer(&stream, memory, sizeof memory, nullptr, nullptr), GC_ERR_INVALID_PARAMETER)
        << "a missing handle pointer is refused first";
    // Initialised again so that TearDown has an open library to close.
    ASSERT_EQ(GCInitLib(), GC_ERR_SUCCESS);
}

TEST_F(DSExports, OtherHandlesAreRefused) {
    // The device is a registered module of the wrong kind, so finding the address in the registry
    // is not enough: the kind must match too.
    for (DS_HANDLE wrong : {static_cast<DS_HANDLE>(&device), static_cast<DS_HANDLE>(nullptr)}) {
        for (const auto& [name, call] : everyExport(wrong)) {
            EXPECT_EQ(call(), GC_ERR_INVALID_HANDLE) << name;
            EXPECT_EQ(lastError(),
                      std::make_pair(GC_ERROR{GC_ERR_INVALID_HANDLE}, std::string("GC_ERR_INVALID_HANDLE")))
                << name;
        }
    }
}

TEST_F(DSExports, StreamThroughTheExports) {
    // Two buffers get their memory from the stream and one from the caller. They are queued in the
    // order announced, so the first frame must land in buffers[0].
    std::vector<BUFFER_HANDLE> buffers(3);
    char callerMemory[64];
    // Only the address of this variable matters; it comes back unchanged as the private pointer of
    // the first buffer.
    int user = 0;
    ASSERT_EQ(DSAllocAndAnnounceBuffer(&stream, 64, &user, &buffers[0]), GC_ERR_SUCCESS);
    ASSERT_EQ(DSAllocAndAnnounceBuffer(&stream, 64, nullptr, &buffers[1]), GC_ERR_SUCCESS);
    ASSERT_EQ(DSAnnounceBuffer(&stream, callerMemory, sizeof callerMemory, nullptr, &buffers[2]), GC_ERR_SUCCESS);
    for (BUFFER_HANDLE b : buffers) ASSERT_EQ(DSQueueBuffer(&stream, b), GC_ERR_SUCCESS);
    EVENT_HANDLE event = nullptr;
    ASSERT_EQ(GCRegisterEvent(&stream, EVENT_NEW_BUFFER, &event), GC_ERR_SUCCESS);
    ASSERT_EQ(DSStartAcquisition(&stream, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);

    // The payload is 64 bytes, exactly the size of each announced buffer.
    source.stream->emit(std::make_shared<TestFrame>(31, std::vector<uint8_t>(64, 0x31), 8, 8));
    EVENT_NEW_BUFFER_DATA data{};
    size_t size = sizeof data;
    ASSERT_EQ(EventGetData(event, &data, &size, 1000), GC_ERR_SUCCESS);
    EXPECT_EQ(data.BufferHandle, buffers[0]);
    EXPECT_EQ(data.pUserPointer, &user);

    INFO_DATATYPE type = 0;
    uint64_t frameId = 0;
    // The size is both input and output, so it is set to the capacity again before each query.
    size = sizeof frameId;
    ASSERT_EQ(DSGetBufferInfo(&stream, data.BufferHandle, BUFFER_INFO_FRAMEID, &type, &frameId, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(frameId, 31u);
    uint64_t delivered = 0;
    size = sizeof delivered;
    ASSERT_EQ(DSGetInfo(&stream, STREAM_INFO_NUM_DELIVERED, &type, &delivered, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(delivered, 1u);
    uint32_t announced = 0;
    size = sizeof announced;
    // The stream handle also works as a port; this four-byte read gives 3, one for each buffer
    // announced above.
    ASSERT_EQ(GCReadPort(&stream, 0x80100, &announced, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(announced, 3u);
    BUFFER_HANDLE second = nullptr;
    // Indexes start at zero and follow the order of announcement.
    ASSERT_EQ(DSGetBufferID(&stream, 1, &second), GC_ERR_SUCCESS);
    EXPECT_EQ(second, buffers[1]);
    DEV_HANDLE parent = nullptr;
    ASSERT_EQ(DSGetParentDev(&stream, &parent), GC_ERR_SUCCESS);
    EXPECT_EQ(parent, &device);

    // Failures carry their code into the last error.
    EXPECT_EQ(DSRevokeBuffer(&stream, buffers[1], nullptr, nullptr), GC_ERR_BUSY);
    // The single frame used buffers[0], so buffers[1] was still queued and could not be revoked.
    EXPECT_EQ(lastError(), std::make_pair(GC_ERROR{GC_ERR_BUSY}, std::string("GC_ERR_BUSY")));
    // A non-null address that was never announced is refused as a buffer handle.
    EXPECT_EQ(DSGetBufferInfo(&stream, &user, BUFFER_INFO_BASE, &type, nullptr, &size), GC_ERR_INVALID_HANDLE);
    // The refused stop leaves the acquisition running, so the default stop below still succeeds.
    EXPECT_EQ(DSStopAcquisition(&stream, 2), GC_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(lastError().first, GC_ERR_NOT_IMPLEMENTED);

    ASSERT_EQ(DSStopAcquisition(&stream, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
    // Discarding takes the undelivered buffers out of the queue; a queued one would be refused as
    // busy by the revokes below.
    ASSERT_EQ(DSFlushQueue(&stream, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS);
    void* memoryOut = nullptr;
    void* userOut = nullptr;
    ASSERT_EQ(DSRevokeBuffer(&stream, buffers[2], &memoryOut, &userOut), GC_ERR_SUCCESS);
    EXPECT_EQ(memoryOut, callerMemory);
    // Memory allocated by the stream is not handed out. The pointer still held callerMemory from
    // the previous call, so null shows that it was overwritten.
    ASSERT_EQ(DSRevokeBuffer(&stream, buffers[0], &memoryOut, &userOut), GC_ERR_SUCCESS);
    EXPECT_EQ(memoryOut, nullptr);
    EXPECT_EQ(userOut, &user);
    // Closing succeeds although buffers[1] is still announced.
    ASSERT_EQ(DSClose(&stream), GC_ERR_SUCCESS);
    EXPECT_EQ(DSClose(&stream), GC_ERR_NOT_INITIALIZED);
}
