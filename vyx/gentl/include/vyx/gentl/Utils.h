// Small helpers shared by the GenTL wrapper: the trace switch, named log
// categories, text and number conversions.
#pragma once

#include <cstdint>
#include <string>

namespace brindle::log {
class Logger;
}

namespace GenTLCpp {

// printf-style line to standard error while tracing is on; nothing otherwise.
// The formatted text is cut at 511 characters.
void traceMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The process-wide trace switch, off at load.
void setTraceEnabled(bool on);
bool isTraceEnabled();

// Keeps tracing on for its lifetime, also when other scopes overlap or the
// switch is turned off meanwhile.
class TraceScope {
public:
    TraceScope();
    ~TraceScope();
    TraceScope(const TraceScope&) = delete;
    TraceScope& operator=(const TraceScope&) = delete;
};

// The named log category ("TLProxy" for the producer warnings). A category
// is a logger of the logging layer; it writes nothing until the library that
// owns the log set-up gives it a severity and sinks.
brindle::log::Logger& getLogCategory(const std::string& name);

// Copy of text with every character passed through tolower.
std::string toLower(std::string text);

// An unsigned 64-bit information value as a signed one; raises
// std::runtime_error "Value <v> exceeds max (9223372036854775807)" above
// the signed range.
int64_t toInt64Checked(uint64_t value);

}  // namespace GenTLCpp
