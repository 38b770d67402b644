// Cost of the node-map layer over bare Aravis on one register space: Aravis's
// fake device (its own device class) against our map whose port reaches the
// same fake camera. The difference is the layer's overhead (lock, access check,
// error bridge, notification). The full walks also count the port transactions
// each side makes against the fake camera.
#include <genapi/GenApi.h>

#include <benchmark/benchmark.h>

extern "C" {
#include <arv.h>
}

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

// Bare Aravis on a device of our own that forwards to the fake camera and
// counts what reaches it; Aravis's fake device has no such hook.
extern "C" {
// GObject casts rely on parent being the first member. camera is borrowed from the fake device,
// while genicam is a reference this object holds and ~Setup releases.
struct BenchCountingDevice {
    ArvDevice parent;
    ArvFakeCamera* camera;
    ArvGc* genicam;
    uint64_t reads;
    uint64_t writes;
};
struct BenchCountingDeviceClass {
    ArvDeviceClass parent_class;
};
}

// The macro declares bench_counting_device_init and bench_counting_device_class_init as static
// functions at this scope, so both are defined outside the anonymous namespaces under exactly
// these names.
G_DEFINE_TYPE(BenchCountingDevice, bench_counting_device, ARV_TYPE_DEVICE)

namespace {

BenchCountingDevice* counting(ArvDevice* d) {
    return G_TYPE_CHECK_INSTANCE_CAST(d, bench_counting_device_get_type(), BenchCountingDevice);
}

// The count goes up before the call, so a refused access is counted too. The fake camera addresses
// its memory with 32 bits, hence the narrowing.
gboolean countingReadMemory(ArvDevice* d, guint64 address, guint32 size, void* buffer, GError**) {
    BenchCountingDevice* c = counting(d);
    ++c->reads;
    return arv_fake_camera_read_memory(c->camera, guint32(address), size, buffer);
}

gboolean countingWriteMemory(ArvDevice* d, guint64 address, guint32 size, void* buffer, GError**) {
    BenchCountingDevice* c = counting(d);
    ++c->writes;
    return arv_fake_camera_write_memory(c->camera, guint32(address), size, buffer);
}

// A register access counts as one read, like a memory read of any length, which keeps the figure
// comparable with FakeCameraPort::reads.
gboolean countingReadRegister(ArvDevice* d, guint64 address, guint32* value, GError**) {
    BenchCountingDevice* c = counting(d);
    ++c->reads;
    return arv_fake_camera_read_register(c->camera, guint32(address), value);
}

gboolean countingWriteRegister(ArvDevice* d, guint64 address, guint32 value, GError**) {
    BenchCountingDevice* c = counting(d);
    ++c->writes;
    return arv_fake_camera_write_register(c->camera, guint32(address), value);
}

// Hands out the stored pointer without adding a reference. It is null until Setup has parsed the
// description.
ArvGc* countingGetGenicam(ArvDevice* d) { return counting(d)->genicam; }

}  // namespace

static void bench_counting_device_init(BenchCountingDevice* self) {
    self->camera = nullptr;
    self->genicam = nullptr;
    self->reads = self->writes = 0;
}

// Fills the class's dispatch table: arv_device_* calls on an instance, including those made by its
// ArvGc nodes, end up in these functions.
static void bench_counting_device_class_init(BenchCountingDeviceClass* klass) {
    ArvDeviceClass* d = ARV_DEVICE_CLASS(klass);
    d->read_memory = countingReadMemory;
    d->write_memory = countingWriteMemory;
    d->read_register = countingReadRegister;
    d->write_register = countingWriteRegister;
    d->get_genicam = countingGetGenicam;
}

namespace {

// The map's route to the fake camera. It reports a refused access by throwing, since IPort's calls
// return nothing, and it counts the attempt beforehand as the counting device does.
class FakeCameraPort : public GenApi::IPort {
public:
    explicit FakeCameraPort(ArvFakeCamera* camera) : m_camera(camera) {}
    GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }
    void Read(void* buffer, int64_t address, int64_t length) override {
        ++reads;
        if (!arv_fake_camera_read_memory(m_camera, guint32(address), guint32(length), buffer))
            throw std::runtime_error("read refused");
    }
    void Write(const void* buffer, int64_t address, int64_t length) override {
        ++writes;
        if (!arv_fake_camera_write_memory(m_camera, guint32(address), guint32(length), const_cast<void*>(buffer)))
            throw std::runtime_error("write refused");
    }

    uint64_t reads = 0;
    uint64_t writes = 0;

private:
    ArvFakeCamera* m_camera;
};

// Builds three routes to one fake camera: Aravis's own device, the node map through the port, and
// the counting device. Register contents are therefore shared between them, and device has to
// outlive the other two.
struct Setup {
    Setup() {
        GError* error = nullptr;
        device = arv_fake_device_new("BENCH01", &error);
        if (!device) throw std::runtime_error(error ? error->message : "no fake device");
        ArvFakeCamera* camera = arv_fake_device_get_fake_camera(ARV_FAKE_DEVICE(device));
        gc = arv_device_get_genicam(device);
        arvWidth = ARV_GC_INTEGER(arv_gc_get_node(gc, "Width"));
        size_t size = 0;
        const char* xml = arv_fake_camera_get_genicam_xml(camera, &size);
        port = std::make_unique<FakeCameraPort>(camera);
        // The description comes with an explicit size, which the string takes instead of searching
        // for a terminator.
        GenApi::CNodeMapFactory factory(std::string(xml, size));
        map.reset(factory.CreateNodeMap());
        // The map keeps using this port for its register accesses, so the port must stay alive as
        // long as the map does.
        map->Connect(port.get());
        width = map->GetNode("Width");

        // g_object_new runs the init function, which leaves camera and genicam null. The camera is
        // filled in before the parse so that the device can already serve accesses.
        auto* c = static_cast<BenchCountingDevice*>(g_object_new(bench_counting_device_get_type(), nullptr));
        c->camera = camera;
        c->genicam = arv_gc_new(ARV_DEVICE(c), xml, size);
        if (!c->genicam) throw std::runtime_error("Aravis could not parse the fake camera's description");
        // With the register cache off, repeated reads go to the device again and appear in the
        // counters instead of being answered from memory.
        arv_gc_set_register_cache_policy(c->genicam, ARV_REGISTER_CACHE_POLICY_DISABLE);
        countingDevice = c;
    }
    // The order matters: the map goes while its port still exists, and device goes last because it
    // owns the camera the others point to. The counting class has no finalizer, so its genicam is
    // released here, before the object.
    ~Setup() {
        map.reset();
        g_clear_object(&countingDevice->genicam);
        g_object_unref(countingDevice);
        g_object_unref(device);
    }

    ArvDevice* device = nullptr;
    ArvGc* gc = nullptr;
    ArvGcInteger* arvWidth = nullptr;
    std::unique_ptr<FakeCameraPort> port;
    std::unique_ptr<GenApi::INodeMap> map;
    GenApi::CIntegerPtr width;
    BenchCountingDevice* countingDevice = nullptr;
};

// Port transactions per walk, as benchmark counters.
void countTransactions(benchmark::State& state, uint64_t reads, uint64_t writes) {
    state.counters["port_reads"] = benchmark::Counter(double(reads), benchmark::Counter::kAvgIterations);
    state.counters["port_writes"] = benchmark::Counter(double(writes), benchmark::Counter::kAvgIterations);
    state.counters["port_transactions"] =
        benchmark::Counter(double(reads + writes), benchmark::Counter::kAvgIterations);
}

// Built on the first call, which the benchmarks make before their timed loops, and then shared by
// all of them. A Width written by one benchmark is still there for the next.
Setup& setup() {
    static Setup s;
    return s;
}

void BM_IntegerRead_Aravis(benchmark::State& state) {
    ArvGcInteger* w = setup().arvWidth;
    for (auto _ : state) {
        // Aravis expects a null error on entry, so each iteration starts with a fresh one and
        // frees what it got.
        GError* error = nullptr;
        benchmark::DoNotOptimize(arv_gc_integer_get_value(w, &error));
        if (error) g_error_free(error);
    }
}
BENCHMARK(BM_IntegerRead_Aravis);

void BM_IntegerRead_Layer(benchmark::State& state) {
    GenApi::CIntegerPtr w = setup().width;
    // Verify is off and the cache is ignored, so each iteration reads through the port.
    for (auto _ : state) benchmark::DoNotOptimize(w->GetValue(false, true));
}
BENCHMARK(BM_IntegerRead_Layer);

void BM_IntegerWrite_Aravis(benchmark::State& state) {
    ArvGcInteger* w = setup().arvWidth;
    int64_t v = 0;
    for (auto _ : state) {
        GError* error = nullptr;
        // The value cycles through 64 to 319: v = 255 writes 319 and v = 256 starts again at 64.
        // Consecutive writes therefore always differ.
        arv_gc_integer_set_value(w, 64 + (v++ & 255), &error);
        if (error) g_error_free(error);
    }
}
BENCHMARK(BM_IntegerWrite_Aravis);

// Verify on: access and range checks as callers of the suite write.
void BM_IntegerWrite_Layer(benchmark::State& state) {
    GenApi::CIntegerPtr w = setup().width;
    int64_t v = 0;
    // The argument switches verification, with the same sequence of values as the Aravis
    // benchmark, so the two runs differ only in the cost of the checks.
    for (auto _ : state) w->SetValue(64 + (v++ & 255), state.range(0) != 0);
}
BENCHMARK(BM_IntegerWrite_Layer)->Arg(0)->Arg(1)->ArgName("verify");

// Every node of the description: access mode, and the value of each readable one.
void BM_FullMapWalk_Layer(benchmark::State& state) {
    GenApi::INodeMap& map = *setup().map;
    FakeCameraPort& port = *setup().port;
    GenApi::NodeList_t nodes;
    map.GetNodes(nodes);
    // The port counts for the whole process. Taking the start values here leaves out set-up,
    // earlier benchmarks and the node listing above.
    const uint64_t reads0 = port.reads, writes0 = port.writes;
    for (auto _ : state) {
        int64_t values = 0;
        for (GenApi::INode* n : nodes) {
            // Finding the access mode may itself read registers, and those reads belong to the
            // walk's count.
            GenApi::EAccessMode mode = n->GetAccessMode();
            if (!GenApi::IsReadable(mode)) continue;
            // Categories, commands, raw registers and enumeration entries have been asked for
            // their mode by now, but their values are not read.
            switch (n->GetPrincipalInterfaceType()) {
                case GenApi::intfIInteger:
                case GenApi::intfIFloat:
                case GenApi::intfIBoolean:
                case GenApi::intfIString:
                case GenApi::intfIEnumeration:
                    benchmark::DoNotOptimize(GenApi::CValuePtr(n)->ToString());
                    ++values;
                    break;
                default: break;
            }
        }
        // A plain counter that each iteration overwrites, so it shows the values of one walk, not
        // a sum.
        state.counters["values"] = double(values);
    }
    state.counters["nodes"] = double(nodes.size());
    countTransactions(state, port.reads - reads0, port.writes - writes0);
}
BENCHMARK(BM_FullMapWalk_Layer);

// The same walk on Aravis alone: every feature node, enumeration entries included, asked
// whether it is implemented, available and readable; the readable values read as text.
void BM_FullMapWalk_Aravis(benchmark::State& state) {
    BenchCountingDevice* device = setup().countingDevice;
    // Collected before the timing, as in the layer's walk, so that the loop measures queries and
    // not the traversal of the document.
    std::vector<ArvGcFeatureNode*> nodes;
    ArvDomElement* root = arv_dom_document_get_document_element(ARV_DOM_DOCUMENT(device->genicam));
    for (ArvDomNode* n = arv_dom_node_get_first_child(ARV_DOM_NODE(root)); n; n = arv_dom_node_get_next_sibling(n)) {
        if (ARV_IS_GC_FEATURE_NODE(n)) nodes.push_back(ARV_GC_FEATURE_NODE(n));
        // A StructReg's entries and an Enumeration's entries are nodes of their own, nested
        // in it: the layer's walk asks each of them for its access mode too.
        if (ARV_IS_GC_STRUCT_REG_NODE(n) || ARV_IS_GC_ENUMERATION(n))
            for (ArvDomNode* e = arv_dom_node_get_first_child(n); e; e = arv_dom_node_get_next_sibling(e))
                if (ARV_IS_GC_FEATURE_NODE(e)) nodes.push_back(ARV_GC_FEATURE_NODE(e));
    }
    const uint64_t reads0 = device->reads, writes0 = device->writes;
    for (auto _ : state) {
        int64_t values = 0;
        for (ArvGcFeatureNode* n : nodes) {
            GError* error = nullptr;
            // The chain stops at the first no: a node that is not implemented costs no
            // availability query. Write-only nodes count as unreadable.
            const bool readable = arv_gc_feature_node_is_implemented(n, &error) &&
                                  arv_gc_feature_node_is_available(n, &error) &&
                                  arv_gc_feature_node_get_actual_access_mode(n) != ARV_GC_ACCESS_MODE_WO;
            // Cleared here because the same variable is passed on to the read below, which needs
            // it null.
            g_clear_error(&error);
            if (!readable) continue;
            // The same five kinds of value as in the layer's switch. Comparing the nodes and
            // values counters of both walks shows whether they covered the same ground.
            if (!(ARV_IS_GC_INTEGER(n) || ARV_IS_GC_FLOAT(n) || ARV_IS_GC_BOOLEAN(n) || ARV_IS_GC_STRING(n) ||
                  ARV_IS_GC_ENUMERATION(n)))
                continue;
            // The returned text belongs to the node and is not freed here.
            benchmark::DoNotOptimize(arv_gc_feature_node_get_value_as_string(n, &error));
            g_clear_error(&error);
            ++values;
        }
        state.counters["values"] = double(values);
    }
    state.counters["nodes"] = double(nodes.size());
    countTransactions(state, device->reads - reads0, device->writes - writes0);
}
BENCHMARK(BM_FullMapWalk_Aravis);

}  // namespace

// No set-up is needed in main: the fake device is created only when a benchmark first calls
// setup(), so merely listing the benchmarks does not build it.
BENCHMARK_MAIN();
