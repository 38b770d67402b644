// JSON configuration file: key paths, value types, accepted documents, saving.
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "FailureText.h"
#include "colour/ConfigFile.h"

namespace fs = std::filesystem;
using QD::Utils::ConfigFile;
using QD::Utils::ConfigValue;
using QD::Utils::KeyPath;

namespace {

// Gives each test an empty folder and helpers that write and read whole files byte for byte, so
// that saved documents can be compared exactly.
class ConfigFileTest : public testing::Test {
protected:
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        m_dir = fs::path(testing::TempDir()) / ("configfile_" + std::to_string(::getpid()) + "_" + info->name());
        // Clears what an earlier process with the same id may have left. The test of failed saves
        // counts the folder's entries and relies on starting from an empty one.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Returns the path of the finished file: the temporary stream has been closed by then. With
    // the default name, a further call replaces the earlier document.
    std::string write(const std::string& text, const std::string& name = "recipe.json") {
        const fs::path path = m_dir / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path m_dir;
};

// One lookup: the document, the path into it, and either the value or the text of the failure. A
// null `error` means that the lookup has to succeed.
struct ReadCase {
    const char* json;
    KeyPath path;
    ConfigValue expected;  // ignored when `error` is set
    const char* error;
};

TEST_F(ConfigFileTest, ValuesByKeyPath) {
    // The type follows the way a number is written: 2 is an integer, while 2.0 and 1e3 are
    // doubles. 3000000000 exceeds the largest 32-bit integer, 2147483647, and is refused. The
    // empty path leads to the root, an object and thus no value. In the last case the key with an
    // embedded null character must not be taken for "k", so keys are compared over their full
    // length.
    const ReadCase cases[] = {
        {R"({"a":{"b":"x"}})", {"a", "b"}, std::string("x"), nullptr},
        {R"({"a":{"b":"x"}})", {"a", "b", "c"}, {}, "Invalid key: c"},
        {R"({"a":{"b":"x"}})", {"a", "z"}, {}, "Key not found: z"},
        {R"({"n":2})", {"n"}, std::int32_t{2}, nullptr},
        {R"({"n":-2147483648})", {"n"}, std::int32_t{-2147483647 - 1}, nullptr},
        {R"({"n":2.0})", {"n"}, 2.0, nullptr},
        {R"({"n":1e3})", {"n"}, 1000.0, nullptr},
        {R"({"n":3000000000})", {"n"}, {}, "Unsupported value type!"},
        {R"({"n":true})", {"n"}, true, nullptr},
        {R"({"n":null})", {"n"}, {}, "Unsupported value type!"},
        {R"({"n":[1]})", {"n"}, {}, "Unsupported value type!"},
        {R"({"n":{}})", {}, {}, "Unsupported value type!"},
        {"{\"k\\u0000x\":\"nul\",\"k\":\"plain\"}", {"k"}, std::string("plain"), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const ConfigFile file(write(c.json));
        if (c.error) {
            EXPECT_EQ(failureOf<std::runtime_error>([&] { file.getValue(c.path); }), c.error);
        } else {
            // The comparison covers the type held as well as the value, so an integer 2 would not
            // pass for the double 2.0.
            EXPECT_EQ(file.getValue(c.path), c.expected);
        }
    }
}

TEST_F(ConfigFileTest, RefusedDocuments) {
    const std::string deep(100000, '[');
    // Deep enough to overflow an 8 MiB stack in a recursive parser.
    const std::string deeper(1000000, '[');
    const std::string deepBalanced = deep + std::string(100000, ']');
    std::string deepObject;
    for (int i = 0; i < 100000; ++i) deepObject += "{\"a\":";
    // Counts the outer object as one level and adds levels - 1 arrays. nested(1001) thus has 1000
    // arrays inside the object and is one level past the limit.
    const auto nested = [](int levels) {
        return "{\"a\":" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
    };
    const std::string notObject = "the top level is not an object";
    const std::string tooDeep = "nested deeper than 1000 levels";
    // The order of the checks shows in the reasons. A syntax error comes first: 100000 opening
    // brackets end at byte 100000, and 100000 openings of 5 bytes end at byte 500000. The closed
    // brackets parse, and are then refused for having an array at the top although they are too
    // deep as well.
    const std::pair<std::string, std::string> cases[] = {
        {"[1, 2]", notObject},
        {"", "the file is empty"},
        {"   ", "the file is empty"},
        {"{} x", "The document root must not be followed by other values. (at byte 3)"},
        {"{\"a\":1,}", "Missing a name for object member. (at byte 7)"},
        {"{/* c */}", "Missing a name for object member. (at byte 1)"},
        {"\"text\"", notObject},
        {"{\"a\": NaN}", "Invalid value. (at byte 6)"},
        {"{\"a\": Infinity}", "Invalid value. (at byte 6)"},
        {deep, "Invalid value. (at byte 100000)"},
        {deeper, "Invalid value. (at byte 1000000)"},
        {deepBalanced, notObject},
        {deepObject, "Invalid value. (at byte 500000)"},
        {nested(100000), tooDeep},
        {nested(1001), tooDeep},
    };
    for (const auto& [text, reason] : cases) {
        // Some of the documents are up to a million bytes long, so the trace shows just their
        // first 20.
        SCOPED_TRACE(text.substr(0, 20));
        const std::string path = write(text);
        // The message names the file and why, after the text callers know.
        EXPECT_EQ(failureOf<std::runtime_error>([&] { ConfigFile file(path); }),
                  "Config file is invalid: " + path + ": " + reason);
    }
}

// A FIFO in the recipe's place is refused at once, not opened to wait for a writer.
TEST_F(ConfigFileTest, FifoIsRefusedWithoutWaitingForAWriter) {
    const std::string path = (m_dir / "recipe.fifo").string();
    // No process opens the other end. A reader that simply opened the path would therefore hang
    // instead of failing.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(failureOf<std::runtime_error>([&] { ConfigFile file(path); }),
              "Config file is invalid: " + path + ": not a regular file (a FIFO)");
}

TEST_F(ConfigFileTest, AcceptsNestingUpToTheLimit) {
    // 999 arrays plus the outer object make exactly 1000 levels, the deepest document accepted.
    // Saving it shows that printing copes with that depth too.
    const std::string text = "{\"a\":" + std::string(999, '[') + std::string(999, ']') + "}";
    const ConfigFile file(write(text));
    file.save((m_dir / "copy.json").string());
}

TEST_F(ConfigFileTest, MissingFileIsNamed) {
    const std::string path = (m_dir / "none.json").string();
    // A missing file is an invalid_argument, whereas an unusable one is a runtime_error. Callers
    // that catch only the latter do not see this failure, so the type is part of the contract.
    EXPECT_EQ(failureOf<std::invalid_argument>([&] { ConfigFile file(path); }), "File not found : " + path);
}

TEST_F(ConfigFileTest, SetReplacesExistingMembersOnly) {
    ConfigFile file(write(R"({"a":{"b":"x"},"n":1})"));
    const ConfigFile copy = file;  // copies share the document

    // A new value may have another type than the old one: here a text becomes a boolean, and the
    // member "n" below goes from integer to double to text.
    file.setValue({"a", "b"}, true);
    EXPECT_EQ(copy.getValue({"a", "b"}), ConfigValue(true));

    file.setValue({"n"}, std::int32_t{-7});
    EXPECT_EQ(file.getValue({"n"}), ConfigValue(std::int32_t{-7}));
    file.setValue({"n"}, 0.5);
    EXPECT_EQ(file.getValue({"n"}), ConfigValue(0.5));
    file.setValue({"n"}, std::string("text"));
    EXPECT_EQ(file.getValue({"n"}), ConfigValue(std::string("text")));

    EXPECT_EQ(failureOf<std::runtime_error>([&] { file.setValue({"a", "z"}, true); }), "Key not found: z");
    // The refused write must not have created the member on the way, so reading it fails just as
    // before.
    EXPECT_EQ(failureOf<std::runtime_error>([&] { file.getValue({"a", "z"}); }), "Key not found: z");
    // By now "n" holds a text. A path that continues below a plain value gives "Invalid key",
    // while a name missing from an object gives "Key not found".
    EXPECT_EQ(failureOf<std::runtime_error>([&] { file.setValue({"n", "x"}, true); }), "Invalid key: x");
}

TEST_F(ConfigFileTest, SaveAndReloadIndentsByFourSpaces) {
    const std::string path = write(R"({"a":{"b":"x","c":[1,2.5]},"d":true})");
    ConfigFile file(path);
    file.setValue({"a", "b"}, std::string("y"));
    // Saves over the file the document was loaded from, so the old content is replaced in place
    // and not extended.
    file.save(path);

    // Members keep their order, array elements get a line each, and no line break follows the last
    // brace.
    EXPECT_EQ(read(path),
              "{\n"
              "    \"a\": {\n"
              "        \"b\": \"y\",\n"
              "        \"c\": [\n"
              "            1,\n"
              "            2.5\n"
              "        ]\n"
              "    },\n"
              "    \"d\": true\n"
              "}");
    const ConfigFile reloaded(path);
    EXPECT_EQ(reloaded.getValue({"a", "b"}), ConfigValue(std::string("y")));
    const std::string again = (m_dir / "again.json").string();
    reloaded.save(again);
    // Loading and saving without a change gives the same bytes again, so repeated saves do not
    // alter a file that was saved once.
    EXPECT_EQ(read(again), read(path));
}

TEST_F(ConfigFileTest, FailedSavesKeepTheOldFile) {
    // The old document has 4110 bytes and the new value alone 8192. Both lie well above the 1024
    // bytes the child may write, so the save is bound to fail part-way.
    const std::string old = R"({"a":{"b":")" + std::string(4096, 'x') + "\"}}";
    const std::string path = write(old);
    ConfigFile file(path);
    file.setValue({"a", "b"}, std::string(8192, 'y'));

    // A write that fails part-way: the child may only write 1 KiB per file.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Signal handling and the size limit are changed in the child alone. SIGXFSZ would end the
    // process by default; ignored, it lets the write fail with an error that save can report.
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1024, 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // Exit code 0 stands for the expected text, 2 for another runtime_error and 1 for a save
        // that succeeded. _exit skips the fixture's clean-up, which would otherwise delete the
        // folder the parent still examines.
        try {
            file.save(path);
        } catch (const std::runtime_error& e) {
            ::_exit(std::string(e.what()).rfind("Failed to write file: " + path, 0) == 0 ? 0 : 2);
        }
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // False when a signal ended the child, so a crash is told apart from the exit codes.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Still the old document in full, neither cut short nor mixed with the new value.
    EXPECT_EQ(read(path), old);

    // A value JSON cannot hold is refused before the file is touched.
    file.setValue({"a", "b"}, std::numeric_limits<double>::quiet_NaN());
    EXPECT_THROW(file.save(path), std::runtime_error);
    EXPECT_EQ(read(path), old);
    // Puts back a value that can be saved, so the next failure can come from the missing folder
    // alone.
    file.setValue({"a", "b"}, std::string("z"));

    const std::string noFolder = (m_dir / "missing" / "recipe.json").string();
    EXPECT_EQ(failureOf<std::runtime_error>([&] { file.save(noFolder); }), "Failed to open file: " + noFolder);

    // No temporary file is left behind.
    int entries = 0;
    // Only the recipe itself may remain. The count covers the child's broken-off save as well as
    // the two failures in this process.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(m_dir)) ++entries;
    EXPECT_EQ(entries, 1);
}

// A handle made without a path holds no document. Its calls must report that instead of reaching
// into nothing, and save must fail before it creates the target.
TEST_F(ConfigFileTest, HandleWithoutDocumentFailsClearly) {
    ConfigFile empty;
    const std::string path = (m_dir / "out.json").string();
    EXPECT_EQ(failureOf<std::runtime_error>([&] { empty.getValue({"a"}); }), "No config file loaded");
    EXPECT_EQ(failureOf<std::runtime_error>([&] { empty.setValue({"a"}, true); }), "No config file loaded");
    EXPECT_EQ(failureOf<std::runtime_error>([&] { empty.save(path); }), "No config file loaded");
    EXPECT_FALSE(fs::exists(path));
}

}  // namespace
