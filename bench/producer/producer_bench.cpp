// The producer's per-image path: fill the oldest queued buffer, deliver it through the
// new-buffer event, take it out as the consumer does and queue it again.
#include <benchmark/benchmark.h>

#include <vector>

#include "LXGenTLModuleBase.h"
#include "LXGenTLStreamBuffers.h"

using namespace GenTL;

namespace {

class StreamModule : public LXGenTLModuleBase {
public:
    StreamModule() : LXGenTLModuleBase("Stream0", nullptr) {}
    GC_ERROR ReadPort(uint64_t, void*, size_t*) override { return GC_ERR_NOT_IMPLEMENTED; }
    GC_ERROR WritePort(uint64_t, const void*, size_t*) override { return GC_ERR_NOT_IMPLEMENTED; }
    bool IsEventSupported(EVENT_TYPE type) const override { return type == EVENT_NEW_BUFFER; }
};

// Argument 0: image size in bytes; argument 1: 1 for caller memory (one copy per image),
// 0 for buffers that point at the delivered image.
void deliverAndRequeue(benchmark::State& state) {
    const size_t imageSize = static_cast<size_t>(state.range(0));
    const bool callerMemory = state.range(1) != 0;
    StreamModule module;
    LXGenTLStreamBuffers buffers(module);
    EVENT_HANDLE handle = nullptr;
    module.RegisterEvent(EVENT_NEW_BUFFER, &handle);
    LXGenTLEventRef event = module.FindEvent(handle);

    std::vector<std::vector<uint8_t>> memory(4, std::vector<uint8_t>(callerMemory ? imageSize : 0));
    for (auto& m : memory) {
        BUFFER_HANDLE h = nullptr;
        buffers.Announce(callerMemory ? m.data() : nullptr, imageSize, nullptr, &h);
        buffers.Queue(h);
    }
    std::vector<uint8_t> image(imageSize, 0x5A);
    LXImageFill fill;
    fill.sizeFilled = imageSize;
    fill.width = imageSize;
    fill.height = 1;
    fill.pixelFormat = 0x01080001;
    fill.data = image.data();

    for (auto _ : state) {
        ++fill.frameId;
        buffers.Deliver(fill);
        EVENT_NEW_BUFFER_DATA data{};
        size_t size = sizeof data;
        event->GetData(&data, &size, 0);
        buffers.Queue(data.BufferHandle);
        benchmark::DoNotOptimize(data);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(imageSize));
}

}  // namespace

BENCHMARK(deliverAndRequeue)->ArgsProduct({{16384, 4 << 20}, {0, 1}});

BENCHMARK_MAIN();
