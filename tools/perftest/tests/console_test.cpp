/*
 * Checks how readLine, readInt and readIntWithDefault turn single keys into text or numbers, and
 * what they echo on the way. ScriptedKeys serves a prepared string key by key and reports -1 once
 * it is used up, while a string stream catches the echo. Each case therefore compares the returned
 * value and the exact screen text.
 */
#include <gtest/gtest.h>

#include <deque>
#include <sstream>
#include <string>

#include "ConsoleInput.h"

using namespace QD::Benchmoor;

namespace {

class ScriptedKeys : public Console {
public:
    explicit ScriptedKeys(std::string keys) : m_keys(keys.begin(), keys.end()) {}
    bool keyWaiting() override { return !m_keys.empty(); }
    int readKey() override {
        if (m_keys.empty()) return -1;
        // Through unsigned char, a byte such as 0xFF arrives as 255 and cannot be mistaken for the
        // -1 of ended input.
        const int c = static_cast<unsigned char>(m_keys.front());
        m_keys.pop_front();
        return c;
    }
    std::string readWord() override { return {}; }
    std::size_t left() const { return m_keys.size(); }

private:
    std::deque<char> m_keys;
};

}  // namespace

// Removing a character echoes backspace, blank, backspace to wipe it from the screen: a, b,
// backspace, c leaves "ac". With nothing to remove, no echo appears and the default still applies.
TEST(ReadLine, KeysEditTheEntry) {
    struct Case {
        const char* what;
        std::string keys;
        const char* defaultText;
        std::string result;
        std::string echo;
    } cases[] = {
        {"typed text", "abc\r", "", "abc", "Name: abc\n"},
        {"return alone gives the default", "\r", "eth1", "eth1", "Name: [eth1] \n"},
        {"line feed ends too", "xy\n", "", "xy", "Name: xy\n"},
        {"backspace removes", std::string("ab\bc\r"), "", "ac", "Name: ab\b \bc\n"},
        {"delete removes", std::string("ab\x7f\r"), "", "a", "Name: ab\b \b\n"},
        {"backspace on nothing", std::string("\b\r"), "d", "d", "Name: [d] \n"},
        {"control keys are ignored",
         std::string("a\x01"
                     "b\r"),
         "", "ab", "Name: ab\n"},
        {"end of input", "zz", "", "zz", "Name: zz\n"},
    };
    for (const auto& c : cases) {
        ScriptedKeys keys(c.keys);
        std::ostringstream out;
        EXPECT_EQ(std::string(readLine(keys, out, "Name: ", c.defaultText)), c.result) << c.what;
        EXPECT_EQ(out.str(), c.echo) << c.what;
    }
}

TEST(ReadLine, TheKeyAfter255CharactersEndsTheEntry) {
    ScriptedKeys keys(std::string(256, 'k') + "rest");
    std::ostringstream out;
    const std::string result = readLine(keys, out, "", "");
    EXPECT_EQ(result, std::string(255, 'k'));
    EXPECT_EQ(out.str(), std::string(256, 'k') + "\n") << "the 256th key is echoed, not kept";
    // Of 260 keys 256 are consumed, so the four of "rest" wait for the next read.
    EXPECT_EQ(keys.left(), 4u);
}

// Parsing stops at the first character that is no digit: "12abc" gives 12 and "x7" gives 0. An
// empty default prints no brackets.
TEST(ReadInt, NumbersAndDefaults) {
    struct Case {
        std::string keys;
        int def;
        bool useDefault;
        int result;
        const char* echo;
    } cases[] = {
        {"\r", -1, true, -1, "Index: [-1] \n"},
        {"42\r", -1, true, 42, "Index: [-1] 42\n"},
        {"\r", 0, false, 0, "Index: \n"},
        {"x7\r", 0, false, 0, "Index: x7\n"},
        {"12abc\r", 0, false, 12, "Index: 12abc\n"},
    };
    for (const auto& c : cases) {
        ScriptedKeys keys(c.keys);
        std::ostringstream out;
        const int value =
            c.useDefault ? readIntWithDefault(keys, out, "Index: ", c.def) : readInt(keys, out, "Index: ", "");
        EXPECT_EQ(value, c.result) << c.keys;
        EXPECT_EQ(out.str(), c.echo) << c.keys;
    }
}
