/*
 * Reads keys, words and edited lines from standard input and turns lines into numbers. readLine
 * takes one key at a time from a Console and echoes it itself, because the terminal does not echo
 * while a key is read. The result lies in one static buffer, so each call overwrites the text of
 * the call before, and threads must not call it at the same time. readInt parses that text, and
 * readIntWithDefault hands its number down as the default text.
 */
#include "ConsoleInput.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace QD::Benchmoor {

namespace {

constexpr std::size_t kMaxInput = 255;
constexpr int kBackspace = 8;
constexpr int kDelete = 127;  // what Linux terminals send for backspace
constexpr int kReturn = 13;
constexpr int kLineFeed = 10;

// Switches the terminal to unbuffered, unechoed input for its lifetime.
class RawMode {
public:
    explicit RawMode(int fd) : m_fd(fd) {
        // Without a terminal m_active stays false, and the destructor restores nothing.
        if (::tcgetattr(fd, &m_saved) != 0) return;
        termios raw = m_saved;
        // ISIG is left alone, so Ctrl+C still interrupts. Input translation stays as well, which
        // is why Return may arrive as a line feed.
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        m_active = ::tcsetattr(fd, TCSANOW, &raw) == 0;
    }
    ~RawMode() {
        if (m_active) ::tcsetattr(m_fd, TCSANOW, &m_saved);
    }
    RawMode(const RawMode&) = delete;
    RawMode& operator=(const RawMode&) = delete;

private:
    int m_fd;
    termios m_saved{};
    bool m_active = false;
};

class TerminalConsole : public Console {
public:
    bool keyWaiting() override {
        if (!::isatty(STDIN_FILENO)) return false;
        // Keeps the terminal raw only for the test so that a key counts without Return.
        RawMode raw(STDIN_FILENO);
        pollfd p{STDIN_FILENO, POLLIN, 0};
        // The timeout of 0 makes poll() return at once, key or not.
        return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
    }

    int readKey() override {
        std::cout.flush();
        if (::isatty(STDIN_FILENO)) {
            RawMode raw(STDIN_FILENO);
            unsigned char c = 0;
            return ::read(STDIN_FILENO, &c, 1) == 1 ? c : -1;
        }
        const int c = std::cin.get();
        // The end of piped input gives -1, which ends the entry in readLine.
        return std::cin ? c : -1;
    }

    std::string readWord() override {
        std::cout.flush();
        std::string word;
        if (!(std::cin >> word)) return {};
        return word;
    }
};

char g_lineBuffer[4096];

}  // namespace

Console& terminalConsole() {
    static TerminalConsole console;
    return console;
}

const char* readLine(Console& console, std::ostream& out, const char* prompt, const char* defaultText) {
    out << prompt;
    const std::string def = defaultText ? defaultText : "";
    if (!def.empty()) out << "[" << def << "] ";
    out.flush();
    std::string entered;
    for (;;) {
        const int key = console.readKey();
        if (key < 0 || key == kReturn || key == kLineFeed) break;
        if (entered.size() >= kMaxInput) {
            if (std::isprint(key)) out << static_cast<char>(key);
            break;
        }
        if (key == kBackspace || key == kDelete) {
            if (!entered.empty()) {
                entered.pop_back();
                // Steps back, overwrites the character with a space and steps back again.
                out << "\b \b";
            }
        } else if (std::isprint(key)) {
            entered.push_back(static_cast<char>(key));
            out << static_cast<char>(key);
        }
        out.flush();
    }
    out << "\n";
    const std::string& result = entered.empty() ? def : entered;
    // Typed text is at most 255 characters, so only a long default can be cut, to 4095 bytes.
    const std::size_t n = std::min(result.size(), sizeof(g_lineBuffer) - 1);
    std::memcpy(g_lineBuffer, result.data(), n);
    g_lineBuffer[n] = '\0';
    return g_lineBuffer;
}

const char* readLine(const char* prompt, const char* defaultText) {
    return readLine(terminalConsole(), std::cout, prompt, defaultText);
}

int readInt(Console& console, std::ostream& out, const char* prompt, const char* defaultText) {
    int value = 0;
    // Leading digits are enough: "12abc" gives 12, while "abc" or an empty text gives 0.
    if (std::sscanf(readLine(console, out, prompt, defaultText), "%d", &value) != 1) value = 0;
    return value;
}

int readInt(const char* prompt, const char* defaultText) {
    return readInt(terminalConsole(), std::cout, prompt, defaultText);
}

int readIntWithDefault(Console& console, std::ostream& out, const char* prompt, int defaultValue) {
    const std::string text = std::to_string(defaultValue);
    return readInt(console, out, prompt, text.c_str());
}

int readIntWithDefault(const char* prompt, int defaultValue) {
    return readIntWithDefault(terminalConsole(), std::cout, prompt, defaultValue);
}

}  // namespace QD::Benchmoor
