/*
 * Table-driven checks of the text helpers: parsing MAC and IPv4 text, escaping spaces in URLs,
 * reading version numbers from an XML header, splitting a file into lines, and choosing log levels
 * and severities. Malformed or absent text is expected to give a fixed fallback value, and the
 * tables put such cases next to the accepted ones. The line-reading test is the only one that
 * touches the disk.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

#include "LXLogger.h"
#include "LXString.h"

// Groups may have one digit, and the first lands in the highest of six bytes. A group above one
// byte, such as 100, makes the whole result 0.
TEST(TextUtils, ParseMacText) {
    const std::pair<const char*, uint64_t> cases[] = {
        {"0-1-2-3-4-5", 0x000102030405ULL},
        {"aa-bb-cc-dd-ee-ff", 0xAABBCCDDEEFFULL},
        {"0-1-2", 0},
        {"", 0},
        {"100-1-2-3-4-5", 0},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(ParseMacText(text), value) << text;
}

TEST(TextUtils, ParseIPv4Text) {
    const std::pair<const char*, uint32_t> cases[] = {
        {"192.168.1.20", 0xC0A80114u}, {"0.0.0.0", 0}, {"", 0}, {"1.2.3", 0}, {"1.2.3.256", 0}, {"1.2.3.4x", 0},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(ParseIPv4Text(text), value) << text;
}

TEST(TextUtils, EscapeUrlSpaces) {
    EXPECT_EQ(EscapeUrlSpaces("C:/a b"), "C:/a%20b");
    EXPECT_EQ(EscapeUrlSpaces("  "), "%20%20");
    EXPECT_EQ(EscapeUrlSpaces("/x/y"), "/x/y");
}

TEST(TextUtils, ReadXmlAttributeNumber) {
    // SchemaMajorVersion comes first on purpose: a plain search for MajorVersion would match
    // inside it and return 3.
    const std::string header = "<RegisterDescription SchemaMajorVersion=\"3\" MajorVersion=\"12\" MinorVersion=\"x\">";
    EXPECT_EQ(ReadXmlMajorVersion(header), 12) << "not taken from inside SchemaMajorVersion";
    EXPECT_EQ(ReadXmlSchemaMajorVersion(header), 3);
    EXPECT_EQ(ReadXmlMinorVersion(header), 0) << "not a number";
    EXPECT_EQ(ReadXmlSubMinorVersion(header), 0) << "absent";
    EXPECT_EQ(ReadXmlAttributeNumber("Empty", "<a Empty=\"\">"), 0);
}

TEST(TextUtils, ReadTextFileLinesEndsWithOneEmptyEntry) {
    // mkstemp replaces the X characters in place, so this must be a writable array.
    char path[] = "/tmp/rookwell-linesXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    const std::pair<std::string, std::vector<LXString>> cases[] = {
        {"A\nB\n", {"A", "B", ""}},
        {"A\r\nB\r\n", {"A", "B", ""}},
        {"", {""}},
        {"nic0\n\nnic1;nic2", {"nic0", "", "nic1;nic2", ""}},
    };
    for (const auto& [content, lines] : cases) {
        // The temporary stream closes at the end of this statement, so the content is on disk
        // before it is read. Binary mode keeps "\r\n" as written.
        std::ofstream(path, std::ios::binary) << content;
        EXPECT_EQ(ReadTextFileLines(path), lines) << content;
    }
    std::remove(path);
    EXPECT_TRUE(ReadTextFileLines(path).empty()) << "a missing file gives no lines";
}

// The cases put the edges of the accepted range at 1 and 31; everything else falls back to 4.
TEST(TextUtils, LogLevelFromEnvironmentText) {
    const std::pair<const char*, int32_t> cases[] = {
        {nullptr, 4}, {"", 4},  {"0", 4}, {"-3", 4},  {"32", 4},  {"abc", 4},
        {"8x", 4},    {"1", 1}, {"8", 8}, {"16", 16}, {"31", 31},
    };
    for (const auto& [text, level] : cases) EXPECT_EQ(LXLogLevelFromText(text), level) << (text ? text : "(unset)");
}

TEST(TextUtils, LevelCodesToSeverities) {
    using brindle::log::Severity;
    // Codes are matched whole, not as bit masks: 3 gives info although it combines 1 and 2.
    const std::pair<int32_t, Severity> cases[] = {
        {1, Severity::fatal},  {2, Severity::error},  {4, Severity::warning},          {8, Severity::info},
        {16, Severity::error}, {32, Severity::debug}, {0x10000000, Severity::warning}, {-1, Severity::info},
        {0, Severity::info},   {3, Severity::info},
    };
    for (const auto& [level, severity] : cases) EXPECT_EQ(LXLogger::ToSeverity(level), severity) << level;
}
