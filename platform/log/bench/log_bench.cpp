// Cost of a logging site: rejected records must stay near free, accepted ones
// are dominated by formatting and the sink.
#include <brindle/log/log.h>

#include <benchmark/benchmark.h>

using namespace brindle::log;

namespace {

// Keeps the sink's own cost near zero, so the timings show record building and dispatch.
// DoNotOptimize makes the message count as used.
class NullSink : public Sink {
public:
    void write(const Record& r) override { benchmark::DoNotOptimize(r.message.data()); }
};

// The benchmark library may call a function several times while it looks for an iteration count,
// and loggers outlive those calls. Without clearSinks each call would add one more sink, and later
// runs would time more writes.
Logger& prepared(const char* name, Severity max, SinkPtr sink) {
    Logger& l = logger(name);
    l.clearSinks();
    l.setMaxSeverity(max);
    l.addSink(std::move(sink));
    return l;
}

// debug (5) is above the maximum, warning (3), so the macro skips the whole stream expression and
// ++i never runs.
void BM_RejectedRecord(benchmark::State& state) {
    Logger& l = prepared("bench.rejected", Severity::warning, std::make_shared<NullSink>());
    int i = 0;
    for (auto _ : state) BLOG_DEBUG_TO_TAG(l, "VYX::vyxGetFeatureInt") << "value " << ++i;
}
BENCHMARK(BM_RejectedRecord);

void BM_AcceptedRecordTaggedStream(benchmark::State& state) {
    Logger& l = prepared("bench.tagged", Severity::verbose, std::make_shared<NullSink>());
    int i = 0;
    for (auto _ : state) BLOG_INFO_TO_TAG(l, "VYX::vyxGetFeatureInt") << "value " << ++i;
}
BENCHMARK(BM_AcceptedRecordTaggedStream);

// Unlike the tagged variant, this one also pays for functionTag parsing __PRETTY_FUNCTION__ on
// every record.
void BM_AcceptedRecordFunctionTag(benchmark::State& state) {
    Logger& l = prepared("bench.function", Severity::verbose, std::make_shared<NullSink>());
    int i = 0;
    for (auto _ : state) BLOG_INFO_TO(l) << "value " << ++i;
}
BENCHMARK(BM_AcceptedRecordFunctionTag);

// logf runs vsnprintf twice per record, once to measure and once to fill the string.
void BM_AcceptedRecordPrintf(benchmark::State& state) {
    Logger& l = prepared("bench.printf", Severity::verbose, std::make_shared<NullSink>());
    int i = 0;
    for (auto _ : state)
        l.logf(Severity::error, "GenTL::GCReadPort", __LINE__, "%s Failed:%d", "GenTL::GCReadPort", ++i);
}
BENCHMARK(BM_AcceptedRecordPrintf);

void BM_CallbackSink(benchmark::State& state) {
    auto sink = std::make_shared<CallbackSink>([](Severity, const char* m) { benchmark::DoNotOptimize(m); });
    Logger& l = prepared("bench.callback", Severity::verbose, sink);
    int i = 0;
    for (auto _ : state) BLOG_WARNING_TO_TAG(l, "VYX::vyxInit") << "value " << ++i;
}
BENCHMARK(BM_CallbackSink);

}  // namespace

BENCHMARK_MAIN();
