/*
 * Sets up the process-wide logger and carries its records to a callback supplied by the caller.
 * initLogger chooses the sinks once, while setLogCallback adds the callback appender independently
 * of that set-up. A record that reaches the appender goes through write, which turns its severity
 * into an API level and calls the stored pair.
 */
#include "Logger.h"

#include <memory>
#include <mutex>

namespace VYX {

std::shared_ptr<LogCallbackAppender> LogCallbackAppender::shared() {
    static auto* appender = new std::shared_ptr<LogCallbackAppender>(new LogCallbackAppender());  // lives until unload
    return *appender;
}

LogCallbackAppender& LogCallbackAppender::instance() { return *shared(); }

void LogCallbackAppender::set(vyxLogCallback newCallback, void* newContext) {
    std::lock_guard<std::mutex> guard(lock);
    callback = newCallback;
    context = newContext;
}

void LogCallbackAppender::write(const brindle::log::Record& record) {
    const std::uint32_t level = Logger::toApiLevel(record.severity);
    // callLock is held through the callback, so calls run one at a time. The inner lock covers
    // just the copying of the pair, which lets set run from inside a callback without deadlock.
    std::lock_guard<std::mutex> call(callLock);
    vyxLogCallback cb;
    void* ctx;
    {
        std::lock_guard<std::mutex> guard(lock);
        cb = callback;
        ctx = context;
    }
    // The record's message is zero-terminated.
    if (cb != nullptr) cb(level, record.message.data(), ctx);
}

}  // namespace VYX

namespace VYX::Logger {
namespace {

using brindle::log::Severity;

}  // namespace

brindle::log::Logger& get() {
    static brindle::log::Logger& logger = brindle::log::logger(kName);
    return logger;
}

bool& initializedFlag() {
    static bool initialized = false;
    return initialized;
}

void initLogger(bool& initialized, std::int32_t appenderFlags, Severity maxSeverity, const std::string& fileName) {
    static std::mutex setUpLock;
    // Held for the whole set-up, so a second thread waits, then finds the flag true and adds no
    // sinks twice.
    std::lock_guard<std::mutex> guard(setUpLock);
    if (initialized) return;
    brindle::log::Logger& logger = get();
    logger.setMaxSeverity(maxSeverity);
    // The flags are bits and combine: 3 adds the console and file sinks.
    if (appenderFlags & kConsoleAppender) {
        logger.addSink(brindle::log::makeConsoleSink());
    }
    if (appenderFlags & kFileAppender) {
        brindle::log::RollingFileOptions options;
        options.path = fileName;
        options.maxFileSize = 0xC00000;
        options.maxFiles = 2;
        logger.addSink(brindle::log::makeRollingFileSink(options));
    }
    if (appenderFlags & kDebugOutputAppender) {
        logger.addSink(brindle::log::makeConsoleSink(brindle::log::ColourMode::never, true));
    }
    initialized = true;
}

Severity convertLogLevel(std::uint32_t apiLevel) noexcept {
    switch (apiLevel) {
        case 0: return Severity::none;
        case 1: return Severity::error;
        case 4: return Severity::info;
        case 8: return Severity::debug;
        case 16: return Severity::verbose;
        // Levels are compared whole, not as a mask, so 2 and unlisted values such as 3 both end
        // here.
        default: return Severity::warning;
    }
}

std::uint32_t toApiLevel(Severity severity) noexcept {
    switch (severity) {
        case Severity::fatal:
        case Severity::error: return 1;
        case Severity::warning: return 2;
        case Severity::info: return 4;
        case Severity::debug: return 8;
        case Severity::verbose: return 16;
        case Severity::none: break;
    }
    return 0;
}

void setLogCallback(bool& /*initialized*/, vyxLogCallback callback, void* context) {
    if (callback == nullptr) return;
    // The pair is stored before the sink joins, so the first record to arrive already finds the
    // callback.
    LogCallbackAppender::instance().set(callback, context);
    get().addSink(LogCallbackAppender::shared());  // a second add is a no-op
}

}  // namespace VYX::Logger
