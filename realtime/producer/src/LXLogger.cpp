/*
 * Passes the producer's printf-style log calls on to the shared logger named "rookwell". Init sets
 * its severity limit and adds the console sink, AddDebuggerSink can add a second sink after that,
 * and Reset takes both away. These three are serialized by setupLock, while Log takes no set-up
 * lock and relies on the atomic m_initialized.
 */
#include "LXLogger.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

using brindle::log::Severity;

namespace {

// A function-local static is made on first use, so the lock is ready even for calls during static
// initialization.
std::mutex& setupLock() {
    static std::mutex lock;
    return lock;
}

bool debuggerAttached() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // "TracerPid:" is 10 characters long, so atoi starts at the tab after it: "TracerPid:\t0"
        // means no tracer, another number is the tracer's process id. An unreadable file counts as
        // no debugger.
        if (line.rfind("TracerPid:", 0) == 0) return std::atoi(line.c_str() + 10) != 0;
    }
    return false;
}

// Standard error stands in for the debugger output: written only while one is attached.
class DebuggerSink : public brindle::log::Sink {
public:
    void write(const brindle::log::Record& record) override {
        if (!m_attached) return;
        const std::string line = brindle::log::formatRecord(record) + "\n";
        std::lock_guard<std::mutex> lock(m_lock);
        std::fwrite(line.data(), 1, line.size(), stderr);
    }

private:
    std::mutex m_lock;
    // Determined once when the sink is made; a debugger attached later is not noticed.
    const bool m_attached = debuggerAttached();
};

}  // namespace

LXLogger& LXLogger::Instance() {
    static LXLogger instance;
    return instance;
}

LXLogger::~LXLogger() { Reset(); }

brindle::log::Logger& LXLogger::Target() { return brindle::log::logger("rookwell"); }

bool LXLogger::Init(int32_t level) {
    std::lock_guard<std::mutex> lock(setupLock());
    if (m_initialized) return false;
    m_console = brindle::log::makeConsoleSink();
    brindle::log::Logger& target = Target();
    target.setMaxSeverity(ToSeverity(level));
    target.addSink(m_console);
    // Set last, so Log does not get past its check before the severity and the sink are in place.
    m_initialized = true;
    return true;
}

bool LXLogger::AddDebuggerSink() {
    std::lock_guard<std::mutex> lock(setupLock());
    if (!m_initialized) return false;
    // Reset keeps this sink, so a later set-up adds the same one again.
    if (!m_debugger) m_debugger = std::make_shared<DebuggerSink>();
    Target().addSink(m_debugger);
    return true;
}

bool LXLogger::IsInitialized() const { return m_initialized.load(); }

void LXLogger::Reset() {
    std::lock_guard<std::mutex> lock(setupLock());
    if (!m_initialized) return;
    brindle::log::Logger& target = Target();
    // Severity is turned to none before the sinks are removed, so logging is shut off first.
    target.setMaxSeverity(Severity::none);
    target.removeSink(m_console.get());
    if (m_debugger) target.removeSink(m_debugger.get());
    m_console.reset();
    m_initialized = false;
}

Severity LXLogger::ToSeverity(int32_t level) {
    switch (level) {
        case LX_LOG_FATAL: return Severity::fatal;
        case LX_LOG_ERROR: return Severity::error;
        case LX_LOG_WARNING: return Severity::warning;
        case LX_LOG_INFO: return Severity::info;
        case LX_LOG_ERROR16: return Severity::error;
        case LX_LOG_DEBUG: return Severity::debug;
        case LX_LOG_WARNING_HIGH: return Severity::warning;
        default: return Severity::info;
    }
}

void LXLogger::Log(LXLogger& logger, const char* tag, int32_t level, const char* function, int32_t line,
                   const char* format, ...) {
    // Both checks come before the formatting, which spares rejected messages that cost.
    if (!logger.IsInitialized()) return;
    brindle::log::Logger& target = Target();
    const Severity severity = ToSeverity(level);
    if (!target.accepts(severity)) return;

    va_list args;
    va_start(args, format);
    va_list copy;
    // Measuring consumes an argument list, so it works on a copy and leaves args for the real
    // formatting.
    va_copy(copy, args);
    const int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string message;
    if (needed > 0) {
        // One extra byte takes the terminator vsnprintf writes and is cut off again: a 6-character
        // message is formatted into 7 bytes, then trimmed to 6.
        message.resize(static_cast<size_t>(needed) + 1);
        std::vsnprintf(message.data(), message.size(), format, args);
        message.resize(static_cast<size_t>(needed));
    }
    va_end(args);

    target.write(severity, function != nullptr ? function : "", line, std::string(tag) + ": " + message);
}

int32_t LXLogLevelFromText(const char* text) {
    if (text == nullptr || *text == '\0') return 4;
    // strtol sets errno on overflow but does not clear it, so an old value would look like a
    // failure.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // The whole text must be a number from 1 to 31: "12" gives 12, while "7x", "0" and "32" fall
    // back to 4.
    if (errno != 0 || end == text || *end != '\0' || value < 1 || value > 31) return 4;
    return static_cast<int32_t>(value);
}
