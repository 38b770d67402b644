// The producer's one logger: printf-style records at the producer's level codes, written
// through the process-wide logger "rookwell" of the logging layer.
#pragma once

#include <brindle/log/log.h>

#include <atomic>
#include <cstdint>

// Tag put in front of every message.
#define LX_LOG_TAG "NRVGenTLGevKithara"

// Producer level codes.
enum LXLogLevel : int32_t {
    LX_LOG_BANNER = -1,
    LX_LOG_FATAL = 1,
    LX_LOG_ERROR = 2,
    LX_LOG_WARNING = 4,
    LX_LOG_INFO = 8,
    LX_LOG_ERROR16 = 16,
    LX_LOG_DEBUG = 32,
    LX_LOG_WARNING_HIGH = 0x10000000,
};

class LXLogger {
public:
    static LXLogger& Instance();

    // Sets the logger up with the console sink at the severity of `level`; false when it
    // is set up already.
    bool Init(int32_t level);
    // Adds the debugger sink (standard error while a debugger is attached); false when
    // not set up.
    bool AddDebuggerSink();
    bool IsInitialized() const;
    // Drops the sinks; nothing is written until the next Init.
    void Reset();

    static brindle::log::Severity ToSeverity(int32_t level);

    // Formats and writes one record "<tag>: <message>" under the function name.
    static void Log(LXLogger& logger, const char* tag, int32_t level, const char* function, int32_t line,
                    const char* format, ...) __attribute__((format(printf, 6, 7)));

    // The logging layer's logger behind the producer's records.
    static brindle::log::Logger& Target();

private:
    LXLogger() = default;
    ~LXLogger();

    std::atomic<bool> m_initialized{false};
    brindle::log::SinkPtr m_console;
    brindle::log::SinkPtr m_debugger;
};

// Log with the producer tag at the given line.
#define LXLOG(level, function, ...) \
    LXLogger::Log(LXLogger::Instance(), LX_LOG_TAG, (level), (function), __LINE__, __VA_ARGS__)

// Parses KITHARATL_LOG_LEVEL: a decimal number from 1 to 31, anything else gives 4.
int32_t LXLogLevelFromText(const char* text);
