// Environment-variable expansion and log categories.
#include <genapi/GCBase.h>

#include <brindle/log/log.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

TEST(ReplaceEnvironmentVariables, ExpandsKnownVariables) {
    ::setenv("BRINDLE_GENAPI_A", "/opt/a", 1);
    ::setenv("BRINDLE_GENAPI_B", "/opt/b c", 1);
    struct Case {
        const char* in;
        bool blanks;
        const char* out;
    };
    // The second case expands two variables in one text and keeps the blank, since blanks is
    // false; the third sets it and the blank becomes %20.
    const Case cases[] = {
        {"$(BRINDLE_GENAPI_A)", false, "/opt/a"},
        {"$(BRINDLE_GENAPI_A):$(BRINDLE_GENAPI_B)/lib", false, "/opt/a:/opt/b c/lib"},
        {"$(BRINDLE_GENAPI_B)", true, "/opt/b%20c"},
        {"no variables", false, "no variables"},
        {"$(BRINDLE_GENAPI_A", false, "$(BRINDLE_GENAPI_A"},  // unterminated: left alone
    };
    for (const Case& c : cases) {
        // The text is expanded in place, so s is both input and result.
        GenICam::gcstring s = c.in;
        EXPECT_NO_THROW(GenICam::ReplaceEnvironmentVariables(s, c.blanks)) << c.in;
        EXPECT_EQ(s, c.out) << c.in;
    }
}

TEST(ReplaceEnvironmentVariables, UnsetVariableExpandsEmptyThenThrows) {
    ::unsetenv("BRINDLE_GENAPI_UNSET");
    ::setenv("BRINDLE_GENAPI_A", "/opt/a", 1);
    // The unset variable comes first on purpose: the one after it must still be expanded although
    // the call ends in an exception.
    GenICam::gcstring s = "$(BRINDLE_GENAPI_UNSET);$(BRINDLE_GENAPI_A)";
    try {
        GenICam::ReplaceEnvironmentVariables(s);
        // Reached when nothing was thrown; FAIL records the failure and leaves the test.
        FAIL() << "no exception";
    } catch (const GenICam::InvalidArgumentException& e) {
        // The message has to name the variable, so a user can tell which one is missing.
        EXPECT_NE(std::string(e.GetDescription()).find("BRINDLE_GENAPI_UNSET"), std::string::npos);
    }
    EXPECT_EQ(s, ";/opt/a") << "the caller goes on with what could be expanded";
}

TEST(LogCategory, SameNameSameCategory) {
    GenICam::LogCategory& a = GenICam::CLog::GetLogger("TLProxy");
    GenICam::LogCategory& b = GenICam::CLog::GetLogger("TLProxy");
    // Compares addresses, not names: repeated lookups must return the very same object.
    EXPECT_EQ(&a, &b);
    EXPECT_EQ(a.GetName(), "TLProxy");
    EXPECT_NE(&a, &GenICam::CLog::GetLogger("Other"));
}

// Keeps each record as "SEVERITY tag message", so a test can compare severity, tag and text in one
// string.
struct CaptureSink : brindle::log::Sink {
    std::vector<std::string> lines;
    void write(const brindle::log::Record& r) override {
        lines.push_back(std::string(brindle::log::severityName(r.severity)) + " " + std::string(r.tag) + " " +
                        std::string(r.message));
    }
};

TEST(LogCategory, WritesToTheLoggerOfItsName) {
    auto sink = std::make_shared<CaptureSink>();
    brindle::log::Logger& logger = brindle::log::logger("GenApiTestCategory");
    // Lets warnings and errors through, so the info call below must leave no line.
    logger.setMaxSeverity(brindle::log::Severity::warning);
    logger.addSink(sink);
    GenICam::LogCategory& category = GenICam::CLog::GetLogger("GenApiTestCategory");
    // Covers formatting with arguments; the next call passes a finished std::string instead.
    category.warn("%s not exported.", "GCGetInfo");
    category.error(std::string("plain text"));
    category.info("filtered by the logger's severity");
    // The logger is reached by reference and outlives the test, so the sink is detached here.
    logger.removeSink(sink.get());
    // Comparing the whole list checks the order and also that the info message is absent.
    EXPECT_EQ(sink->lines, (std::vector<std::string>{"WARN GenApiTestCategory GCGetInfo not exported.",
                                                     "ERROR GenApiTestCategory plain text"}));
}

}  // namespace
