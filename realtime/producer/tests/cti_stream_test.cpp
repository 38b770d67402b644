// rookwell.cti loaded by path as a GenTL consumer loads it, in a private network namespace:
// twenty images from a GigE Vision camera into buffers the consumer announced, taken from
// the new-buffer event, then stop, revoke and close. Against arv-fake-gv-camera-0.8 and
// against the project's emulated line-scan camera, whose ramp images are checked byte by byte.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <gentl/gentl.h>
#include <genapi/GenApi.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cti_consumer.h"
#include "netns.h"

using namespace GenTL;

namespace {

// Takes images through the whole buffer cycle of a GenTL data stream, once for each of two camera
// programs. The fixture starts the camera given as the test parameter, waits for discovery and
// opens the device. The test then reads the image geometry from the camera's node map, announces
// and queues its own memory, and starts acquisition. Each image comes back through the new-buffer
// event, is checked, and its buffer is queued again. The shutdown order matters: stop, flush,
// unregister, revoke, then close stream and device.
constexpr uint32_t kCameraIp = 0x7F00000B;
constexpr const char* kCameraAddress = "127.0.0.11";
// More images than the six buffers announced below: 20 is three full rounds and two more, so the
// test can finish only if buffers are reused.
constexpr int kImages = 20;

using Producer = CtiProducer;

using RemotePort = CtiRemotePort;

// One test parameter: the name used in the test's title, the command line with the program first,
// and whether the image content is predictable.
struct Camera {
    const char* what;
    std::vector<std::string> argv;
    // Pixel n of image b is (n + b) mod 256.
    bool ramp;
};

// The producer is shared by both parameter runs, while the camera process, the handles and the
// node map belong to one run.
class CtiStream : public testing::TestWithParam<Camera> {
protected:
    void SetUp() override {
        GEV_REQUIRE_PRIVATE_NETWORK();
        ASSERT_TRUE(gevtest::addLoopbackAddress(kCameraIp));
        setenv("CORSIVANE_DISCOVERY_TARGETS", kCameraAddress, 1);
        list = std::filesystem::temp_directory_path() / ("rookwell_cti_stream_" + std::to_string(getpid()) + ".txt");
        std::ofstream(list) << "lo\n";
        setenv("BRINDLE_ADAPTER_LIST_FILE", list.c_str(), 1);

        camera = std::make_unique<gevtest::Child>(GetParam().argv);
        ASSERT_GT(camera->pid(), 0) << "cannot start " << GetParam().argv[0];

        static Producer producer;
        ASSERT_NE(producer.library, nullptr) << dlerror();
        p = &producer;
        ASSERT_NE(p->DSAnnounceBuffer, nullptr);
        ASSERT_EQ(p->GCInitLib(), GC_ERR_SUCCESS);
        ASSERT_EQ(p->TLOpen(&tl), GC_ERR_SUCCESS);
        ASSERT_EQ(p->TLUpdateInterfaceList(tl, nullptr, 0), GC_ERR_SUCCESS);
        ASSERT_EQ(p->TLOpenInterface(tl, "lo", &iface), GC_ERR_SUCCESS);
        uint32_t count = 0;
        // The camera process may not be listening yet, so discovery is repeated, with 2 seconds
        // for each update and 15 seconds overall, until exactly one device is listed.
        ASSERT_TRUE(gevtest::waitFor(
            [&] {
                return p->IFUpdateDeviceList(iface, nullptr, 2000) == GC_ERR_SUCCESS &&
                       p->IFGetNumDevices(iface, &count) == GC_ERR_SUCCESS && count == 1;
            },
            std::chrono::seconds(15)))
            << "the camera is found";
        char id[256] = {};
        size_t size = sizeof id;
        ASSERT_EQ(p->IFGetDeviceID(iface, 0, id, &size), GC_ERR_SUCCESS);
        ASSERT_EQ(p->IFOpenDevice(iface, id, DEVICE_ACCESS_CONTROL, &device), GC_ERR_SUCCESS);
    }
    // The null tests cover a SetUp that stopped early, since TearDown runs then too. The camera is
    // stopped after the device is closed.
    void TearDown() override {
        if (p != nullptr) {
            if (device != nullptr) p->DevClose(device);
            if (tl != nullptr) p->TLClose(tl);
            p->GCCloseLib();
        }
        if (camera) camera->stop();
        std::filesystem::remove(list);
        unsetenv("BRINDLE_ADAPTER_LIST_FILE");
    }

    // The camera's node map over the remote port.
    void connectNodeMap() {
        PORT_HANDLE port = nullptr;
        ASSERT_EQ(p->DevGetPort(device, &port), GC_ERR_SUCCESS);
        const CtiDescription d = CtiReadDescription(*p, port);
        ASSERT_EQ(d.error, "");
        GenApi::CNodeMapFactory factory(d.xml);
        map.reset(factory.CreateNodeMap("Device", true));
        // Held as a member because the node map goes on using this port object after the function
        // returns, each time a feature is read.
        remote = std::make_unique<RemotePort>(*p, port);
        ASSERT_TRUE(map->Connect(remote.get(), "Device"));
    }
    // A missing or non-integer feature is recorded as a failure and read as 0, which for
    // PayloadSize then stops the test at its greater-than-zero check.
    int64_t feature(const char* name) {
        GenApi::CIntegerPtr node = map->GetNode(name);
        EXPECT_TRUE(node) << name;
        return node ? node->GetValue() : 0;
    }
    // T has to match the size of the command's value: a pointer for the base, size_t for sizes,
    // bool8_t for flags and uint64_t for the frame id.
    template <typename T>
    T bufferInfo(DS_HANDLE ds, BUFFER_HANDLE buffer, BUFFER_INFO_CMD cmd) {
        T value{};
        size_t size = sizeof value;
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        EXPECT_EQ(p->DSGetBufferInfo(ds, buffer, cmd, &type, &value, &size), GC_ERR_SUCCESS) << "command " << cmd;
        return value;
    }

    Producer* p = nullptr;
    std::unique_ptr<gevtest::Child> camera;
    std::filesystem::path list;
    TL_HANDLE tl = nullptr;
    IF_HANDLE iface = nullptr;
    DEV_HANDLE device = nullptr;
    std::unique_ptr<GenApi::INodeMap> map;
    std::unique_ptr<RemotePort> remote;
};

TEST_P(CtiStream, TwentyImagesIntoConsumerBuffers) {
    connectNodeMap();
    const size_t payload = static_cast<size_t>(feature("PayloadSize"));
    const uint64_t width = static_cast<uint64_t>(feature("Width"));
    const uint64_t height = static_cast<uint64_t>(feature("Height"));
    ASSERT_GT(payload, 0u);

    uint32_t streams = 0;
    ASSERT_EQ(p->DevGetNumDataStreams(device, &streams), GC_ERR_SUCCESS);
    ASSERT_EQ(streams, 1u);
    char streamId[64] = {};
    size_t size = sizeof streamId;
    ASSERT_EQ(p->DevGetDataStreamID(device, 0, streamId, &size), GC_ERR_SUCCESS);
    DS_HANDLE ds = nullptr;
    ASSERT_EQ(p->DevOpenDataStream(device, streamId, &ds), GC_ERR_SUCCESS);
    DEV_HANDLE parent = nullptr;
    ASSERT_EQ(p->DSGetParentDev(ds, &parent), GC_ERR_SUCCESS);
    EXPECT_EQ(parent, device);

    // This memory must stay put until the buffers are revoked. The producer is given both the data
    // pointers and the addresses of the inner vectors, so neither level may be resized.
    std::vector<std::vector<uint8_t>> memory(6, std::vector<uint8_t>(payload));
    std::vector<BUFFER_HANDLE> buffers;
    for (auto& m : memory) {
        BUFFER_HANDLE h = nullptr;
        // The vector's own address travels as the user pointer and comes back with each event,
        // which ties an image to its memory without a lookup.
        ASSERT_EQ(p->DSAnnounceBuffer(ds, m.data(), m.size(), &m, &h), GC_ERR_SUCCESS);
        ASSERT_EQ(p->DSQueueBuffer(ds, h), GC_ERR_SUCCESS);
        buffers.push_back(h);
    }
    EVENT_HANDLE event = nullptr;
    // Registered before acquisition starts, so that the first image already finds the event in
    // place.
    ASSERT_EQ(p->GCRegisterEvent(ds, EVENT_NEW_BUFFER, &event), GC_ERR_SUCCESS);
    // With no limit on the number of images, acquisition is still running after the loop, which
    // the grabbing check there relies on.
    ASSERT_EQ(p->DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);

    uint64_t lastId = 0;
    for (int i = 0; i < kImages; ++i) {
        EVENT_NEW_BUFFER_DATA data{};
        size = sizeof data;
        ASSERT_EQ(p->EventGetData(event, &data, &size, 10000), GC_ERR_SUCCESS) << "image " << i;
        auto* mine = static_cast<std::vector<uint8_t>*>(data.pUserPointer);
        ASSERT_NE(mine, nullptr);
        EXPECT_EQ(bufferInfo<void*>(ds, data.BufferHandle, BUFFER_INFO_BASE), mine->data());
        EXPECT_EQ(bufferInfo<size_t>(ds, data.BufferHandle, BUFFER_INFO_SIZE_FILLED), payload);
        EXPECT_EQ(bufferInfo<size_t>(ds, data.BufferHandle, BUFFER_INFO_WIDTH), width);
        EXPECT_EQ(bufferInfo<size_t>(ds, data.BufferHandle, BUFFER_INFO_HEIGHT), height);
        EXPECT_EQ(bufferInfo<bool8_t>(ds, data.BufferHandle, BUFFER_INFO_IS_INCOMPLETE), 0);
        const uint64_t id = bufferInfo<uint64_t>(ds, data.BufferHandle, BUFFER_INFO_FRAMEID);
        // Ids must rise but may skip, so a lost image is not a failure by itself. As lastId starts
        // at 0, the first id must be at least 1.
        EXPECT_GT(id, lastId) << "image " << i;
        lastId = id;
        if (GetParam().ramp) {
            size_t wrong = 0;
            // The expected ramp follows the frame id and not the loop counter, so it holds after a
            // skipped image too. For image 3, byte 255 must be (255 + 3) mod 256 = 2. Mismatches
            // are counted so that a bad image gives one failure, not thousands.
            for (size_t n = 0; n < payload; ++n) wrong += (*mine)[n] != static_cast<uint8_t>((n + id) & 0xFF);
            EXPECT_EQ(wrong, 0u) << "image " << id << " is not the camera's ramp";
        }
        // Queued again after the last look at the pixels, because from here on the producer may
        // overwrite them.
        ASSERT_EQ(p->DSQueueBuffer(ds, data.BufferHandle), GC_ERR_SUCCESS);
    }

    bool8_t grabbing = 0;
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    size = sizeof grabbing;
    ASSERT_EQ(p->DSGetInfo(ds, STREAM_INFO_IS_GRABBING, &type, &grabbing, &size), GC_ERR_SUCCESS);
    EXPECT_TRUE(grabbing);
    ASSERT_EQ(p->DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
    uint64_t delivered = 0;
    size = sizeof delivered;
    ASSERT_EQ(p->DSGetInfo(ds, STREAM_INFO_NUM_DELIVERED, &type, &delivered, &size), GC_ERR_SUCCESS);
    // At least, not exactly, 20: further images can be delivered between the last event taken and
    // the stop.
    EXPECT_GE(delivered, static_cast<uint64_t>(kImages));

    // Takes the buffers out of the stream's queues, so that none is still waiting to be filled or
    // fetched when it is revoked.
    ASSERT_EQ(p->DSFlushQueue(ds, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS);
    ASSERT_EQ(p->GCUnregisterEvent(ds, EVENT_NEW_BUFFER), GC_ERR_SUCCESS);
    for (size_t i = 0; i < buffers.size(); ++i) {
        void* base = nullptr;
        void* user = nullptr;
        // Revoking hands back the two pointers given at announcement; from then on the memory is
        // the test's own again.
        ASSERT_EQ(p->DSRevokeBuffer(ds, buffers[i], &base, &user), GC_ERR_SUCCESS);
        EXPECT_EQ(base, memory[i].data());
        EXPECT_EQ(user, &memory[i]);
    }
    ASSERT_EQ(p->DSClose(ds), GC_ERR_SUCCESS);
    ASSERT_EQ(p->DevClose(device), GC_ERR_SUCCESS);
    device = nullptr;
}

INSTANTIATE_TEST_SUITE_P(
    Cameras, CtiStream,
    testing::Values(Camera{"aravis", {"arv-fake-gv-camera-0.8", "-i", kCameraAddress, "-s", "STREAM"}, false},
                    Camera{"emulator",
                           {GEV_EMULATOR_PATH, "--ip", kCameraAddress, "--width", "1024", "--height", "32",
                            "--line-time", "500", "--seconds", "120"},
                           true}),
    [](const testing::TestParamInfo<Camera>& info) { return std::string(info.param.what); });

}  // namespace
