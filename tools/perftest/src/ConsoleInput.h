// Console input: key tests and unechoed key reads for the sources' prompts.
#pragma once

#include <ostream>
#include <string>

namespace QD::Benchmoor {

class Console {
public:
    virtual ~Console() = default;
    // Whether a key press waits to be read; it stays unread.
    virtual bool keyWaiting() = 0;
    // One key without echo; -1 at the end of input.
    virtual int readKey() = 0;
    // One blank-separated word; empty at the end of input.
    virtual std::string readWord() = 0;
};

// The process's terminal (standard input). On a terminal keys are read raw;
// otherwise standard input is read as it comes and never reports a waiting key.
Console& terminalConsole();

// Line input of at most 255 characters; the result lives in one buffer that the
// next call overwrites. An empty entry yields the default text.
const char* readLine(Console& console, std::ostream& out, const char* prompt, const char* defaultText);
const char* readLine(const char* prompt, const char* defaultText);
int readInt(Console& console, std::ostream& out, const char* prompt, const char* defaultText);
int readInt(const char* prompt, const char* defaultText);
int readIntWithDefault(Console& console, std::ostream& out, const char* prompt, int defaultValue);
int readIntWithDefault(const char* prompt, int defaultValue);

}  // namespace QD::Benchmoor
