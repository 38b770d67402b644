// Transport layer, interface, device, data stream, buffer and event modules
// against the test producer.
#include "support.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <fstream>
#include <functional>
#include <thread>

using namespace gentl_test;

namespace {

// Returns the message of the ClosedException raised by the call, or a marker that no real message
// equals, so callers can compare strings in both outcomes. Other exceptions pass through and fail
// the test.
std::string closedText(const std::function<void()>& use) {
    try {
        use();
    } catch (const GenTLCpp::ClosedException& e) {
        return e.what();
    }
    return "(no ClosedException)";
}

}  // namespace

// Closes one level of the chain per case and then asks interface, device and stream for their
// handles. A module that still works has nullptr as its text; a closed level affects itself and
// the modules under it, never those above.
TEST(CloseChains, TheTextComesFromTheModuleBelowTheClosedOne) {
    struct Case {
        const char* closed;
        std::function<void(MockTree&, GenTLCpp::DataStream&)> close;
        const char* interfaceText;
        const char* deviceText;
        const char* streamText;
    };
    // The same text is expected from all three modules, since each handle request runs down to the
    // transport layer before anything refuses.
    const char* tlGone = "TransportLayer is closed, cannot access TLInterface (ID: -10002)";
    const Case cases[] = {
        {"transport layer", [](MockTree& t, GenTLCpp::DataStream&) { t.tl->close(); }, tlGone, tlGone, tlGone},
        {"interface", [](MockTree& t, GenTLCpp::DataStream&) { t.interface->close(); },
         "Interface is closed, cannot return handle (ID: -10002)",
         "Interface is closed, cannot access device (ID: -10002)",
         "Interface is closed, cannot access device (ID: -10002)"},
        {"device", [](MockTree& t, GenTLCpp::DataStream&) { t.device->close(); }, nullptr,
         "Device is closed, cannot return handle (ID: -10002)",
         "Device is closed, cannot access DataStream (ID: -10002)"},
        {"data stream", [](MockTree&, GenTLCpp::DataStream& s) { s.close(); }, nullptr, nullptr,
         "Data stream is closed, cannot return handle (ID: -10002)"},
    };
    // A new tree per case, because a close cannot be undone for the next one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.closed);
        MockTree tree;
        ASSERT_TRUE(tree.device);
        auto stream = tree.device->openDataStreamByIndex(0);
        ASSERT_TRUE(stream);
        // Announced before the close, so that a buffer whose stream is gone can be examined
        // further down.
        auto buffer = stream->allocAndAnnounceBuffer(1024, nullptr);
        c.close(tree, *stream);

        if (c.interfaceText)
            EXPECT_EQ(closedText([&] { tree.interface->getHandle(); }), c.interfaceText);
        else
            EXPECT_NO_THROW(tree.interface->getHandle());
        if (c.deviceText)
            EXPECT_EQ(closedText([&] { tree.device->getHandle(); }), c.deviceText);
        else
            EXPECT_NO_THROW(tree.device->getHandle());
        // No null branch as above: the stream is the lowest of the three, so closing any level
        // makes its handle unavailable.
        EXPECT_EQ(closedText([&] { stream->getHandle(); }), c.streamText);
        EXPECT_TRUE(stream->isClosed());
        EXPECT_FALSE(stream->isOpen());
        // Closing what is already closed, or below a closed parent, calls nothing.
        EXPECT_EQ(stream->close(), GenTL::GC_ERR_SUCCESS);
        EXPECT_EQ(tree.device->close(), GenTL::GC_ERR_SUCCESS);
        // The wording differs with the level that was closed, so only the fact that a
        // ClosedException was raised is checked.
        std::string bufferText = closedText([&] { buffer->getHandle(); });
        EXPECT_NE(bufferText, "(no ClosedException)");
        buffer.reset();
        stream->release();
    }
}

// Walks from the stream up to the transport layer, so each module's first close happens while its
// parent is still open. In the opposite order the lower closes would already be the no-call case.
// The casts give the braced list one element type, which the loop needs to deduce it.
TEST(CloseChains, SecondCloseCallsNothing) {
    MockTree tree;
    ASSERT_TRUE(tree.device);
    auto stream = tree.device->openDataStreamByIndex(0);
    ASSERT_TRUE(stream);
    // A repeated producer close on a stale handle would fail; none is made.
    for (GenTLCpp::BaseModule* module :
         {static_cast<GenTLCpp::BaseModule*>(stream.get()), static_cast<GenTLCpp::BaseModule*>(tree.device.get()),
          static_cast<GenTLCpp::BaseModule*>(tree.interface.get()),
          static_cast<GenTLCpp::BaseModule*>(tree.tl.get())}) {
        SCOPED_TRACE(module->getModuleKindName());
        EXPECT_EQ(module->close(), GenTL::GC_ERR_SUCCESS);
        EXPECT_TRUE(module->isClosed());
        EXPECT_EQ(module->close(), GenTL::GC_ERR_SUCCESS);
    }
}

// Interface and device lookups accept the full id only: another case, an added character, a
// missing last character and the empty string must all find nothing.
TEST(Lookups, IdsMatchExactly) {
    MockConfig config("interfaces=2;devices=3");
    MockTree tree;
    ASSERT_TRUE(tree.device);
    auto ids = tree.tl->getInterfaceIds();
    ASSERT_EQ(ids.size(), 2u);
    auto info = tree.tl->getInterfaceInfoById(ids[1]);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->getId(), ids[1]);
    EXPECT_FALSE(info->getDisplayName().empty());
    // Picks a variant that surely differs from the id. One like "Ab1" is tried as "ab1"; one
    // already in lower case, like "ab1", gets a trailing space instead, as lowering it would leave
    // the valid id.
    EXPECT_FALSE(
        tree.tl->getInterfaceInfoById(GenTLCpp::toLower(ids[1]) == ids[1] ? ids[1] + " " : GenTLCpp::toLower(ids[1])));
    EXPECT_FALSE(tree.tl->getInterfaceInfoById(ids[1].substr(0, ids[1].size() - 1)));
    EXPECT_FALSE(tree.tl->getInterfaceInfoById(""));

    auto devices = tree.interface->getDeviceIds();
    ASSERT_EQ(devices.size(), 3u);
    auto device = tree.interface->getDeviceInfoById(devices[2]);
    ASSERT_TRUE(device);
    // Index 2 is the third device, hence the serial number "41040003".
    EXPECT_EQ(device->getSerialNumber(), "4104" + std::string("0003"));
    EXPECT_EQ(device->getVendor(), "Brindlemar");
    EXPECT_FALSE(tree.interface->getDeviceInfoById(devices[2] + "x"));
    // The tree opens the first interface, so the devices above belong to ids[0], not to the ids[1]
    // looked up before.
    EXPECT_EQ(tree.interface->getId(), ids[0]);
    EXPECT_FALSE(tree.device->getId().empty());
}

// With no interfaces only the transport layer is used here. A lookup then gives an empty result
// instead of an exception.
TEST(Lookups, EmptyListsMakeNoIdCalls) {
    MockConfig config("interfaces=0");
    MockTree tree;
    EXPECT_TRUE(tree.tl->getInterfaceIds().empty());
    EXPECT_TRUE(tree.tl->getInterfaceInfos().empty());
    EXPECT_FALSE(tree.tl->getInterfaceInfoById("anything"));
}

TEST(Lookups, InterfaceWithoutDevices) {
    MockConfig config("devices=0");
    MockTree tree;
    ASSERT_TRUE(tree.interface);
    EXPECT_TRUE(tree.interface->getDeviceIds().empty());
    EXPECT_FALSE(tree.interface->getDeviceInfoById("x"));
}

// Index 1 is one past the only stream. UINT32_MAX would wrap to 0 if a bounds check added one to
// it. Both must give an empty result without occupying the stream.
TEST(Streams, IndexOutOfRangeOpensNothing) {
    MockTree tree;
    ASSERT_TRUE(tree.device);
    ASSERT_EQ(tree.device->getDataStreamIds().size(), 1u);
    EXPECT_FALSE(tree.device->openDataStreamByIndex(1));
    EXPECT_FALSE(tree.device->openDataStreamByIndex(UINT32_MAX));
    // The one stream is still free to open.
    auto stream = tree.device->openDataStreamByIndex(0);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->getId(), tree.device->getDataStreamIds()[0]);
    stream->release();
}

// Follows one buffer through its whole life: announce, queue, fill, stop, flush, revoke. The order
// matters, as each step relies on the state left by the one before, and the last part checks what
// an event still does once its stream is closed.
TEST(Streams, BuffersEventsAndAcquisition) {
    MockConfig config("period_us=0");
    MockTree tree;
    ASSERT_TRUE(tree.device);
    auto stream = tree.device->openDataStreamByIndex(0);
    ASSERT_TRUE(stream);
    uint64_t payload = stream->getPayloadSize();
    ASSERT_GT(payload, 0u);
    EXPECT_TRUE(stream->definesPayloadSize());

    // Only the address counts: it goes in as user data and must come back from the buffer, the
    // new-buffer event and the revoke.
    int marker = 0;
    auto buffer = stream->allocAndAnnounceBuffer(payload, &marker);
    EXPECT_EQ(buffer->getUserData(), &marker);
    EXPECT_EQ(buffer->getSize(), payload);
    auto* base = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(buffer->getBase()));
    ASSERT_NE(base, nullptr);
    // A non-zero pattern, so that the zeros found after queueing can only come from the clearing.
    std::memset(base, 0xAB, payload);

    // Clearing is requested by the second argument of queueBuffer and reports itself on stdout,
    // which is captured to check the line.
    testing::internal::CaptureStdout();
    EXPECT_EQ(stream->queueBuffer(buffer, true), GenTL::GC_ERR_SUCCESS);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "clearing buffer\n");
    // First and last byte together show that clearing reaches both ends of the buffer.
    EXPECT_EQ(base[0], 0);
    EXPECT_EQ(base[payload - 1], 0);

    // Registered before the start and the trigger, so the delivery cannot happen while nobody is
    // listening.
    auto event = stream->registerNewBufferEvent();
    EXPECT_EQ(event->getEventType(), GenTL::EVENT_NEW_BUFFER);
    EXPECT_GE(event->getMaxDataSize(), sizeof(GenTL::EVENT_NEW_BUFFER_DATA));
    EXPECT_EQ(stream->startAcquisition(0, GENTL_INFINITE), GenTL::GC_ERR_SUCCESS);
    Knobs knobs(MOCKPRODUCER_MOCKPRODUCER_CTI);
    // The single trigger accounts for the single delivery counted below and for the timeout of the
    // next wait.
    ASSERT_EQ(knobs.control.trigger(0, 1), 0);
    GenTL::EVENT_NEW_BUFFER_DATA data{};
    event->waitForNewBuffer(data, 5000);
    // Handle and user pointer are the two ways a caller gets from event data back to its own
    // buffer; both must lead to the one that was queued.
    EXPECT_EQ(data.BufferHandle, buffer->getHandle());
    EXPECT_EQ(data.pUserPointer, &marker);
    EXPECT_EQ(event->getDataNumericId(&data, sizeof data), 1u);
    EXPECT_EQ(buffer->getSizeFilled(), payload);
    EXPECT_EQ(stream->getNumDelivered(), 1);

    // Nothing more comes: the wait times out with its own exception.
    EXPECT_THROW(event->waitForNewBuffer(data, 20), GenTLCpp::TimeoutException);
    // A kill ends a wait on another thread with the abort status.
    std::thread waiter([&] {
        GenTL::EVENT_NEW_BUFFER_DATA out{};
        EXPECT_THROW(event->waitForNewBuffer(out, 10000), GenTLCpp::AbortException);
    });
    // Nothing waits for the thread to enter its wait first, so the abort must also arrive when the
    // kill comes before the wait.
    event->kill();
    waiter.join();

    EXPECT_EQ(stream->stopAcquisition(0), GenTL::GC_ERR_SUCCESS);
    // Discards what the queues still hold, so the buffer is no longer in use when it is revoked.
    EXPECT_EQ(stream->flushQueue(GenTL::ACQ_QUEUE_ALL_DISCARD), GenTL::GC_ERR_SUCCESS);
    // Revoking returns the user pointer, the caller's last chance to free what it attached to the
    // buffer.
    EXPECT_EQ(stream->revokeBuffer(buffer), &marker);
    // Unchecked calls hand back the producer's refusal.
    EXPECT_NE(stream->queueBuffer(buffer, false), GenTL::GC_ERR_SUCCESS);

    // After the stream closed, waiting still reaches the producer; getData
    // refuses first.
    event->unregister();
    stream->close();
    size_t size = sizeof data;
    EXPECT_EQ(closedText([&] { event->getData(&data, &size, 10); }), "Module is closed, cannot get data (ID: -10002)");
    // Only the base class is named, as the producer decides which error it reports for a closed
    // stream.
    EXPECT_THROW(event->waitForNewBuffer(data, 10), GenTLCpp::GenTLException);
    event.reset();
    buffer.reset();
    stream->release();
}

// A posted event must arrive with its number and text, and the registration must be given back
// exactly once, whether by unregister or by closing the device.
TEST(Events, ModuleEventsAndUnregistering) {
    MockTree tree;
    ASSERT_TRUE(tree.device);
    auto event = tree.device->registerEvent(GenTL::EVENT_MODULE);
    ASSERT_TRUE(event);
    Knobs knobs(MOCKPRODUCER_MOCKPRODUCER_CTI);
    ASSERT_EQ(knobs.control.post_event(0, MOCKCTL_MODULE_DEVICE, GenTL::EVENT_MODULE, 42, "hello"), 0);
    MockEventData data{};
    // Goes in as the capacity of data and is then handed to the decoding calls as the length of
    // the event.
    size_t size = sizeof data;
    event->getData(&data, &size, 5000);
    EXPECT_EQ(event->getDataNumericId(&data, size), 42u);
    EXPECT_EQ(event->getDataInfoString(&data, size, GenTL::EVENT_DATA_VALUE), "hello");

    event->unregister();
    event->unregister();
    // Registering again works only when the first one was unregistered once.
    auto again = tree.device->registerEvent(GenTL::EVENT_MODULE);
    ASSERT_TRUE(again);
    // The device closes first: its event is not unregistered afterwards.
    tree.device->close();
    EXPECT_NO_THROW(again->unregister());
    EXPECT_TRUE(tree.device->isClosed());
}

// Adds a feature to the camera's own description, loads the result from a file and checks that the
// feature list is exchanged while register access still works.
TEST(RemoteDescription, LoadedFromAFileReplacesTheFeatureList) {
    MockTree tree;
    ASSERT_TRUE(tree.device);
    auto original = tree.device->getRemoteFeatureList();
    ASSERT_TRUE(original);
    ASSERT_TRUE(original->getFeature("Width"));
    EXPECT_FALSE(original->getFeature("ExtraValue"));

    std::string text = GenTLCpp::retrieveXml(*tree.device->getRemotePort());
    const std::string extra =
        "<Integer Name=\"ExtraValue\" NameSpace=\"Custom\"><Value>7</Value></Integer>"
        "<Category Name=\"Extra\" NameSpace=\"Custom\"><pFeature>ExtraValue</pFeature></Category>";
    // The new category is linked in before the first closing Category tag, so ExtraValue can be
    // reached from the tree and not just as a loose node.
    size_t rootEnd = text.find("</Category>");
    ASSERT_NE(rootEnd, std::string::npos);
    std::string modified = text;
    modified.insert(rootEnd, "<pFeature>Extra</pFeature>");
    // Searched in modified, not in text, because the first insertion has moved everything behind
    // it. The last closing tag keeps the new nodes inside the root element.
    modified.insert(modified.rfind("</RegisterDescription>"), extra);

    // The process id keeps test runs in parallel from writing the same file.
    std::string path = testing::TempDir() + "gentl_remote_description_" + std::to_string(::getpid()) + ".xml";
    // The temporary stream is destroyed at the end of the statement, so the file is flushed and
    // closed before it is loaded.
    std::ofstream(path) << modified;
    tree.device->loadRemoteXmlFile(path);
    auto replaced = tree.device->getRemoteFeatureList();
    // The original list is still held, so its address cannot be reused and differing pointers
    // really mean a new list.
    EXPECT_NE(replaced, original);
    ASSERT_TRUE(replaced->getFeature("ExtraValue"));
    GenApi::CIntegerPtr value = replaced->getFeature("ExtraValue")->getNode();
    EXPECT_EQ(value->GetValue(), 7);
    // Registers still go through the camera port.
    GenApi::CIntegerPtr width = tree.device->getRemoteNodeMap()->GetNode("Width");
    EXPECT_EQ(width->GetValue(), 64);

    // Loading the same path again also builds a new list; nothing is skipped because the file is
    // unchanged.
    tree.device->loadRemoteXmlFile(path);
    EXPECT_NE(tree.device->getRemoteFeatureList(), replaced);

    // No file: the list stays as it was.
    auto kept = tree.device->getRemoteFeatureList();
    EXPECT_THROW(tree.device->loadRemoteXmlFile(path + ".missing"), GenTLCpp::ErrorException);
    EXPECT_EQ(tree.device->getRemoteFeatureList(), kept);
    std::remove(path.c_str());
}

// Replacing the description of an open camera while another thread reads features through
// it: nodes looked up a moment ago stay valid, and invalidation callbacks follow to the new
// description instead of staying behind on the old one.
TEST(RemoteDescription, ReplacedWhileReadAndCallbacksMove) {
    MockTree tree;
    ASSERT_TRUE(tree.device);
    auto original = tree.device->getRemoteFeatureList();
    ASSERT_TRUE(original);
    const std::string path =
        testing::TempDir() + "gentl_remote_description_again_" + std::to_string(::getpid()) + ".xml";
    std::ofstream(path) << GenTLCpp::retrieveXml(*tree.device->getRemotePort());

    // Static because the callback is a lambda without captures and can reach no local variable;
    // atomic because it may run on either thread.
    static std::atomic<int> calls{0};
    int context = 0;
    original->registerInvalidateCallback("Width", &context, [](const char*, void*) { ++calls; });

    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        while (!stop) {
            auto list = tree.device->getRemoteFeatureList();
            GenApi::INode* node = list ? list->getFeature("Width")->getNode() : nullptr;
            list.reset();  // as a caller holding only the node does
            GenApi::CIntegerPtr width = node;
            // A null node makes the pointer invalid and is passed over. Only reads of the expected
            // 64 count, and at least one is required below.
            if (width.IsValid() && width->GetValue() == 64) ++reads;
        }
    });
    // Ten exchanges against a reader that never pauses, to give a lookup many chances to overlap
    // with a replacement.
    for (int i = 0; i < 10; ++i) tree.device->loadRemoteXmlFile(path);
    stop = true;
    reader.join();
    EXPECT_GT(reads.load(), 0);

    auto now = tree.device->getRemoteFeatureList();
    ASSERT_NE(now, original);
    void* seenContext = nullptr;
    GenTLCpp::InvalidateCallback seen = nullptr;
    // The callback must have moved, not been copied: the old feature reports none, the new one
    // reports the same context.
    EXPECT_FALSE(original->getFeature("Width")->invalidateCallback(&seenContext, &seen));
    ASSERT_TRUE(now->getFeature("Width")->invalidateCallback(&seenContext, &seen));
    EXPECT_EQ(seenContext, &context);
    // Taken after the reloads, which may have fired the callback themselves. The check asks for
    // more calls, not for exactly one more.
    const int before = calls.load();
    GenApi::CIntegerPtr width = now->getFeature("Width")->getNode();
    width->SetValue(32);
    EXPECT_GT(calls.load(), before);
    // context is declared after tree and is destroyed before it, so the registration must not
    // outlast this function.
    now->unregisterInvalidateCallback("Width");
    std::remove(path.c_str());
}

TEST(Release, DroppingAReleasedTreeUnloadsTheProducer) {
    // Weak pointers declared outside the block can watch the objects without keeping them alive.
    std::weak_ptr<GenTLCpp::GenTLProducer> producer;
    std::weak_ptr<GenTLCpp::Device> device;
    {
        MockTree tree;
        ASSERT_TRUE(tree.device);
        // Called for the side effect: both feature lists bring ports and node maps into being, and
        // those could hold the device in a reference cycle.
        tree.device->getRemoteFeatureList();
        tree.device->getFeatureList();
        producer = tree.producer;
        device = tree.device;
    }
    // The device, its ports and node maps let each other go.
    EXPECT_TRUE(device.expired());
    EXPECT_TRUE(producer.expired());
}
