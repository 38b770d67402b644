// Cost of the node-map layer over bare Aravis on one register space: Aravis's
// fake device (its own device class) against our map whose port reaches the
// same fake camera. The difference is the layer's overhead (lock, access check,
// error bridge, notification).
#include <genapi/GenApi.h>

#include <benchmark/benchmark.h>

extern "C" {
#include <arv.h>
}

#include <memory>
#include <stdexcept>

namespace {

class FakeCameraPort : public GenApi::IPort {
public:
    explicit FakeCameraPort(ArvFakeCamera* camera) : m_camera(camera) {}
    GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }
    void Read(void* buffer, int64_t address, int64_t length) override
    {
        if (!arv_fake_camera_read_memory(m_camera, guint32(address), guint32(length), buffer))
            throw std::runtime_error("read refused");
    }
    void Write(const void* buffer, int64_t address, int64_t length) override
    {
        if (!arv_fake_camera_write_memory(m_camera, guint32(address), guint32(length), const_cast<void*>(buffer)))
            throw std::runtime_error("write refused");
    }

private:
    ArvFakeCamera* m_camera;
};

struct Setup {
    Setup()
    {
        GError* error = nullptr;
        device = arv_fake_device_new("BENCH01", &error);
        if (!device)
            throw std::runtime_error(error ? error->message : "no fake device");
        ArvFakeCamera* camera = arv_fake_device_get_fake_camera(ARV_FAKE_DEVICE(device));
        gc = arv_device_get_genicam(device);
        arvWidth = ARV_GC_INTEGER(arv_gc_get_node(gc, "Width"));
        size_t size = 0;
        const char* xml = arv_fake_camera_get_genicam_xml(camera, &size);
        port = std::make_unique<FakeCameraPort>(camera);
        GenApi::CNodeMapFactory factory(std::string(xml, size));
        map.reset(factory.CreateNodeMap());
        map->Connect(port.get());
        width = map->GetNode("Width");
    }
    ~Setup()
    {
        map.reset();
        g_object_unref(device);
    }

    ArvDevice* device = nullptr;
    ArvGc* gc = nullptr;
    ArvGcInteger* arvWidth = nullptr;
    std::unique_ptr<FakeCameraPort> port;
    std::unique_ptr<GenApi::INodeMap> map;
    GenApi::CIntegerPtr width;
};

Setup& setup()
{
    static Setup s;
    return s;
}

void BM_IntegerRead_Aravis(benchmark::State& state)
{
    ArvGcInteger* w = setup().arvWidth;
    for (auto _ : state) {
        GError* error = nullptr;
        benchmark::DoNotOptimize(arv_gc_integer_get_value(w, &error));
        if (error)
            g_error_free(error);
    }
}
BENCHMARK(BM_IntegerRead_Aravis);

void BM_IntegerRead_Layer(benchmark::State& state)
{
    GenApi::CIntegerPtr w = setup().width;
    for (auto _ : state)
        benchmark::DoNotOptimize(w->GetValue(false, true));
}
BENCHMARK(BM_IntegerRead_Layer);

void BM_IntegerWrite_Aravis(benchmark::State& state)
{
    ArvGcInteger* w = setup().arvWidth;
    int64_t v = 0;
    for (auto _ : state) {
        GError* error = nullptr;
        arv_gc_integer_set_value(w, 64 + (v++ & 255), &error);
        if (error)
            g_error_free(error);
    }
}
BENCHMARK(BM_IntegerWrite_Aravis);

// Verify on: access and range checks as callers of the suite write.
void BM_IntegerWrite_Layer(benchmark::State& state)
{
    GenApi::CIntegerPtr w = setup().width;
    int64_t v = 0;
    for (auto _ : state)
        w->SetValue(64 + (v++ & 255), state.range(0) != 0);
}
BENCHMARK(BM_IntegerWrite_Layer)->Arg(0)->Arg(1)->ArgName("verify");

// Every node of the description: access mode, and the value of each readable one.
void BM_FullMapWalk_Layer(benchmark::State& state)
{
    GenApi::INodeMap& map = *setup().map;
    GenApi::NodeList_t nodes;
    map.GetNodes(nodes);
    for (auto _ : state) {
        int64_t values = 0;
        for (GenApi::INode* n : nodes) {
            GenApi::EAccessMode mode = n->GetAccessMode();
            if (!GenApi::IsReadable(mode))
                continue;
            switch (n->GetPrincipalInterfaceType()) {
            case GenApi::intfIInteger:
            case GenApi::intfIFloat:
            case GenApi::intfIBoolean:
            case GenApi::intfIString:
            case GenApi::intfIEnumeration:
                benchmark::DoNotOptimize(GenApi::CValuePtr(n)->ToString());
                ++values;
                break;
            default:
                break;
            }
        }
        state.counters["values"] = double(values);
    }
    state.counters["nodes"] = double(nodes.size());
}
BENCHMARK(BM_FullMapWalk_Layer);

} // namespace

BENCHMARK_MAIN();
