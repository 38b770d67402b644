// rookwell.cti loaded by path, as a GenTL consumer loads it.
#include <gtest/gtest.h>

#include <brindle/log/log.h>
#include <dlfcn.h>
#include <gentl/gentl.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace GenTL;

namespace {

// Tests the producer's library-level behaviour without network or camera: its exported symbols,
// the rule that it must be initialised first, its last error for each thread, and its log output.
// The functions are resolved by name from the loaded library into typed pointers, and one instance
// is shared by all the tests. Library state therefore survives from test to test, and each test
// must begin and end with the library closed. Log output is captured by a sink attached to the
// logger that the test and the producer share.
struct Producer {
    void* library = nullptr;
// For GCInitLib this expands to "PGCInitLib GCInitLib = nullptr;", so each pointer has the name of
// its export.
#define DECLARE_FN(name) P##name name = nullptr;
    DECLARE_FN(GCInitLib)
    DECLARE_FN(GCCloseLib)
    DECLARE_FN(GCGetInfo)
    DECLARE_FN(GCGetLastError)
    DECLARE_FN(GCReadPort)
    DECLARE_FN(GCGetPortURL)
    DECLARE_FN(EventGetData)
    DECLARE_FN(EventKill)
    DECLARE_FN(DSGetNumBufferParts)
#undef DECLARE_FN

    Producer() {
        // RTLD_NOW makes an unresolved symbol fail here and not at some later call; RTLD_LOCAL
        // keeps the library's symbols from satisfying others. On failure the pointers stay null.
        library = dlopen(ROOKWELL_CTI_PATH, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return;
// One name serves as pointer type, member and symbol string, so a pointer cannot be bound to the
// wrong export. A missing symbol leaves it null.
#define LOAD_FN(name) name = reinterpret_cast<P##name>(dlsym(library, #name));
        LOAD_FN(GCInitLib)
        LOAD_FN(GCCloseLib)
        LOAD_FN(GCGetInfo)
        LOAD_FN(GCGetLastError)
        LOAD_FN(GCReadPort)
        LOAD_FN(GCGetPortURL)
        LOAD_FN(EventGetData)
        LOAD_FN(EventKill)
        LOAD_FN(DSGetNumBufferParts)
#undef LOAD_FN
    }
};

Producer& producer() {
    static Producer p;
    return p;
}

// SetUp does not initialise the library, so that a test can check the calls made before GCInitLib.
class Cti : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(producer().library, nullptr) << dlerror();
        p = &producer();
    }
    void TearDown() override {
        p->GCCloseLib();  // leave the library closed for the next test
        unsetenv("KITHARATL_LOG_LEVEL");
    }

    // The code starts at 1, so a result of GC_ERR_SUCCESS, which is 0, must have been written by
    // the producer.
    std::pair<GC_ERROR, std::string> lastError() {
        GC_ERROR code = 1;
        char text[64] = {};
        size_t size = sizeof text;
        const GC_ERROR r = p->GCGetLastError(&code, text, &size);
        EXPECT_EQ(r, GC_ERR_SUCCESS);
        return {code, text};
    }

    Producer* p = nullptr;
};

// Keeps what the producer's logger writes.
class CaptureSink : public brindle::log::Sink {
public:
    // Holds its own copies of the text, so lines can be examined after the log call that made them
    // has returned.
    struct Line {
        brindle::log::Severity severity;
        std::string tag;
        std::string message;
    };
    void write(const brindle::log::Record& r) override {
        // Log records may come from more than one thread, so writers and the search methods take
        // the same lock.
        std::lock_guard<std::mutex> lock(m_lock);
        lines.push_back({r.severity, std::string(r.tag), std::string(r.message)});
    }
    // Needs the whole message to match, while hasContaining accepts a part of it, for text that
    // varies such as the build date.
    bool has(const std::string& message) {
        std::lock_guard<std::mutex> lock(m_lock);
        for (const Line& l : lines) {
            if (l.message == message) return true;
        }
        return false;
    }
    bool hasContaining(const std::string& part) {
        std::lock_guard<std::mutex> lock(m_lock);
        for (const Line& l : lines) {
            if (l.message.find(part) != std::string::npos) return true;
        }
        return false;
    }
    // Open to the tests, which loop over it without the lock. That is sound once the sink has been
    // removed from the logger.
    std::vector<Line> lines;

private:
    std::mutex m_lock;
};

}  // namespace

TEST_F(Cti, ExportsOnlyGenTLFunctions) {
    // Two exports outside the GenTL list are accepted by name; the macro below adds the standard
    // functions.
    std::set<std::string> allowed = {"LXForceIPConfig", "LXSetIPConfig"};
#define ALLOW(name) allowed.insert(#name);
    GENTL_FOR_EACH_FUNCTION(ALLOW)
#undef ALLOW
    FILE* nm = popen("nm -D --defined-only '" ROOKWELL_CTI_PATH "'", "r");
    ASSERT_NE(nm, nullptr);
    char line[512];
    std::vector<std::string> exported;
    while (std::fgets(line, sizeof line, nm) != nullptr) {
        char address[64], kind[8], name[400];
        // Each nm line is an address, a kind letter and a name; lines without all three are passed
        // over. The widths are one below the array sizes to leave room for the terminator.
        if (std::sscanf(line, "%63s %7s %399s", address, kind, name) == 3) exported.push_back(name);
    }
    ASSERT_EQ(pclose(nm), 0);
    // Without this, an empty listing would pass the loop below with nothing checked.
    ASSERT_FALSE(exported.empty());
    for (const std::string& name : exported) EXPECT_TRUE(allowed.count(name)) << "unexpected export " << name;
    // The opposite direction: the loop above finds extra exports, this one finds that a needed
    // export is missing.
    for (const char* name : {"GCInitLib", "GCReadPort", "EventGetData", "GCRegisterEvent"})
        EXPECT_NE(dlsym(p->library, name), nullptr) << name;
}

TEST_F(Cti, EverythingWaitsForInit) {
    INFO_DATATYPE type = 0;
    size_t size = 0;
    EXPECT_EQ(p->GCGetInfo(TL_INFO_NAME, &type, nullptr, &size), GC_ERR_NOT_INITIALIZED);
    GC_ERROR code = 0;
    EXPECT_EQ(p->GCGetLastError(&code, nullptr, &size), GC_ERR_NOT_INITIALIZED);
    uint32_t value = 0;
    size = sizeof value;
    EXPECT_EQ(p->GCReadPort(&value, 0, &value, &size), GC_ERR_NOT_INITIALIZED);
    // Null handles and pointers are passed on purpose: the state of the library has to be checked
    // before the arguments.
    EXPECT_EQ(p->DSGetNumBufferParts(nullptr, nullptr, &value), GC_ERR_NOT_INITIALIZED);
    EXPECT_EQ(p->GCCloseLib(), GC_ERR_NOT_INITIALIZED);

    ASSERT_EQ(p->GCInitLib(), GC_ERR_SUCCESS);
    EXPECT_EQ(p->GCInitLib(), GC_ERR_RESOURCE_IN_USE);
    // Closing and initialising again shows that the library can be restarted within one process.
    ASSERT_EQ(p->GCCloseLib(), GC_ERR_SUCCESS);
    ASSERT_EQ(p->GCInitLib(), GC_ERR_SUCCESS);
    size = 0;
    ASSERT_EQ(p->GCGetInfo(TL_INFO_NAME, &type, nullptr, &size), GC_ERR_SUCCESS);
    // With a null buffer the call reports the size it needs: 12 characters and the terminating
    // zero make 13.
    EXPECT_EQ(size, 13u);
    // One byte short of the 13 needed, so the terminator would not fit. The call fails and still
    // reports the full size.
    char small[12];
    size = sizeof small;
    EXPECT_EQ(p->GCGetInfo(TL_INFO_NAME, &type, small, &size), GC_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 13u);
    size = sizeof small;
    EXPECT_EQ(p->GCGetInfo(11, &type, small, &size), GC_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(lastError(), std::make_pair(GC_ERROR{GC_ERR_NOT_IMPLEMENTED}, std::string("GC_ERR_NOT_IMPLEMENTED")));
}

TEST_F(Cti, FailuresBecomeTheCallingThreadsLastError) {
    ASSERT_EQ(p->GCInitLib(), GC_ERR_SUCCESS);
    // Last errors live as long as the library; a fresh thread starts without one.
    std::thread([&] {
        EXPECT_EQ(lastError(), std::make_pair(GC_ERROR{GC_ERR_SUCCESS}, std::string("No Error")));

        uint32_t value = 0;
        size_t size = sizeof value;
        int notAHandle = 0;
        EXPECT_EQ(p->GCReadPort(&notAHandle, 0x10000, &value, &size), GC_ERR_INVALID_HANDLE);
        EXPECT_EQ(lastError(), std::make_pair(GC_ERROR{GC_ERR_INVALID_HANDLE}, std::string("GC_ERR_INVALID_HANDLE")));

        // The outer thread has a failure on record at this point, so an error shared between
        // threads would show up here.
        std::thread([&] {
            EXPECT_EQ(lastError(), std::make_pair(GC_ERROR{GC_ERR_SUCCESS}, std::string("No Error")));
        }).join();

        // A successful call leaves the last error as it was.
        INFO_DATATYPE type = 0;
        // A size query with a null buffer is an easy call that succeeds.
        size = 0;
        ASSERT_EQ(p->GCGetInfo(TL_INFO_ID, &type, nullptr, &size), GC_ERR_SUCCESS);
        EXPECT_EQ(lastError().first, GC_ERR_INVALID_HANDLE);

        EXPECT_EQ(p->DSGetNumBufferParts(nullptr, nullptr, &value), GC_ERR_NOT_IMPLEMENTED);
        EXPECT_EQ(lastError().second, "GC_ERR_NOT_IMPLEMENTED");

        char event[16];
        size = sizeof event;
        EXPECT_EQ(p->EventGetData(&notAHandle, event, &size, 0), GC_ERR_INVALID_HANDLE);
        EXPECT_EQ(p->EventKill(nullptr), GC_ERR_INVALID_HANDLE);
        EXPECT_EQ(p->GCGetPortURL(nullptr, event, &size), GC_ERR_INVALID_HANDLE);
    }).join();
}

TEST_F(Cti, LogLinesFollowTheSelectedLevel) {
    struct Case {
        const char* env;  // null: unset
        bool banner;      // info records
        bool failures;    // error records
    };
    // Only 8 and 31 let the banner through and only 1 silences errors. Text such as "abc", and the
    // numbers 0, 16 and 32, act as if the variable were unset.
    const Case cases[] = {
        {nullptr, false, true}, {"0", false, true}, {"32", false, true}, {"abc", false, true}, {"1", false, false},
        {"2", false, true},     {"4", false, true}, {"8", true, true},   {"16", false, true},  {"31", true, true},
    };
    // The number at the end is the value of GC_ERR_INVALID_HANDLE, the error that the bad handle
    // below provokes.
    const std::string failure = "NRVGenTLGevKithara: GenTL::GCReadPort Failed:-1006";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env ? c.env : "(unset)");
        // A new sink for each case, so that lines from an earlier level cannot satisfy a later
        // check.
        auto sink = std::make_shared<CaptureSink>();
        brindle::log::Logger& logger = brindle::log::logger("rookwell");
        // Attached before GCInitLib because the banner is written during that call. The level,
        // too, has to be in the environment by then.
        logger.addSink(sink);
        if (c.env)
            setenv("KITHARATL_LOG_LEVEL", c.env, 1);
        else
            unsetenv("KITHARATL_LOG_LEVEL");

        ASSERT_EQ(p->GCInitLib(), GC_ERR_SUCCESS);
        int notAHandle = 0;
        uint32_t value = 0;
        size_t size = sizeof value;
        EXPECT_EQ(p->GCReadPort(&notAHandle, 0x10000, &value, &size), GC_ERR_INVALID_HANDLE);
        ASSERT_EQ(p->GCCloseLib(), GC_ERR_SUCCESS);
        // Closed: nothing is written any more.
        EXPECT_EQ(p->GCReadPort(&notAHandle, 0x10000, &value, &size), GC_ERR_NOT_INITIALIZED);
        logger.removeSink(sink.get());

        EXPECT_EQ(sink->has("NRVGenTLGevKithara: | rookwell.cti Init!"), c.banner);
        EXPECT_EQ(sink->has("NRVGenTLGevKithara:  -----------------------------------------------"), c.banner);
        EXPECT_EQ(sink->hasContaining("| Built Date: "), c.banner);
        EXPECT_EQ(sink->has(failure), c.failures);
        EXPECT_FALSE(sink->hasContaining(" Entry")) << "entry records are debug records";
        EXPECT_FALSE(sink->hasContaining("GC_ERR_NOT_INITIALIZED")) << "written after close";
        // has() compares the text alone; this loop also checks the tag and severity. At level 1 no
        // line matches and nothing is checked here.
        for (const CaptureSink::Line& line : sink->lines) {
            if (line.message == failure) {
                EXPECT_EQ(line.tag, "GenTL::GCReadPort");
                EXPECT_EQ(line.severity, brindle::log::Severity::error);
            }
        }
    }
}

TEST_F(Cti, EntryRecordsCarryTheArguments) {
    // No accepted KITHARATL_LOG_LEVEL lets debug records through; open the logger itself.
    auto sink = std::make_shared<CaptureSink>();
    brindle::log::Logger& logger = brindle::log::logger("rookwell");
    logger.addSink(sink);
    ASSERT_EQ(p->GCInitLib(), GC_ERR_SUCCESS);
    // Set after GCInitLib, so that the level chosen there from the environment does not replace
    // it.
    logger.setMaxSeverity(brindle::log::Severity::debug);

    int notAHandle = 0;
    uint32_t value = 0;
    size_t size = sizeof value;
    // Return values are ignored here, because an entry record is written even for a call that then
    // fails.
    p->GCReadPort(&notAHandle, 0x10000, &value, &size);
    INFO_DATATYPE type = 0;
    size = 0;
    p->GCGetInfo(TL_INFO_VENDOR, &type, nullptr, &size);
    char record[16];
    size = sizeof record;
    p->EventGetData(&notAHandle, record, &size, 250);
    logger.removeSink(sink.get());

    char handle[32];
    // Builds the handle text as the log shows it, 0x and lower-case hex without padding, and
    // avoids %p, whose format depends on the platform.
    std::snprintf(handle, sizeof handle, "0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&notAHandle)));
    const std::string h = handle;
    EXPECT_TRUE(sink->has("NRVGenTLGevKithara: GenTL::GCReadPort Entry hPort:" + h + " address:0x10000"));
    // TL_INFO_VENDOR has the value 1, and commands are logged as numbers. Port addresses appear in
    // hex and time-outs in decimal.
    EXPECT_TRUE(sink->has("NRVGenTLGevKithara: GenTL::GCGetInfo Entry iInfoCmd:1"));
    EXPECT_TRUE(sink->has("NRVGenTLGevKithara: GenTL::EventGetData Entry hEvent:" + h + " iTimeout:250"));
    // The event exports word their handle failure without "Failed:".
    EXPECT_TRUE(sink->has("NRVGenTLGevKithara: GenTL::EventGetData GC_ERR_INVALID_HANDLE"));
    for (const CaptureSink::Line& line : sink->lines) {
        if (line.message.find(" Entry") != std::string::npos) {
            EXPECT_EQ(line.severity, brindle::log::Severity::debug) << line.message;
        }
    }
}
