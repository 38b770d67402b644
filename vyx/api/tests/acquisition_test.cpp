// Data streams, buffers, acquisition, events and image delivery against the
// test producer.
#include <atomic>
#include <set>

#include "acq_support.h"

namespace {

using namespace vyx_test;

// Opens no camera in a set-up of its own, as the tests need different configurations and even
// different producers.
class Streams : public CameraFixture {};

TEST_F(Streams, BufferSizeZeroTakesThePayloadSize) {
    openCamera("width=128;height=4");
    const auto payload = static_cast<std::uint64_t>(featureInt("PayloadSize"));
    // One byte per pixel: 128 x 4 = 512. The other size asked for, 4096, differs from it, so the
    // two cases cannot be mistaken for each other.
    ASSERT_EQ(payload, 128u * 4u);
    struct Case {
        std::uint64_t asked;
        std::uint64_t expected;
    } cases[] = {{0, payload}, {4096, 4096}};
    for (const Case& c : cases) {
        vyxHandle stream = createStream(3, c.asked);
        auto buffers = buffersOf(stream);
        ASSERT_EQ(buffers.size(), 3u);
        for (const auto& buffer : buffers) EXPECT_EQ(buffer->getSize(), c.expected) << c.asked;
        EXPECT_EQ(vyxCloseDataStream(stream), 0);
    }
    // Two cases with three buffers each, all revoked when their streams were closed.
    EXPECT_EQ(counters().buffersRevoked, 6u);
}

// Resizing has to replace the producer's buffers yet keep the library's records, because a client
// may hold pointers to them. The test therefore compares record addresses before and after.
TEST_F(Streams, PayloadChangeRecreatesAsManyBuffersWithTheSameRecords) {
    openCamera("width=64;height=4");
    vyxHandle stream = createStream(4);
    // A set, so that the size check below also proves that no two buffers share a record.
    std::set<void*> records;
    for (const auto& buffer : buffersOf(stream)) records.insert(buffer->getUserData());
    ASSERT_EQ(records.size(), 4u);

    // Same size: nothing is touched.
    EXPECT_EQ(vyxCheckAndReallocBuffers(m_device), 0);
    // The payload still matches the buffers at this point, so the call must not revoke anything.
    EXPECT_EQ(counters().buffersRevoked, 0u);

    // Doubling the height takes the payload from 64 x 4 = 256 to 64 x 8 = 512 bytes, which forces
    // new buffers.
    ASSERT_EQ(vyxSetFeatureInt(m_device, "Height", 8, VYX::VYX_DEVICE_MODULE), 0);
    EXPECT_EQ(vyxCheckAndReallocBuffers(m_device), 0);
    auto buffers = buffersOf(stream);
    ASSERT_EQ(buffers.size(), 4u);
    std::set<void*> reused;
    for (const auto& buffer : buffers) {
        EXPECT_EQ(buffer->getSize(), 64u * 8u);
        reused.insert(buffer->getUserData());
        auto* record = static_cast<vyxNewBufferEventData*>(buffer->getUserData());
        VYX::BufferPtr registered;
        ASSERT_EQ(VYX::ModuleRegistry::getInstance().getBuffer(record->bufferHandle, registered), 0);
        EXPECT_EQ(registered, buffer);  // the record names its new buffer
    }
    // Compared as sets because the order of the buffers may change; what counts is that the same
    // four addresses are in use.
    EXPECT_EQ(reused, records);
    MockCounters after = counters();
    EXPECT_EQ(after.buffersRevoked, 4u);
    // Four announced at creation and four more after the resize, while only the first four were
    // revoked.
    EXPECT_EQ(after.buffersAnnounced, 8u);

    // The re-created buffers are queued and deliver at the new size.
    vyxHandle event = registerImages(stream);
    ASSERT_EQ(vyxStartAcquisition(m_device, 0xFFFFFFFFu), 0);
    void* data = nullptr;
    ASSERT_EQ(vyxWaitForEvent(event, 2000, &data), 0);
    EXPECT_EQ(static_cast<vyxNewBufferEventData*>(data)->dataSize, 64u * 8u);
    EXPECT_EQ(vyxStopAcquisition(m_device), 0);
    EXPECT_EQ(vyxUnregisterEvent(event), 0);
    EXPECT_EQ(vyxCloseDataStream(stream), 0);
}

// With the device's PayloadSize made unreadable, creation reports -118 in both cases, even when
// the stream's own payload size allowed buffers to be made. The code alone therefore does not tell
// whether the stream has buffers.
TEST_F(Streams, StreamPayloadSizeSizesTheBuffersWhenTheDeviceCannotTell) {
    struct Case {
        const char* config;
        std::size_t buffers;
    } cases[] = {
        {"width=64;height=4;definespayload=1", 2},  // the stream knows: buffers made
        {"width=64;height=4;definespayload=0", 0},  // nobody knows: none made
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        openCamera(c.config);
        ASSERT_EQ(mock().fail_reads(0, 0x010C, 1, 0), 0);  // PayloadSize
        // Called directly because the fixture's createStream expects success. The stream handle is
        // usable despite the error and has to be closed.
        vyxHandle stream = 0;
        EXPECT_EQ(vyxCreateDataStream(m_device, 0, &stream, 2, 0), -118);
        auto buffers = buffersOf(stream);
        ASSERT_EQ(buffers.size(), c.buffers);
        for (const auto& buffer : buffers) EXPECT_EQ(buffer->getSize(), 256u);
        EXPECT_EQ(vyxCloseDataStream(stream), 0);
        EXPECT_EQ(vyxCloseDevice(m_device), 0);
    }
}

// A buffer size set on this producer takes precedence over the payload size, and 0 counts as not
// set, which leaves 64 x 4 = 256. The 12345 is no multiple of the line, so it cannot come from the
// image size by chance.
TEST_F(Streams, RecordingProducerBufferSizeWinsWhenSet) {
    struct Case {
        const char* config;
        std::uint64_t expected;
    } cases[] = {
        {"width=64;height=4;buffersize=12345", 12345},
        {"width=64;height=4;buffersize=0", 256},
    };
    for (const Case& c : cases) {
        openCamera(c.config, MOCKPRODUCER_TAVRIN_PRODUCER_CTI);
        vyxHandle stream = createStream(2);
        auto buffers = buffersOf(stream);
        ASSERT_EQ(buffers.size(), 2u);
        EXPECT_EQ(buffers[0]->getSize(), c.expected) << c.config;
        EXPECT_EQ(vyxCloseDataStream(stream), 0);
        EXPECT_EQ(vyxCloseDevice(m_device), 0);
    }
}

TEST_F(Streams, StreamInfoAndCounts) {
    openCamera("");
    std::uint32_t count = 0;
    EXPECT_EQ(vyxGetNumberOfDataStreams(m_device, &count), 0);
    EXPECT_EQ(count, 1u);

    vyxDataStreamInfo info{};
    EXPECT_EQ(vyxGetDataStreamInfo(m_device, 0, &info), 0);
    EXPECT_STREQ(info.streamId, "Stream0");
    EXPECT_STREQ(info.streamName, "Stream0");
    EXPECT_EQ(vyxGetDeviceDataStreamInfo(m_device, 0, &info), 0);
    // The device variant appends "D" and the device handle to the plain name, so a handle of 12
    // would give Stream0D12 and equal stream names on two devices stay distinct.
    const std::string unique = "Stream0D" + std::to_string(m_device);
    EXPECT_EQ(std::string(info.streamId), unique);
    EXPECT_EQ(std::string(info.streamName), unique);

    // Filled with a pattern first, since otherwise an untouched structure could pass for one that
    // the failed call cleared.
    std::memset(&info, 0x5A, sizeof(info));
    EXPECT_EQ(vyxGetDataStreamInfo(m_device, 1, &info), -104);
    const vyxDataStreamInfo zero{};
    EXPECT_EQ(std::memcmp(&info, &zero, sizeof(info)), 0);

    // A null output or a zero handle gives -105 and an unknown handle -104. A stream index out of
    // range gives -104 when asking for information, but -200 when creating the stream.
    EXPECT_EQ(vyxGetNumberOfDataStreams(m_device, nullptr), -105);
    EXPECT_EQ(vyxGetDataStreamInfo(m_device + 1000, 0, &info), -104);
    vyxHandle stream = 0;
    EXPECT_EQ(vyxCreateDataStream(m_device + 1000, 0, &stream, 1, 0), -104);
    EXPECT_EQ(vyxCreateDataStream(m_device, 0, nullptr, 1, 0), -105);
    EXPECT_EQ(vyxCreateDataStream(m_device, 5, &stream, 1, 0), -200);
    EXPECT_EQ(vyxCloseDataStream(m_device + 1000), -104);
    EXPECT_EQ(vyxCloseDataStream(0), -105);
}

// Sets up a camera that sends frames only when triggered, with one stream of two buffers and an
// image event on it. The tests start the acquisition themselves, so they decide when the first
// frame can come.
class Events : public CameraFixture {
protected:
    void SetUp() override {
        CameraFixture::SetUp();
        openCamera("period_us=0;width=64;height=4");
        m_stream = createStream(2);
        m_event = registerImages(m_stream);
    }
    // Runs after a failed assertion too, when the acquisition may never have started, so the
    // results are not checked. The kill comes first to end a wait that is still pending, and the
    // event goes before the stream it belongs to.
    void TearDown() override {
        vyxEventKill(m_event);
        vyxStopAcquisition(m_device);
        vyxUnregisterEvent(m_event);
        vyxCloseDataStream(m_stream);
        CameraFixture::TearDown();
    }
    vyxHandle m_stream = 0;
    vyxHandle m_event = 0;
};

// Covers the three ways a wait can end. The expected codes are 0 for an image, -108 for a time-out
// and -109 for a kill.
TEST_F(Events, WaitEndsWithImageTimeoutOrKill) {
    ASSERT_EQ(vyxStartAcquisition(m_device, 0xFFFFFFFFu), 0);
    enum class Then { nothing, trigger, kill };
    struct Case {
        std::uint64_t timeoutMs;
        Then then;
        vyxErr result;
    } cases[] = {
        {0, Then::nothing, -108},
        {0xFFFFFFFFu, Then::trigger, 0},
        {0xFFFFFFFFu, Then::kill, -109},  // no limit: only the kill ends it
        {60000, Then::kill, -109},
    };
    for (const Case& c : cases) {
        void* data = nullptr;
        // Starts at a value that none of the cases expects, so a wait that did not report would be
        // noticed.
        vyxErr result = 1;
        // The wait needs a thread of its own because, apart from the zero time-out, it blocks
        // until this thread triggers or kills.
        std::thread waiter([&] { result = vyxWaitForEvent(m_event, c.timeoutMs, &data); });
        if (c.then == Then::trigger) trigger(1);
        if (c.then == Then::kill) {
            // Nothing ensures that the waiter is already blocked when this is sent, so a kill that
            // comes early must still end the wait that follows.
            EXPECT_EQ(vyxEventKill(m_event), 0);
        }
        waiter.join();
        EXPECT_EQ(result, c.result) << c.timeoutMs;
        if (result == 0) {
            ASSERT_NE(data, nullptr);
            // Gives the buffer back, so that the stream keeps both for later frames.
            EXPECT_EQ(vyxReleaseImage(m_stream, static_cast<vyxNewBufferEventData*>(data)), 0);
        } else {
            EXPECT_EQ(data, nullptr);  // a failed wait leaves the output alone
        }
    }
    // One for each of the two kill cases; TearDown sends its own kill after this count is read.
    EXPECT_EQ(counters().eventKills, 2u);
}

TEST_F(Events, DeliveredRecordDescribesTheImage) {
    ASSERT_EQ(vyxStartAcquisition(m_device, 0xFFFFFFFFu), 0);
    trigger(1);
    void* data = nullptr;
    // Takes the output before the time-out, the reverse of vyxWaitForEvent.
    ASSERT_EQ(vyxGetNextImage(m_event, &data, 2000), 0);
    auto* image = static_cast<vyxNewBufferEventData*>(data);
    EXPECT_EQ(image->eventType, 0);
    EXPECT_EQ(image->moduleHandle, m_stream);
    EXPECT_EQ(image->moduleLevel, 5);
    EXPECT_EQ(image->eventDataSize, 16u);
    EXPECT_EQ(image->newBufferData, image->eventData);
    EXPECT_EQ(image->frameId, 1u);
    EXPECT_EQ(image->eventId, 1u);
    // 64 x 4 pixels at one byte each.
    EXPECT_EQ(image->dataSize, 256u);
    EXPECT_EQ(image->imageInfo.width, 64u);
    EXPECT_EQ(image->imageInfo.height, 4u);
    EXPECT_EQ(image->imageInfo.pixelFormat, kMono8);
    EXPECT_EQ(image->imageInfo.lineSize, 64u);
    EXPECT_EQ(image->imageInfo.channels, 1u);
    EXPECT_NE(image->timestampNs, 0u);
    // Milliseconds are the nanoseconds divided without rounding, so the remainder is dropped.
    EXPECT_EQ(image->timestampMs, image->timestampNs / 1000000u);
    VYX::BufferPtr buffer;
    ASSERT_EQ(VYX::ModuleRegistry::getInstance().getBuffer(image->bufferHandle, buffer), 0);
    // The link holds both ways: the record names its buffer by handle, and the buffer's user data
    // is the record.
    EXPECT_EQ(buffer->getUserData(), image);
    const auto* bytes = static_cast<const std::uint8_t*>(image->data);
    EXPECT_EQ(bytes[0], 1);       // x + y + frame
    EXPECT_EQ(bytes[64 + 3], 5);  // line 1, pixel 3
    EXPECT_EQ(vyxReleaseImage(m_stream, image), 0);
}

TEST_F(Events, CopyOfARecordOutlivesTheReleaseOfItsBuffer) {
    // One buffer only: the next frame lands in the very memory of the first.
    vyxEventKill(m_event);
    // The event must go before its stream. The new handles replace the members, so TearDown cleans
    // up the one-buffer stream instead of the first.
    vyxUnregisterEvent(m_event);
    vyxCloseDataStream(m_stream);
    m_stream = createStream(1);
    m_event = registerImages(m_stream);
    ASSERT_EQ(vyxStartAcquisition(m_device, 0xFFFFFFFFu), 0);
    trigger(1);
    void* data = nullptr;
    ASSERT_EQ(vyxWaitForEvent(m_event, 2000, &data), 0);
    auto* delivered = static_cast<vyxNewBufferEventData*>(data);
    {
        // The inner block ends the copy's life before the last checks, so its destructor has run
        // by the time the library's record is looked at again.
        vyxNewBufferEventData copy(*delivered);
        EXPECT_NE(copy.data, delivered->data);
        EXPECT_NE(copy.eventData, delivered->eventData);
        // The copy duplicates the pixels and the event data, but this pointer still refers to the
        // block of the original record.
        EXPECT_EQ(copy.newBufferData, delivered->newBufferData);
        EXPECT_EQ(copy.frameId, 1u);
        EXPECT_EQ(std::memcmp(copy.eventData, delivered->eventData, 16), 0);

        // Has to come before the next trigger: the stream's only buffer is still held by the
        // client, and frame 2 would find none to land in.
        ASSERT_EQ(vyxReleaseImage(m_stream, delivered), 0);
        trigger(1);
        ASSERT_EQ(vyxWaitForEvent(m_event, 2000, &data), 0);
        ASSERT_EQ(data, delivered);  // the same record, now frame 2
        EXPECT_EQ(delivered->frameId, 2u);
        const auto* now = static_cast<const std::uint8_t*>(delivered->data);
        const auto* kept = static_cast<const std::uint8_t*>(copy.data);
        for (std::size_t i = 0; i < 256; ++i) {
            // i % 64 is the column and i / 64 the line. Byte 67 was 3 + 1 + 1 = 5 in frame 1 and
            // is still 5 in the copy, while the reused buffer now holds 6.
            ASSERT_EQ(kept[i], static_cast<std::uint8_t>(i % 64 + i / 64 + 1)) << i;
            ASSERT_EQ(now[i], static_cast<std::uint8_t>(kept[i] + 1)) << i;
        }
    }
    // Destroying the copy left the library's record and its blocks alone.
    EXPECT_EQ(delivered->eventDataSize, 16u);
    // The first pixel of frame 2 is 0 + 0 + 2.
    EXPECT_EQ(static_cast<const std::uint8_t*>(delivered->data)[0], 2);
    EXPECT_EQ(vyxReleaseImage(m_stream, delivered), 0);
}

// The rows depend on their order: the first returns the image properly, and the second returns the
// same image again and is refused because its buffer is already queued.
TEST_F(Events, ReleaseReportsWhatWentWrong) {
    ASSERT_EQ(vyxStartAcquisition(m_device, 0xFFFFFFFFu), 0);
    trigger(1);
    void* data = nullptr;
    ASSERT_EQ(vyxWaitForEvent(m_event, 2000, &data), 0);
    auto* image = static_cast<vyxNewBufferEventData*>(data);
    vyxNewBufferEventData unknown;
    // A handle that belongs to no buffer, so the lookup fails while the stream itself is valid.
    unknown.bufferHandle = 999999;
    struct Case {
        vyxHandle stream;
        vyxNewBufferEventData* image;
        vyxErr result;
    } cases[] = {
        {m_stream, image, 0},           {m_stream, image, -115},  // already queued: the producer refuses the requeue
        {m_stream + 1000, image, -104}, {m_stream, &unknown, -104}, {0, image, -105}, {m_stream, nullptr, -105},
    };
    for (const Case& c : cases) EXPECT_EQ(vyxReleaseImage(c.stream, c.image), c.result);
    // Only the second release gets as far as the producer and fails there; the -104 and -105 rows
    // end earlier and leave no such line.
    EXPECT_EQ(logCount("Failed to queue buffer. Error: "), 1u);
}

// Type and gentlType are two numberings of the same event: the test registers with the library's
// and posts with the producer's. The first and last rows share both and differ only in the module,
// which shows that errors are delivered per module.
TEST_F(Events, ErrorAndModuleEventsCarryTheProducerData) {
    struct Case {
        std::uint32_t type;
        std::int32_t gentlType;
        vyxHandle handle;
        vyxModuleLevel level;
        std::int32_t module;
    } cases[] = {
        {VYX::VYX_EVT_ERROR, 0, 0, VYX::VYX_DEVICE_MODULE, MOCKCTL_MODULE_DEVICE},
        {VYX::VYX_EVT_MODULE, 5, 0, VYX::VYX_DEVICE_MODULE, MOCKCTL_MODULE_DEVICE},
        {VYX::VYX_EVT_ERROR, 0, 0, VYX::VYX_STREAM_MODULE, MOCKCTL_MODULE_STREAM},
    };
    for (const Case& c : cases) {
        const vyxHandle module = c.level == VYX::VYX_STREAM_MODULE ? m_stream : m_device;
        vyxHandle event = 0;
        ASSERT_EQ(vyxRegisterEvent(module, c.type, &event, c.level), 0);
        // Posted before the wait begins, so the event has to be kept until someone asks for it.
        ASSERT_EQ(mock().post_event(0, c.module, c.gentlType, 42, "over temperature"), 0);
        void* data = nullptr;
        ASSERT_EQ(vyxWaitForEvent(event, 2000, &data), 0);
        auto* record = static_cast<vyxEventData*>(data);
        EXPECT_EQ(record->eventType, static_cast<std::int32_t>(c.type));
        EXPECT_EQ(record->moduleHandle, module);
        EXPECT_EQ(record->moduleLevel, static_cast<std::int32_t>(c.level));
        EXPECT_EQ(record->eventId, 42u);
        // Built with the explicit size because the test does not count on a terminating zero after
        // the text.
        EXPECT_EQ(std::string(static_cast<const char*>(record->data), record->dataSize), "over temperature");
        // The record is written before a wait, also one that times out.
        data = nullptr;
        // Unlike the image event, whose failed wait leaves the output untouched, this one sets the
        // pointer to its record even on a time-out. A client must go by the return code, not by
        // the pointer.
        EXPECT_EQ(vyxWaitForEvent(event, 0, &data), -108);
        EXPECT_EQ(data, record);
        EXPECT_EQ(vyxUnregisterEvent(event), 0);
        // The handle is unknown once unregistered, which gives -104 and not a time-out.
        EXPECT_EQ(vyxWaitForEvent(event, 0, &data), -104);
    }
}

// Bad combinations of module and type give -200, an unknown module -104, and a zero handle or
// missing output -105.
TEST_F(Events, RegistrationRefusesWhatCannotCarryTheEvent) {
    vyxHandle event = 0;
    struct Case {
        vyxHandle module;
        std::uint32_t type;
        vyxErr result;
    } cases[] = {
        {m_device, VYX::VYX_EVT_NEWIMAGEDATA, -200},  // images come from streams only
        {m_stream, 7, -200},
        {m_device + 1000, VYX::VYX_EVT_ERROR, -104},
        {0, VYX::VYX_EVT_ERROR, -105},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vyxRegisterEvent(c.module, c.type, &event, VYX::VYX_DEVICE_MODULE), c.result);
    }
    EXPECT_EQ(vyxRegisterEvent(m_stream, 0, nullptr, 5), -105);
    void* data = nullptr;
    EXPECT_EQ(vyxWaitForEvent(m_event, 0, nullptr), -105);
    EXPECT_EQ(vyxWaitForEvent(0, 0, &data), -105);
    // The stream handle does exist but is not an event handle, so it is reported like an unknown
    // one.
    EXPECT_EQ(vyxEventKill(m_stream), -104);
}

// Leaves opening the camera to the tests, since they vary the number of streams, the stop
// behaviour and the producer.
class Acquisition : public CameraFixture {};

// Reads the lock from the emulated camera's register and not from the library, so it proves that
// the value was really written. Both stop and abort have to clear it.
TEST_F(Acquisition, StartLocksTheCameraAndStopUnlocksIt) {
    openCamera("width=64;height=4");
    vyxHandle stream = createStream(3);
    ASSERT_EQ(vyxStartAcquisition(m_device, 0xFFFFFFFFu), 0);
    EXPECT_EQ(reg(kTLParamsLockedReg), 1u);
    ASSERT_EQ(vyxStopAcquisition(m_device), 0);
    EXPECT_EQ(reg(kTLParamsLockedReg), 0u);
    // The buffers are back in the input pool: a second run delivers again.
    vyxHandle event = registerImages(stream);
    ASSERT_EQ(vyxStartAcquisition(m_device, 0xFFFFFFFFu), 0);
    void* data = nullptr;
    // An image here shows that the first stop gave the buffers back; without that the second run
    // would have nothing to fill.
    EXPECT_EQ(vyxWaitForEvent(event, 2000, &data), 0);
    EXPECT_EQ(vyxAbortAcquisition(m_device), 0);
    EXPECT_EQ(reg(kTLParamsLockedReg), 0u);
    EXPECT_EQ(vyxUnregisterEvent(event), 0);
    EXPECT_EQ(vyxCloseDataStream(stream), 0);
}

TEST_F(Acquisition, FailedStreamStartSendsNothingToTheCamera) {
    openCamera("width=64;height=4");
    // A stream without buffers cannot start.
    vyxHandle stream = createStream(0);
    // The count is taken after the stream is created, so that only writes caused by the start can
    // change it.
    const std::uint64_t writes = counters().portWrites;
    EXPECT_EQ(vyxStartAcquisition(m_device, 0xFFFFFFFFu), -121);
    EXPECT_EQ(counters().portWrites, writes);  // no lock, no AcquisitionStart
    EXPECT_EQ(reg(kTLParamsLockedReg), 0u);
    EXPECT_EQ(vyxCloseDataStream(stream), 0);

    EXPECT_EQ(vyxStartAcquisition(m_device + 1000, 1), -104);
}

// The first stream starts and the second, without buffers, does not. The library then has to undo
// the first start and leave the camera untouched, as the unchanged write count shows.
TEST_F(Acquisition, StreamsThatStartedAreStoppedWhenALaterOneFails) {
    openCamera("streams=2;period_us=0;width=64;height=4");
    vyxHandle first = createStream(2);
    vyxHandle second = 0;
    ASSERT_EQ(vyxCreateDataStream(m_device, 1, &second, 0, 0), 0);  // no buffers
    const std::uint64_t writes = counters().portWrites;
    EXPECT_EQ(vyxStartAcquisition(m_device, 0xFFFFFFFFu), -121);
    EXPECT_EQ(counters().portWrites, writes);
    // The trigger needs a running stream, so its refusal proves that the first one was stopped
    // again.
    EXPECT_EQ(mock().trigger(0, 1), -1014);  // no stream runs
    // The first stream's buffers are back in its pool: a full start works.
    EXPECT_EQ(vyxCloseDataStream(second), 0);
    vyxHandle event = registerImages(first);
    ASSERT_EQ(vyxStartAcquisition(m_device, 0xFFFFFFFFu), 0);
    // As many frames as the stream has buffers, both asked for before either is released: a buffer
    // lost in the failed start would leave one frame missing.
    trigger(2);
    for (int i = 0; i < 2; ++i) {
        void* data = nullptr;
        ASSERT_EQ(vyxWaitForEvent(event, 2000, &data), 0);
        EXPECT_EQ(vyxReleaseImage(first, static_cast<vyxNewBufferEventData*>(data)), 0);
    }
    EXPECT_EQ(vyxStopAcquisition(m_device), 0);
    EXPECT_EQ(vyxUnregisterEvent(event), 0);
    EXPECT_EQ(vyxCloseDataStream(first), 0);
}

// The time the stop may spend polling comes from the time-out of an earlier wait on the device.
// With 100 ms known, a status that never clears is polled ten times and the acquisition is then
// aborted; with no wait before it, the stop does not poll at all.
TEST_F(Acquisition, StopPollsTheCameraStopStatusWithinTheWaitBudget) {
    struct Case {
        const char* config;
        bool waited;           // an event waited with a 100 ms time-out
        std::size_t polls;     // "Waiting for Stop to complete." records
        std::uint32_t status;  // 0xAA00 after the stop
        bool aborted;
    } cases[] = {
        {"stop_polls=2", true, 3, 0, false},
        {"stop_polls=-1", true, 10, 0, true},   // never clears: abort after the budget
        {"stop_polls=-1", false, 0, 1, false},  // no wait time-out known: no polling
    };
    for (const Case& c : cases) {
        openCamera(std::string(c.config) + ";period_us=0");
        vyxHandle stream = createStream(2);
        vyxHandle event = registerImages(stream);
        ASSERT_EQ(vyxStartAcquisition(m_device, 0xFFFFFFFFu), 0);
        void* data = nullptr;
        if (c.waited) {
            // No frame is triggered, so this must time out; it is here only to make the 100 ms
            // known to the library.
            EXPECT_EQ(vyxWaitForEvent(event, 100, &data), -108);
        }
        // Cleared so that the counts below cover the stop alone.
        log().clear();
        // Success is expected even when the stop had to fall back to an abort, so only the log
        // reveals it.
        EXPECT_EQ(vyxStopAcquisition(m_device), 0) << c.config;
        EXPECT_EQ(logCount("Waiting for Stop to complete."), c.polls) << c.config;
        EXPECT_EQ(logCount("Hence aborting acquisition."), c.aborted ? 1u : 0u) << c.config;
        // Starts at a value none of the cases expects, so a read that wrote nothing would show.
        std::uint32_t status = 7;
        EXPECT_EQ(vyxReadMemory(m_device, kStopStatusReg, &status, 4), 0);
        EXPECT_EQ(status, c.status) << c.config;
        EXPECT_EQ(vyxUnregisterEvent(event), 0);
        EXPECT_EQ(vyxCloseDataStream(stream), 0);
        // Each pass opens a new device, so the time-out learned in one case must not carry over to
        // the third.
        EXPECT_EQ(vyxCloseDevice(m_device), 0);
    }
}

// Delivered and underrun counts are available on both producers, while the loss and packet
// counters exist only on the real-time one. Elsewhere they hold all ones, which keeps "not known"
// apart from a true zero.
TEST_F(Acquisition, StatisticsComeFromTheStreamAndTheRealTimeCounters) {
    constexpr std::uint64_t kAllOnes = ~std::uint64_t{0};
    struct Case {
        const char* cti;
        bool realTime;
    } cases[] = {
        {MOCKPRODUCER_MOCKPRODUCER_CTI, false},
        {MOCKPRODUCER_MOCK_KITHARA_CTI, true},
    };
    for (const Case& c : cases) {
        openCamera("period_us=0", c.cti);
        vyxHandle stream = createStream(2);
        // Two different numbers, so that swapped fields would be caught.
        ASSERT_EQ(mock().set_stream_counters(0, 7, 3), 0);
        vyxAcquistionStatistics stats{};
        ASSERT_EQ(vyxGetAcquisitionStatistics(stream, &stats), 0);
        EXPECT_EQ(stats.numDelivered, 7u);
        EXPECT_EQ(stats.numUnderrun, 3u);
        // Compares two truth values: the counter must be all ones exactly when the producer has no
        // real-time counters.
        EXPECT_EQ(stats.frameLoss == kAllOnes, !c.realTime) << c.cti;
        EXPECT_EQ(stats.packetLoss == kAllOnes, !c.realTime) << c.cti;
        EXPECT_EQ(stats.packetsReceived == kAllOnes, !c.realTime) << c.cti;

        // A counter the library cannot represent is a failure, not a zero.
        ASSERT_EQ(mock().set_stream_counters(0, std::uint64_t{1} << 63, 0), 0);
        EXPECT_EQ(vyxGetAcquisitionStatistics(stream, &stats), -200);
        EXPECT_EQ(vyxGetAcquisitionStatistics(stream, nullptr), -105);
        EXPECT_EQ(vyxGetAcquisitionStatistics(stream + 1000, &stats), -104);
        EXPECT_EQ(vyxCloseDataStream(stream), 0);
        EXPECT_EQ(vyxCloseDevice(m_device), 0);
    }
}

// The bit count comes from the second-highest byte of the code: 0x010C0047 holds 0x0C there, so
// 12, and 0x02180014 holds 0x18, so 24. In 0x01240001 the byte is 0x24, or 36, which has no entry
// and falls back to 8. The rows with 3 channels include codes that are merely absent from the
// one-channel list.
TEST(PixelFormats, BitsChannelsAndLineSize) {
    struct Case {
        std::uint32_t format;
        std::uint32_t bits;
        std::uint32_t channels;
    } cases[] = {
        {0, 0, 1},           {0x01080001, 8, 1},  // Mono8
        {0x010C0047, 12, 1},                      // Mono12p
        {0x0110000D, 16, 3},                      // BayerRG10: not in the one-channel list
        {0x01100013, 16, 1},                      // BayerBG12
        {0x02180014, 24, 3},                      // RGB8
        {0x02200017, 32, 4},                      // BGRa8
        {0x02400061, 64, 4},                      // RGBa12
        {0x01240001, 8, 3},                       // occupied-bits field 0x24: no entry, 8
        {0x010E0000, 14, 3},
    };
    for (const Case& c : cases) {
        // The format is streamed in hex so that a failing row can be found in the table.
        EXPECT_EQ(vyxBitsPerPixelFromFormat(c.format), c.bits) << std::hex << c.format;
        EXPECT_EQ(VYX::channelsFromFormat(c.format), c.channels) << std::hex << c.format;
    }
}

// Uses no fixture and closes the library first, so the result does not depend on what earlier
// tests left open. The handle 1 need not exist: the initialisation check comes before the others,
// as the release with a null image shows by giving -100 and not -105.
TEST(Frame, AcquisitionExportsNeedInitialisation) {
    vyxClose();
    vyxHandle handle = 0;
    void* data = nullptr;
    vyxAcquistionStatistics stats{};
    EXPECT_EQ(vyxCreateDataStream(1, 0, &handle, 1, 0), -100);
    EXPECT_EQ(vyxCloseDataStream(1), -100);
    EXPECT_EQ(vyxStartAcquisition(1, 1), -100);
    EXPECT_EQ(vyxStopAcquisition(1), -100);
    EXPECT_EQ(vyxAbortAcquisition(1), -100);
    EXPECT_EQ(vyxRegisterEvent(1, 0, &handle, 5), -100);
    EXPECT_EQ(vyxWaitForEvent(1, 0, &data), -100);
    EXPECT_EQ(vyxReleaseImage(1, nullptr), -100);
    EXPECT_EQ(vyxGetAcquisitionStatistics(1, &stats), -100);
}

}  // namespace
