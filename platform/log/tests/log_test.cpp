/*
 * Checks the way of a record from the logging macros through a logger's severity limit to its
 * sinks, and the text made from it on the way. Most tests use a fixture that gives them a named
 * logger at full verbosity with a sink that stores copies of the records; they log something and
 * compare what arrived. Loggers live on in a registry after a test ends, so the fixture resets its
 * logger before use. Other tests call the name, tag and formatting functions directly, without any
 * sink.
 */
#include <brindle/log/log.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <regex>
#include <stdexcept>
#include <thread>

using namespace brindle::log;

namespace {

// Owns its strings, so a test can inspect them after write has returned and the buffers behind the
// record are gone.
struct Captured {
    Severity severity;
    std::string tag;
    int32_t line;
    std::string message;
    std::string logger;
};

class CaptureSink : public Sink {
public:
    void write(const Record& r) override {
        std::lock_guard lock(m_lock);
        // The message must be zero-terminated right after its end.
        EXPECT_EQ(r.message.data()[r.message.size()], '\0');
        records.push_back({r.severity, std::string(r.tag), r.line, std::string(r.message), std::string(r.logger)});
    }
    std::vector<Captured> records;

private:
    // Guards `records` during write only. Tests read the vector without it, so they must do so
    // while no other thread is logging.
    std::mutex m_lock;
};

// Each test gets a logger of its own, so leftovers of one cannot leak into another.
class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The name is built from suite and test, for example
        // "test.LoggerTest.SinksAreAddedOnceAndRemovable". If the same test runs again in one
        // process it gets the same logger back, which is why the sinks are cleared next.
        log = &logger(std::string("test.") + info->test_suite_name() + "." + info->name());
        log->clearSinks();
        // A logger nobody has set up has the maximum severity none and would drop everything the
        // tests write.
        log->setMaxSeverity(Severity::verbose);
        log->addSink(capture);
    }

    Logger* log = nullptr;
    std::shared_ptr<CaptureSink> capture = std::make_shared<CaptureSink>();
};

// Ordered from most to least severe; the expected lists in the filter test rely on this order.
const Severity kAll[] = {Severity::fatal, Severity::error, Severity::warning,
                         Severity::info,  Severity::debug, Severity::verbose};

TEST(Severity, NamesAreThoseOfPlog) {
    const std::pair<Severity, const char*> rows[] = {
        {Severity::none, "NONE"},    {Severity::fatal, "FATAL"},
        {Severity::error, "ERROR"},  {Severity::warning, "WARN"},
        {Severity::info, "INFO"},    {Severity::debug, "DEBUG"},
        {Severity::verbose, "VERB"}, {static_cast<Severity>(42), "NONE"},
    };
    for (const auto& [severity, name] : rows) EXPECT_STREQ(severityName(severity), name) << static_cast<int>(severity);
}

TEST_F(LoggerTest, MaximumSeverityFiltersRecords) {
    struct Row {
        Severity max;
        std::vector<Severity> written;
    };
    // A maximum lets through its own severity and the more severe ones: with warning, three of the
    // six records arrive, namely fatal, error and warning.
    const Row rows[] = {
        {Severity::none, {}},
        {Severity::fatal, {Severity::fatal}},
        {Severity::error, {Severity::fatal, Severity::error}},
        {Severity::warning, {Severity::fatal, Severity::error, Severity::warning}},
        {Severity::info, {Severity::fatal, Severity::error, Severity::warning, Severity::info}},
        {Severity::verbose, {std::begin(kAll), std::end(kAll)}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(severityName(row.max));
        capture->records.clear();
        log->setMaxSeverity(row.max);
        for (Severity s : kAll) BLOG_TO_TAG(*log, s, "tag") << "record " << severityName(s);
        // Calls write directly, past the macro, so the logger itself has to refuse the record. If
        // it came through, `got` would have one entry too many.
        log->write(Severity::none, "tag", 1, "a record of severity none is never written");
        std::vector<Severity> got;
        for (const auto& r : capture->records) got.push_back(r.severity);
        EXPECT_EQ(got, row.written);
    }
}

TEST_F(LoggerTest, RejectedRecordIsNeverFormatted) {
    log->setMaxSeverity(Severity::warning);
    int evaluated = 0;
    // Counts its calls, which shows whether the macro evaluates the streamed operands. For a
    // rejected record it must not, so costly arguments cost nothing and their side effects do not
    // happen.
    auto expensive = [&] {
        ++evaluated;
        return "text";
    };
    BLOG_INFO_TO(*log) << expensive();
    BLOG_DEBUG_TO_TAG(*log, "tag") << expensive();
    EXPECT_EQ(evaluated, 0);
    BLOG_WARNING_TO(*log) << expensive();
    EXPECT_EQ(evaluated, 1);
    ASSERT_EQ(capture->records.size(), 1u);
}

namespace outer::inner {
// Lies inside the file's unnamed namespace, so the expected tag starts with "{anonymous}", the way
// GCC spells it. The unused int and the const give the signature parts that the tag must leave
// out.
struct Widget {
    void act(Logger& l, int) const { BLOG_ERROR_TO(l) << "from method"; }
};
}  // namespace outer::inner

TEST_F(LoggerTest, RecordCarriesTagLineLoggerAndMessage) {
    // __LINE__ + 1 is the line of the next statement, so the two must stay directly below each
    // other.
    const int line = __LINE__ + 1;
    BLOG_WARNING_TO_TAG(*log, "VYX::vyxOpenDevice") << "Device " << 7 << " busy";
    outer::inner::Widget{}.act(*log, 1);
    // Streaming a null char pointer into a standard stream is undefined. Here it must give
    // "(null)", and the operands after it must still appear.
    const char* missing = nullptr;
    BLOG_INFO_TO(*log) << "name " << missing << ", rest " << 3;
    ASSERT_EQ(capture->records.size(), 3u);
    EXPECT_EQ(capture->records[0].severity, Severity::warning);
    EXPECT_EQ(capture->records[0].tag, "VYX::vyxOpenDevice");
    EXPECT_EQ(capture->records[0].line, line);
    EXPECT_EQ(capture->records[0].message, "Device 7 busy");
    EXPECT_EQ(capture->records[0].logger, log->name());
    EXPECT_EQ(capture->records[1].tag, "{anonymous}::outer::inner::Widget::act");
    EXPECT_EQ(capture->records[2].message, "name (null), rest 3");
}

TEST_F(LoggerTest, MacrosNestInIfElseWithoutBraces) {
    int elseTaken = 0;
    // The missing braces are the point of the test. If the macro expanded to a bare `if`, the
    // `else` would bind to it and elseTaken would stay 0 instead of reaching 1.
    for (bool condition : {true, false})
        if (condition)
            BLOG_INFO_TO(*log) << "then branch";
        else
            ++elseTaken;
    EXPECT_EQ(elseTaken, 1);
    ASSERT_EQ(capture->records.size(), 1u);
    EXPECT_EQ(capture->records[0].message, "then branch");
}

TEST(FunctionTag, QualifiedNameWithoutReturnTypeAndArguments) {
    // The harder rows have spaces, commas or parentheses where a simple cut would go wrong: a
    // template return type, the own parentheses of operator(), and a lambda, which is reported
    // under the function around it.
    const std::pair<const char*, const char*> rows[] = {
        {"int main()", "main"},
        {"void VYX::Camera::open(int)", "VYX::Camera::open"},
        {"virtual void VYX::Camera::close() const", "VYX::Camera::close"},
        {"VYX::Camera::Camera(const std::string&)", "VYX::Camera::Camera"},
        {"std::map<int, std::vector<int> > ns::build(std::map<int, int>)", "ns::build"},
        {"const char* ns::name()", "ns::name"},
        {"void ns::Holder<T>::run() [with T = int]", "ns::Holder<T>::run"},
        {"ns::f(int)::<lambda()>", "ns::f"},
        {"void ns::Functor::operator()(int)", "ns::Functor::operator()"},
        {"static void {anonymous}::helper()", "{anonymous}::helper"},
    };
    for (const auto& [pretty, tag] : rows) EXPECT_EQ(functionTag(pretty), tag) << pretty;
}

TEST_F(LoggerTest, PrintfStyleFormatsOnlyAcceptedRecords) {
    log->logf(Severity::error, "GenTL::GCReadPort", 12, "%s Failed:%d", "GenTL::GCReadPort", -1006);
    log->setMaxSeverity(Severity::fatal);
    log->logf(Severity::error, "GenTL::GCReadPort", 13, "%s", "dropped");
    ASSERT_EQ(capture->records.size(), 1u);
    EXPECT_EQ(capture->records[0].message, "GenTL::GCReadPort Failed:-1006");
    EXPECT_EQ(capture->records[0].line, 12);
}

TEST_F(LoggerTest, FailingSinkDoesNotStopTheOthersNorTheCaller) {
    class Throwing : public Sink {
        void write(const Record&) override { throw std::runtime_error("disk full"); }
    };
    log->clearSinks();
    // Added before `capture`, so an exception that ended the delivery early would show as a
    // missing record.
    log->addSink(std::make_shared<Throwing>());
    log->addSink(capture);
    EXPECT_NO_THROW(BLOG_ERROR_TO(*log) << "still delivered");
    ASSERT_EQ(capture->records.size(), 1u);
    EXPECT_EQ(capture->records[0].message, "still delivered");
}

TEST_F(LoggerTest, SinksAreAddedOnceAndRemovable) {
    // The fixture has already added this sink. If the second call added it again, the single
    // record below would be stored twice.
    log->addSink(capture);
    BLOG_INFO_TO(*log) << "one";
    EXPECT_EQ(capture->records.size(), 1u);
    EXPECT_TRUE(log->hasSink(capture.get()));
    EXPECT_TRUE(log->removeSink(capture.get()));
    EXPECT_FALSE(log->removeSink(capture.get()));
    BLOG_INFO_TO(*log) << "two";
    EXPECT_EQ(capture->records.size(), 1u);
}

TEST(LoggerRegistry, NamesSelectDistinctLastingLoggers) {
    Logger& a = logger("TLProxy");
    Logger& b = logger("TLProxy");
    Logger& c = logger("VYX");
    EXPECT_EQ(&a, &b);
    EXPECT_NE(&a, &c);
    EXPECT_NE(&a, &defaultLogger());
    EXPECT_EQ(&defaultLogger(), &logger(""));
    // Loggers last for the whole process, so this name must not be set up by another test, or the
    // initial severity could no longer be seen.
    EXPECT_EQ(logger("never.set.up").maxSeverity(), Severity::none);
}

TEST(FormatRecord, PlogTextLine) {
    const std::string message = "Setting Feature parameter failed.";
    // The message is a named string because the record may only refer to it, and it must outlive
    // the formatRecord call.
    const Record r{
        Severity::warning, "MarloMainWindow::psWriteLog", 88, message, "", std::chrono::system_clock::now(), 4711};
    const std::string line = formatRecord(r);
    // WARN is padded to the width of five that ERROR needs, hence two spaces before the thread
    // number 4711. Tag and line are joined by "@", and no line end follows, since the sink adds
    // it.
    EXPECT_TRUE(
        std::regex_match(line, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} WARN  \[4711\] )"
                                          R"(\[MarloMainWindow::psWriteLog@88\] Setting Feature parameter failed\.)")))
        << line;
}

TEST_F(LoggerTest, CallbackSinkHandsOverTheBareMessage) {
    std::vector<std::pair<Severity, std::string>> got;
    auto sink = std::make_shared<CallbackSink>([&](Severity s, const char* message) { got.emplace_back(s, message); });
    log->addSink(sink);
    BLOG_ERROR_TO_TAG(*log, "VYX::vyxInit") << "Ünïcode stays UTF-8";
    BLOG_VERBOSE_TO(*log) << "verbose";
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], std::make_pair(Severity::error, std::string("Ünïcode stays UTF-8")));
    EXPECT_EQ(got[1], std::make_pair(Severity::verbose, std::string("verbose")));

    // A replaced callback gets the later records; an empty one drops them.
    std::vector<std::string> second;
    sink->setCallback([&](Severity, const char* m) { second.emplace_back(m); });
    BLOG_INFO_TO(*log) << "to second";
    sink->setCallback({});
    EXPECT_FALSE(sink->hasCallback());
    BLOG_INFO_TO(*log) << "dropped";
    // Still 2 after two more records, so the first callback was not called again once it had been
    // replaced.
    EXPECT_EQ(got.size(), 2u);
    EXPECT_EQ(second, std::vector<std::string>{"to second"});
}

TEST_F(LoggerTest, CallbackSinkCallsOneAtATimeFromManyThreads) {
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    int calls = 0;  // guarded by the sink's lock
    auto sink = std::make_shared<CallbackSink>([&](Severity, const char*) {
        // fetch_add returns the count before the addition, so anything but 0 means another thread
        // is inside the callback at the same moment. The yield below keeps the callback open
        // longer and makes an overlap more likely to show.
        if (inside.fetch_add(1) != 0) ++overlaps;
        ++calls;
        std::this_thread::yield();
        inside.fetch_sub(1);
    });
    log->clearSinks();
    log->addSink(sink);
    constexpr int kThreads = 6, kRecords = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRecords; ++i) BLOG_INFO_TO(*log) << "thread " << t << " record " << i;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(overlaps.load(), 0);
    // 6 threads with 300 records each must give 1800 calls. `calls` is a plain int, so overlapping
    // callbacks could also lose counts.
    EXPECT_EQ(calls, kThreads * kRecords);
}

TEST_F(LoggerTest, ConsoleSinkWritesPlogLinesToStandardOutput) {
    log->clearSinks();
    // Without colour the output holds no escape sequences, which the pattern below would not
    // match.
    log->addSink(makeConsoleSink(ColourMode::never));
    ::testing::internal::CaptureStdout();
    BLOG_ERROR_TO_TAG(*log, "NRVGenTLGevKithara") << "GenTL::GCReadPort Failed:-1006";
    // Empties the stdio buffer before the captured text is read, so the check does not depend on
    // when the sink flushes.
    std::fflush(stdout);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::regex_match(
        out, std::regex(R"(\S+ \S+ ERROR \[\d+\] \[NRVGenTLGevKithara@\d+\] GenTL::GCReadPort Failed:-1006\n)")))
        << out;
}

}  // namespace
