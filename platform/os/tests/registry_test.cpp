/*
 * Runs RegistryStore against real files in a TempDir scratch folder. Tests that need existing
 * content write raw text first and open a store on that path, then check the outcome through the
 * store's reads or through the file's bytes. They pin down how the read statuses differ, what a
 * rewrite must preserve, when a write must refuse, which permissions new files get, and that
 * writers on separate threads do not lose each other's values. The environment test changes
 * process-wide variables and depends on EnvGuard to put them back.
 */
#include "brindle/os/registry.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <thread>

namespace fs = std::filesystem;
using namespace brindle::os;
using brindle::os::testing::EnvGuard;
using brindle::os::testing::readFile;
using brindle::os::testing::TempDir;
using brindle::os::testing::writeFile;

namespace {

// A raw string, so backslashes reach the file as written: "WithNul" holds the two characters \0,
// not a NUL byte. The three Bad values each break one rule: no closing quote, an escape \q, and a
// Z after eight hex digits. The two section headers spell the same root in its short and its long
// form.
const char* const kStore = R"(; written by hand
[HKLM\SOFTWARE\Brindlemar\Marlo2]
"Version"="2.4.1"
"Uninstall"="\"/opt/marlo/uninstall\""
"Count"=dword:0000002a
"Blob"=hex:01,02,03
"BadText"="no closing quote
"BadEscape"="a\qb"
"BadNumber"=dword:12345678Z
"WithNul"="abc\0def"
@="default value"

[HKEY_LOCAL_MACHINE\SOFTWARE\Kithara\Drivers\Corsivane]
"KitharaInstalled"=dword:00000001
)";

// Every row is read both as a string and as a dword, so it fixes two statuses at once. A
// well-formed value of another type gives WrongType, while a damaged one gives Unreadable for both
// reads because its type cannot be relied on.
TEST(RegistryStore, ReadsKeepMissingWrongTypeAndUnreadableApart) {
    TempDir t;
    writeFile(t / "reg", kStore);
    RegistryStore store(t / "reg");
    const std::string key = "SOFTWARE\\Brindlemar\\Marlo2";
    const struct {
        std::string key, name;
        RegStatus asString;
        // Compared only where asString is Ok; in other rows it is a filler.
        std::string text;
        RegStatus asDword;
        std::uint32_t number;
    } cases[] = {
        {key, "Version", RegStatus::Ok, "2.4.1", RegStatus::WrongType, 0},
        {key, "version", RegStatus::Ok, "2.4.1", RegStatus::WrongType, 0},
        {"hklm\\software\\BRINDLEMAR\\marlo2\\", "VERSION", RegStatus::Ok, "2.4.1", RegStatus::WrongType, 0},
        {"HKEY_LOCAL_MACHINE\\\\SOFTWARE\\Brindlemar\\Marlo2", "Version", RegStatus::Ok, "2.4.1", RegStatus::WrongType,
         0},
        {key, "Uninstall", RegStatus::Ok, "\"/opt/marlo/uninstall\"", RegStatus::WrongType, 0},
        {key, "Count", RegStatus::WrongType, "", RegStatus::Ok, 42},
        {key, "Blob", RegStatus::WrongType, "", RegStatus::WrongType, 0},
        {key, "BadText", RegStatus::Unreadable, "", RegStatus::Unreadable, 0},
        {key, "BadEscape", RegStatus::Unreadable, "", RegStatus::Unreadable, 0},
        {key, "BadNumber", RegStatus::Unreadable, "", RegStatus::Unreadable, 0},
        {key, "WithNul", RegStatus::Ok, "abc", RegStatus::WrongType, 0},
        {key, "", RegStatus::Ok, "default value", RegStatus::WrongType, 0},
        {key, "NoSuchValue", RegStatus::Missing, "", RegStatus::Missing, 0},
        {"SOFTWARE\\Brindlemar", "Version", RegStatus::Missing, "", RegStatus::Missing, 0},
        {"HKCU\\SOFTWARE\\Brindlemar\\Marlo2", "Version", RegStatus::Missing, "", RegStatus::Missing, 0},
        {"SOFTWARE\\Kithara\\Drivers\\Corsivane", "KitharaInstalled", RegStatus::WrongType, "", RegStatus::Ok, 1},
    };
    for (const auto& c : cases) {
        // The start values occur nowhere in the store, which shows that a failed read leaves its
        // output argument alone. For "Count", 0x2a must arrive as 42 in number while text stays
        // "untouched".
        std::string text = "untouched";
        std::uint32_t number = 777;
        EXPECT_EQ(store.readString(c.key, c.name, text), c.asString) << c.key << " / " << c.name;
        EXPECT_EQ(text, c.asString == RegStatus::Ok ? c.text : "untouched") << c.name;
        EXPECT_EQ(store.readDword(c.key, c.name, number), c.asDword) << c.key << " / " << c.name;
        EXPECT_EQ(number, c.asDword == RegStatus::Ok ? c.number : 777u) << c.name;
    }
}

// A path with nothing there counts as an empty store, so the value is Missing. A directory at the
// path does exist but has no content to read, so the answer is Unreadable instead.
TEST(RegistryStore, StoreFileItselfMissingOrUnreadable) {
    TempDir t;
    std::string s;
    EXPECT_EQ(RegistryStore(t / "absent").readString("SOFTWARE\\X", "v", s), RegStatus::Missing);
    fs::create_directory(t / "dir");
    EXPECT_EQ(RegistryStore(t / "dir").readString("SOFTWARE\\X", "v", s), RegStatus::Unreadable);
}

TEST(RegistryStore, WritesRoundTripAndKeepEverythingElse) {
    TempDir t;
    writeFile(t / "reg", kStore);
    RegistryStore store(t / "reg");
    // Holds a quote, a backslash, a line break and a tab. The format is line-based with quoted
    // strings, so a raw line break or quote would end the value early; the text must come back
    // unchanged.
    const std::string awkward = "quote\" back\\slash\nnew line\ttab";
    store.writeString("SOFTWARE\\Brindlemar\\Marlo2", "Version", "2.5.0");
    store.writeString("SOFTWARE\\Brindlemar\\SoftwareManager", "indexFileURL", awkward);
    // The largest dword, with all 32 bits set, must survive the trip through text without a sign
    // or range error.
    store.writeDword("SOFTWARE\\Brindlemar\\SoftwareManager", "closeTimeoutMs", 0xffffffffu);

    std::string s;
    std::uint32_t n = 0;
    EXPECT_EQ(store.readString("SOFTWARE\\Brindlemar\\Marlo2", "Version", s), RegStatus::Ok);
    EXPECT_EQ(s, "2.5.0");
    EXPECT_EQ(store.readString("SOFTWARE\\Brindlemar\\SoftwareManager", "indexFileURL", s), RegStatus::Ok);
    EXPECT_EQ(s, awkward);
    EXPECT_EQ(store.readDword("SOFTWARE\\Brindlemar\\SoftwareManager", "closeTimeoutMs", n), RegStatus::Ok);
    EXPECT_EQ(n, 0xffffffffu);
    // Values of other types, damaged values and comments survive a rewrite.
    const std::string text = readFile(t / "reg");
    // Searched in the raw text, since the store's read calls cannot return a comment, a hex value
    // or a damaged value.
    for (const char* kept : {"; written by hand", "\"Blob\"=hex:01,02,03", "\"BadText\"=\"no closing quote",
                             "\"BadEscape\"=\"a\\qb\"", "\"KitharaInstalled\"=dword:00000001"})
        EXPECT_NE(text.find(kept), std::string::npos) << kept;
    EXPECT_EQ(store.readString("SOFTWARE\\Brindlemar\\Marlo2", "BadText", s), RegStatus::Unreadable);
    EXPECT_EQ(text.find("2.4.1"), std::string::npos) << "the old value is replaced, not shadowed";

    // Names match without regard to case, so "VERSION" removes "Version". The second call then
    // finds nothing and returns false.
    EXPECT_TRUE(store.deleteValue("SOFTWARE\\Brindlemar\\Marlo2", "VERSION"));
    EXPECT_FALSE(store.deleteValue("SOFTWARE\\Brindlemar\\Marlo2", "Version"));
    EXPECT_EQ(store.readString("SOFTWARE\\Brindlemar\\Marlo2", "Version", s), RegStatus::Missing);
    // Deleting a key takes the keys below it too: SoftwareManager goes with its parent, although
    // no section in the file is headed by the parent itself. The sibling branch under Kithara must
    // remain.
    EXPECT_TRUE(store.deleteKey("SOFTWARE\\Brindlemar"));
    EXPECT_EQ(store.readString("SOFTWARE\\Brindlemar\\SoftwareManager", "indexFileURL", s), RegStatus::Missing);
    EXPECT_EQ(store.readDword("SOFTWARE\\Kithara\\Drivers\\Corsivane", "KitharaInstalled", n), RegStatus::Ok);
}

TEST(RegistryStore, WriterRefusesDamagedFileAndLeavesItAlone) {
    TempDir t;
    const std::string damaged = "[HKLM\\SOFTWARE\\A]\n\"v\"=\"1\"\nthis line is no value\n[HKLM\\broken\n";
    writeFile(t / "reg", damaged);
    RegistryStore store(t / "reg");
    try {
        store.writeString("SOFTWARE\\A", "w", "2");
        // Reached only when writeString did not throw; FAIL ends the test there.
        FAIL() << "a damaged store was rewritten";
    } catch (const RegistryError& e) {
        // The message has to list the damaged lines by number, so that a user can find and mend
        // them.
        EXPECT_NE(std::string(e.what()).find("3, 4"), std::string::npos) << e.what();
    }
    EXPECT_EQ(readFile(t / "reg"), damaged);
    std::string s;
    EXPECT_EQ(store.readString("SOFTWARE\\A", "v", s), RegStatus::Ok) << "readable parts stay readable";
}

TEST(RegistryStore, NewStoreGetsPrivateFolderAndFile) {
    TempDir t;
    // Neither cfg nor cfg/Brindlemar exists yet, so the first write has to create both folders as
    // well as the file.
    RegistryStore store(t / "cfg/Brindlemar/registry.reg");
    store.writeDword("SOFTWARE\\Kithara\\Drivers\\Corsivane", "KitharaInstalled", 0);
    struct stat st {};
    ASSERT_EQ(::stat((t / "cfg").c_str(), &st), 0);
    // The mask drops the file type bits of st_mode and leaves the permissions: 0700 lets only the
    // owner into the folder, and 0600 below lets only the owner read or write the file.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(store.file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(RegistryStore, DefaultFileFollowsEnvironment) {
    {
        // The inner scope ends this guard before the next one changes the same variable. While it
        // is set, the variable's value is the whole path and nothing is appended.
        EnvGuard g(kRegistryFileEnv, "/tmp/some/where.reg");
        EXPECT_EQ(RegistryStore::defaultFile(), "/tmp/some/where.reg");
    }
    // Unset explicitly, because a value inherited from the caller's environment would hide the
    // fallback to XDG_CONFIG_HOME.
    EnvGuard g(kRegistryFileEnv, std::nullopt);
    EnvGuard c("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(RegistryStore::defaultFile(), "/cfg/Brindlemar/registry.reg");
}

TEST(RegistryStore, ConcurrentWritersLoseNothing) {
    TempDir t;
    const fs::path file = t / "reg";
    std::vector<std::thread> threads;
    for (int w = 0; w < 4; ++w)
        threads.emplace_back([&, w] {
            // Each thread opens its own store on the shared file, so the writers have no store
            // object in common. Every write must keep what the others have added; an update based
            // on stale content would drop values.
            RegistryStore store(file);
            for (int i = 0; i < 25; ++i)
                store.writeDword("SOFTWARE\\Test\\W" + std::to_string(w), "v" + std::to_string(i),
                                 static_cast<std::uint32_t>(i));
        });
    // All writers must be done before the check reads the file, and destroying a thread that is
    // still joinable would terminate the process.
    for (auto& th : threads) th.join();
    RegistryStore store(file);
    for (int w = 0; w < 4; ++w)
        for (int i = 0; i < 25; ++i) {
            // 999 lies outside the written range 0 to 24, so an n that was never filled in cannot
            // pass. All 4 x 25 = 100 values are looked up, and the first one lost ends the test.
            std::uint32_t n = 999;
            ASSERT_EQ(store.readDword("SOFTWARE\\Test\\W" + std::to_string(w), "v" + std::to_string(i), n),
                      RegStatus::Ok);
            EXPECT_EQ(n, static_cast<std::uint32_t>(i));
        }
}

// A key without a root gets HKLM, and a root is shortened and upper-cased while the rest keeps its
// case. Doubled and trailing backslashes go, but a forward slash is an ordinary character and not
// a separator.
TEST(RegistryStore, NormalizeKey) {
    const std::pair<const char*, const char*> cases[] = {
        {"SOFTWARE\\A", "HKLM\\SOFTWARE\\A"},
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\A\\", "HKLM\\SOFTWARE\\A"},
        {"hkcu\\\\x\\\\y", "HKCU\\x\\y"},
        {"", "HKLM"},
        {"SOFTWARE/with/slash", "HKLM\\SOFTWARE/with/slash"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(RegistryStore::normalizeKey(in), out) << in;
}

}  // namespace
