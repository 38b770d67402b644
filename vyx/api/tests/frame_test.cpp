// The export frame: order of the checks, the guard and its error record; and
// the process-wide option flags.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "ApiFrame.h"
#include "GlobalState.h"
#include "Logger.h"
#include "vyx/vyx.h"

namespace {

using brindle::log::Severity;

// Owns copies of the tag and message, so a test can still compare them after write() has returned.
struct Captured {
    Severity severity;
    std::string tag;
    std::string message;
};

class CapturingSink : public brindle::log::Sink {
public:
    void write(const brindle::log::Record& r) override {
        // The lock only orders concurrent writers. The tests read and clear the records without
        // it, on their own thread, once the export call has returned.
        std::lock_guard<std::mutex> guard(m_lock);
        records.push_back({r.severity, std::string(r.tag), std::string(r.message)});
    }
    std::mutex m_lock;
    std::vector<Captured> records;
};

// Library initialised, VYX logger at verbose with a capturing sink.
class ExportFrame : public ::testing::Test {
protected:
    void SetUp() override {
        // The exchange hands back the previous state, which TearDown puts back. The flag is
        // process-wide, and the OptionFlags tests below expect it to be false.
        m_wasInitialized = VYX::exchangeInitialized(true);
        m_oldSeverity = VYX::Logger::get().maxSeverity();
        // At verbose no record is dropped for its severity, so an empty list means that nothing
        // was logged.
        VYX::Logger::get().setMaxSeverity(Severity::verbose);
        VYX::Logger::get().addSink(m_sink);
    }
    void TearDown() override {
        // The logger outlives the fixture, so the sink has to be taken out after each test.
        // Removal goes by raw pointer, and m_sink still holds the object at this point.
        VYX::Logger::get().removeSink(m_sink.get());
        VYX::Logger::get().setMaxSeverity(m_oldSeverity);
        VYX::exchangeInitialized(m_wasInitialized);
    }
    const std::vector<Captured>& records() const { return m_sink->records; }

    std::shared_ptr<CapturingSink> m_sink = std::make_shared<CapturingSink>();
    bool m_wasInitialized = false;
    Severity m_oldSeverity = Severity::none;
};

struct Steps {
    int lookups = 0;
    int bodies = 0;
};

// Runs the frame with a canned lookup result. Both counters go up before their step returns or
// throws, so a failing step still counts as run.
vyxErr exportUnderTest(Steps& steps, bool needsInit, bool argumentsValid, vyxErr lookupResult,
                       const std::function<vyxErr()>& body) {
    return VYX::runExport(
        {"vyxExample", needsInit}, argumentsValid,
        [&] {
            ++steps.lookups;
            return lookupResult;
        },
        "Failed to run the example! Error: ",
        [&] {
            ++steps.bodies;
            return body();
        });
}

TEST_F(ExportFrame, ChecksRunInOrderAndStopAtTheFirstFailure) {
    auto ok = [] { return vyxErr{VYX::Success}; };
    struct Row {
        const char* what;
        bool initialized;
        bool needsInit;
        bool argumentsValid;
        vyxErr lookupResult;
        vyxErr expected;
        int lookups;
        int bodies;
    };
    // Some rows fail several checks at once to show which one wins. The first has no
    // initialisation, bad arguments and a failing lookup, yet gives -100 with neither step run. A
    // failed lookup's own code is not passed on: -117 comes back as -104.
    const Row rows[] = {
        {"not initialised", false, true, false, -104, -100, 0, 0},
        {"no init needed", false, false, true, 0, 0, 1, 1},
        {"bad argument", true, true, false, -104, -105, 0, 0},
        {"unknown handle", true, true, true, -104, -104, 1, 0},
        {"lookup of another kind", true, true, true, -117, -104, 1, 0},
        {"all good", true, true, true, 0, 0, 1, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        VYX::exchangeInitialized(row.initialized);
        Steps steps;
        EXPECT_EQ(exportUnderTest(steps, row.needsInit, row.argumentsValid, row.lookupResult, ok), row.expected);
        EXPECT_EQ(steps.lookups, row.lookups);
        EXPECT_EQ(steps.bodies, row.bodies);
    }
    // The records are not cleared between rows, so this one check covers all six: a refused call
    // returns its code without logging.
    EXPECT_TRUE(records().empty());
}

// An error code the body returns is a plain result, not an exception: -108 comes back unchanged
// and unlogged.
TEST_F(ExportFrame, BodyResultPassesThrough) {
    Steps steps;
    EXPECT_EQ(exportUnderTest(steps, true, true, 0, [] { return vyxErr{-108}; }), -108);
    EXPECT_TRUE(records().empty());
}

TEST_F(ExportFrame, ExceptionsBecomeOneErrorRecordAndACode) {
    struct Row {
        const char* what;
        std::function<vyxErr()> body;
        vyxErr expected;
        std::string message;
    };
    // The message is the export's prefix followed by what(). A thrown int has no what(), so fixed
    // text takes its place. The text of std::bad_alloc is up to the standard library; this one
    // matches libstdc++ and libc++.
    const Row rows[] = {
        {"standard exception", []() -> vyxErr { throw std::runtime_error("disk on fire"); }, -200,
         "Failed to run the example! Error: disk on fire"},
        {"out of memory", []() -> vyxErr { throw std::bad_alloc(); }, -200,
         "Failed to run the example! Error: std::bad_alloc"},
        {"not an exception class", []() -> vyxErr { throw 42; }, -200,
         "Failed to run the example! Error: unknown exception"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        m_sink->records.clear();
        Steps steps;
        EXPECT_EQ(exportUnderTest(steps, true, true, 0, row.body), row.expected);
        // An assertion rather than an expectation, because the lines below index the first record.
        ASSERT_EQ(records().size(), 1u);
        EXPECT_EQ(records()[0].severity, Severity::error);
        EXPECT_EQ(records()[0].tag, "VYX::vyxExample");
        EXPECT_EQ(records()[0].message, row.message);
    }
}

TEST_F(ExportFrame, GenTLExceptionsGiveTheirTranslatedCode) {
    // Every class the checker raises, and the wrapper's own two.
    for (std::int32_t code = -1022; code <= -1001; ++code) {
        SCOPED_TRACE(code);
        m_sink->records.clear();
        Steps steps;
        std::string what;
        const vyxErr result = exportUnderTest(steps, true, true, 0, [&]() -> vyxErr {
            // Notes the text for the comparison below, then rethrows with a bare throw, which
            // keeps the exception's dynamic type for the frame's guard.
            try {
                GenTLCpp::checkGenTLError(code, false);
            } catch (const GenTLCpp::GenTLException& e) {
                what = e.what();
                throw;
            }
            return 0;
        });
        // The expected value comes from the mapping function itself, so this proves that guard and
        // mapping agree. The next check rules out that they agree on 0, which is also what the
        // body returns if the checker does not throw.
        EXPECT_EQ(result, VYX::mapGenTLError(code));
        EXPECT_NE(result, 0);
        ASSERT_EQ(records().size(), 1u);
        EXPECT_EQ(records()[0].tag, "VYX::vyxExample");
        EXPECT_EQ(records()[0].message, "Failed to run the example! Error: " + what);
    }
    struct Row {
        std::function<vyxErr()> body;
        vyxErr expected;
    };
    // The first two classes take only a message and bring their own code. The third is given
    // -10000, which is translated rather than passed through.
    const Row own[] = {
        {[]() -> vyxErr { throw GenTLCpp::LoadLibraryException("no such file"); }, -10001},
        {[]() -> vyxErr { throw GenTLCpp::ClosedException("Device is closed"); }, -10002},
        {[]() -> vyxErr { throw GenTLCpp::GenTLException("custom", -10000); }, -251658240},
    };
    for (const auto& row : own) {
        Steps steps;
        EXPECT_EQ(exportUnderTest(steps, true, true, 0, row.body), row.expected);
    }
}

// A lookup that throws differs from one that returns an error: the result is the guard's -200 with
// a record, not -104.
TEST_F(ExportFrame, ThrowingLookupIsGuardedToo) {
    const vyxErr result = VYX::runExport(
        {"vyxExample"}, true, []() -> vyxErr { throw std::runtime_error("registry gone"); }, "",
        [] { return vyxErr{0}; });
    EXPECT_EQ(result, -200);
    ASSERT_EQ(records().size(), 1u);
    EXPECT_EQ(records()[0].message, "registry gone");
}

// Uses no fixture, so the library stays uninitialised while the exports run.
TEST(OptionFlags, CachingFlagThroughExportsAndState) {
    bool disabled = true;
    EXPECT_EQ(vyxIsFeatureCachingDisabled(nullptr), -105);
    EXPECT_EQ(vyxSetFeatureCachingDisabled(true), 0);
    EXPECT_EQ(vyxIsFeatureCachingDisabled(&disabled), 0);
    EXPECT_TRUE(disabled);
    EXPECT_TRUE(VYX::GlobalState::getInstance().isFeatureCachingDisabled());
    // Writing through the state object and reading through the export shows that both use the same
    // flag. It also leaves the flag false for later tests.
    VYX::GlobalState::getInstance().setFeatureCachingDisabled(false);
    EXPECT_EQ(vyxIsFeatureCachingDisabled(&disabled), 0);
    EXPECT_FALSE(disabled);
    // Neither export needs the library to be initialised.
    EXPECT_FALSE(VYX::isInitialized());
}

TEST(OptionFlags, IgnoreSubnetFlagIsIndependent) {
    auto& state = VYX::GlobalState::getInstance();
    // A known start value, so the check after the other flag is set can show that this one did not
    // move.
    state.setFeatureCachingDisabled(false);
    EXPECT_EQ(vyxSetIgnoreSubnetEnabled(true), 0);
    EXPECT_TRUE(state.isIgnoreSubnetEnabled());
    EXPECT_FALSE(state.isFeatureCachingDisabled());
    EXPECT_EQ(vyxSetIgnoreSubnetEnabled(false), 0);
    EXPECT_FALSE(state.isIgnoreSubnetEnabled());
}

}  // namespace
