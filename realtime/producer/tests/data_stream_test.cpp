// The data stream module over a scripted stream source and back-end stream.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "LXGevDataStream.h"
#include "backend/DataStreamKithara.h"
#include "fake_stream.h"

using namespace GenTL;

namespace {

// Holds the outcome of one info query. The result starts as GC_ERR_ERROR, so an Info that no query
// has filled cannot pass for a success. A string answer ends up in text and any other type in
// value; the member not used keeps its empty or zero default.
struct Info {
    GC_ERROR result = GC_ERR_ERROR;
    INFO_DATATYPE type = 0;
    uint64_t value = 0;
    std::string text;
};

// Lets stream and buffer queries share one way of reading answers: the caller wraps the real call
// in a lambda, and the type that call reports decides how the bytes are read. At most eight bytes
// go into the zeroed value, so on a little-endian machine a one-byte BOOL8 of 1 reads as 1 and not
// as garbage in the upper bytes.
template <typename Ask>
Info askInfo(Ask ask) {
    Info a;
    uint8_t out[128] = {};
    // The size goes in as the room available and comes back as the bytes written, which the copy
    // below relies on.
    size_t size = sizeof out;
    a.result = ask(&a.type, out, &size);
    // A refused query returns with value still 0. A test for which 0 is also a real answer has to
    // look at the result as well.
    if (a.result != GC_ERR_SUCCESS) return a;
    if (a.type == INFO_DATATYPE_STRING)
        a.text = reinterpret_cast<const char*>(out);
    else
        std::memcpy(&a.value, out, std::min(size, sizeof a.value));
    return a;
}

// Makes an image whose bytes are all `fill`, so one look at a buffer tells which image landed
// there. The dimensions are 8 and size / 8: 64 bytes give 8 by 8 and 96 give 8 by 12. Keep sizes a
// multiple of 8, or the geometry covers fewer bytes than the frame has.
std::shared_ptr<TestFrame> frame(uint64_t id, uint8_t fill, size_t size = 64) {
    return std::make_shared<TestFrame>(id, std::vector<uint8_t>(size, fill), 8, static_cast<uint32_t>(size / 8));
}

// Gives each test a closed stream module over a scripted source. The usual order is announce,
// registerEvent, queueAll, openAndStart, then backend().emit() to play the camera and
// takeDelivered() to play the consumer. Tests leave out or reorder steps to provoke refusals.
class DataStream : public testing::Test {
protected:
    // Looks the stream up on each call instead of keeping a reference, because the source's
    // pointer changes when the module has a deeper stream made.
    FakeBackendStream& backend() { return *source.stream; }

    // Buffers over caller memory of `size` bytes each, with a guard byte after each.
    void announce(int count, size_t size = 64) {
        // Growing the outer vector moves the inner ones but leaves their heap blocks in place, so
        // the addresses already announced stay valid. The extra byte is not part of the announced
        // size, and a changed 0xEE there means a write past the end.
        for (int i = 0; i < count; ++i) {
            memory.emplace_back(size + 1, 0xEE);
            // The handle must start out null: announcing into one that already names a buffer is
            // refused with GC_ERR_RESOURCE_IN_USE, as BufferRules checks.
            BUFFER_HANDLE h = nullptr;
            // Buffer n gets the address of users[n] as its user pointer, which ties a delivered or
            // revoked buffer back to its index. The array has 16 entries, so a test may announce
            // no more than 16 buffers through this helper.
            ASSERT_EQ(ds->AnnounceBuffer(memory.back().data(), size, &users[handles.size()], &h), GC_ERR_SUCCESS);
            handles.push_back(h);
        }
    }
    // Queues in announce order, which is then the order of filling. It fails if one of the buffers
    // is still queued or waits in the event, so delivered buffers have to be taken first.
    void queueAll() {
        for (BUFFER_HANDLE h : handles) ASSERT_EQ(ds->QueueBuffer(h), GC_ERR_SUCCESS);
    }
    // Images that arrive before this call count as underruns even with buffers queued, so tests
    // that expect deliveries register first.
    void registerEvent() { ASSERT_EQ(ds->RegisterEvent(EVENT_NEW_BUFFER, &event), GC_ERR_SUCCESS); }
    // At least one buffer has to be announced before this, since a start without one is refused
    // with GC_ERR_INVALID_BUFFER.
    void openAndStart(uint64_t frames = GENTL_INFINITE) {
        ASSERT_EQ(ds->Open(), GC_ERR_SUCCESS);
        ASSERT_EQ(ds->StartAcquisition(ACQ_START_FLAGS_DEFAULT, frames), GC_ERR_SUCCESS);
    }

    // Buffers waiting in the new-buffer event, oldest first (taken out).
    std::vector<EVENT_NEW_BUFFER_DATA> takeDelivered() {
        std::vector<EVENT_NEW_BUFFER_DATA> out;
        LXGenTLEventRef ev = ds->FindEventByType(EVENT_NEW_BUFFER);
        // Without a registered event the reference is empty and the loop is skipped, giving an
        // empty list. Otherwise the reference stays set, and the failed GetData below is what ends
        // the loop.
        while (ev) {
            EVENT_NEW_BUFFER_DATA data{};
            size_t size = sizeof data;
            // A timeout of 0 takes what is there and never blocks. This suits tests that emit on
            // their own thread, where the delivery is done by the time emit() returns.
            if (ev->GetData(&data, &size, 0) != GC_ERR_SUCCESS) break;
            out.push_back(data);
        }
        return out;
    }

    Info streamInfo(STREAM_INFO_CMD cmd) {
        return askInfo([&](INFO_DATATYPE* t, void* b, size_t* s) { return ds->GetInfo(cmd, t, b, s); });
    }
    Info bufferInfo(BUFFER_HANDLE h, BUFFER_INFO_CMD cmd) {
        return askInfo([&](INFO_DATATYPE* t, void* b, size_t* s) { return ds->GetBufferInfo(h, cmd, t, b, s); });
    }
    bool grabbing() { return streamInfo(STREAM_INFO_IS_GRABBING).value != 0; }

    // Declared ahead of the module, so that it exists when the module's constructor asks it for a
    // stream and is destroyed after the module.
    FakeStreamSource source;
    std::unique_ptr<LXGevDataStream> ds = std::make_unique<LXGevDataStream>(source, 0, nullptr);
    std::vector<std::vector<uint8_t>> memory;
    std::vector<BUFFER_HANDLE> handles;
    // Only the addresses matter, as distinct non-null user pointers; the values are never read.
    int users[16] = {};
    EVENT_HANDLE event = nullptr;
};

// One call in a scripted sequence with the code it must return. Later steps build on the state
// that earlier ones leave, so their order is part of the test.
struct Step {
    const char* what;
    std::function<GC_ERROR()> act;
    GC_ERROR expected;
};

// Uses EXPECT, so a wrong code is reported with its label and the remaining steps still run.
// Failures after the first may just follow from it.
void runSteps(const std::vector<Step>& steps) {
    for (const Step& s : steps) EXPECT_EQ(s.act(), s.expected) << s.what;
}

}  // namespace

TEST(DataStreamConstruction, AsksForTheDefaultStreamAndRefusesWithoutOne) {
    FakeStreamSource source;
    // The index 3 shows up in the name alone. The source is asked for count 0, which leaves the
    // depth to the back end, because no buffers are announced yet at construction.
    LXGevDataStream third(source, 3, nullptr);
    EXPECT_EQ(source.requestedCounts, std::vector<uint32_t>{0});
    EXPECT_EQ(third.GetName(), "Stream3");
    EXPECT_EQ(third.GetModuleKind(), "TLDataStream");

    // With nothing from the source the constructor has to throw, as there would be no stream to
    // work on. ADD_FAILURE is reached only if it does not.
    source.withStream = false;
    try {
        LXGevDataStream none(source, 0, nullptr);
        ADD_FAILURE() << "a stream without back-end stream was made";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Failed to create stream!");
    }
}

// Walks one module through refused and successful opens and closes. A refused open leaves it
// closed, so the next close reports GC_ERR_NOT_INITIALIZED; a refused close leaves it open, so the
// following close can still succeed.
TEST_F(DataStream, OpenCloseAndReopen) {
    announce(1);
    runSteps({
        {"close while closed", [&] { return ds->Close(); }, GC_ERR_NOT_INITIALIZED},
        {"back end refuses to open",
         [&] {
             // Set inside the step, not before the list: all steps are built before the first one
             // runs, and the error must apply from this step on. The back end's -106 reaches the
             // consumer as GC_ERR_NOT_AVAILABLE.
             backend().openError = -106;
             return ds->Open();
         },
         GC_ERR_NOT_AVAILABLE},
        {"still closed after the refusal", [&] { return ds->Close(); }, GC_ERR_NOT_INITIALIZED},
        {"open",
         [&] {
             backend().openError = 0;
             return ds->Open();
         },
         GC_ERR_SUCCESS},
        {"second open", [&] { return ds->Open(); }, GC_ERR_RESOURCE_IN_USE},
        {"start", [&] { return ds->StartAcquisition(ACQ_START_FLAGS_DEFAULT, 10); }, GC_ERR_SUCCESS},
        {"back end refuses to close",
         [&] {
             // The back end's -101 comes out as the general GC_ERR_ERROR. The acquisition started
             // one step earlier is still on at this point, so this close also meets a running
             // stream.
             backend().closeError = -101;
             return ds->Close();
         },
         GC_ERR_ERROR},
        {"close stops the acquisition first",
         [&] {
             backend().closeError = 0;
             return ds->Close();
         },
         GC_ERR_SUCCESS},
        {"reopen", [&] { return ds->Open(); }, GC_ERR_SUCCESS},
    });
    // The refused close and the one that succeeds together stop the camera and the back end once,
    // not once each.
    EXPECT_EQ(source.stops, 1);
    EXPECT_EQ(backend().stops, 1);
    EXPECT_FALSE(grabbing());
    EXPECT_EQ(streamInfo(STREAM_INFO_NUM_ANNOUNCED).value, 1u) << "buffers survive a close";
}

TEST_F(DataStream, StartAndStopRules) {
    ASSERT_EQ(ds->Open(), GC_ERR_SUCCESS);
    // The frame count is checked before the buffers: the first step has no buffer announced
    // either, yet it gets GC_ERR_INVALID_PARAMETER.
    runSteps({
        {"zero frames", [&] { return ds->StartAcquisition(ACQ_START_FLAGS_DEFAULT, 0); }, GC_ERR_INVALID_PARAMETER},
        {"no buffer announced", [&] { return ds->StartAcquisition(ACQ_START_FLAGS_DEFAULT, 5); },
         GC_ERR_INVALID_BUFFER},
        {"stop while not acquiring",
         [&] {
             // Buffers are announced only here, so that the step before still meets a module
             // without any.
             announce(2);
             return ds->StopAcquisition(ACQ_STOP_FLAGS_DEFAULT);
         },
         GC_ERR_RESOURCE_IN_USE},
        {"start", [&] { return ds->StartAcquisition(ACQ_START_FLAGS_DEFAULT, 5); }, GC_ERR_SUCCESS},
        {"second start", [&] { return ds->StartAcquisition(ACQ_START_FLAGS_DEFAULT, 5); }, GC_ERR_RESOURCE_IN_USE},
        {"unknown stop flags", [&] { return ds->StopAcquisition(2); }, GC_ERR_NOT_IMPLEMENTED},
        {"stop", [&] { return ds->StopAcquisition(ACQ_STOP_FLAGS_DEFAULT); }, GC_ERR_SUCCESS},
        {"start again", [&] { return ds->StartAcquisition(ACQ_START_FLAGS_DEFAULT, 1); }, GC_ERR_SUCCESS},
        {"kill", [&] { return ds->StopAcquisition(ACQ_STOP_FLAGS_KILL); }, GC_ERR_SUCCESS},
    });
    EXPECT_FALSE(grabbing());
    // Four stop calls were made: one while idle, one with unknown flags, one ordinary and one
    // kill. The camera saw two stops and one abort from them, so one of the refused calls never
    // reached it. The back end's two starts are matched by two stops.
    EXPECT_EQ(source.starts, 2);
    EXPECT_EQ(source.stops, 2) << "the refused stop still stops the camera";
    EXPECT_EQ(source.aborts, 1);
    EXPECT_EQ(backend().starts, 2);
    EXPECT_EQ(backend().stops, 2);
    EXPECT_FALSE(backend().hasImageListener());
}

TEST_F(DataStream, GrabbingOnlyBetweenASuccessfulStartAndAStop) {
    announce(1);
    ASSERT_EQ(ds->Open(), GC_ERR_SUCCESS);
    EXPECT_FALSE(grabbing());
    ASSERT_EQ(ds->StartAcquisition(ACQ_START_FLAGS_DEFAULT, 1), GC_ERR_SUCCESS);
    EXPECT_TRUE(grabbing());
    // Unknown flags are turned down without touching the acquisition, so the stream goes on
    // grabbing.
    EXPECT_EQ(ds->StopAcquisition(2), GC_ERR_NOT_IMPLEMENTED);
    EXPECT_TRUE(grabbing());

    backend().stopError = -101;
    EXPECT_EQ(ds->StopAcquisition(ACQ_STOP_FLAGS_DEFAULT), GC_ERR_ERROR);
    EXPECT_TRUE(grabbing()) << "a back end that did not stop is still acquiring";
    backend().stopError = 0;
    EXPECT_EQ(ds->StopAcquisition(ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
    EXPECT_FALSE(grabbing());
}

// Fails a start at each of its two stages, the back-end stream and the camera, and checks that
// whatever had already been set up is undone. In the second case the back end has started by
// itself, so it has to be stopped again when the camera refuses.
TEST_F(DataStream, FailedStartsLeaveNothingRunning) {
    struct Case {
        const char* what;
        VYX::vyxErr backendError;
        GC_ERROR cameraResult;
        GC_ERROR expected;
    };
    const Case cases[] = {
        {"back-end stream refuses", -106, GC_ERR_SUCCESS, GC_ERR_NOT_AVAILABLE},
        {"camera refuses", 0, GC_ERR_IO, GC_ERR_IO},
    };
    announce(1);
    // A queued buffer and a registered event make the check below count: a listener left behind
    // would turn the emitted image into a delivery.
    queueAll();
    registerEvent();
    ASSERT_EQ(ds->Open(), GC_ERR_SUCCESS);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        backend().startError = c.backendError;
        source.startResult = c.cameraResult;
        EXPECT_EQ(ds->StartAcquisition(ACQ_START_FLAGS_DEFAULT, 1), c.expected);
        EXPECT_FALSE(grabbing());
        EXPECT_FALSE(backend().hasImageListener());
        // State 2 is the one a running back-end stream reports, as
        // BackEndStreamFollowsTheAnnouncedBuffers also expects.
        EXPECT_NE(backend().getState(), 2u) << "back-end stream left running";

        backend().emit(frame(1, 0x11));
        EXPECT_EQ(streamInfo(STREAM_INFO_NUM_DELIVERED).value, 0u);
        EXPECT_EQ(streamInfo(STREAM_INFO_NUM_UNDERRUN).value, 0u);
        // Nobody listened, so the emitted frame was not pulled. It is taken out here to keep it
        // from the next case and from the start at the end.
        backend().getNextFrame();
    }
    // With both errors cleared the same module starts normally, so a failed start does not use it
    // up.
    backend().startError = 0;
    source.startResult = GC_ERR_SUCCESS;
    EXPECT_EQ(ds->StartAcquisition(ACQ_START_FLAGS_DEFAULT, 1), GC_ERR_SUCCESS);
}

TEST_F(DataStream, EveryImageFillsTheOldestQueuedBuffer) {
    announce(3);
    registerEvent();
    // Queued out of announce order on purpose: image 41 must go to buffer 2 and image 42 to buffer
    // 0. Filling by index would put them into buffers 0 and 1. Buffer 1 stays behind as the single
    // queued one.
    for (int i : {2, 0, 1}) ASSERT_EQ(ds->QueueBuffer(handles[static_cast<size_t>(i)]), GC_ERR_SUCCESS);
    openAndStart();
    backend().statistics.numDelivered = 2;

    backend().emit(frame(41, 0xA1));
    backend().emit(frame(42, 0xA2));

    const auto delivered = takeDelivered();
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[0].BufferHandle, handles[2]);
    EXPECT_EQ(delivered[0].pUserPointer, &users[2]);
    EXPECT_EQ(delivered[1].BufferHandle, handles[0]);
    EXPECT_EQ(memory[2][0], 0xA1);
    EXPECT_EQ(memory[2][63], 0xA1);
    // Index 64 is the guard byte, one past the 64 announced.
    EXPECT_EQ(memory[2][64], 0xEE) << "nothing past the buffer";
    EXPECT_EQ(memory[0][0], 0xA2);

    struct Expect {
        BUFFER_INFO_CMD cmd;
        uint64_t value;
    };
    // Delivery takes the buffer off the input queue, so IS_QUEUED is 0 although the consumer has
    // not queued it again, and NEW_DATA marks its content as fresh.
    for (const Expect& e :
         {Expect{BUFFER_INFO_FRAMEID, 41}, Expect{BUFFER_INFO_SIZE_FILLED, 64}, Expect{BUFFER_INFO_WIDTH, 8},
          Expect{BUFFER_INFO_HEIGHT, 8}, Expect{BUFFER_INFO_PIXELFORMAT, 0x01080001},
          Expect{BUFFER_INFO_TIMESTAMP, 41000}, Expect{BUFFER_INFO_NEW_DATA, 1}, Expect{BUFFER_INFO_IS_QUEUED, 0}}) {
        const Info a = bufferInfo(handles[2], e.cmd);
        EXPECT_EQ(a.result, GC_ERR_SUCCESS) << "command " << e.cmd;
        EXPECT_EQ(a.value, e.value) << "command " << e.cmd;
    }
    EXPECT_EQ(streamInfo(STREAM_INFO_NUM_DELIVERED).value, 2u);
    EXPECT_EQ(streamInfo(STREAM_INFO_NUM_QUEUED).value, 1u);
    EXPECT_EQ(backend().releasedCount(), 2u) << "each copied image goes back to the back end";
}

// Follows one buffer through four images, with running totals. Image 1 finds a queued buffer but
// no event and is an underrun that leaves the buffer queued. Image 2 fills that buffer, image 3
// finds the queue empty, and image 4 is delivered after a restart. The totals end at 2 and 2, so a
// start does not reset them.
TEST_F(DataStream, UnderrunsAndDeliveriesAreCountedAcrossStarts) {
    announce(1);
    openAndStart();
    struct Case {
        const char* what;
        std::function<void()> before;
        uint64_t delivered;
        uint64_t underruns;
    };
    const Case cases[] = {
        {"no new-buffer event", [&] { queueAll(); }, 0, 1},
        {"event registered", [&] { registerEvent(); }, 1, 1},
        {"input queue empty", [] {}, 1, 2},
        {"requeued after a restart",
         [&] {
             // The buffer must leave the event before it can be queued again; until then
             // QueueBuffer answers GC_ERR_RESOURCE_IN_USE.
             takeDelivered();
             ASSERT_EQ(ds->StopAcquisition(ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
             ASSERT_EQ(ds->StartAcquisition(ACQ_START_FLAGS_DEFAULT, 1), GC_ERR_SUCCESS);
             queueAll();
         },
         2, 2},
    };
    uint64_t id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.before();
        backend().emit(frame(++id, 0x33));
        EXPECT_EQ(streamInfo(STREAM_INFO_NUM_DELIVERED).value, c.delivered);
        EXPECT_EQ(streamInfo(STREAM_INFO_NUM_UNDERRUN).value, c.underruns);
    }
    EXPECT_EQ(backend().releasedCount(), id) << "underrun images go back too";
}

// The start asks for 5 images, yet all 8 are delivered: the count is accepted but does not end the
// stream. Only the explicit stop does, and image 9 after it counts neither as delivered nor as an
// underrun.
TEST_F(DataStream, FrameCountDoesNotStopTheStream) {
    announce(2);
    registerEvent();
    queueAll();
    openAndStart(5);
    for (uint64_t id = 1; id <= 8; ++id) {
        backend().emit(frame(id, static_cast<uint8_t>(id)));
        const auto got = takeDelivered();
        ASSERT_EQ(got.size(), 1u) << "image " << id;
        // Each buffer goes back at once, so the two of them are enough for eight images without an
        // underrun.
        ASSERT_EQ(ds->QueueBuffer(got[0].BufferHandle), GC_ERR_SUCCESS);
    }
    EXPECT_EQ(streamInfo(STREAM_INFO_NUM_DELIVERED).value, 8u);
    ASSERT_EQ(ds->StopAcquisition(ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
    backend().emit(frame(9, 9));
    EXPECT_EQ(streamInfo(STREAM_INFO_NUM_DELIVERED).value, 8u) << "no delivery after stop";
    EXPECT_EQ(streamInfo(STREAM_INFO_NUM_UNDERRUN).value, 0u);
}

// Takes buffer 0 through its states: queued, filled and held by the event, taken by the consumer,
// queued again. It can be queued only when the consumer has it, and it can be revoked neither from
// the input queue nor while the event holds it.
TEST_F(DataStream, BufferRules) {
    announce(3);
    registerEvent();
    openAndStart();
    // Its address serves as a non-null handle that the module never gave out.
    int stranger = 0;
    // A copy, because AnnounceBuffer takes the handle by address and handles[1] is needed further
    // down. The missing memory is checked before the handle: the first announce below has both
    // faults and reports the memory.
    BUFFER_HANDLE taken = handles[1];
    runSteps({
        {"queue", [&] { return ds->QueueBuffer(handles[0]); }, GC_ERR_SUCCESS},
        {"queue twice", [&] { return ds->QueueBuffer(handles[0]); }, GC_ERR_RESOURCE_IN_USE},
        {"revoke a queued buffer", [&] { return ds->RevokeBuffer(handles[0], nullptr, nullptr); }, GC_ERR_BUSY},
        {"queue once filled, before the consumer took it",
         [&] {
             // Emitting inside the step moves the buffer from the input queue to the event just
             // before the call under test.
             backend().emit(frame(1, 0x10));
             return ds->QueueBuffer(handles[0]);
         },
         GC_ERR_RESOURCE_IN_USE},
        {"revoke while the event holds it", [&] { return ds->RevokeBuffer(handles[0], nullptr, nullptr); },
         GC_ERR_BUSY},
        {"queue once taken",
         [&] {
             EXPECT_EQ(takeDelivered().size(), 1u);
             return ds->QueueBuffer(handles[0]);
         },
         GC_ERR_SUCCESS},
        {"revoke an unknown handle", [&] { return ds->RevokeBuffer(&stranger, nullptr, nullptr); },
         GC_ERR_INVALID_HANDLE},
        {"queue an unknown handle", [&] { return ds->QueueBuffer(&stranger); }, GC_ERR_INVALID_HANDLE},
        {"info of an unknown handle",
         [&] {
             INFO_DATATYPE t = 0;
             size_t s = 0;
             return ds->GetBufferInfo(&stranger, BUFFER_INFO_BASE, &t, nullptr, &s);
         },
         GC_ERR_INVALID_HANDLE},
        {"announce without memory", [&] { return ds->AnnounceBuffer(nullptr, 64, nullptr, &taken); },
         LX_ERR_RESOURCE_NOT_PROVIDED},
        {"announce into a handle that names a buffer",
         [&] { return ds->AnnounceBuffer(memory[0].data(), 64, nullptr, &taken); }, GC_ERR_RESOURCE_IN_USE},
        {"flush operation 5", [&] { return ds->FlushQueue(5); }, GC_ERR_NOT_IMPLEMENTED},
        {"all to input", [&] { return ds->FlushQueue(ACQ_QUEUE_ALL_TO_INPUT); }, GC_ERR_SUCCESS},
        {"queue after all to input", [&] { return ds->QueueBuffer(handles[1]); }, GC_ERR_RESOURCE_IN_USE},
        {"discard all", [&] { return ds->FlushQueue(ACQ_QUEUE_ALL_DISCARD); }, GC_ERR_SUCCESS},
    });
    // Pins the number itself, so renumbering this code breaks the test even though every other
    // check uses the name.
    EXPECT_EQ(LX_ERR_RESOURCE_NOT_PROVIDED, -10001);
    // Discarding empties the queue but keeps all three buffers announced. It also frees buffer 1
    // for the revoke below, which a queued buffer would refuse.
    EXPECT_EQ(streamInfo(STREAM_INFO_NUM_QUEUED).value, 0u);
    EXPECT_EQ(streamInfo(STREAM_INFO_NUM_ANNOUNCED).value, 3u);

    BUFFER_HANDLE found = nullptr;
    EXPECT_EQ(ds->GetBufferID(2, &found), GC_ERR_SUCCESS);
    EXPECT_EQ(found, handles[2]);
    // Three buffers have indexes 0 to 2, so 3 is the first one out of range.
    EXPECT_EQ(ds->GetBufferID(3, &found), GC_ERR_INVALID_INDEX);
    EXPECT_EQ(ds->GetBufferID(0, nullptr), GC_ERR_INVALID_PARAMETER);

    void* base = nullptr;
    void* user = nullptr;
    ASSERT_EQ(ds->RevokeBuffer(handles[1], &base, &user), GC_ERR_SUCCESS);
    EXPECT_EQ(base, memory[1].data());
    EXPECT_EQ(user, &users[1]);
    // Indexes close up after a revoke: with buffer 1 gone, buffer 2 moves from index 2 to index 1.
    // An index kept across a revoke may therefore name another buffer, while a handle does not
    // change.
    EXPECT_EQ(ds->GetBufferID(1, &found), GC_ERR_SUCCESS);
    EXPECT_EQ(found, handles[2]);
}

TEST_F(DataStream, AllocatedBuffersHoldACopyOfTheirOwn) {
    BUFFER_HANDLE h = nullptr;
    ASSERT_EQ(ds->AssignAndAnnounceBuffer(nullptr, 64, &users[0], &h), GC_ERR_SUCCESS);
    const Info base = bufferInfo(h, BUFFER_INFO_BASE);
    ASSERT_EQ(base.result, GC_ERR_SUCCESS);
    ASSERT_NE(base.value, 0u) << "an allocated buffer has memory before the first image";
    EXPECT_EQ(bufferInfo(h, BUFFER_INFO_SIZE).value, 64u);

    registerEvent();
    ASSERT_EQ(ds->QueueBuffer(h), GC_ERR_SUCCESS);
    openAndStart();
    auto image = frame(7, 0x5C);
    backend().emit(image);
    ASSERT_EQ(takeDelivered().size(), 1u);

    // The back end reuses its image memory for later images; the buffer must not change.
    std::memset(image->getData(), 0x00, static_cast<size_t>(image->getSize()));
    const auto* pixels =
        reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(bufferInfo(h, BUFFER_INFO_BASE).value));
    // The address equals the one read before the first image, so the image was copied into the
    // buffer's memory and the buffer was not pointed at the image.
    EXPECT_EQ(bufferInfo(h, BUFFER_INFO_BASE).value, base.value);
    EXPECT_NE(pixels, image->getData());
    EXPECT_EQ(pixels[0], 0x5C);
    EXPECT_EQ(pixels[63], 0x5C);

    // Starts out non-null so that the null expected below must have been written by RevokeBuffer.
    void* memoryOut = &users[5];
    void* user = nullptr;
    ASSERT_EQ(ds->RevokeBuffer(h, &memoryOut, &user), GC_ERR_SUCCESS);
    EXPECT_EQ(memoryOut, nullptr) << "freed memory is not handed out";
    EXPECT_EQ(user, &users[0]);
}

// A refused allocation leaves the handle null and nothing announced, so the caller has nothing to
// revoke. Size 0 is turned down as a bad parameter, whereas the huge size passes that check and
// fails for lack of memory.
TEST_F(DataStream, AllocationRefusals) {
    struct Case {
        const char* what;
        size_t size;
        GC_ERROR expected;
    };
    const Case cases[] = {
        {"size 0", 0, GC_ERR_INVALID_PARAMETER},
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)  // sanitizers end the process instead
        {"more than can be had", std::numeric_limits<size_t>::max() / 2, GC_ERR_OUT_OF_MEMORY},
#endif
    };
    for (const Case& c : cases) {
        BUFFER_HANDLE h = nullptr;
        EXPECT_EQ(ds->AssignAndAnnounceBuffer(nullptr, c.size, nullptr, &h), c.expected) << c.what;
        EXPECT_EQ(h, nullptr) << c.what;
    }
    EXPECT_EQ(ds->AssignAndAnnounceBuffer(nullptr, 64, nullptr, nullptr), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(streamInfo(STREAM_INFO_NUM_ANNOUNCED).value, 0u);
}

TEST_F(DataStream, ImagesLargerThanTheBufferAreCutAndMarked) {
    BUFFER_HANDLE allocated = nullptr;
    ASSERT_EQ(ds->AssignAndAnnounceBuffer(nullptr, 64, nullptr, &allocated), GC_ERR_SUCCESS);
    announce(1);
    const BUFFER_HANDLE caller = handles[0];
    registerEvent();
    openAndStart();

    struct Case {
        size_t imageSize;
        uint64_t filled;
        bool cut;
    };
    // The bytes filled are the smaller of the image and the 64-byte buffer: 96 gives 64, 64 gives
    // 64 and 40 gives 40. Only the first is marked. The cut image comes first, so the later ones
    // also show that a reused buffer loses its marks.
    const Case cases[] = {{96, 64, true}, {64, 64, false}, {40, 40, false}};
    uint64_t id = 0;
    for (const Case& c : cases) {
        for (BUFFER_HANDLE h : {allocated, caller}) {
            SCOPED_TRACE(testing::Message() << "image " << c.imageSize << (h == caller ? " caller" : " allocated"));
            // Just one buffer is queued at a time, so the image can only go to the one under test.
            ASSERT_EQ(ds->QueueBuffer(h), GC_ERR_SUCCESS);
            backend().emit(frame(++id, 0x77, c.imageSize));
            ASSERT_EQ(takeDelivered().size(), 1u);
            EXPECT_EQ(bufferInfo(h, BUFFER_INFO_SIZE_FILLED).value, c.filled);
            EXPECT_EQ(bufferInfo(h, BUFFER_INFO_IS_INCOMPLETE).value, c.cut ? 1u : 0u);
            EXPECT_EQ(bufferInfo(h, BUFFER_INFO_DATA_LARGER_THAN_BUFFER).value, c.cut ? 1u : 0u);
        }
    }
    EXPECT_EQ(memory[0][64], 0xEE) << "nothing written past the caller's buffer";
}

TEST_F(DataStream, KitharaFramesAreReadAtTheirImageAddress) {
    announce(2);
    registerEvent();
    queueAll();
    openAndStart();

    std::vector<uint8_t> kitBuffer(64);
    // Every byte equals its index, so a copied byte also shows the offset it came from.
    for (size_t i = 0; i < kitBuffer.size(); ++i) kitBuffer[i] = static_cast<uint8_t>(i);
    struct Case {
        uint32_t dataSize;
        bool delivered;
    };
    // 8 x 4 Mono8 is 32 bytes; a record that received fewer (none at all, or a short
    // frame) holds another frame's bytes in its tail and is lost, never delivered.
    const Case cases[] = {{32, true}, {20, false}, {0, false}, {40, true}};
    // Incremented before use, so the four records carry ids 77 to 80, and the delivered ones are
    // 77 and 80.
    uint64_t id = 76;
    for (const Case& c : cases) {
        KSCameraImage record{};
        record.status = 1;
        // The record only points at this memory, so kitBuffer has to outlive the emits.
        record.pData = reinterpret_cast<uintptr_t>(kitBuffer.data());
        record.dataSize = c.dataSize;
        record.blockId = ++id;
        record.pixelFormat = 0x01080001;
        record.width = 8;
        record.height = 4;
        backend().emit(std::make_shared<VYX::KitharaFrame>(record));
    }
    const auto delivered = takeDelivered();
    // Two buffers serve four records because a short record takes none from the queue. The record
    // of 40 bytes is delivered with 32 filled, since 8 by 4 pixels of one byte set the limit.
    ASSERT_EQ(delivered.size(), 2u);
    const uint64_t ids[] = {77, 80};
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(bufferInfo(delivered[i].BufferHandle, BUFFER_INFO_FRAMEID).value, ids[i]);
        EXPECT_EQ(bufferInfo(delivered[i].BufferHandle, BUFFER_INFO_SIZE_FILLED).value, 32u)
            << "never read past the image's geometry";
        EXPECT_EQ(bufferInfo(delivered[i].BufferHandle, BUFFER_INFO_WIDTH).value, 8u);
        EXPECT_EQ(bufferInfo(delivered[i].BufferHandle, BUFFER_INFO_HEIGHT).value, 4u);
    }
    EXPECT_EQ(memory[0][31], 31);
    EXPECT_EQ(memory[0][32], 0xEE);
    uint32_t lost = 0;
    size_t four = 4;
    // The scripted back end reports no losses in this test, so the 2 read here comes from the
    // module's own count of short records.
    ASSERT_EQ(ds->ReadPort(0x80110, &lost, &four), GC_ERR_SUCCESS);
    EXPECT_EQ(lost, 2u) << "both short records count as lost frames";
}

TEST_F(DataStream, AnnouncedSizeGoesToTheBackEnd) {
    announce(1, 4096);
    EXPECT_EQ(backend().parameters, std::vector<uint64_t>{4096});
    backend().parameterError = -105;
    BUFFER_HANDLE h = nullptr;
    // The back end's -105 is returned as GC_ERR_INVALID_PARAMETER, but the buffer exists by then.
    // Unlike a failed allocation, this error leaves a valid handle that the caller still has to
    // revoke.
    EXPECT_EQ(ds->AssignAndAnnounceBuffer(nullptr, 128, nullptr, &h), GC_ERR_INVALID_PARAMETER);
    EXPECT_NE(h, nullptr);
    EXPECT_EQ(streamInfo(STREAM_INFO_NUM_ANNOUNCED).value, 2u) << "the buffer stays announced";
}

// The back end receives into as many image buffers as its stream was made with: with more
// buffers announced than its default, the stream is remade that deep.
TEST_F(DataStream, BackEndStreamFollowsTheAnnouncedBuffers) {
    struct Case {
        const char* what;
        bool made;
        VYX::vyxErr openError;
        bool replaced;
    };
    const Case cases[] = {
        {"deeper stream", true, 0, true},
        {"no deeper stream to be had", false, 0, false},
        {"deeper stream does not open", true, -106, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A source and module for each case, hiding the fixture's own, so that the request counts
        // start from scratch.
        FakeStreamSource source;
        LXGevDataStream stream(source, 0, nullptr);
        // Six buffers are more than the default depth of 4, which is what makes the start ask for
        // a deeper stream.
        std::vector<std::vector<uint8_t>> memory(6, std::vector<uint8_t>(64));
        EVENT_HANDLE ev = nullptr;
        ASSERT_EQ(stream.RegisterEvent(EVENT_NEW_BUFFER, &ev), GC_ERR_SUCCESS);
        for (auto& m : memory) {
            BUFFER_HANDLE h = nullptr;
            ASSERT_EQ(stream.AnnounceBuffer(m.data(), m.size(), nullptr, &h), GC_ERR_SUCCESS);
            ASSERT_EQ(stream.QueueBuffer(h), GC_ERR_SUCCESS);
        }
        ASSERT_EQ(stream.Open(), GC_ERR_SUCCESS);
        // Keeps the stream from construction alive and reachable, as the source's pointer may name
        // its successor after the start.
        const std::shared_ptr<FakeBackendStream> first = source.stream;
        // Set after Open so that only the stream requested during the start is affected.
        source.withStream = c.made;
        source.nextOpenError = c.openError;

        ASSERT_EQ(stream.StartAcquisition(ACQ_START_FLAGS_DEFAULT, 1), GC_ERR_SUCCESS);
        // The 0 is from construction and the 6 from the start. The second request is recorded even
        // when the source has nothing to give, and the start then succeeds with the old stream.
        EXPECT_EQ(source.requestedCounts, (std::vector<uint32_t>{0, 6}));
        const std::shared_ptr<FakeBackendStream> running = c.replaced ? source.stream : first;
        EXPECT_EQ(running->starts, 1);
        EXPECT_EQ(running->getState(), 2u);
        if (c.replaced) {
            EXPECT_EQ(first->closes, 1);
            EXPECT_EQ(running->parameters, std::vector<uint64_t>{64}) << "the announced size goes along";
            EXPECT_EQ(first->starts, 0);
        } else if (c.made) {
            // The first open was the consumer's. The second is the way back: the current stream
            // was closed for the deeper one and had to be reopened when that one did not open.
            EXPECT_EQ(first->opens, 2) << "the current stream is opened again";
        }
        // An image arriving at the event shows that the listener sits on the stream that really
        // runs, not on the one given up.
        running->emit(frame(1, 0x21));
        EXPECT_EQ(stream.FindEventByType(EVENT_NEW_BUFFER)->NumInQueue(), 1u);

        ASSERT_EQ(stream.StopAcquisition(ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
        source.withStream = true;
        source.nextOpenError = 0;
        ASSERT_EQ(stream.StartAcquisition(ACQ_START_FLAGS_DEFAULT, 1), GC_ERR_SUCCESS);
        // A replaced stream is already six deep, so the second start makes no request and the
        // total stays 2. Where the old stream was kept, the start tries again and the total
        // becomes 3.
        EXPECT_EQ(source.requestedCounts.size(), c.replaced ? 2u : 3u) << "a deep enough stream is kept";
    }
}

TEST_F(DataStream, InfoAnswers) {
    announce(3);
    registerEvent();
    ASSERT_EQ(ds->QueueBuffer(handles[0]), GC_ERR_SUCCESS);
    ASSERT_EQ(ds->QueueBuffer(handles[1]), GC_ERR_SUCCESS);
    openAndStart();
    // Two of the three buffers are queued, so images 1 and 2 are delivered and image 3 is an
    // underrun. Nobody takes the delivered ones, which gives 0 queued, 2 awaiting delivery and
    // still 3 announced.
    for (uint64_t id = 1; id <= 3; ++id) backend().emit(frame(id, 1));

    struct Case {
        STREAM_INFO_CMD cmd;
        GC_ERROR result;
        INFO_DATATYPE type;
        uint64_t value;
        const char* text;
    };
    const Case cases[] = {
        {STREAM_INFO_ID, GC_ERR_SUCCESS, INFO_DATATYPE_STRING, 0, "Stream0"},
        {STREAM_INFO_NUM_DELIVERED, GC_ERR_SUCCESS, INFO_DATATYPE_UINT64, 2, nullptr},
        {STREAM_INFO_NUM_UNDERRUN, GC_ERR_SUCCESS, INFO_DATATYPE_UINT64, 1, nullptr},
        {STREAM_INFO_NUM_ANNOUNCED, GC_ERR_SUCCESS, INFO_DATATYPE_SIZET, 3, nullptr},
        {STREAM_INFO_NUM_QUEUED, GC_ERR_SUCCESS, INFO_DATATYPE_SIZET, 0, nullptr},
        {STREAM_INFO_NUM_AWAIT_DELIVERY, GC_ERR_SUCCESS, INFO_DATATYPE_SIZET, 2, nullptr},
        {STREAM_INFO_IS_GRABBING, GC_ERR_SUCCESS, INFO_DATATYPE_BOOL8, 1, nullptr},
        {STREAM_INFO_DEFINES_PAYLOADSIZE, GC_ERR_SUCCESS, INFO_DATATYPE_BOOL8, 0, nullptr},
        {STREAM_INFO_TLTYPE, GC_ERR_SUCCESS, INFO_DATATYPE_STRING, 0, "GEV"},
        {STREAM_INFO_BUF_ANNOUNCE_MIN, GC_ERR_SUCCESS, INFO_DATATYPE_SIZET, 4, nullptr},
        {STREAM_INFO_NUM_STARTED, GC_ERR_NOT_IMPLEMENTED, 0, 0, nullptr},
        {STREAM_INFO_PAYLOAD_SIZE, GC_ERR_NOT_IMPLEMENTED, 0, 0, nullptr},
        {STREAM_INFO_NUM_CHUNKS_MAX, GC_ERR_NOT_IMPLEMENTED, 0, 0, nullptr},
        {STREAM_INFO_BUF_ALIGNMENT, GC_ERR_NOT_IMPLEMENTED, 0, 0, nullptr},
        {STREAM_INFO_CUSTOM_ID, GC_ERR_NOT_IMPLEMENTED, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "command " << c.cmd);
        const Info a = streamInfo(c.cmd);
        ASSERT_EQ(a.result, c.result);
        // A refused command promises neither a type nor a value, so those are compared only after
        // a success.
        if (c.result != GC_ERR_SUCCESS) continue;
        EXPECT_EQ(a.type, c.type);
        if (c.text != nullptr) {
            EXPECT_EQ(a.text, c.text);
        } else {
            EXPECT_EQ(a.value, c.value);
        }
    }
    INFO_DATATYPE type = 0;
    size_t size = 8;
    EXPECT_EQ(ds->GetInfo(STREAM_INFO_ID, nullptr, nullptr, &size), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(ds->GetInfo(STREAM_INFO_ID, &type, nullptr, nullptr), GC_ERR_INVALID_PARAMETER);
}

TEST_F(DataStream, RegisterMap) {
    announce(2);
    registerEvent();
    queueAll();
    openAndStart();
    // The back end's figures of this run. Frame loss: 3 images that never arrived whole and 2
    // the kit dropped for a full pipe.
    backend().statistics = {2, 3, 11, 0x1'0000'0005ULL, 9};
    backend().emit(frame(1, 1));

    uint32_t two = 2;
    size_t four = 4;
    // The write succeeds without changing what is read back: the table below still expects 0 at
    // this address.
    EXPECT_EQ(ds->WritePort(0x80104, &two, &four), GC_ERR_SUCCESS) << "buffer handling mode is accepted";
    EXPECT_EQ(ds->WritePort(0x80108, &two, &four), GC_ERR_NOT_IMPLEMENTED);

    struct Case {
        uint64_t address;
        size_t size;
        GC_ERROR result;
        uint64_t value;
    };
    // The 5 at 0x80110 is the sum of both kinds of loss, 3 + 2. The value at 0x80122 needs more
    // than 32 bits, so a read that dropped the upper half would give 5 and fail.
    const Case cases[] = {
        {0x80100, 4, GC_ERR_SUCCESS, 2},         {0x80104, 4, GC_ERR_SUCCESS, 0},
        {0x80108, 4, GC_ERR_SUCCESS, 4},         {0x8010C, 8, GC_ERR_NOT_IMPLEMENTED, 0},
        {0x80110, 4, GC_ERR_SUCCESS, 5},         {0x80114, 4, GC_ERR_SUCCESS, 11},
        {0x80118, 4, GC_ERR_SUCCESS, 9},         {0x80122, 8, GC_ERR_SUCCESS, 0x1'0000'0005ULL},
        {0x80200, 4, GC_ERR_NOT_IMPLEMENTED, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "address 0x" << c.address);
        // Zeroed because a four-byte register fills only half of it; on a little-endian machine
        // that is the low half, and the comparison then holds for both sizes.
        uint64_t value = 0;
        size_t size = c.size;
        ASSERT_EQ(ds->ReadPort(c.address, &value, &size), c.result);
        if (c.result == GC_ERR_SUCCESS) {
            EXPECT_EQ(value, c.value);
        }
    }
    char id[256];
    size_t idSize = sizeof id;
    ASSERT_EQ(ds->ReadPort(0x80000, id, &idSize), GC_ERR_SUCCESS);
    EXPECT_STREQ(id, "Stream0");
    EXPECT_EQ(ds->ReadPort(0x80100, nullptr, &four), GC_ERR_INVALID_PARAMETER);

    // The channel counters start again from 0 with the next start and with a close.
    for (const auto& reset : std::vector<std::function<void()>>{
             [&] {
                 ASSERT_EQ(ds->StopAcquisition(ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
                 ASSERT_EQ(ds->StartAcquisition(ACQ_START_FLAGS_DEFAULT, 1), GC_ERR_SUCCESS);
             },
             [&] {
                 backend().emit(frame(2, 2));
                 ASSERT_EQ(ds->Close(), GC_ERR_SUCCESS);
             }}) {
        // The resets run in order on the same module: the first leaves it acquiring again, which
        // is the state the second one closes.
        reset();
        // Starts at 1 so that the 0 has to come from the read. The second pass also shows that
        // registers can still be read once the module is closed.
        uint64_t value = 1;
        size_t size = 8;
        ASSERT_EQ(ds->ReadPort(0x80122, &value, &size), GC_ERR_SUCCESS);
        EXPECT_EQ(value, 0u);
    }
}

// Images arrive on another thread while the consumer waits, requeues and finally tears the
// stream down with images still coming.
// The camera lost under a running stream: the error event tells it, the image handed up before
// is still taken, every new-buffer wait then ends at once (those already waiting, on any
// thread, and later ones), another stream error ends none, and a new start waits again.
TEST_F(DataStream, ALostCameraEndsEveryNewBufferWaitAndRaisesTheErrorEvent) {
    constexpr uint64_t kLongWait = 10000;  // a wait the loss must end long before
    announce(3);
    queueAll();
    registerEvent();
    EVENT_HANDLE errorEvent = nullptr;
    ASSERT_EQ(ds->RegisterEvent(EVENT_ERROR, &errorEvent), GC_ERR_SUCCESS);
    openAndStart();
    LXGenTLEventRef images = ds->FindEventByType(EVENT_NEW_BUFFER);
    LXGenTLEventRef errors = ds->FindEventByType(EVENT_ERROR);
    ASSERT_TRUE(images && errors);
    const auto wait = [&](uint64_t timeoutMs) {
        EVENT_NEW_BUFFER_DATA data{};
        size_t size = sizeof data;
        return images->GetData(&data, &size, timeoutMs);
    };

    // Another kind of stream error ends no wait and raises nothing.
    backend().streamError(KSERROR_CAMERA_LOST + 1);
    EXPECT_EQ(wait(50), GC_ERR_TIMEOUT);
    EXPECT_EQ(errors->NumInQueue(), 0u);

    // Two consumers waiting on their own threads when the camera goes.
    std::atomic<int> started{0};
    // Each thread writes its own element, and the test reads them only after the joins, so no lock
    // is needed.
    GC_ERROR waited[2] = {GC_ERR_SUCCESS, GC_ERR_SUCCESS};
    std::vector<std::thread> waiters;
    for (GC_ERROR& result : waited) {
        waiters.emplace_back([&] {
            // Counted just before the wait, so the main thread may go on while a waiter is not
            // blocked yet. The checks below therefore hold for a wait that began before the loss
            // as well as after it.
            ++started;
            result = wait(kLongWait);
        });
    }
    while (started < 2) std::this_thread::yield();
    backend().emit(frame(7, 0x17));  // taken by one of the waiters, or left for the next wait
    backend().streamError(KSERROR_CAMERA_LOST);
    for (std::thread& waiter : waiters) waiter.join();
    // There is one image for two waiters, so at most one of them gets it. If both were ended by
    // the loss, the image is still in the event and the next wait must return it before
    // GC_ERR_NOT_AVAILABLE appears.
    int delivered = 0;
    for (GC_ERROR result : waited) {
        EXPECT_TRUE(result == GC_ERR_SUCCESS || result == GC_ERR_NOT_AVAILABLE) << result;
        delivered += result == GC_ERR_SUCCESS ? 1 : 0;
    }
    EXPECT_LE(delivered, 1);
    if (delivered == 0) EXPECT_EQ(wait(kLongWait), GC_ERR_SUCCESS) << "the image handed up before is still taken";
    EXPECT_EQ(wait(kLongWait), GC_ERR_NOT_AVAILABLE);
    EXPECT_EQ(wait(kLongWait), GC_ERR_NOT_AVAILABLE) << "and so does every wait after it";

    // The record is a four-byte code followed by text, hence the 1028 bytes (4 + 1024) and the
    // text read from offset 4.
    uint8_t record[1028] = {};
    size_t size = sizeof record;
    ASSERT_EQ(errors->GetData(record, &size, kLongWait), GC_ERR_SUCCESS);
    int32_t code = 0;
    std::memcpy(&code, record, sizeof code);
    EXPECT_EQ(code, GC_ERR_NOT_AVAILABLE);
    EXPECT_STREQ(reinterpret_cast<const char*>(record + 4), "The camera is gone: its connection was lost");
    EXPECT_EQ(errors->NumInQueue(), 0u) << "one loss, one record";

    // A new start waits for images again.
    ASSERT_EQ(ds->StopAcquisition(ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
    // The start clears the lost state: the next wait times out again instead of ending at once.
    // Image 7 used one of the three queued buffers, so image 8 finds one without any requeueing.
    ASSERT_EQ(ds->StartAcquisition(ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
    EXPECT_EQ(wait(50), GC_ERR_TIMEOUT);
    backend().emit(frame(8, 0x18));
    EXPECT_EQ(wait(kLongWait), GC_ERR_SUCCESS);
}

TEST_F(DataStream, DeliveryFromTheHandlerThreadAndTeardown) {
    announce(4);
    registerEvent();
    queueAll();
    openAndStart();
    std::atomic<bool> run{true};
    std::atomic<uint64_t> emitted{0};
    // The thread uses its own reference, so the back-end stream outlives the module and can go on
    // emitting after the teardown.
    std::shared_ptr<FakeBackendStream> backendStream = source.stream;
    std::thread handler([&] {
        while (run) {
            // Images come as fast as the thread can make them, and those that find no queued
            // buffer are dropped as underruns. The ids the consumer sees have gaps, so the loop
            // below asks for rising ids and not for consecutive ones.
            backendStream->emit(frame(++emitted, 0x42));
            std::this_thread::yield();
        }
    });

    LXGenTLEventRef ev = ds->FindEventByType(EVENT_NEW_BUFFER);
    uint64_t lastId = 0;
    int got = 0;
    for (; got < 20; ++got) {
        EVENT_NEW_BUFFER_DATA data{};
        size_t size = sizeof data;
        // Leaves the loop and not the test, so the handler thread is still stopped and joined
        // below; the check on `got` then reports the shortfall.
        if (ev->GetData(&data, &size, 5000) != GC_ERR_SUCCESS) break;
        const uint64_t id = bufferInfo(data.BufferHandle, BUFFER_INFO_FRAMEID).value;
        EXPECT_GT(id, lastId) << "images in order";
        lastId = id;
        ASSERT_EQ(ds->QueueBuffer(data.BufferHandle), GC_ERR_SUCCESS);
    }
    // Given up before the module, so that the teardown runs with no event reference held by the
    // test.
    ev.reset();
    EXPECT_EQ(got, 20);
    // Destroys the module in the middle of an acquisition, without a stop or close, so the
    // destructor alone has to detach the listener while emit() may be running on the other thread.
    ds.reset();
    // The handler keeps going: its images must find no listener and no destroyed module.
    const uint64_t atTeardown = emitted;
    while (emitted < atTeardown + 10) std::this_thread::yield();
    // Ten more ids have been counted since the teardown. The id is raised before its image is
    // emitted, so at least nine complete emits took place with the module gone.
    run = false;
    handler.join();
    EXPECT_FALSE(backendStream->hasImageListener());
}
