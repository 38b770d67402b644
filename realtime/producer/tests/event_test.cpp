/*
 * Exercises the event queues that carry records and filled buffers from a producer to a waiting
 * reader. A wait ends with data, a timeout or a kill, and the tests fix which one wins and what
 * stays queued afterwards. The threaded tests share one pattern: the reader publishes its thread
 * id, the main thread waits until that thread is blocked, and only then pushes, kills or destroys.
 * Later tests cover how long an event lives while a reader still uses it, and how raw records are
 * decoded into typed values.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include "LXGenTLBuffer.h"
#include "LXGenTLEvent.h"
#include "LXGenTLModuleBase.h"
#include "threads/ThreadState.h"

using namespace GenTL;
using namespace std::chrono_literals;

namespace {

using brindle::testthreads::ThreadId;
using brindle::testthreads::waitUntilBlocked;

std::unique_ptr<LXGenTLEvent> moduleEvent() { return LXGenTLEvent::Create(EVENT_MODULE); }

// A module record has a fixed length of 1032 bytes: an 8-byte id in host byte order, then 1024
// bytes that stay zero here.
std::vector<uint8_t> moduleRecord(uint64_t id) {
    std::vector<uint8_t> record(1032, 0);
    std::memcpy(record.data(), &id, sizeof id);
    return record;
}

}  // namespace

// The gap between the two sizes is what a record holds besides its value: 1028 - 1024 leaves 4
// bytes for an error, 546 - 540 leaves 6 for a remote device event.
TEST(EventQueue, SizesOfEveryEventType) {
    struct Case {
        EVENT_TYPE type;
        size_t maxData;
        size_t maxInfo;
    };
    const Case cases[] = {
        {EVENT_ERROR, 1028, 1024},  {EVENT_NEW_BUFFER, 16, 8}, {EVENT_REMOTE_DEVICE, 546, 540},
        {EVENT_MODULE, 1032, 1024}, {4000, 260, 256},          {5000, 32, 28},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        auto event = LXGenTLEvent::Create(c.type);
        ASSERT_TRUE(event);
        INFO_DATATYPE type = 0;
        size_t value = 0;
        size_t size = sizeof value;
        ASSERT_EQ(event->GetInfo(EVENT_SIZE_MAX, &type, &value, &size), GC_ERR_SUCCESS);
        EXPECT_EQ(type, INFO_DATATYPE_SIZET);
        EXPECT_EQ(value, c.maxData);
        size = sizeof value;
        ASSERT_EQ(event->GetInfo(EVENT_INFO_DATA_SIZE_MAX, &type, &value, &size), GC_ERR_SUCCESS);
        EXPECT_EQ(value, c.maxInfo);
        int32_t eventType = -1;
        size = sizeof eventType;
        ASSERT_EQ(event->GetInfo(EVENT_EVENT_TYPE, &type, &eventType, &size), GC_ERR_SUCCESS);
        EXPECT_EQ(eventType, c.type);
        EXPECT_EQ(event->GetInfo(EVENT_NUM_FIRED, &type, &value, &size), GC_ERR_NOT_IMPLEMENTED);
    }
    // An unsupported type gives an empty pointer, so callers must test the result before using it.
    EXPECT_FALSE(LXGenTLEvent::Create(EVENT_FEATURE_INVALIDATE));
}

TEST(EventQueue, WaitWithTimeoutOnEmptyQueue) {
    auto event = moduleEvent();
    std::vector<uint8_t> out(1032);
    size_t size = out.size();
    EXPECT_EQ(event->GetData(out.data(), &size, 0), GC_ERR_TIMEOUT);
    EXPECT_EQ(event->GetData(out.data(), &size, 30), GC_ERR_TIMEOUT);
    // Only the low 32 bits count: this is a zero-millisecond wait, not an endless one.
    EXPECT_EQ(event->GetData(out.data(), &size, 0x100000000ULL), GC_ERR_TIMEOUT);
}

TEST(EventQueue, RecordsComeOutInOrderAndSmallBufferKeepsThem) {
    auto event = moduleEvent();
    ASSERT_TRUE(event->PushBytes(moduleRecord(1)));
    ASSERT_TRUE(event->PushBytes(moduleRecord(2)));
    EXPECT_FALSE(event->PushBytes(std::vector<uint8_t>(10))) << "a record of the wrong size is refused";

    std::vector<uint8_t> out(1032);
    // Eight bytes would hold the id but not the whole record. The call reports the needed 1032 and
    // removes nothing, so the reader can retry with a larger buffer.
    size_t size = 8;
    EXPECT_EQ(event->GetData(out.data(), &size, 0), GC_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 1032u);
    EXPECT_EQ(event->NumInQueue(), 2u);

    for (uint64_t expected : {1u, 2u}) {
        size = out.size();
        ASSERT_EQ(event->GetData(out.data(), &size, 0), GC_ERR_SUCCESS);
        uint64_t id = 0;
        std::memcpy(&id, out.data(), sizeof id);
        EXPECT_EQ(id, expected);
    }
    EXPECT_EQ(event->NumInQueue(), 0u);
}

TEST(EventQueue, KillEndsExactlyOneWait) {
    auto event = moduleEvent();
    std::vector<uint8_t> out(1032);
    size_t size = out.size();

    // A kill before any wait ends the next one at once, and only that one.
    event->Kill();
    // With all bits set the wait has no time limit, so only the pending kill lets this line
    // return.
    EXPECT_EQ(event->GetData(out.data(), &size, 0xFFFFFFFFFFFFFFFFULL), GC_ERR_ABORT);
    EXPECT_EQ(event->GetData(out.data(), &size, 0), GC_ERR_TIMEOUT);

    // A kill ends a wait that runs now.
    ThreadId waiting;
    // The thread has its own size variable but writes to the shared out buffer, which the main
    // thread leaves alone until get() has returned.
    auto waiter = std::async(std::launch::async, [&] {
        waiting.take();
        size_t s = out.size();
        return event->GetData(out.data(), &s, 0xFFFFFFFFFFFFFFFFULL);
    });
    // Without this the kill could arrive before the wait starts and merely repeat the pending case
    // above.
    ASSERT_TRUE(waitUntilBlocked(waiting));
    event->Kill();
    ASSERT_EQ(waiter.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(waiter.get(), GC_ERR_ABORT);
    // The woken reader used up the kill, so the next wait simply times out.
    EXPECT_EQ(event->GetData(out.data(), &size, 0), GC_ERR_TIMEOUT);

    // With data and a kill both pending, the kill wins; the data stays.
    event->PushBytes(moduleRecord(7));
    event->Kill();
    EXPECT_EQ(event->GetData(out.data(), &size, 0), GC_ERR_ABORT);
    // The kill took nothing from the queue, so record 7 is still there for the next read.
    EXPECT_EQ(event->GetData(out.data(), &size, 0), GC_ERR_SUCCESS);
}

TEST(EventQueue, FlushEmptiesQueueAndForgetsPendingKill) {
    auto event = moduleEvent();
    event->PushBytes(moduleRecord(1));
    event->PushBytes(moduleRecord(2));
    event->Kill();
    EXPECT_EQ(event->Flush(), GC_ERR_SUCCESS);

    INFO_DATATYPE type = 0;
    // Starts at 99 so that a query that writes nothing cannot pass for an empty queue.
    size_t queued = 99;
    size_t size = sizeof queued;
    ASSERT_EQ(event->GetInfo(EVENT_NUM_IN_QUEUE, &type, &queued, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(queued, 0u);

    std::vector<uint8_t> out(1032);
    size = out.size();
    EXPECT_EQ(event->GetData(out.data(), &size, 0), GC_ERR_TIMEOUT) << "the kill was forgotten";
}

// The reader starts on an empty queue with an endless wait, so only the push of record 42 can
// complete it. The id is copied out inside the thread because the record buffer ends with the
// lambda.
TEST(EventQueue, DataWakesBlockedReader) {
    auto event = moduleEvent();
    ThreadId waiting;
    auto waiter = std::async(std::launch::async, [&] {
        waiting.take();
        std::vector<uint8_t> out(1032);
        size_t s = out.size();
        const GC_ERROR r = event->GetData(out.data(), &s, 0xFFFFFFFFFFFFFFFFULL);
        uint64_t id = 0;
        std::memcpy(&id, out.data(), sizeof id);
        return std::make_pair(r, id);
    });
    ASSERT_TRUE(waitUntilBlocked(waiting));
    event->PushBytes(moduleRecord(42));
    ASSERT_EQ(waiter.wait_for(5s), std::future_status::ready);
    const auto [result, id] = waiter.get();
    EXPECT_EQ(result, GC_ERR_SUCCESS);
    EXPECT_EQ(id, 42u);
}

namespace {

// The smallest concrete module that can own events: it has no parent, its port calls are refused,
// and it accepts just two event types.
class EventSourceModule : public LXGenTLModuleBase {
public:
    EventSourceModule() : LXGenTLModuleBase("source", nullptr) {}
    GC_ERROR ReadPort(uint64_t, void*, size_t*) override { return GC_ERR_NOT_IMPLEMENTED; }
    GC_ERROR WritePort(uint64_t, const void*, size_t*) override { return GC_ERR_NOT_IMPLEMENTED; }
    bool IsEventSupported(EVENT_TYPE type) const override { return type == EVENT_MODULE || type == EVENT_NEW_BUFFER; }
};

}  // namespace

// Order of events: the reader blocks, unregistering wakes it with an abort, and the reader then
// stays inside until the promise is set. Unregistering may return only after the reader has
// dropped its reference.
TEST(EventQueue, DestructionWaitsForWokenReaderToLeave) {
    EventSourceModule module;
    EVENT_HANDLE handle = nullptr;
    ASSERT_EQ(module.RegisterEvent(EVENT_MODULE, &handle), GC_ERR_SUCCESS);

    // The reader holds the event as an export does: found through its module, then used
    // without the module lock.
    ThreadId readerId;
    std::promise<void> letReaderLeave;
    auto reader = std::async(std::launch::async, [&]() -> GC_ERROR {
        // This reference keeps the event alive until the lambda returns, which is what the
        // unregistering thread has to wait for.
        LXGenTLEventRef event = module.FindEvent(handle);
        // Taken before the early return, so the main thread has an id to look at even if the
        // lookup fails.
        readerId.take();
        if (!event) return GC_ERR_INVALID_HANDLE;
        std::vector<uint8_t> out(1032);
        size_t size = out.size();
        const GC_ERROR r = event->GetData(out.data(), &size, 0xFFFFFFFFFFFFFFFFULL);
        // Still using the object after it was woken: it must be alive.
        INFO_DATATYPE type = 0;
        size_t queued = 0;
        size_t querySize = sizeof queued;
        EXPECT_EQ(event->GetInfo(EVENT_NUM_IN_QUEUE, &type, &queued, &querySize), GC_ERR_SUCCESS);
        // Holds the reader, and with it the reference, in place until the main thread has seen
        // that unregistering is still pending.
        letReaderLeave.get_future().wait();
        return r;
    });
    ASSERT_TRUE(waitUntilBlocked(readerId));

    ThreadId unregistering;
    auto unregister = std::async(std::launch::async, [&] {
        unregistering.take();
        return module.UnregisterEvent(EVENT_MODULE);
    });
    // The destruction cannot finish while the woken reader is still inside: it blocks until then.
    ASSERT_TRUE(brindle::testthreads::waitUntilBlockedOrReady(unregistering, unregister));
    EXPECT_EQ(unregister.wait_for(0s), std::future_status::timeout);
    // Must come before waiting on either future: the reader waits for this promise, and
    // unregistering waits for the reader.
    letReaderLeave.set_value();
    ASSERT_EQ(reader.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(reader.get(), GC_ERR_ABORT);
    ASSERT_EQ(unregister.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(unregister.get(), GC_ERR_SUCCESS);
    EXPECT_FALSE(module.FindEvent(handle)) << "the handle is gone";
}

// Here the whole module goes away instead of one event, and its destructor has to end the endless
// wait.
TEST(EventQueue, ModuleDestructionEndsBlockedReader) {
    auto module = std::make_unique<EventSourceModule>();
    EVENT_HANDLE handle = nullptr;
    ASSERT_EQ(module->RegisterEvent(EVENT_MODULE, &handle), GC_ERR_SUCCESS);
    ThreadId readerId;
    auto reader = std::async(std::launch::async, [&] {
        // The lookup is done before the thread id is published, so the reader no longer touches
        // the module pointer when the main thread resets it.
        LXGenTLEventRef event = module->FindEvent(handle);
        readerId.take();
        std::vector<uint8_t> out(1032);
        size_t size = out.size();
        return event->GetData(out.data(), &size, 0xFFFFFFFFFFFFFFFFULL);
    });
    ASSERT_TRUE(waitUntilBlocked(readerId));
    module.reset();
    ASSERT_EQ(reader.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(reader.get(), GC_ERR_ABORT);
}

TEST(EventQueue, NewBufferDeliveryMarksBufferUnqueued) {
    auto event = LXGenTLEvent::Create(EVENT_NEW_BUFFER);
    int user = 0;
    // Neither buffer needs memory, since delivery passes on only the handle and the user pointer.
    LXGenTLBuffer a(nullptr, 0, &user);
    LXGenTLBuffer b(nullptr, 0, nullptr);
    // Pushing to the event does not rely on a stream here, so the queued flag is set by hand to
    // make its clearing visible.
    a.SetQueued(true);
    b.SetQueued(true);
    event->PushBuffer(&a);
    event->PushBuffer(&b);

    EVENT_NEW_BUFFER_DATA data{};
    // Eight bytes is half of the 16 needed for the two pointers. The refused read leaves the
    // buffer in the event and its flag set.
    size_t size = 8;
    EXPECT_EQ(event->GetData(&data, &size, 0), GC_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 16u);
    EXPECT_TRUE(a.IsQueued());

    size = sizeof data;
    ASSERT_EQ(event->GetData(&data, &size, 0), GC_ERR_SUCCESS);
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(data.BufferHandle, &a);
    EXPECT_EQ(data.pUserPointer, &user);
    EXPECT_FALSE(a.IsQueued());

    // Decoding the delivered data.
    INFO_DATATYPE type = 0;
    void* value = nullptr;
    size_t valueSize = sizeof value;
    // For this event type the value is the user pointer itself, returned as a pointer and not as
    // the data it points to.
    ASSERT_EQ(event->GetDataInfo(&data, sizeof data, EVENT_DATA_VALUE, &type, &value, &valueSize), GC_ERR_SUCCESS);
    EXPECT_EQ(type, INFO_DATATYPE_PTR);
    EXPECT_EQ(value, &user);

    // A flush drops b and hands it back.
    event->Flush();
    EXPECT_FALSE(b.IsQueued());
}

// An expectedType of 0 marks a command that the event type does not support; such rows skip the
// comparison of values.
TEST(EventQueue, DataInfoOfEachRecordKind) {
    struct Case {
        EVENT_TYPE type;
        std::vector<uint8_t> record;
        EVENT_DATA_INFO_CMD cmd;
        INFO_DATATYPE expectedType;
        std::string expectedText;  // for texts
        int32_t expectedInt;       // for int32
    };
    std::vector<uint8_t> remote(546, 0);
    // The id is reported as eight hex digits with leading zeros, so 0x9001 reads as 00009001.
    const uint32_t remoteId = 0x9001;
    std::memcpy(remote.data(), &remoteId, 4);
    std::vector<uint8_t> module(1032, 0);
    // Only the low 32 bits of the 64-bit id reach the text: the upper part 0x12345 is dropped and
    // 0x00000ABC is printed in lower case as 00000abc.
    const uint64_t moduleId = 0x1234500000ABCULL;
    std::memcpy(module.data(), &moduleId, 8);

    const std::vector<Case> cases = {
        {EVENT_ERROR, LXGenTLEventError::MakeRecord(-1010, "cable"), EVENT_DATA_ID, INFO_DATATYPE_INT32, "", -1010},
        {EVENT_ERROR, LXGenTLEventError::MakeRecord(-1010, "cable"), EVENT_DATA_VALUE, INFO_DATATYPE_STRING, "cable",
         0},
        {EVENT_ERROR, LXGenTLEventError::MakeRecord(-1010, "cable"), EVENT_DATA_NUMID, 0, "", 0},
        {EVENT_REMOTE_DEVICE, remote, EVENT_DATA_ID, INFO_DATATYPE_STRING, "00009001", 0},
        {EVENT_MODULE, module, EVENT_DATA_ID, INFO_DATATYPE_STRING, "00000abc", 0},
        {EVENT_MODULE, module, EVENT_DATA_VALUE, 0, "", 0},
        {4000, LXGenTLEventDeviceConnection::MakeRecord(1, "cam-7"), EVENT_DATA_VALUE, INFO_DATATYPE_STRING, "cam-7",
         0},
        {4000, LXGenTLEventDeviceConnection::MakeRecord(3, "cam-7"), EVENT_DATA_ID, INFO_DATATYPE_INT32, "", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " cmd " << c.cmd);
        auto event = LXGenTLEvent::Create(c.type);
        INFO_DATATYPE type = 0;
        char out[64] = {};
        size_t size = sizeof out;
        const GC_ERROR r = event->GetDataInfo(c.record.data(), c.record.size(), c.cmd, &type, out, &size);
        if (c.expectedType == 0) {
            EXPECT_EQ(r, GC_ERR_NOT_IMPLEMENTED);
            continue;
        }
        ASSERT_EQ(r, GC_ERR_SUCCESS);
        EXPECT_EQ(type, c.expectedType);
        if (c.expectedType == INFO_DATATYPE_STRING) {
            EXPECT_STREQ(out, c.expectedText.c_str());
        } else {
            // The result sits in a char array, so it is copied out instead of being read through a
            // cast pointer.
            int32_t v = 0;
            std::memcpy(&v, out, 4);
            EXPECT_EQ(v, c.expectedInt);
        }
    }

    auto event = LXGenTLEvent::Create(EVENT_ERROR);
    INFO_DATATYPE type = 0;
    size_t size = 4;
    int32_t v = 0;
    // Null record data is refused even though the command and the output arguments are valid.
    EXPECT_EQ(event->GetDataInfo(nullptr, 0, EVENT_DATA_ID, &type, &v, &size), GC_ERR_INVALID_HANDLE);
}

// The record is 4 bytes of number plus 256 bytes of text, 260 in total. Of the 300 characters 255
// fit, leaving the last byte for the terminator.
TEST(EventQueue, DeviceConnectionRecordCutsLongIdTo255Characters) {
    const std::string longId(300, 'x');
    const auto record = LXGenTLEventDeviceConnection::MakeRecord(1, longId.c_str());
    ASSERT_EQ(record.size(), 260u);
    // The limit of 256 keeps the scan inside the record; a missing terminator would give 256
    // instead of 255.
    EXPECT_EQ(strnlen(reinterpret_cast<const char*>(record.data()) + 4, 256), 255u);
}
