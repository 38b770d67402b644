// Loading producers: missing files and exports, the instance and
// current-producer rules, closing, and the 64-bit range check.
#include "support.h"

#include <stdexcept>

using namespace gentl_test;
using GenTLCpp::GenTLProducer;

namespace {

// Passing position 0 to rfind limits the match to the start of the text, so a prefix found further
// in does not count.
bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

bool endsWith(const std::string& text, const std::string& suffix) {
    // The size comparison must come first: with a shorter text the unsigned subtraction would
    // wrap, and compare would throw std::out_of_range.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

TEST(ProducerLoading, UnloadableFilesRaiseLoadLibraryException) {
    const std::string cases[] = {
        "/nonexistent/folder/producer.cti",
        // A bare name is taken from the working directory, never from the
        // loader's search path, where this library does exist.
        "libc.so.6",
        // Not a shared object at all.
        __FILE__,
    };
    for (const std::string& path : cases) {
        SCOPED_TRACE(path);
        try {
            GenTLProducer producer(path);
            ADD_FAILURE() << "loaded";
        } catch (const GenTLCpp::LoadLibraryException& e) {
            EXPECT_TRUE(startsWith(e.what(), "Failed to load CTI file; ")) << e.what();
            EXPECT_TRUE(endsWith(e.what(), " (ID: -10001)")) << e.what();
            // The loader's own message sits between the fixed prefix and suffix. With an empty one
            // both checks above would still pass, so the total length has to exceed that of the
            // two fixed parts.
            EXPECT_GT(std::string(e.what()).size(), std::string("Failed to load CTI file;  (ID: -10001)").size());
            EXPECT_EQ(e.getErrorCode(), -10001);
        }
    }
}

TEST(ProducerLoading, MissingInitFunctionIsLoggedAndRaisesNotAvailable) {
    // The capture must exist before the producer, because the message is logged while the
    // constructor runs.
    TLProxyCapture capture;
    try {
        GenTLProducer producer(MOCKPRODUCER_MOCK_NOINIT_CTI);
        ADD_FAILURE() << "created without GCInitLib";
    } catch (const GenTLCpp::NotAvailableException& e) {
        EXPECT_STREQ(e.what(), "Resource or information is not available. (Message from the source: ) (ID: -1014)");
    }
    EXPECT_EQ(capture.sink().count("GCInitLib not exported."), 1u);
    // A constructor that throws must not leave a half-built object registered as the current
    // producer.
    EXPECT_EQ(GenTLCpp::currentProducer(), nullptr);
}

TEST(ProducerLoading, MissingEventGetDataIsLoggedPerModuleAndFailsOnUse) {
    TLProxyCapture capture;
    MockTree tree(MOCKPRODUCER_MOCK_NOEVENTDATA_CTI);
    ASSERT_TRUE(tree.device);
    // Transport layer, interface and device each bind an event table.
    EXPECT_EQ(capture.sink().count("GEventGetData not exported."), 3u);
    auto stream = tree.device->openDataStreamByIndex(0);
    ASSERT_TRUE(stream);
    // The counts are cumulative over the capture's life: 3 from the tree, 4 once the stream is
    // open, 5 after the event is registered.
    EXPECT_EQ(capture.sink().count("GEventGetData not exported."), 4u);
    auto event = stream->registerNewBufferEvent();
    EXPECT_EQ(capture.sink().count("GEventGetData not exported."), 5u);
    // The logged name keeps its leading G, so the shorter spelling must not turn up in any record.
    for (const std::string& message : capture.sink().messages()) EXPECT_NE(message, "EventGetData not exported.");

    char data[16];
    size_t size = sizeof data;
    try {
        event->getData(data, &size, 10);
        ADD_FAILURE() << "EventGetData called";
    } catch (const GenTLCpp::NotAvailableException& e) {
        EXPECT_EQ(e.getErrorCode(), -1014);
    }
    GenTL::EVENT_NEW_BUFFER_DATA out{};
    EXPECT_THROW(event->waitForNewBuffer(out, 10), GenTLCpp::NotAvailableException);
    // The event goes before the stream it was registered on. MockTree holds no stream, so the test
    // releases it here, ahead of the device that the tree's destructor releases.
    event.reset();
    stream->release();
}

TEST(ProducerLoading, InstanceNumbersAndCurrentProducer) {
    auto first = std::make_shared<GenTLProducer>(MOCKPRODUCER_MOCKPRODUCER_CTI);
    EXPECT_EQ(GenTLCpp::currentProducer(), first.get());
    auto second = std::make_shared<GenTLProducer>(MOCKPRODUCER_GEVTLS2I_CTI);
    // Numbering runs across different producer libraries, not per file: if first is 5, second is
    // 6.
    EXPECT_EQ(second->getInstanceNumber(), first->getInstanceNumber() + 1);
    EXPECT_EQ(GenTLCpp::currentProducer(), second.get());

    // Destroying the one that is not current still leaves none.
    first.reset();
    EXPECT_EQ(GenTLCpp::currentProducer(), nullptr);

    auto third = std::make_shared<GenTLProducer>(MOCKPRODUCER_MOCKPRODUCER_CTI);
    // Destroying first does not hand its number back. With first at 5 and second at 6, third gets
    // 7.
    EXPECT_EQ(third->getInstanceNumber(), second->getInstanceNumber() + 1);
    EXPECT_EQ(GenTLCpp::currentProducer(), third.get());
    third.reset();
    // The older second is still alive here, yet it does not become current again.
    EXPECT_EQ(GenTLCpp::currentProducer(), nullptr);
}

TEST(ProducerLoading, InfoTextsAndLastError) {
    // The configuration has to be set before the producer is created, and it is unset again when
    // this object goes out of scope.
    MockConfig config("id=Custom.ID");
    auto producer = std::make_shared<GenTLProducer>(MOCKPRODUCER_MOCKPRODUCER_CTI);
    EXPECT_EQ(producer->getId(), "Custom.ID");
    EXPECT_FALSE(producer->getTLType().empty());
    EXPECT_TRUE(producer->isOpen());

    // A failing query carries the producer's own text in the source bracket.
    try {
        producer->getInfoString(9999);
        ADD_FAILURE() << "no failure";
    } catch (const GenTLCpp::GenTLException& e) {
        std::string text = e.what();
        EXPECT_NE(text.find("(Message from the source: "), std::string::npos);
        // An empty bracket would satisfy the previous check too, so this one demands actual text
        // inside it.
        EXPECT_EQ(text.find("(Message from the source: )"), std::string::npos) << text;
    }
}

TEST(ProducerLoading, FailingInitCarriesNoSourceText) {
    MockConfig config("bogus=1");
    try {
        GenTLProducer producer(MOCKPRODUCER_MOCKPRODUCER_CTI);
        ADD_FAILURE() << "initialised";
    } catch (const GenTLCpp::InvalidParameterException& e) {
        EXPECT_STREQ(e.what(), "Parameter not valid or out of range. (Message from the source: ) (ID: -1009)");
    }
    EXPECT_EQ(GenTLCpp::currentProducer(), nullptr);
}

TEST(ProducerLoading, ClosedProducerClosesItsTree) {
    MockTree tree;
    ASSERT_TRUE(tree.device);
    tree.producer->close();
    // Closing twice is deliberate: the repeated call must not throw.
    tree.producer->close();
    EXPECT_TRUE(tree.producer->isClosed());
    EXPECT_FALSE(tree.producer->isOpen());
    EXPECT_TRUE(tree.tl->isClosed());
    const char* text =
        "The parent GenTL Producer object has been closed. Cannot access anything the "
        "TransportLayer object provides us. (ID: -10002)";
    try {
        tree.tl->getInterfaceIds();
        ADD_FAILURE() << "transport layer still usable";
    } catch (const GenTLCpp::ClosedException& e) {
        EXPECT_STREQ(e.what(), text);
    }
    // The modules below report closed and make no producer call on close.
    EXPECT_TRUE(tree.device->isClosed());
    EXPECT_EQ(tree.device->close(), GenTL::GC_ERR_SUCCESS);
}

TEST(ProducerLoading, TransportLayerNeedsASharedProducer) {
    GenTLProducer producer(MOCKPRODUCER_MOCKPRODUCER_CTI);
    // The producer lives on the stack with no shared_ptr owning it, so asking it for a shared
    // pointer to itself throws std::bad_weak_ptr.
    EXPECT_THROW(producer.createTransportLayer(), std::bad_weak_ptr);
}

TEST(RangeCheck, UnsignedCountersBeyondTheSignedRangeRaise) {
    MockTree tree;
    ASSERT_TRUE(tree.device);
    auto stream = tree.device->openDataStreamByIndex(0);
    ASSERT_TRUE(stream);
    // Knobs opens the library with RTLD_NOLOAD, which succeeds only if it is already loaded, so
    // the tree has to be built first.
    Knobs knobs(MOCKPRODUCER_MOCKPRODUCER_CTI);
    ASSERT_TRUE(knobs.control.ok());

    // This is 2^63 - 1, the largest int64_t, and must still convert unchanged.
    const uint64_t top = 9223372036854775807ull;
    ASSERT_EQ(knobs.control.set_stream_counters(0, top, 0), 0);
    EXPECT_EQ(stream->getNumDelivered(), static_cast<int64_t>(top));

    // One more, 2^63, no longer fits. Both counters get it so that each getter in the loop below
    // has to raise.
    ASSERT_EQ(knobs.control.set_stream_counters(0, top + 1, top + 1), 0);
    for (auto read : {&GenTLCpp::DataStream::getNumDelivered, &GenTLCpp::DataStream::getNumUnderrun}) {
        try {
            ((*stream).*read)();
            ADD_FAILURE() << "no range error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Value 9223372036854775808 exceeds max (9223372036854775807)");
        }
    }
    // An unchecked cast would turn this value into -1.
    EXPECT_THROW(GenTLCpp::toInt64Checked(UINT64_MAX), std::runtime_error);
    EXPECT_EQ(GenTLCpp::toInt64Checked(0), 0);
    stream->release();
}
