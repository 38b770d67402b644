/*
 * Drives LXGenTLStreamBuffers through the life of a buffer: announced, queued for input, filled by
 * a delivery, waiting in the new-buffer event, taken by the consumer, then queued again or
 * revoked. A small module stands behind the buffers and owns the event, so results are read back
 * through the event as a consumer would. The later tests add a lender, which lets images arrive
 * directly in buffer memory, and a releaser, which gets images back when a buffer has no memory of
 * its own. Delivery needs a queued buffer, and queueing again needs the consumer to have taken the
 * previous image first.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "LXGenTLModuleBase.h"
#include "LXGenTLStreamBuffers.h"

using namespace GenTL;

namespace {

// The least module the buffers can work on: both port calls answer that they are not implemented,
// and the only event type it accepts is the one deliveries go through.
class StreamModule : public LXGenTLModuleBase {
public:
    StreamModule() : LXGenTLModuleBase("Stream0", nullptr) {}
    GC_ERROR ReadPort(uint64_t, void*, size_t*) override { return GC_ERR_NOT_IMPLEMENTED; }
    GC_ERROR WritePort(uint64_t, const void*, size_t*) override { return GC_ERR_NOT_IMPLEMENTED; }
    bool IsEventSupported(EVENT_TYPE type) const override { return type == EVENT_NEW_BUFFER; }
};

// A stream with three announced buffers over caller memory and its new-buffer event.
class StreamBuffers : public testing::Test {
protected:
    // Each buffer gets 16 bytes and its own user pointer, so a revoke can be checked for returning
    // exactly the pair that was announced. The handles keep announcing order, which makes
    // handles[i], memory[i] and users[i] belong together.
    void SetUp() override {
        for (int i = 0; i < 3; ++i) {
            // Must start as null: Announce reads the incoming handle too and refuses one that
            // already names a buffer of this stream.
            BUFFER_HANDLE h = nullptr;
            ASSERT_EQ(buffers.Announce(memory[i].data(), memory[i].size(), &users[i], &h), GC_ERR_SUCCESS);
            handles.push_back(h);
        }
    }

    // Not part of SetUp because some tests check what happens with no event registered. Tests that
    // expect to read deliveries back must call it before the first Deliver.
    void registerEvent() { ASSERT_EQ(module.RegisterEvent(EVENT_NEW_BUFFER, &event), GC_ERR_SUCCESS); }

    // A buffer handle is the address of its LXGenTLBuffer, so the cast reaches the flag directly.
    // Only use it on a handle that has not been revoked.
    bool queued(int i) { return static_cast<LXGenTLBuffer*>(handles[static_cast<size_t>(i)])->IsQueued(); }

    // Buffer handles waiting in the event, oldest first (taken out).
    std::vector<BUFFER_HANDLE> takeDelivered() {
        std::vector<BUFFER_HANDLE> out;
        LXGenTLEventRef ev = module.FindEventByType(EVENT_NEW_BUFFER);
        for (;;) {
            EVENT_NEW_BUFFER_DATA data{};
            // Set anew in every round, since GetData receives it by pointer together with the
            // data.
            size_t size = sizeof data;
            // The timeout of 0 keeps an empty event from blocking the test; the first result other
            // than success ends the loop and returns what was gathered, possibly nothing.
            if (ev->GetData(&data, &size, 0) != GC_ERR_SUCCESS) return out;
            out.push_back(data.BufferHandle);
        }
    }

    // Describes 16 bytes, the exact size of one announced buffer. No lent tag is set, so the bytes
    // have to be copied into the buffer; QueueTwiceIsRefusedUntilTheConsumerTookTheBuffer checks
    // the copy by finding 0x5A in memory[0].
    LXImageFill image() {
        LXImageFill f;
        f.sizeFilled = pixels.size();
        f.frameId = 5;
        f.width = 4;
        f.height = 4;
        f.pixelFormat = 0x01080001;
        f.data = pixels.data();
        return f;
    }

    // Declared before the buffers because their initializer uses it; members are built in this
    // order and destroyed in reverse, so the module also outlives them.
    StreamModule module;
    LXGenTLStreamBuffers buffers{module};
    std::vector<uint8_t> memory[3] = {std::vector<uint8_t>(16), std::vector<uint8_t>(16), std::vector<uint8_t>(16)};
    int users[3] = {};
    std::vector<BUFFER_HANDLE> handles;
    std::vector<uint8_t> pixels = std::vector<uint8_t>(16, 0x5A);
    EVENT_HANDLE event = nullptr;
};

}  // namespace

TEST_F(StreamBuffers, AnnounceListsBuffersInOrder) {
    EXPECT_EQ(buffers.AnnouncedCount(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        BUFFER_HANDLE h = nullptr;
        ASSERT_EQ(buffers.GetBufferID(i, &h), GC_ERR_SUCCESS);
        EXPECT_EQ(h, handles[i]);
    }
    BUFFER_HANDLE h = nullptr;
    // With three buffers the valid indexes are 0 to 2, so 3 is the first one past the end.
    EXPECT_EQ(buffers.GetBufferID(3, &h), GC_ERR_INVALID_INDEX);
    EXPECT_EQ(buffers.GetBufferID(0, nullptr), GC_ERR_INVALID_PARAMETER);

    // Announcing into a handle that already names one of the stream's buffers is refused.
    h = handles[0];
    EXPECT_EQ(buffers.Announce(memory[0].data(), 16, nullptr, &h), GC_ERR_RESOURCE_IN_USE);
    EXPECT_EQ(buffers.AnnouncedCount(), 3u);
}

TEST_F(StreamBuffers, QueueTwiceIsRefusedUntilTheConsumerTookTheBuffer) {
    registerEvent();
    ASSERT_EQ(buffers.Queue(handles[0]), GC_ERR_SUCCESS);
    EXPECT_EQ(buffers.Queue(handles[0]), GC_ERR_RESOURCE_IN_USE);
    // A real address, but not one that Announce handed out, so it has to be recognised as foreign.
    EXPECT_EQ(buffers.Queue(&users[0]), GC_ERR_INVALID_HANDLE);

    ASSERT_EQ(buffers.Deliver(image()), handles[0]);
    EXPECT_EQ(buffers.QueuedCount(), 0u);
    EXPECT_EQ(buffers.Queue(handles[0]), GC_ERR_RESOURCE_IN_USE) << "filled, still in the event";
    EXPECT_EQ(takeDelivered(), std::vector<BUFFER_HANDLE>{handles[0]});
    EXPECT_EQ(buffers.Queue(handles[0]), GC_ERR_SUCCESS);
    EXPECT_EQ(memory[0][0], 0x5A);
}

TEST_F(StreamBuffers, DeliveryFillsOldestAndCountsUnderruns) {
    EXPECT_EQ(buffers.Deliver(image()), nullptr) << "nothing queued, no event";
    registerEvent();
    // Queued as 2 then 0, against the announcing order, so the deliveries below show that the time
    // of queueing decides and not the index.
    buffers.Queue(handles[2]);
    buffers.Queue(handles[0]);
    EXPECT_EQ(buffers.Deliver(image()), handles[2]);
    EXPECT_EQ(buffers.Deliver(image()), handles[0]);
    EXPECT_EQ(buffers.Deliver(image()), nullptr);
    EXPECT_EQ(buffers.DeliveredCount(), 2u);
    // Counts the delivery before any buffer was queued and the third one after both queued buffers
    // were used up. Failed deliveries do not add to the delivered count, which stays at 2.
    EXPECT_EQ(buffers.UnderrunCount(), 2u);
    EXPECT_EQ(buffers.AwaitingDelivery(), 2u);
    EXPECT_EQ(takeDelivered(), (std::vector<BUFFER_HANDLE>{handles[2], handles[0]}));
}

TEST_F(StreamBuffers, RevokeRules) {
    registerEvent();
    void* base = nullptr;
    void* user = nullptr;
    EXPECT_EQ(buffers.Revoke(&users[0], &base, &user), GC_ERR_INVALID_HANDLE);

    ASSERT_EQ(buffers.Queue(handles[0]), GC_ERR_SUCCESS);
    EXPECT_EQ(buffers.Revoke(handles[0], &base, &user), GC_ERR_BUSY) << "in the input queue";

    // Delivered but not yet taken by the consumer: the event still points at it.
    ASSERT_EQ(buffers.Deliver(image()), handles[0]);
    EXPECT_EQ(buffers.Revoke(handles[0], &base, &user), GC_ERR_BUSY) << "waiting in the new-buffer event";
    EXPECT_EQ(takeDelivered(), std::vector<BUFFER_HANDLE>{handles[0]});

    ASSERT_EQ(buffers.Revoke(handles[0], &base, &user), GC_ERR_SUCCESS);
    EXPECT_EQ(base, memory[0].data());
    EXPECT_EQ(user, &users[0]);
    EXPECT_EQ(buffers.AnnouncedCount(), 2u);
    EXPECT_EQ(buffers.Revoke(handles[0], nullptr, nullptr), GC_ERR_INVALID_HANDLE) << "already gone";
    EXPECT_EQ(buffers.Revoke(handles[1], nullptr, nullptr), GC_ERR_SUCCESS) << "outputs are optional";
}

TEST_F(StreamBuffers, UnregisteringTheEventHandsItsBuffersBack) {
    registerEvent();
    buffers.Queue(handles[1]);
    ASSERT_EQ(buffers.Deliver(image()), handles[1]);
    ASSERT_EQ(module.UnregisterEvent(EVENT_NEW_BUFFER), GC_ERR_SUCCESS);
    // Delivered buffers count as queued until the consumer takes them. With the event gone nobody
    // could, so unregistering has to clear the mark, or the revoke below would answer busy.
    EXPECT_FALSE(queued(1));
    EXPECT_EQ(buffers.Revoke(handles[1], nullptr, nullptr), GC_ERR_SUCCESS);
}

// Each flush operation from the same starting point: buffer 0 waits in the event,
// buffer 1 in the input queue, buffer 2 is unqueued.
TEST_F(StreamBuffers, FlushOperations) {
    struct Case {
        ACQ_QUEUE_TYPE operation;
        std::vector<int> inEvent;  // buffers delivered afterwards, in order
        size_t inputQueue;         // buffers left in the input queue
        // What IsQueued reports afterwards. It is true for a buffer in the input queue and also
        // for one waiting in the event, so the first case has two true entries with an input queue
        // of 0.
        bool queued[3];
    };
    // Example: ACQ_QUEUE_UNQUEUED_TO_INPUT leaves buffer 0 in the event and puts buffer 2 beside
    // buffer 1, giving an input queue of 2, while ACQ_QUEUE_ALL_TO_INPUT also pulls buffer 0 back
    // out of the event and gives 3.
    const Case cases[] = {
        {ACQ_QUEUE_INPUT_TO_OUTPUT, {0, 1}, 0, {true, true, false}},
        {ACQ_QUEUE_OUTPUT_DISCARD, {}, 1, {false, true, false}},
        {ACQ_QUEUE_ALL_TO_INPUT, {}, 3, {true, true, true}},
        {ACQ_QUEUE_UNQUEUED_TO_INPUT, {0}, 2, {true, true, true}},
        {ACQ_QUEUE_ALL_DISCARD, {}, 0, {false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "operation " << c.operation);
        StreamModule m;
        LXGenTLStreamBuffers b(m);
        // All three buffers share this memory, which is enough here because only the queues are
        // checked and never the pixels.
        std::vector<uint8_t> mem(16);
        BUFFER_HANDLE h[3] = {};
        for (auto& x : h) ASSERT_EQ(b.Announce(mem.data(), mem.size(), nullptr, &x), GC_ERR_SUCCESS);
        EVENT_HANDLE ev = nullptr;
        ASSERT_EQ(m.RegisterEvent(EVENT_NEW_BUFFER, &ev), GC_ERR_SUCCESS);
        b.Queue(h[0]);
        ASSERT_EQ(b.Deliver(image()), h[0]);
        b.Queue(h[1]);

        ASSERT_EQ(b.Flush(c.operation), GC_ERR_SUCCESS);
        EXPECT_EQ(b.QueuedCount(), c.inputQueue);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(static_cast<LXGenTLBuffer*>(h[i])->IsQueued(), c.queued[i]) << "buffer " << i;

        std::vector<BUFFER_HANDLE> expected;
        for (int i : c.inEvent) expected.push_back(h[i]);
        std::vector<BUFFER_HANDLE> delivered;
        LXGenTLEventRef event = m.FindEventByType(EVENT_NEW_BUFFER);
        EVENT_NEW_BUFFER_DATA data{};
        size_t size = sizeof data;
        while (event->GetData(&data, &size, 0) == GC_ERR_SUCCESS) delivered.push_back(data.BufferHandle);
        EXPECT_EQ(delivered, expected);
    }
    // The five operations are covered by the table; any other number must be answered with an
    // error and not treated as one of them.
    EXPECT_EQ(buffers.Flush(5), GC_ERR_NOT_IMPLEMENTED);
}

TEST_F(StreamBuffers, AllToInputThenQueueIsRefused) {
    ASSERT_EQ(buffers.Flush(ACQ_QUEUE_ALL_TO_INPUT), GC_ERR_SUCCESS);
    EXPECT_EQ(buffers.QueuedCount(), 3u);
    EXPECT_EQ(buffers.Queue(handles[1]), GC_ERR_RESOURCE_IN_USE);
}

TEST_F(StreamBuffers, InputToOutputWithoutEventFreesTheBuffers) {
    // No event is registered in this test, so the flush has no output to move the buffers to.
    buffers.Queue(handles[0]);
    buffers.Queue(handles[1]);
    ASSERT_EQ(buffers.Flush(ACQ_QUEUE_INPUT_TO_OUTPUT), GC_ERR_SUCCESS);
    EXPECT_EQ(buffers.QueuedCount(), 0u);
    // Dropped buffers can be queued and revoked again instead of staying marked forever.
    EXPECT_EQ(buffers.Queue(handles[0]), GC_ERR_SUCCESS);
    EXPECT_EQ(buffers.Revoke(handles[1], nullptr, nullptr), GC_ERR_SUCCESS);
}

namespace {

// Lends as the kit does: memory whose last image the back end still holds, or memory lent
// already, is refused.
class HoldingLender : public LXImageLender {
public:
    bool Lend(void* memory, uint64_t, uint64_t tag) override {
        // Tag 0 stands for "not lent" in tagOf, so the buffers must hand in tags other than 0 for
        // this check to work.
        if (held.count(memory) || tagOf(memory) != 0) return false;
        lent[memory] = tag;
        return true;
    }
    bool Withdraw(uint64_t tag, bool onlyIfFree) override {
        if (onlyIfFree) return false;  // every lent buffer is receiving
        // The map is keyed by memory while a withdrawal names the tag, so the entry is found by
        // its value.
        std::erase_if(lent, [&](const auto& l) { return l.second == tag; });
        return true;
    }
    uint64_t tagOf(void* memory) const {
        auto it = lent.find(memory);
        return it == lent.end() ? 0 : it->second;
    }
    std::map<void*, uint64_t> lent;
    std::set<void*> held;
};

}  // namespace

// A consumer that queues its buffer again before the back end has let go of the image it
// just delivered there is refused at first; the buffer is lent at the next delivery, so
// later images land in it without a copy, unless it left the input queue meanwhile.
TEST_F(StreamBuffers, BufferQueuedWhileItsImageIsHeldIsLentAtTheNextDelivery) {
    struct Case {
        const char* name;
        bool flushedBeforeTheNextImage;
    };
    const Case cases[] = {{"still queued", false}, {"flushed to the output meanwhile", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamModule m;
        LXGenTLStreamBuffers b(m);
        std::vector<uint8_t> mem[2] = {std::vector<uint8_t>(16), std::vector<uint8_t>(16)};
        BUFFER_HANDLE h[2] = {};
        for (int i = 0; i < 2; ++i) ASSERT_EQ(b.Announce(mem[i].data(), 16, nullptr, &h[i]), GC_ERR_SUCCESS);
        EVENT_HANDLE ev = nullptr;
        ASSERT_EQ(m.RegisterEvent(EVENT_NEW_BUFFER, &ev), GC_ERR_SUCCESS);
        HoldingLender lender;
        // Has to come before the two Queue calls, which then lend both buffers at once, as the
        // LentCount check confirms.
        b.StartLending(lender);
        ASSERT_EQ(b.Queue(h[0]), GC_ERR_SUCCESS);
        ASSERT_EQ(b.Queue(h[1]), GC_ERR_SUCCESS);
        ASSERT_EQ(b.LentCount(), 2u);
        LXGenTLEventRef event = m.FindEventByType(EVENT_NEW_BUFFER);
        // An image that already lies in buffer i. The tag is looked up at the moment of the call,
        // so it is 0 if the memory is not lent then.
        auto receivedIn = [&](int i) {
            LXImageFill f = image();
            f.data = mem[i].data();
            f.lentTag = lender.tagOf(mem[i].data());
            return f;
        };
        auto take = [&] {
            EVENT_NEW_BUFFER_DATA data{};
            size_t size = sizeof data;
            EXPECT_EQ(event->GetData(&data, &size, 0), GC_ERR_SUCCESS);
            return data.BufferHandle;
        };

        // Marked as held only after the first lending succeeded, so that the refusal hits the
        // second Queue of buffer 0 and not the first.
        lender.held.insert(mem[0].data());
        ASSERT_EQ(b.Deliver(receivedIn(0)), h[0]);
        ASSERT_EQ(take(), h[0]);
        // Queueing succeeds although the lender refuses: the buffer is in the input queue, just
        // not lent yet.
        ASSERT_EQ(b.Queue(h[0]), GC_ERR_SUCCESS);
        EXPECT_EQ(lender.tagOf(mem[0].data()), 0u) << "refused while the back end holds its image";
        lender.held.clear();  // the back end released it after the delivery
        if (c.flushedBeforeTheNextImage) {
            ASSERT_EQ(b.Flush(ACQ_QUEUE_INPUT_TO_OUTPUT), GC_ERR_SUCCESS);
            // Buffer 1 comes out first because it had been queued all along, while buffer 0 went
            // to the back when it was queued again.
            ASSERT_EQ(take(), h[1]);
            ASSERT_EQ(take(), h[0]);
        }

        ASSERT_EQ(b.Deliver(receivedIn(1)), c.flushedBeforeTheNextImage ? nullptr : h[1]);
        if (c.flushedBeforeTheNextImage) {
            EXPECT_EQ(lender.tagOf(mem[0].data()), 0u) << "not queued: never lent";
            EXPECT_EQ(b.LentCount(), 0u);
            continue;
        }
        ASSERT_NE(lender.tagOf(mem[0].data()), 0u) << "lent again at the next delivery";
        EXPECT_EQ(b.Deliver(receivedIn(0)), h[0]);
        // The deliveries into buffers 0, 1 and 0 again. The third one counts only because the
        // delivery before it lent buffer 0 anew.
        EXPECT_EQ(b.InPlaceCount(), 3u);
        b.StopLending();
    }
}

// A buffer announced with null memory takes over the address of the delivered image. That image
// stays in use until the buffer is queued again, which is when the releaser must receive it.
TEST(StreamBuffersWithoutMemory, RequeueHandsTheImageBack) {
    StreamModule module;
    struct HandedBack : LXImageReleaser {
        std::vector<void*> images;
        void ReleaseImage(void* image) override { images.push_back(image); }
    } releaser;
    auto& handedBack = releaser.images;
    LXGenTLStreamBuffers buffers(module, &releaser);
    BUFFER_HANDLE h = nullptr;
    ASSERT_EQ(buffers.Announce(nullptr, 4096, nullptr, &h), GC_ERR_SUCCESS);
    EVENT_HANDLE ev = nullptr;
    module.RegisterEvent(EVENT_NEW_BUFFER, &ev);

    ASSERT_EQ(buffers.Queue(h), GC_ERR_SUCCESS);
    EXPECT_TRUE(handedBack.empty()) << "no image yet";
    std::vector<uint8_t> frame(64);
    LXImageFill fill;
    fill.sizeFilled = 64;
    fill.data = frame.data();
    ASSERT_EQ(buffers.Deliver(fill), h);
    // The buffer now points at the frame itself, so the frame must stay valid until it is handed
    // back.
    EXPECT_EQ(static_cast<LXGenTLBuffer*>(h)->Base(), frame.data());

    LXGenTLEventRef event = module.FindEventByType(EVENT_NEW_BUFFER);
    EVENT_NEW_BUFFER_DATA data{};
    size_t size = sizeof data;
    // The consumer has to take the buffer first; while it waits in the event, Queue refuses it and
    // nothing would be handed back.
    ASSERT_EQ(event->GetData(&data, &size, 0), GC_ERR_SUCCESS);
    ASSERT_EQ(buffers.Queue(h), GC_ERR_SUCCESS);
    EXPECT_EQ(handedBack, std::vector<void*>{frame.data()});
}
