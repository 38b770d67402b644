/*
 * Provides tracing to stderr, lookup of named loggers and two small conversions. Trace output is
 * on while either the global switch is set or at least one TraceScope exists in some thread.
 */
#include "vyx/gentl/Utils.h"

#include <brindle/log/log.h>

#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace GenTLCpp {

namespace {
std::atomic<bool> g_traceSwitch{false};
std::atomic<int32_t> g_traceScopes{0};
}  // namespace

void traceMessage(const char* format, ...) {
    if (!isTraceEnabled() || !format) return;
    char text[512];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof text - 1, format, args);
    va_end(args);
    if (n < 0) return;
    // vsnprintf returns the untruncated length. For 600 characters it stores 510, the length
    // becomes 510, and newline and terminator take the last two bytes, 510 and 511.
    size_t length = std::min<size_t>(static_cast<size_t>(n), sizeof text - 2);
    text[length] = '\n';
    text[length + 1] = '\0';
    std::fprintf(stderr, "%s", text);
}

void setTraceEnabled(bool on) { g_traceSwitch.store(on); }

bool isTraceEnabled() { return g_traceSwitch.load() || g_traceScopes.load() > 0; }

// A counter and not a flag, so nested or concurrent scopes do not switch each other off.
TraceScope::TraceScope() { ++g_traceScopes; }

TraceScope::~TraceScope() { --g_traceScopes; }

brindle::log::Logger& getLogCategory(const std::string& name) { return brindle::log::logger(name); }

std::string toLower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

int64_t toInt64Checked(uint64_t value) {
    constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    if (value > kMax)
        throw std::runtime_error("Value " + std::to_string(value) + " exceeds max (" + std::to_string(kMax) + ")");
    return static_cast<int64_t>(value);
}

}  // namespace GenTLCpp
