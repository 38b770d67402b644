/*
 * Checks the adapter list library from line cutting up to replacing the file on disk. Tables of
 * cases cover the text functions; the file tests work in a temporary folder of their own and
 * compare bytes, mode and folder contents. Helper objects change the environment or the process
 * limits and put them back on destruction, so a test leaves nothing behind for the next one.
 */
#include "adapterlist/adapterlist.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace al = brindle::adapterlist;
namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Lines = std::vector<std::string>;

namespace {

// Makes a fresh folder, as mkdtemp fills in the X's, and deletes it with all its contents at the
// end of the scope.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "adapterlist.XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    ~TempDir() { fs::remove_all(path); }
    fs::path path;
};

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Names of everything in a folder, to see that no temporary file is left.
Lines listing(const fs::path& dir) {
    Lines names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // Directory order is unspecified, so the names are sorted to make two listings comparable.
    std::sort(names.begin(), names.end());
    return names;
}

class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        // The value is copied, because the pointer from getenv may no longer hold it after setenv.
        // An unset variable leaves m_old empty and is unset again at the end.
        if (const char* old = std::getenv(name)) m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive this object; a literal or constant does.
    const char* m_name;
    std::optional<std::string> m_old;
};

}  // namespace

TEST(AdapterListLines, FollowTheReaderRule) {
    // The last case mixes all line ends: CR LF ends "A", a lone CR ends an empty line, LF ends
    // "B", CR LF ends another empty line, and the extra empty line follows.
    struct Case {
        const char* content;
        Lines lines;
    } cases[] = {
        {"", {""}},
        {"\n", {"", ""}},
        {"A\nB;C\n\n", {"A", "B;C", "", ""}},
        {"A\r\nB;C\r\n\r\n", {"A", "B;C", "", ""}},
        {"A", {"A", ""}},
        {"A\rB\n", {"A", "B", ""}},  // a lone CR ends a line (before: no adapter matched)
        {"A\r\rB", {"A", "", "B", ""}},
        {"A\r\n\rB\n\r\n", {"A", "", "B", "", ""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(al::splitLines(c.content), c.lines) << testing::PrintToString(std::string(c.content));
}

TEST(AdapterListLines, PiecesForWizardAndProducer) {
    struct Case {
        const char* line;
        Lines wizard;  // empty: the wizard skips the line
        Lines producer;
    } cases[] = {
        {"A", {"A"}, {"A"}},
        {"A;", {"A"}, {"A"}},
        {";A", {"A"}, {"A"}},
        {"B;C", {"B", "C"}, {"B", "C"}},
        {"A;B;C", {"A", "B", "C"}, {"A", "B", "C"}},
        {" A ; B", {" A ", " B"}, {" A ", " B"}},
        {"", {}, {""}},
        {";;", {}, {";;"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(al::namePieces(c.line), c.wizard) << c.line;
        EXPECT_EQ(al::producerPieces(c.line), c.producer) << c.line;
    }
    // The lines "" and ";" vanish, while "D;E;F" is read as three names although format would
    // refuse to write it.
    EXPECT_EQ(al::savedEntries({"A", "", "B;C", ";", "D;E;F", ""}),
              (std::vector<Lines>{{"A"}, {"B", "C"}, {"D", "E", "F"}}));
}

TEST(AdapterListFormat, SingleLinksFirstThenDualLinksThenEmptyLine) {
    EXPECT_EQ(al::format({}, {}), "\n");
    EXPECT_EQ(al::format({"A"}, {"B;C"}), "A\nB;C\n\n");
    EXPECT_EQ(al::format({"eth 1", "eth2"}, {"x;y", "p;q"}), "eth 1\neth2\nx;y\np;q\n\n");
}

TEST(AdapterListFormat, RefusesEntriesThatWouldNotReadBack) {
    // Each text is a fragment of the expected message, which shows that the right check refused
    // the entry. "A;B;C" fails on the ";" in its second name "B;C", not on the number of adapters.
    struct Case {
        Lines single, dual;
        const char* why;
    } cases[] = {
        {{""}, {}, "empty adapter name"},   {{"A;B"}, {}, "\";\""},           {{"A\nB"}, {}, "line break"},
        {{"A\r"}, {}, "line break"},        {{}, {"A"}, "does not name two"}, {{}, {"A;"}, "empty adapter name"},
        {{}, {";B"}, "empty adapter name"}, {{}, {"A;B;C"}, "\";\""},
    };
    for (const Case& c : cases) {
        try {
            al::format(c.single, c.dual);
            ADD_FAILURE() << "accepted " << testing::PrintToString(c.single) << testing::PrintToString(c.dual);
        } catch (const std::invalid_argument& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.why));
        }
    }
}

TEST(AdapterListPath, EnvironmentFirstThenUserDataFolder) {
    TempDir dir;
    {
        ScopedEnv file(al::kFileEnv, "/somewhere/list.txt");
        EXPECT_EQ(al::filePath(), fs::path("/somewhere/list.txt"));
    }
    // The inner scope has ended, so this sets the variable anew; an empty value must count as
    // unset and lead to the user data folder.
    ScopedEnv file(al::kFileEnv, "");
    ScopedEnv data("XDG_DATA_HOME", dir.path.c_str());
    EXPECT_EQ(al::filePath(), dir.path / "Brindlemar" / "Marlo2" / "kithara_config.txt");
}

TEST(AdapterListFile, WriteThenReadGivesTheSameLinks) {
    TempDir dir;
    const fs::path file = dir.path / "Brindlemar" / "Marlo2" / "kithara_config.txt";  // folders made on write
    al::writeFile(file, al::format({"A"}, {"B;C"}));
    EXPECT_EQ(slurp(file), "A\nB;C\n\n");
    const al::ReadResult r = al::readFile(file);
    EXPECT_EQ(r.error, "");
    EXPECT_THAT(r.lines, ElementsAre("A", "B;C", "", ""));
    EXPECT_EQ(al::savedEntries(r.lines), (std::vector<Lines>{{"A"}, {"B", "C"}}));

    // A second write replaces the whole file and keeps its mode.
    ::chmod(file.c_str(), 0640);
    // The mode 0640 differs from both the 0644 of a new list and the 0600 of a fresh temporary
    // file, so finding it afterwards shows that it was copied from the old file.
    al::writeFile(file, al::format({}, {}));
    EXPECT_EQ(slurp(file), "\n");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_THAT(listing(file.parent_path()), ElementsAre("kithara_config.txt"));

    ScopedEnv env(al::kFileEnv, file.c_str());
    // The file is now a single LF: one empty line plus the extra one the reader adds.
    EXPECT_THAT(al::readFile().lines, ElementsAre("", ""));
}

TEST(AdapterListFile, MissingFileIsAnEmptyListUnreadableOneIsAnError) {
    TempDir dir;
    const al::ReadResult missing = al::readFile(dir.path / "kithara_config.txt");
    EXPECT_TRUE(missing.lines.empty());
    EXPECT_EQ(missing.error, "");

    // A folder under the list's own name exists, so it must be reported and not taken for a
    // missing file.
    fs::create_directory(dir.path / "kithara_config.txt");
    const al::ReadResult folder = al::readFile(dir.path / "kithara_config.txt");
    EXPECT_TRUE(folder.lines.empty());
    EXPECT_THAT(folder.error, HasSubstr("not a regular file"));
}

namespace {

// Makes every write beyond one byte fail with EFBIG while it lives; works for root too.
class FileSizeLimit {
public:
    FileSizeLimit() {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        // SIGXFSZ would end the process by default; once it is ignored, the write returns EFBIG
        // instead.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit tiny = m_old;
        // Only the soft limit is lowered, so the destructor can raise it again without special
        // rights.
        tiny.rlim_cur = 1;
        ::setrlimit(RLIMIT_FSIZE, &tiny);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        // Restored after the limit, so that no write can meet the tiny limit with the default
        // handler in place.
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

}  // namespace

TEST(AdapterListFile, FailedWriteKeepsTheOldFileAndSaysWhy) {
    struct Case {
        const char* name;
        const char* cause;
    } cases[] = {
        {"full disk", "cannot write the temporary file"},
        {"folder in the way", "cannot replace the file"},
        {"file in the way of the folder", "cannot create its folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::path file = dir.path / "kithara_config.txt";
        std::string old = "OLD\n\n";
        // Optional, so that the limit can start after the old file is in place and end before the
        // results are checked.
        std::optional<FileSizeLimit> limit;
        if (std::string(c.name) == "full disk") {
            put(file, old);
            // The new text has 24 bytes: the first write stores one and the second fails, so the
            // temporary file is already partly filled when it has to be removed.
            limit.emplace();
        } else if (std::string(c.name) == "folder in the way") {
            // A file cannot be renamed over a folder, so this case fails only at the last step,
            // with the temporary file complete.
            fs::create_directories(file / "keep");
            old.clear();
        } else {
            // A regular file takes the name of the folder that is needed, so the write fails
            // before there is a temporary file.
            put(dir.path / "Marlo2", old);
            file = dir.path / "Marlo2" / "kithara_config.txt";
        }
        const Lines before = listing(dir.path);
        try {
            al::writeFile(file, "A much longer new list\n\n");
            ADD_FAILURE() << "write reported success";
        } catch (const al::WriteError& e) {
            // The message must name the list itself, not the temporary file.
            EXPECT_THAT(e.what(), HasSubstr(file.string()));
            EXPECT_THAT(e.what(), HasSubstr(c.cause));
        }
        limit.reset();
        EXPECT_EQ(listing(dir.path), before);  // no temporary file left behind
        // Holds for the full disk case; in the others the path is a folder or leads through a
        // regular file.
        if (fs::is_regular_file(file)) {
            EXPECT_EQ(slurp(file), old);
        }
        if (fs::is_regular_file(dir.path / "Marlo2")) {
            EXPECT_EQ(slurp(dir.path / "Marlo2"), old);
        }
    }
}
