// Module registry: handle numbering, one-level removal, lookups by kind and
// level, closing by handle.
#include "vyx_support.h"

namespace {

using namespace vyx_test;
using VYX::ModuleRegistry;

// Every test starts from one copied mock producer configured for two interfaces with one device
// each, which is why discovery must find exactly two devices. The tests rely on m_devices[0] and
// on interface index 1 being there.
class Registry : public VyxFixture {
protected:
    void SetUp() override {
        VyxFixture::SetUp();
        // The variable has to be set before discover() below, which brings in the producer that
        // reads it. It lives in a member rather than a local because the tests discover again
        // later and expect the same layout.
        m_config = std::make_unique<ScopedEnv>("MOCKPRODUCER_CONFIG", "interfaces=2;devices=1");
        m_producer = m_tree.copy(MOCKPRODUCER_MOCKPRODUCER_CTI, "producers/mock.cti");
        m_devices = discover(m_tree.path("producers"));
        ASSERT_EQ(m_devices.size(), 2u);
    }

    TempTree m_tree;
    std::unique_ptr<ScopedEnv> m_config;
    std::string m_producer;
    std::vector<vyxDeviceInfo> m_devices;
};

TEST_F(Registry, DeviceDrawsThreeHandlesAndTheNextModuleTheFourth) {
    ModuleRegistry& registry = ModuleRegistry::getInstance();
    vyxHandle device = open(m_devices[0]);
    ASSERT_NE(device, 0u);

    VYX::DevicePtr deviceModule;
    VYX::TransportLayerPtr tl;
    VYX::InterfacePtr interface;
    // The three handles are consecutive: if the device gets 5, its transport layer is 6 and its
    // interface 7. The parent checks below show that these are the device's own ancestors, not
    // just modules of the right kind.
    EXPECT_EQ(registry.getDevice(device, deviceModule), 0);
    EXPECT_EQ(registry.getTransportLayer(device + 1, tl), 0);
    EXPECT_EQ(registry.getInterface(device + 2, interface), 0);
    EXPECT_EQ(interface, deviceModule->getParent());
    EXPECT_EQ(tl, interface->getParent());
    VYX::DevicePtr wrongKind;
    // A live handle of another kind is treated like an unknown one: -104, with the output pointer
    // left empty.
    EXPECT_EQ(registry.getDevice(device + 2, wrongKind), -104);
    EXPECT_EQ(wrongKind, nullptr);

    // Registering the same device again is refused without drawing a number.
    vyxHandle refused = 0;
    EXPECT_EQ(registry.addDevice(tl, interface, deviceModule, &refused), -105);
    EXPECT_EQ(refused, 0u);

    auto interfaces = discoverInterfaces(m_tree.path("producers"));
    ASSERT_EQ(interfaces.size(), 2u);
    vyxHandle second = 0;
    ASSERT_EQ(vyxOpenTLInterface(&interfaces[1], &second, 500), 0);
    // This also proves that the refused addDevice consumed nothing. With the device at 5, the
    // numbers 6 and 7 are its ancestors and the next one drawn is 8; a number wasted on the
    // refusal would push this to 9.
    EXPECT_EQ(second, device + 3);

    // The counter survives closing and initialising the library again.
    ASSERT_EQ(vyxClose(), 0);
    ASSERT_EQ(vyxInit(16, &LogCapture::callback, nullptr), 0);
    discover(m_tree.path("producers"));
    vyxHandle later = open(m_devices[0]);
    // Numbers from before vyxClose() are not handed out again, so an old handle cannot come to
    // mean a newly opened module.
    EXPECT_GT(later, second);
}

// Removal reaches one level down. The device takes its stream with it, but the buffers registered
// under that stream stay until clear().
TEST_F(Registry, RemovingADeviceLeavesItsStreamsBuffersRegistered) {
    ModuleRegistry& registry = ModuleRegistry::getInstance();
    vyxHandle device = open(m_devices[0]);
    VYX::DevicePtr deviceModule;
    ASSERT_EQ(registry.getDevice(device, deviceModule), 0);

    std::vector<vyxHandle> streams;
    // With no stream registered yet, the answer is -104 and not success with an empty list, so
    // callers must not read that code as a bad device handle only.
    EXPECT_EQ(registry.getChildHandles(device, VYX::DataStreamKind, streams), -104);

    VYX::DataStreamPtr stream = deviceModule->openDataStreamByIndex(0);
    ASSERT_NE(stream, nullptr);
    vyxHandle streamHandle = 0;
    // Opening the stream on the module does not register it; the handle comes from this call,
    // which files the stream under the device.
    ASSERT_EQ(registry.addChild(device, stream, VYX::DataStreamKind, &streamHandle), 0);
    EXPECT_EQ(registry.getChildHandles(device, VYX::DataStreamKind, streams), 0);
    EXPECT_EQ(streams, std::vector<vyxHandle>{streamHandle});

    std::vector<vyxHandle> buffers;
    for (int i = 0; i < 2; ++i) {
        auto buffer = stream->allocAndAnnounceBuffer(stream->getPayloadSize(), nullptr);
        vyxHandle handle = 0;
        // The parent here is the stream's handle, which puts the buffers two levels below the
        // device and so out of reach of its removal.
        ASSERT_EQ(registry.addChild(streamHandle, buffer, VYX::BufferKind, &handle), 0);
        buffers.push_back(handle);
    }
    // Holding this module lets the test ask for its producer handle even after the registry has
    // dropped its own entry.
    VYX::BufferPtr second;
    ASSERT_EQ(registry.getBuffer(buffers[1], second), 0);

    EXPECT_EQ(registry.remove(device), 0);

    VYX::DataStreamPtr gone;
    EXPECT_EQ(registry.getDataStream(streamHandle, gone), -104);
    VYX::BufferPtr kept;
    // Both routes to a buffer still work after its stream's entry has gone: by registry handle
    // here and by producer handle below.
    EXPECT_EQ(registry.getBuffer(buffers[0], kept), 0);
    VYX::BufferPtr found;
    EXPECT_EQ(registry.findBufferByGenTLHandle(second->getHandle(), found), 0);
    EXPECT_EQ(found, second);
    std::vector<VYX::DevicePtr> openDevices;
    registry.getOpenDevices(openDevices);
    EXPECT_TRUE(std::find(openDevices.begin(), openDevices.end(), deviceModule) == openDevices.end());

    // This is what finally drops the buffers that the device's removal left behind.
    registry.clear();
    EXPECT_EQ(registry.getBuffer(buffers[0], kept), -104);
    EXPECT_EQ(registry.findBufferByGenTLHandle(second->getHandle(), found), -104);
    // clear() empties the entries but leaves the counter alone, so the next number still lies
    // above the last buffer's.
    vyxHandle next = ModuleRegistry::newHandle();
    EXPECT_GT(next, buffers[1]);
    stream->release();
}

// A delivered buffer is looked up by the producer's handle: the newest live
// registration of that handle answers, a removed or closed one never does.
TEST_F(Registry, DeliveredBufferIsFoundByItsProducerHandle) {
    ModuleRegistry& registry = ModuleRegistry::getInstance();
    vyxHandle device = open(m_devices[0]);
    VYX::DevicePtr deviceModule;
    ASSERT_EQ(registry.getDevice(device, deviceModule), 0);
    VYX::DataStreamPtr stream = deviceModule->openDataStreamByIndex(0);
    ASSERT_NE(stream, nullptr);
    vyxHandle streamHandle = 0;
    ASSERT_EQ(registry.addChild(device, stream, VYX::DataStreamKind, &streamHandle), 0);
    // Registers a buffer under the stream and returns it with its new handle. It takes an existing
    // wrapper as well as a fresh one, which lets a later step register the second buffer again.
    auto announce = [&](VYX::BufferPtr buffer) {
        vyxHandle handle = 0;
        EXPECT_EQ(registry.addChild(streamHandle, buffer, VYX::BufferKind, &handle), 0);
        return std::make_pair(buffer, handle);
    };
    const auto [first, firstHandle] = announce(stream->allocAndAnnounceBuffer(stream->getPayloadSize(), nullptr));
    const auto [second, secondHandle] = announce(stream->allocAndAnnounceBuffer(stream->getPayloadSize(), nullptr));
    // A second wrapper of the first buffer's producer handle, registered later.
    const auto [again, againHandle] = announce(std::make_shared<GenTLCpp::Buffer>(stream, first->getHandle(), nullptr));
    // The raw producer handles are read now because they serve as lookup keys after the stream has
    // been closed.
    void* const firstProducer = first->getHandle();
    void* const secondProducer = second->getHandle();

    // The steps build on each other and must run in this order: the first buffer's lookup falls
    // back from the later wrapper to the earlier one only because the step before had both
    // registered. Handles are copied through init captures since C++17 lambdas cannot capture
    // structured bindings.
    struct Step {
        const char* what;
        std::function<void()> act;
        VYX::BufferPtr forFirst, forSecond;  // empty: not found
    } steps[] = {
        {"both registered, the first twice", [] {}, again, second},
        {"the later wrapper removed", [&, h = againHandle] { registry.remove(h); }, first, second},
        {"the second removed", [&, h = secondHandle] { registry.remove(h); }, first, nullptr},
        {"the second registered again", [&, b = second] { announce(b); }, first, second},
        {"the stream closed", [&] { stream->close(); }, nullptr, nullptr},
    };
    for (const Step& step : steps) {
        step.act();
        // Both producer handles are looked up after each step, so a change to one buffer also
        // shows that the other's answer is unaffected.
        for (const auto& [producer, expected] :
             {std::pair{firstProducer, step.forFirst}, std::pair{secondProducer, step.forSecond}}) {
            VYX::BufferPtr found;
            EXPECT_EQ(registry.findBufferByGenTLHandle(producer, found), expected ? 0 : -104) << step.what;
            EXPECT_EQ(found, expected) << step.what;
        }
    }
    registry.remove(streamHandle);
    VYX::BufferPtr none;
    EXPECT_EQ(registry.findBufferByGenTLHandle(firstProducer, none), -104);
    stream->release();
}

TEST_F(Registry, LevelsResolveThroughParents) {
    vyxHandle device = open(m_devices[0]);
    VYX::DevicePtr deviceModule;
    ASSERT_EQ(ModuleRegistry::getInstance().getDevice(device, deviceModule), 0);
    // An empty expected module stands for -104. That covers the stream level, as no stream is
    // open, and 9, which is no known level. The device and local device levels both give the
    // device itself.
    struct Case {
        vyxModuleLevel level;
        VYX::ModulePtr expected;
    } cases[] = {
        {VYX::VYX_TL_MODULE, deviceModule->getParent()->getParent()},
        {VYX::VYX_INTERFACE_MODULE, deviceModule->getParent()},
        {VYX::VYX_DEVICE_MODULE, deviceModule},
        {VYX::VYX_LOCAL_DEVICE_MODULE, deviceModule},
        {VYX::VYX_STREAM_MODULE, nullptr},
        {9, nullptr},
    };
    for (const Case& c : cases) {
        VYX::ModulePtr resolved;
        vyxErr result = VYX::resolveModuleLevel(device, c.level, resolved);
        EXPECT_EQ(result, c.expected ? 0 : -104) << "level " << c.level;
        EXPECT_EQ(resolved, c.expected) << "level " << c.level;
    }
}

TEST_F(Registry, ClosingByHandleChecksTheKind) {
    vyxHandle device = open(m_devices[0]);
    auto interfaces = discoverInterfaces(m_tree.path("producers"));
    vyxHandle interface = 0;
    ASSERT_EQ(vyxOpenTLInterface(&interfaces[1], &interface, 500), 0);
    // Drops the messages from opening, so the counts of one below belong to the two mismatched
    // calls.
    log().clear();

    EXPECT_EQ(vyxCloseDevice(interface), -104);
    EXPECT_EQ(log().count(kErrorLevel, "Device not found!"), 1u);
    EXPECT_EQ(vyxCloseTLInterface(device), -104);
    EXPECT_EQ(log().count(kErrorLevel, "Interface not found!"), 1u);

    // The mismatched closes above changed nothing: each module can still be closed by the function
    // for its kind, once. A second close finds no entry and gives -104.
    EXPECT_EQ(vyxCloseTLInterface(interface), 0);
    EXPECT_EQ(vyxCloseTLInterface(interface), -104);
    EXPECT_EQ(vyxCloseDevice(device), 0);
    EXPECT_EQ(vyxCloseDevice(device), -104);
    // Its transport-layer and interface handles went with it.
    VYX::ModulePtr module;
    EXPECT_EQ(ModuleRegistry::getInstance().getModule(device + 1, module), -104);
    EXPECT_EQ(ModuleRegistry::getInstance().getModule(device + 2, module), -104);

    // Closed modules can be opened again.
    vyxHandle again = open(m_devices[0]);
    EXPECT_NE(again, 0u);
    ASSERT_EQ(vyxOpenTLInterface(&interfaces[1], &interface, 500), 0);
}

// The two codes tell the states apart. After vyxReset() the library is still initialised but the
// handle is unknown, giving -104; after vyxClose() the missing initialisation is reported first,
// giving -100.
TEST_F(Registry, HandleLookupsBeforeInitialisationAndAfterReset) {
    vyxHandle device = open(m_devices[0]);
    ASSERT_EQ(vyxReset(), 0);
    EXPECT_EQ(vyxCloseDevice(device), -104);
    ASSERT_EQ(vyxClose(), 0);
    EXPECT_EQ(vyxClose(), -100);
    EXPECT_EQ(vyxReset(), -100);
    EXPECT_EQ(vyxCloseDevice(device), -100);
    // Leaves the library initialised, as the test found it.
    ASSERT_EQ(vyxInit(16, &LogCapture::callback, nullptr), 0);
}

}  // namespace
