/*
 * Checks how the per-user folders follow from environment variables, how private folders are made
 * or refused, and how a path that does not exist yet is traced to an existing ancestor. EnvGuard
 * sets the variables for one scope and TempDir holds the files, so the tests do not depend on the
 * user's own settings. ensurePrivateDirectory and availableSpace return something that tests true
 * on failure, hence EXPECT_FALSE where success is meant.
 */
#include "brindle/os/folders.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace brindle::os;
using brindle::os::testing::EnvGuard;
using brindle::os::testing::TempDir;

namespace {

// One variable setting and the folder that the getter must then return; nullopt leaves the
// variable unset, which differs from setting it to an empty string.
struct XdgCase {
    const char* variable;
    std::optional<std::string> value;
    fs::path (*getter)();
    std::string expected;  // "~" stands for HOME
};

// Unset, empty and relative values must all give the default below HOME.
TEST(Folders, XdgBaseFoldersFollowAbsoluteVariablesOnly) {
    EnvGuard home("HOME", "/home/tester");
    // With a usable runtime folder userTempDir would return that one, and the last row could not
    // show the fallback to the cache folder.
    EnvGuard runtime("XDG_RUNTIME_DIR", std::nullopt);
    const XdgCase cases[] = {
        {"XDG_CONFIG_HOME", "/etc/xdg-test", userConfigDir, "/etc/xdg-test"},
        {"XDG_CONFIG_HOME", std::nullopt, userConfigDir, "~/.config"},
        {"XDG_CONFIG_HOME", "relative/conf", userConfigDir, "~/.config"},
        {"XDG_CONFIG_HOME", "", userConfigDir, "~/.config"},
        {"XDG_DATA_HOME", "/srv/data", userDataDir, "/srv/data"},
        {"XDG_DATA_HOME", std::nullopt, userDataDir, "~/.local/share"},
        {"XDG_CACHE_HOME", "/var/cache/t", userCacheDir, "/var/cache/t"},
        {"XDG_CACHE_HOME", "cache", userCacheDir, "~/.cache"},
        {"XDG_CACHE_HOME", std::nullopt, userTempDir, "~/.cache/tmp"},
    };
    for (const auto& c : cases) {
        EnvGuard g(c.variable, c.value);
        std::string expected = c.expected;
        // "~/.config" becomes "/home/tester" + "/.config".
        if (expected.starts_with("~")) expected = "/home/tester" + expected.substr(1);
        EXPECT_EQ(c.getter().string(), expected) << c.variable << "=" << c.value.value_or("<unset>");
    }
}

// Both folders get their mode by chmod, since the umask would otherwise have a say in it. Mode
// 0700 is accepted; 0777 lets other users in, so the cache folder is used instead.
TEST(Folders, TempFolderUsesRuntimeFolderOnlyWhenPrivate) {
    TempDir t;
    EnvGuard home("HOME", t.path().string());
    EnvGuard cache("XDG_CACHE_HOME", std::nullopt);
    const fs::path priv = t / "run";
    const fs::path open = t / "open";
    fs::create_directory(priv);
    fs::create_directory(open);
    ::chmod(priv.c_str(), 0700);
    ::chmod(open.c_str(), 0777);
    {
        EnvGuard g("XDG_RUNTIME_DIR", priv.string());
        EXPECT_EQ(userTempDir(), priv);
    }
    {
        EnvGuard g("XDG_RUNTIME_DIR", open.string());
        EXPECT_EQ(userTempDir(), t.path() / ".cache/tmp");
    }
}

// The folders in between count as well: a, a/b and a/b/c must each end up with 0700, not just the
// last.
TEST(Folders, EnsurePrivateDirectoryCreatesMissingFoldersWith0700) {
    TempDir t;
    const fs::path dir = t / "a/b/c";
    ASSERT_FALSE(ensurePrivateDirectory(dir));
    for (const fs::path& p : {t / "a", t / "a/b", dir}) {
        struct stat st {};
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << p;
    }
    EXPECT_FALSE(ensurePrivateDirectory(dir)) << "an existing private folder is fine";
}

TEST(Folders, EnsurePrivateDirectoryRefusesSharedFolderAndFileWithoutChangingThem) {
    TempDir t;
    const fs::path shared = t / "shared";
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 0777);
    // An existing folder open to others is reported as an error, and the mode check below shows
    // that it was not tightened silently.
    EXPECT_TRUE(ensurePrivateDirectory(shared));
    struct stat st {};
    ::stat(shared.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0777u);

    brindle::os::testing::writeFile(t / "file", "x");
    EXPECT_TRUE(ensurePrivateDirectory(t / "file"));
    // A path below a plain file cannot be created, and the attempt must leave nothing behind.
    EXPECT_TRUE(ensurePrivateDirectory(t / "file/below"));
    EXPECT_FALSE(fs::exists(t / "file/below"));
}

// A plain file counts as an existing ancestor, so x/f/under-a-file gives x/f. The ".." row steps
// back out of y and ends at x.
TEST(Folders, NearestExistingAncestor) {
    TempDir t;
    fs::create_directories(t / "x/y");
    brindle::os::testing::writeFile(t / "x/f", "");
    const struct {
        fs::path in;
        fs::path out;
    } cases[] = {
        {t / "x/y", t / "x/y"},
        {t / "x/y/missing/deeper/file.bin", t / "x/y"},
        {t / "x/y/../missing", t / "x"},
        {t / "x/f", t / "x/f"},
        {t / "x/f/under-a-file", t / "x/f"},
        {"/definitely-missing-root-folder/a", "/"},
    };
    for (const auto& c : cases) EXPECT_EQ(nearestExistingAncestor(c.in), c.out) << c.in;
}

TEST(Folders, AvailableSpaceIsAskedOfTheNearestExistingAncestor) {
    // procfs reports no free space at all, so a missing path below /proc
    // shows which volume was asked.
    std::uint64_t bytes = 12345;
    // The start value 12345 must be overwritten with 0; left alone, it would show that no volume
    // had answered.
    ASSERT_FALSE(availableSpace("/proc/no-such-folder/installer.bin", bytes));
    EXPECT_EQ(bytes, 0u);

    TempDir t;
    bytes = 0;
    ASSERT_FALSE(availableSpace(t / "not/yet/there.bin", bytes));
    EXPECT_GT(bytes, 0u);

    // An empty path has no ancestor to ask, so it is an error.
    EXPECT_TRUE(availableSpace("", bytes));
}

}  // namespace
