/*
 * Writes real log files into a temporary folder and checks which files exist afterwards, how large
 * they are and what they contain. The tests attach a rolling-file sink to a logger, write records
 * and clear the sinks before they read anything, so that the file has been let go by then. A last
 * test passes unusable options and expects an exception that names the problem.
 */
#include <brindle/log/log.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace brindle::log;
namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& p) {
    // Binary mode keeps the byte order mark and the line ends as they are on disk. A file that
    // cannot be opened gives an empty string.
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class RollingFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/brindle-log-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        log = &logger(std::string("file.") + info->name());
        log->clearSinks();
        log->setMaxSeverity(Severity::verbose);
    }
    void TearDown() override {
        // The logger outlives the test, so its sink has to go first; otherwise it would keep a
        // file open in the deleted folder.
        log->clearSinks();
        fs::remove_all(dir);
    }

    fs::path dir;
    Logger* log = nullptr;
};

TEST_F(RollingFileTest, RollsOverAndKeepsTheConfiguredNumberOfFiles) {
    struct Row {
        uint32_t maxFiles;
        std::vector<std::string> present, absent;
    };
    const Row rows[] = {
        {1, {"log.txt"}, {"log.1.txt"}},
        {2, {"log.txt", "log.1.txt"}, {"log.2.txt"}},
        {3, {"log.txt", "log.1.txt", "log.2.txt"}, {"log.3.txt"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.maxFiles);
        // A folder for each row, so that files left by one row cannot satisfy or spoil the checks
        // of the next. It does not exist yet; opening the log has to create it.
        const fs::path folder = dir / ("files" + std::to_string(row.maxFiles));
        log->clearSinks();
        log->addSink(makeRollingFileSink({(folder / "log.txt").string(), 2000, row.maxFiles}));
        // About 100 bytes a record: 10 files' worth.
        for (int i = 0; i < 200; ++i) BLOG_INFO_TO(*log) << "record " << i << ' ' << std::string(40, 'x');
        log->clearSinks();
        for (const auto& name : row.present) {
            ASSERT_TRUE(fs::exists(folder / name)) << name;
            EXPECT_LE(fs::file_size(folder / name), 2000u) << name;
        }
        for (const auto& name : row.absent) EXPECT_FALSE(fs::exists(folder / name)) << name;
        // The newest record is in the current file, the oldest ones are gone.
        const std::string current = readFile(folder / "log.txt");
        // The space after the number belongs to the search text and ends the number, so a longer
        // one starting with the same digits does not match.
        EXPECT_NE(current.find("record 199 "), std::string::npos);
        EXPECT_EQ(current.find("record 0 "), std::string::npos);
        EXPECT_NE(current.find(" INFO  ["), std::string::npos);
    }
}

TEST_F(RollingFileTest, AppendsAcrossRunsAndMarksOnlyNewFilesAsUtf8) {
    const fs::path path = dir / "sub" / "log.txt";
    // 1 << 20 bytes is far more than two records need, so no rollover can remove the first run.
    // The final `true` asks for the byte order mark.
    RollingFileOptions options{path.string(), 1 << 20, 1, true};
    log->addSink(makeRollingFileSink(options));
    BLOG_INFO_TO(*log) << "first run";
    log->clearSinks();
    // A second sink on the same path stands in for a restart of the program: it must append and,
    // as the file is no longer empty, write no mark.
    log->addSink(makeRollingFileSink(options));
    BLOG_INFO_TO(*log) << "second run";
    log->clearSinks();

    const std::string text = readFile(path);
    ASSERT_GE(text.size(), 3u);
    EXPECT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_EQ(text.find("\xEF\xBB\xBF", 3), std::string::npos) << "second BOM in appended file";
    EXPECT_NE(text.find("first run"), std::string::npos);
    EXPECT_NE(text.find("second run"), std::string::npos);
}

TEST_F(RollingFileTest, UnusableSettingsAreRefusedWithTheirPath) {
    std::ofstream(dir / "plainfile") << "x";
    struct Row {
        RollingFileOptions options;
        std::string mentioned;
    };
    // The first path leads through a regular file, so it fails only on opening; the other rows are
    // refused by the checks before that.
    const Row rows[] = {
        {{(dir / "plainfile" / "log.txt").string(), 100, 1}, "plainfile/log.txt"},
        {{(dir / "log.txt").string(), 0, 1}, "log.txt"},
        {{(dir / "log.txt").string(), 100, 0}, "log.txt"},
        {{"", 100, 1}, "empty"},
    };
    for (const auto& row : rows) {
        try {
            makeRollingFileSink(row.options);
            ADD_FAILURE() << "accepted " << row.options.path;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(row.mentioned), std::string::npos) << e.what();
        }
    }
}

}  // namespace
