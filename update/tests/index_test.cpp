/*
 * Checks how an index file is read and compared with the registry: counting entries, reading one
 * entry, deciding on an update, and the text, digest and error helpers beneath. A fixture test
 * writes an index and, where the installed version matters, a registry store into its temporary
 * folder, then passes the path to the static calls. Entries are numbered through the whole file
 * across products, and that number links the update check to the entry calls. Outputs are preset
 * with values the call should not produce, which shows whether a call wrote them or left them
 * alone.
 */
#include "Index.h"
#include "Text.h"
#include "update_test_support.h"

#include <pendlecroft/QDSoftwareManager.h>

#include <cstring>

using namespace update_test;
using QD_SoftwareManager::IQDSoftwareManager;
using QD_SoftwareManager::QDSoftwareInfo;

namespace {

class IndexTest : public UpdateFixture {
protected:
    // Entries 0..2 belong to Marlo2, 3 to Tool, 4 to a second Marlo2 element.
    fs::path standardIndex() {
        // The second Marlo2 element is spelled in capitals, so it counts for the same product only
        // if letter case is ignored. Fields that are left out also serve as cases: the Tool entry
        // has no package size and must report 0.
        return writeIndex({
            {"Marlo2",
             {{.entryVer = "2.0", .releaseDate = "20230101", .downloadURL = "https://h/a.run", .packageSize = "100"},
              {.entryVer = "2.1", .releaseDate = "20240101", .downloadURL = "https://h/b.run", .packageSize = "200"},
              {.entryVer = "1.9", .releaseDate = "20220101", .packageSize = "300"}}},
            {"Tool", {{.entryVer = "5", .releaseDate = "20250101", .regPath = "SOFTWARE\\Brindlemar\\Tool"}}},
            {"MARLO2", {{.entryVer = "2.0-hotfix", .releaseDate = "20230601"}}},
        });
    }
    std::string path(const fs::path& p) { return p.string(); }
};

TEST_F(IndexTest, CountsEntriesPerProductOrAll) {
    std::string index = standardIndex().string();
    // An empty name counts all 5 entries. Marlo2 gets 3 from the first element and 1 from the
    // capitalised one. Marlo gets none, because a name has to match in full and not just as a
    // prefix.
    const struct {
        const char* name;
        int count;
    } cases[] = {{"", 5}, {"Marlo2", 4}, {"marlo2", 4}, {"Tool", 1}, {"Nothing", 0}, {"Marlo", 0}};
    for (const auto& c : cases) {
        // The preset of -1 shows that a count of 0 was really written.
        int count = -1;
        std::string name = c.name;
        EXPECT_EQ(IQDSoftwareManager::getNumbersOfSoftwareEntries(count, index.data(), name.data()), 0) << c.name;
        EXPECT_EQ(count, c.count) << c.name;
    }
}

TEST_F(IndexTest, UnloadableIndexGivesMinus6AndLeavesOutputs) {
    // The elements are never closed, so this is not well-formed XML and cannot be loaded.
    writeFile(tmp / "broken.xml", "<qdSoftwareManagerXml><software name=\"x\">");
    // This one is well-formed but has a different root element, which counts as an index without
    // entries and not as a load failure.
    writeFile(tmp / "other-root.xml",
              "<somethingElse><software name=\"x\"><packageProperties/></software></somethingElse>");
    std::string broken = (tmp / "broken.xml").string();
    std::string missing = (tmp / "missing.xml").string();
    std::string otherRoot = (tmp / "other-root.xml").string();
    std::string name = "x";
    for (std::string* p : {&broken, &missing}) {
        // Values the caller owns; a call that fails with -6 must leave all of them as they are.
        int count = 42, entry = 42;
        bool avail = true, inst = true;
        QDSoftwareInfo info{};
        std::strcpy(info.name, "caller");
        EXPECT_EQ(IQDSoftwareManager::getNumbersOfSoftwareEntries(count, p->data(), name.data()), -6);
        EXPECT_EQ(IQDSoftwareManager::getSoftwareInfoFromEntry(info, p->data(), 0), -6);
        EXPECT_EQ(IQDSoftwareManager::checkSoftwareUpdate(entry, avail, inst, p->data(), name.data()), -6);
        EXPECT_EQ(count, 42);
        EXPECT_EQ(entry, 42);
        EXPECT_TRUE(avail && inst);
        EXPECT_STREQ(info.name, "caller");
    }
    int count = 42;
    EXPECT_EQ(IQDSoftwareManager::getNumbersOfSoftwareEntries(count, otherRoot.data(), name.data()), 0);
    EXPECT_EQ(count, 0) << "no document element: nothing to count";
    QDSoftwareInfo info{};
    // The file loads, so the result is not -6, yet the software element under the foreign root
    // does not provide an entry 0.
    EXPECT_EQ(IQDSoftwareManager::getSoftwareInfoFromEntry(info, otherRoot.data(), 0), -14);
}

TEST_F(IndexTest, EntriesAreNumberedAcrossProductsAndRegistryResultIsReported) {
    std::string index = standardIndex().string();
    auto reg = registry();
    reg.writeString(kProductKey, "Version", "2.0");
    // The version is stored as a number where a text is expected, so reading entry 3 reports -3
    // and an installed version of 0.
    reg.writeDword("SOFTWARE\\Brindlemar\\Tool", "Version", 5);
    // The entry number runs on from one product element to the next: 0 to 2, then 3 for Tool and 4
    // for the second Marlo2 element. All Marlo2 entries show the same installed version 2.0,
    // whatever version they offer themselves.
    const struct {
        int entry;
        int result;
        const char* name;
        const char* version;
        const char* installed;
        std::int64_t size;
    } cases[] = {
        {0, 0, "Marlo2", "2.0", "2.0", 100},      {1, 0, "Marlo2", "2.1", "2.0", 200},
        {2, 0, "Marlo2", "1.9", "2.0", 300},      {3, -3, "Tool", "5", "0", 0},
        {4, 0, "MARLO2", "2.0-hotfix", "2.0", 0},
    };
    for (const auto& c : cases) {
        QDSoftwareInfo info{};
        EXPECT_EQ(IQDSoftwareManager::getSoftwareInfoFromEntry(info, index.data(), c.entry), c.result) << c.entry;
        // These are checked for entry 3 as well: a registry failure is reported in the result, but
        // the fields from the index are still filled in.
        EXPECT_STREQ(info.name, c.name);
        EXPECT_STREQ(info.entryVer, c.version);
        EXPECT_STREQ(info.installedVersion, c.installed);
        EXPECT_EQ(info.packageSize, c.size);
    }
    // With five entries the last number is 4, so 5 is the first one past the end. Negative numbers
    // are refused in the same way, and the caller's structure stays untouched.
    for (int past : {5, -1, 1000}) {
        QDSoftwareInfo info{};
        std::strcpy(info.description, "mine");
        EXPECT_EQ(IQDSoftwareManager::getSoftwareInfoFromEntry(info, index.data(), past), -14) << past;
        EXPECT_STREQ(info.description, "mine");
    }
}

TEST_F(IndexTest, RegistryReadResults) {
    std::string index =
        writeIndex({{"Marlo2", {{.entryVer = "1", .releaseDate = "5", .regPath = "SOFTWARE\\Brindlemar\\Marlo2"}}}})
            .string();
    // Each store is the full text of the registry file. A missing key and a missing value both
    // give -2, a value of the wrong type gives -3, and a text without its closing quote makes the
    // store unreadable, -4. In the failing cases the installed version reads 0.
    const struct {
        const char* store;
        int result;
        const char* installed;
    } cases[] = {
        {"[HKLM\\SOFTWARE\\Brindlemar\\Marlo2]\n\"Version\"=\"1.2\"\n", 0, "1.2"},
        {"", -2, "0"},
        {"[HKLM\\SOFTWARE\\Brindlemar\\Marlo2]\n\"Other\"=\"1.2\"\n", -2, "0"},
        {"[HKLM\\SOFTWARE\\Brindlemar\\Marlo2]\n\"Version\"=dword:00000001\n", -3, "0"},
        {"[HKLM\\SOFTWARE\\Brindlemar\\Marlo2]\n\"Version\"=\"1.2\n", -4, "0"},
    };
    for (const auto& c : cases) {
        writeFile(tmp / "registry.reg", c.store);
        QDSoftwareInfo info{};
        EXPECT_EQ(IQDSoftwareManager::getSoftwareInfoFromEntry(info, index.data(), 0), c.result) << c.store;
        EXPECT_STREQ(info.installedVersion, c.installed) << c.store;
        EXPECT_STREQ(info.entryVer, "1") << "texts are filled whatever the registry says";
    }
    // The store file itself unreadable.
    fs::remove(tmp / "registry.reg");
    // A folder in place of the store cannot be read as a file, even by root, whom file modes would
    // not stop. The result is -4 and not -2: an unreadable store is not the same as a missing
    // entry.
    fs::create_directory(tmp / "registry.reg");
    QDSoftwareInfo info{};
    EXPECT_EQ(IQDSoftwareManager::getSoftwareInfoFromEntry(info, index.data(), 0), -4);
}

TEST_F(IndexTest, PackageSizeAndFlagsAsText) {
    // Leading blanks and a sign are accepted, and reading stops at the first character that is no
    // digit: 123abc gives 123 and abc gives 0. Values beyond the 32-bit range are held at its
    // ends, so 99999999999 becomes 2147483647, although the field itself is wider.
    const struct {
        const char* text;
        std::int64_t size;
    } sizes[] = {{"", 0},
                 {"123", 123},
                 {"123abc", 123},
                 {"  -5", -5},
                 {"+7", 7},
                 {"abc", 0},
                 {"99999999999", 2147483647},
                 {"-99999999999", -2147483648LL},
                 {"2147483647", 2147483647}};
    for (const auto& s : sizes) {
        std::string index = writeIndex({{"P", {{.entryVer = "1", .packageSize = s.text}}}}).string();
        QDSoftwareInfo info{};
        // The result is not checked, as it also reflects the registry lookup, which has no bearing
        // on the size.
        IQDSoftwareManager::getSoftwareInfoFromEntry(info, index.data(), 0);
        EXPECT_EQ(info.packageSize, s.size) << "'" << s.text << "'";
    }
    // A flag is on only for the exact text 1. Blanks are not trimmed and the text is not read as a
    // number, so 01 leaves it off.
    const struct {
        const char* text;
        bool set;
    } flags[] = {{"1", true}, {"1 ", false}, {" 1", false}, {"true", false}, {"01", false}, {"0", false}, {"", false}};
    for (const auto& f : flags) {
        // Both flags get the same text, so one table covers the two of them.
        std::string index =
            writeIndex({{"P", {{.entryVer = "1", .needUninstall = f.text, .needClose = f.text}}}}).string();
        pendlecroft::SoftwareEntryRecord r;
        ASSERT_EQ(pendlecroft::readSoftwareEntry(r, index.c_str(), 0), 0);
        EXPECT_EQ(r.needUninstall, f.set) << "'" << f.text << "'";
        EXPECT_EQ(r.needClose, f.set) << "'" << f.text << "'";
    }
}

TEST_F(IndexTest, LongTextsAreCutAtACharacterBoundary) {
    std::string longText(1022, 'a');
    longText += "\xc3\xa4\xc3\xa4";  // two 2-byte characters: the first ends at byte 1024
    std::string index = writeIndex({{"P", {{.entryVer = "1", .description = longText}}}}).string();
    QDSoftwareInfo info{};
    IQDSoftwareManager::getSoftwareInfoFromEntry(info, index.data(), 0);
    // The text has 1026 bytes. Ending it at byte 1023 would keep half of the first two-byte
    // character and leave invalid UTF-8, so it has to end before that character, at 1022.
    EXPECT_EQ(std::strlen(info.description), 1022u);
    EXPECT_EQ(std::string(info.description), std::string(1022, 'a'));
}

// One update check. The entries belong to Marlo2 and are numbered from 0 within that product; the
// test adds the offset of the other product's entry.
struct UpdateCase {
    const char* what;
    std::vector<IndexEntry> entries;
    const char* installed;  // nullptr: not registered
    int entryIn;
    int result;
    // Equals entryIn when the check fails, because the number is then left alone.
    int entryOut;
    // On success the expected value; on failure it only determines the opposite preset that must
    // survive.
    bool updateAvailable;
    bool isInstalled;
};

TEST_F(IndexTest, CheckSoftwareUpdate) {
    // Versions are compared as text: in 1.9 and 1.10 the third characters differ, and 9 sorts
    // after 1, so 1.9 is not lower. 1.1 is a prefix of 1.10 and therefore lower. A product that is
    // not registered counts as version 0, so an offer of 1.0 is an update and an offer of 0 is
    // not.
    const UpdateCase cases[] = {
        {"1.9 is not lower than 1.10 as text",
         {{.entryVer = "1.10", .releaseDate = "2"}},
         "1.9",
         -1,
         0,
         0,
         false,
         true},
        {"1.1 is lower than 1.10", {{.entryVer = "1.10", .releaseDate = "2"}}, "1.1", -1, 0, 0, true, true},
        {"same version", {{.entryVer = "2.0", .releaseDate = "2"}}, "2.0", -1, 0, 0, false, true},
        {"not installed, 1.0 offered", {{.entryVer = "1.0", .releaseDate = "2"}}, nullptr, -1, 0, 0, true, false},
        {"not installed, 0 offered", {{.entryVer = "0", .releaseDate = "2"}}, nullptr, -1, 0, 0, false, false},
        {"newest by release date, not position",
         {{.entryVer = "3.0", .releaseDate = "20240101"}, {.entryVer = "2.0", .releaseDate = "20230101"}},
         "2.0",
         -1,
         0,
         0,
         true,
         true},
        {"equal dates: first wins, last entry with that version is reported",
         {{.entryVer = "A", .releaseDate = "9"},
          {.entryVer = "B", .releaseDate = "9"},
          {.entryVer = "a", .releaseDate = "1"}},
         "0",
         -1,
         0,
         2,
         true,
         true},
        {"dates 0, 1, empty or missing never qualify",
         {{.entryVer = "1.0", .releaseDate = "0"}, {.entryVer = "1.1", .releaseDate = "1"}, {.entryVer = "1.2"}},
         "1.0",
         -1,
         -14,
         -1,
         true,
         true},
        {"hexadecimal date",
         {{.entryVer = "1.0", .releaseDate = "0x10"}, {.entryVer = "2.0", .releaseDate = "15"}},
         "1.0",
         -1,
         0,
         0,
         false,
         true},
    };
    // With equal dates the first entry, A, is chosen, since a later one must be strictly newer.
    // The reported number is then that of the last entry with this version, ignoring case: a at
    // position 2, or 3 in the whole file. In the hexadecimal case 0x10 is 16 and beats 15, so the
    // newest version is the installed 1.0.
    for (const auto& c : cases) {
        // The other product has by far the latest date and the highest version. It would win every
        // case if entries were not filtered by product name.
        std::string index =
            writeIndex({{"Other", {{.entryVer = "9.9", .releaseDate = "99999999"}}}, {"Marlo2", c.entries}}).string();
        // Clears the version of the previous case; without a new one the product counts as not
        // installed.
        fs::remove(tmp / "registry.reg");
        if (c.installed) registry().writeString(kProductKey, "Version", c.installed);
        int entry = c.entryIn;
        // Preset to the opposite of the expected values, so agreement afterwards means the call
        // wrote them.
        bool avail = !c.updateAvailable, inst = !c.isInstalled;
        std::string name = "marlo2";
        EXPECT_EQ(IQDSoftwareManager::checkSoftwareUpdate(entry, avail, inst, index.data(), name.data()), c.result)
            << c.what;
        // Entry numbers count the other product's entry first.
        EXPECT_EQ(entry, c.entryOut < 0 ? c.entryOut : c.entryOut + 1) << c.what;
        if (c.result == 0) {
            EXPECT_EQ(avail, c.updateAvailable) << c.what;
            EXPECT_EQ(inst, c.isInstalled) << c.what;
        } else {
            EXPECT_EQ(avail, !c.updateAvailable) << c.what << ": untouched on failure";
        }
    }
}

TEST(Text, Utf16OrderDiffersFromByteOrderAboveTheBmp) {
    // As UTF-8 bytes U+1F600 (F0 ..) sorts after U+FF5E (EF ..); as UTF-16 units (D83D) before it.
    const std::string fullwidth = "\xef\xbd\x9e";  // U+FF5E
    const std::string emoji = "\xf0\x9f\x98\x80";  // U+1F600, surrogates D83D DE00
    // The first unit decides: D83D is below FF5E, so the emoji comes first, although its first
    // byte F0 is above EF.
    EXPECT_TRUE(pendlecroft::lessAsUtf16(emoji, fullwidth));
    EXPECT_FALSE(pendlecroft::lessAsUtf16(fullwidth, emoji));
    EXPECT_TRUE(pendlecroft::lessAsUtf16("1.1", "1.10"));
    // The order is strict: equal texts are not less than each other.
    EXPECT_FALSE(pendlecroft::lessAsUtf16("1.10", "1.10"));
}

TEST(Text, Md5KnownAnswers) {
    TempDir t;
    const std::pair<std::string, std::string> cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {std::string(100000, 'x'), ""},
    };
    // An empty digest in the table means that only the result and the length of 32 digits are
    // checked.
    for (const auto& [content, md5] : cases) {
        writeFile(t / "f", content);
        std::string got;
        ASSERT_EQ(pendlecroft::computeFileMd5((t / "f").string(), got), 0);
        EXPECT_EQ(got.size(), 32u);
        if (!md5.empty()) {
            EXPECT_EQ(got, md5);
        }
    }
    std::string got = "kept";
    EXPECT_EQ(pendlecroft::computeFileMd5((t / "missing").string(), got), -6);
    // A file that cannot be opened leaves the caller's text as it was.
    EXPECT_EQ(got, "kept");
}

// Null pointers for outputs give -98, as does a null product name. A null index path is instead
// treated like an index that cannot be loaded and gives -6.
TEST(Exports, NullPointersAreRefused) {
    std::string name = "x";
    std::string path = "/nonexistent";
    EXPECT_EQ(getNumbersOfSoftwareEntriesC(nullptr, path.data(), name.data()), -98);
    int count = 0;
    EXPECT_EQ(getNumbersOfSoftwareEntriesC(&count, nullptr, name.data()), -6);
    // The index path does not exist either, so -98 shows that the name is checked before the index
    // is loaded.
    EXPECT_EQ(getNumbersOfSoftwareEntriesC(&count, path.data(), nullptr), -98);
    EXPECT_EQ(checkSoftwareUpdateC(nullptr, nullptr, nullptr, path.data(), name.data()), -98);
    EXPECT_EQ(getSoftwareInfoFromEntryC(nullptr, path.data(), 0), -98);
    EXPECT_EQ(downloadSoftwareC(nullptr, 0, path.data(), path.data(), nullptr), -98);
    EXPECT_EQ(installSoftwareC(nullptr, 0, path.data(), path.data(), 0), -98);
    EXPECT_EQ(downloadSoftwareIndexFileC(nullptr), -98);
    bool ok = true;
    EXPECT_EQ(installSoftwareC(&ok, 0, path.data(), nullptr, 0), -6);
    // A usable result pointer is written even when the call fails early.
    EXPECT_FALSE(ok);
}

TEST(Exports, ErrorTexts) {
    const std::pair<int, const char*> cases[] = {{0, "OK"},
                                                 {-2, "Registry entry not found"},
                                                 {-17, "Downloaded file failed on MD5-checksum"},
                                                 {-1001, "Only Warning. Local file already exists and ready"},
                                                 {1, ""},
                                                 {-23, ""},
                                                 {-100, ""}};
    // Codes without a text give an empty string and not a null pointer, so callers can print the
    // result directly.
    for (const auto& [code, text] : cases) EXPECT_STREQ(QD_SoftwareManager::errorText(code), text) << code;
}

}  // namespace
