/*
 * Formats log messages and hands them to the suite's logger named after the category. The
 * printf-style methods build their text with format() and then, like the plain string methods,
 * pass it to emit(), which maps the level to a severity. GetLogger creates a category at the first
 * request for a name and returns that same object afterwards.
 */
#include <genapi/GCBase.h>

#include <brindle/log/log.h>

#include <cstdarg>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

namespace GenICam {

namespace {

// The values index the severities table in emit(), so both must keep the same order.
enum class Level { Error, Warn, Info, Debug };

// A category writes to the suite's logger of the same name, tagged with that
// name. Like a GenICam category it is silent until someone gives that logger
// a severity and a sink.
void emit(const gcstring& category, Level level, const gcstring& message) {
    static const brindle::log::Severity severities[] = {brindle::log::Severity::error, brindle::log::Severity::warning,
                                                        brindle::log::Severity::info, brindle::log::Severity::debug};
    brindle::log::logger(category).write(severities[static_cast<int>(level)], category, 0, message);
}

gcstring format(const char* fmt, va_list ap) {
    va_list copy;
    // The first vsnprintf call, which measures the length, uses up its argument list, so it works
    // on a copy and leaves ap for the second.
    va_copy(copy, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    // A formatting error and an empty result both give an empty string.
    if (n <= 0) return {};
    gcstring s(static_cast<size_t>(n), '\0');
    // The extra byte is the terminator, written over the string's own.
    std::vsnprintf(s.data(), s.size() + 1, fmt, ap);
    return s;
}

}  // namespace

void LogCategory::error(const gcstring& m) const { emit(m_name, Level::Error, m); }
void LogCategory::warn(const gcstring& m) const { emit(m_name, Level::Warn, m); }
void LogCategory::info(const gcstring& m) const { emit(m_name, Level::Info, m); }
void LogCategory::debug(const gcstring& m) const { emit(m_name, Level::Debug, m); }

#define BRINDLE_LOG_VARIADIC(fn, level)                \
    void LogCategory::fn(const char* fmt, ...) const { \
        va_list ap;                                    \
        va_start(ap, fmt);                             \
        gcstring m = format(fmt, ap);                  \
        va_end(ap);                                    \
        emit(m_name, level, m);                        \
    }
BRINDLE_LOG_VARIADIC(error, Level::Error)
BRINDLE_LOG_VARIADIC(warn, Level::Warn)
BRINDLE_LOG_VARIADIC(info, Level::Info)
BRINDLE_LOG_VARIADIC(debug, Level::Debug)
#undef BRINDLE_LOG_VARIADIC

LogCategory& CLog::GetLogger(const gcstring& name) {
    static std::mutex mutex;
    static std::map<gcstring, std::unique_ptr<LogCategory>> categories;
    std::lock_guard<std::mutex> lock(mutex);
    auto& slot = categories[name];
    // Categories are held by pointer and not removed here, so returned references stay valid as
    // the map grows.
    if (!slot) slot = std::make_unique<LogCategory>(name);
    return *slot;
}

}  // namespace GenICam
