/*
 * Exercises the Source base class through its public steps Init, Process and Finish, with a
 * subclass whose hooks are set by each test. A step announces itself on the output stream, calls
 * its hook and turns an exception from it into an error line and a false result. The steps are
 * called in that order, since the success of Init decides whether the later hooks run.
 */
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <stdexcept>

#include "Source.h"

using namespace QD::Benchmoor;

namespace {

// The hooks get the source itself, so a plain lambda can reach the public forwarders fail, warn
// and report, which pass on to the error and logging functions of Source. An unset hook does
// nothing, but calls of Process and Finish hooks are counted all the same.
class ScriptedSource : public Source {
public:
    std::function<void(ScriptedSource&)> init, process, finish;
    int processCalls = 0, finishCalls = 0;
    std::ostringstream out, err;

    ScriptedSource() { setConsoleStreams(out, err); }
    void fail(std::int32_t code, const std::string& text) { throwError(code, text); }
    void warn(const std::string& text) { logWarning(text); }
    void report(std::int32_t code, const std::string& text) { logError(code, text); }

protected:
    void InitIntern() override {
        if (init) init(*this);
    }
    void ProcessIntern(std::string&) override {
        ++processCalls;
        if (process) process(*this);
    }
    void FinishIntern(std::ofstream&) override {
        ++finishCalls;
        if (finish) finish(*this);
    }
};

int countOf(const std::string& text, const std::string& part) {
    int n = 0;
    // The search moves on by one character, so overlapping matches count too: aa is found twice in
    // aaa.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(SourceSteps, EachStepAnnouncesItselfAndSucceedsWithoutHooks) {
    ScriptedSource s;
    std::string text;
    EXPECT_TRUE(s.Init());
    EXPECT_TRUE(s.Process(text));
    EXPECT_TRUE(s.Finish());
    EXPECT_EQ(s.out.str(), "Info: Initialise Performance Test\nInfo: Run Acquisition\nInfo: Finish Performance Test\n");
    EXPECT_EQ(s.err.str(), "");
}

TEST(SourceSteps, HookFailuresBecomeAnErrorLineAndFalse) {
    struct Case {
        const char* what;
        std::function<void(ScriptedSource&)> hook;
        const char* errorText;
    } cases[] = {
        {"own exception", [](ScriptedSource& s) { s.fail(-104, "Cannot get statistics"); }, "Cannot get statistics"},
        {"standard exception", [](ScriptedSource&) { throw std::runtime_error("boom"); }, "Unknown Exception"},
        {"anything else", [](ScriptedSource&) { throw 42; }, "Unknown Exception"},
    };
    for (const auto& c : cases) {
        ScriptedSource s;
        s.process = c.hook;
        std::string text;
        ASSERT_TRUE(s.Init());
        EXPECT_FALSE(s.Process(text)) << c.what;
        const std::string err = s.err.str();
        // This matches the line printed by the step that caught the exception; it carries no code,
        // even in the first case.
        EXPECT_NE(err.find(std::string("Error: ") + c.errorText + ", Function: "), std::string::npos)
            << c.what << ": " << err;
        EXPECT_NE(err.find("Process"), std::string::npos) << "the step names itself: " << err;
        EXPECT_NE(err.find(", Line: "), std::string::npos);
    }
}

TEST(SourceSteps, ThrowErrorWithACodePrintsTwoLines) {
    ScriptedSource s;
    s.process = [](ScriptedSource& src) { src.fail(-104, "Cannot get statistics"); };
    std::string text;
    s.Init();
    s.Process(text);
    const std::string err = s.err.str();
    // throwError prints a line with the code before it throws, and the step prints a second one
    // without the code when it catches the exception.
    EXPECT_EQ(countOf(err, "\n"), 2);
    EXPECT_EQ(err.rfind("Error: -104, Cannot get statistics, Function: ", 0), 0u) << err;
    EXPECT_EQ(countOf(err, "Error: Cannot get statistics, Function: "), 1);
}

TEST(SourceSteps, CodeZeroNeitherPrintsNorThrows) {
    ScriptedSource s;
    EXPECT_NO_THROW(s.fail(0, "fine"));
    s.report(0, "fine");
    EXPECT_EQ(s.err.str(), "");
    s.warn("careful");
    EXPECT_EQ(s.out.str(), "Warning: careful\n");
}

TEST(SourceSteps, FailedInitSkipsTheLaterHooks) {
    ScriptedSource s;
    s.init = [](ScriptedSource& src) { src.fail(1, "no camera"); };
    std::string text;
    EXPECT_FALSE(s.Init());
    EXPECT_FALSE(s.isInitialised());
    // After a failed Init the later steps still announce themselves and return true, but their
    // hooks are not called.
    EXPECT_TRUE(s.Process(text));
    EXPECT_TRUE(s.Finish());
    EXPECT_EQ(s.processCalls, 0);
    EXPECT_EQ(s.finishCalls, 0);
    EXPECT_NE(s.out.str().find("Info: Run Acquisition\n"), std::string::npos);
}

TEST(SourceException, CarriesCodeAndText) {
    const Exception e(-105, "bad");
    const Exception copy = e;
    EXPECT_STREQ(copy.what(), "bad");
    EXPECT_EQ(copy.code(), -105);
}
