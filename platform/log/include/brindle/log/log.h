// Logging for every component: plog-style severities and function-name tags,
// named loggers, pluggable sinks (console, rolling file, callback).
//
//   BLOG_ERROR << "Failed to open device " << id;            // default logger, tag = function
//   BLOG_WARNING_TAG("VYX::vyxOpenDevice") << "text";        // explicit tag
//   BLOG_INFO_TO(myLogger) << "text";                        // a named logger
//   BLOG_DEBUG_TO_TAG(myLogger, "TLProxy") << "text";
//   myLogger.logf(Severity::error, "GenTL::GCReadPort", __LINE__, "%s Failed:%d", name, code);
//
// A record is built only when its logger accepts the severity.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#define BRINDLE_LOG_API __attribute__((visibility("default")))

namespace brindle::log {

// plog's severities, same numbers. A logger's maximum severity of `none`
// writes nothing; `none` is never a record's severity.
enum class Severity : int32_t {
    none = 0,
    fatal = 1,
    error = 2,
    warning = 3,
    info = 4,
    debug = 5,
    verbose = 6,
};

// "NONE", "FATAL", "ERROR", "WARN", "INFO", "DEBUG", "VERB"; "NONE" for any other value.
BRINDLE_LOG_API const char* severityName(Severity severity) noexcept;

// One log record as sinks see it. `message` is zero-terminated:
// message.data()[message.size()] == '\0'.
struct Record {
    Severity severity;
    std::string_view tag;  // function name or given tag, e.g. "VYX::vyxOpenDevice"
    int32_t line;
    std::string_view message;
    std::string_view logger;  // name of the logger that wrote it
    std::chrono::system_clock::time_point time;
    uint64_t threadId;  // the kernel's thread id
};

// The text line of plog's text formatter, without line end:
// "2026-12-17 07:20:00.123 ERROR [4711] [VYX::vyxOpenDevice@42] message"
BRINDLE_LOG_API std::string formatRecord(const Record& record);

// Receives records. write() may be called from any thread; a sink
// serialises itself. Exceptions thrown by write() are swallowed by the logger.
class BRINDLE_LOG_API Sink {
public:
    virtual ~Sink();
    virtual void write(const Record& record) = 0;
    virtual void flush() {}
};
using SinkPtr = std::shared_ptr<Sink>;

enum class ColourMode { automatic, always, never };

// Standard output (or standard error) in plog's text line, coloured by
// severity when the stream is a terminal (automatic).
BRINDLE_LOG_API SinkPtr makeConsoleSink(ColourMode colour = ColourMode::automatic, bool toStandardError = false);

struct RollingFileOptions {
    std::string path;                 // the current file, e.g. ".../log.txt"
    uint64_t maxFileSize = 0xC00000;  // bytes; a record that would pass it starts a new file
    uint32_t maxFiles = 2;            // files kept, the current one included ("log.1.txt", ...)
    bool byteOrderMark = false;       // write a UTF-8 BOM at the start of each new file
};
// Appends to the file; creates missing parent folders. Throws
// std::runtime_error naming the path when the file cannot be opened, or when
// maxFileSize or maxFiles is 0.
BRINDLE_LOG_API SinkPtr makeRollingFileSink(const RollingFileOptions& options);

// Hands the bare message text (no time, tag or severity) to a callback, one
// call at a time under the sink's lock. The callback runs on the logging
// thread and must not log to a logger this sink is attached to.
class BRINDLE_LOG_API CallbackSink : public Sink {
public:
    using Callback = std::function<void(Severity severity, const char* message)>;

    CallbackSink() = default;
    explicit CallbackSink(Callback callback);
    // Replaces the callback; an empty callback makes the sink drop records.
    void setCallback(Callback callback);
    bool hasCallback() const;
    void write(const Record& record) override;

private:
    mutable std::mutex m_lock;
    Callback m_callback;
};

// A named logger. Loggers live for the whole process; a new one has maximum
// severity `none` and no sinks, so it writes nothing until it is set up.
class BRINDLE_LOG_API Logger {
public:
    explicit Logger(std::string name);
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    const std::string& name() const { return m_name; }

    Severity maxSeverity() const { return m_maxSeverity.load(std::memory_order_relaxed); }
    void setMaxSeverity(Severity severity);
    // True when a record of this severity would be written.
    bool accepts(Severity severity) const {
        return severity != Severity::none && static_cast<int32_t>(severity) <= static_cast<int32_t>(maxSeverity());
    }

    // Sinks receive records in the order they were added; adding one twice is a no-op.
    void addSink(SinkPtr sink);
    bool removeSink(const Sink* sink);
    bool hasSink(const Sink* sink) const;
    void clearSinks();
    void flush();

    // Writes one record when accepts(severity). Never throws.
    void write(Severity severity, std::string_view tag, int32_t line, const std::string& message) noexcept;
    // printf-style; the format is only expanded when the record is accepted.
    void logf(Severity severity, std::string_view tag, int32_t line, const char* format, ...) noexcept
        __attribute__((format(printf, 5, 6)));

private:
    using SinkList = std::vector<SinkPtr>;
    std::shared_ptr<const SinkList> sinks() const;

    const std::string m_name;
    std::atomic<Severity> m_maxSeverity{Severity::none};
    mutable std::mutex m_sinkLock;
    std::shared_ptr<const SinkList> m_sinks;
};

// The process-wide logger of that name, created on first use. The empty name
// is the default logger used by the BLOG_* macros without _TO.
BRINDLE_LOG_API Logger& logger(std::string_view name = {});
BRINDLE_LOG_API Logger& defaultLogger();

// Turns __PRETTY_FUNCTION__ into a plog-style tag: "VYX::Camera::open" from
// "virtual void VYX::Camera::open(int)".
BRINDLE_LOG_API std::string functionTag(std::string_view prettyFunction);

// Collects one record through operator<< and writes it when destroyed.
class BRINDLE_LOG_API RecordStream {
public:
    RecordStream(Logger& logger, Severity severity, std::string_view tag, int32_t line);
    // Tag computed from __PRETTY_FUNCTION__ when the record is written.
    struct PrettyFunction {
        const char* text;
    };
    RecordStream(Logger& logger, Severity severity, PrettyFunction function, int32_t line);
    ~RecordStream();
    RecordStream(const RecordStream&) = delete;
    RecordStream& operator=(const RecordStream&) = delete;

    template <typename T>
    RecordStream& operator<<(const T& value) {
        m_stream << value;
        return *this;
    }
    // A null text would put the stream in a failed state and lose the rest.
    RecordStream& operator<<(const char* text) {
        m_stream << (text ? text : "(null)");
        return *this;
    }
    RecordStream& operator<<(char* text) { return *this << static_cast<const char*>(text); }
    RecordStream& operator<<(std::ostream& (*manipulator)(std::ostream&)) {
        m_stream << manipulator;
        return *this;
    }

private:
    Logger& m_logger;
    Severity m_severity;
    std::string m_tag;
    const char* m_prettyFunction = nullptr;
    int32_t m_line;
    std::ostringstream m_stream;
};

}  // namespace brindle::log

// ---- Macros -----------------------------------------------------------------
// Expressions, so they nest in if/else without braces. The record (and every
// streamed expression) is skipped when the logger does not accept the severity.
namespace brindle::log {
struct Voidify {
    void operator&(const RecordStream&) const {}
};
}  // namespace brindle::log

#define BLOG_TO_TAG(loggerRef, severity, tag) \
    !(loggerRef).accepts(severity)            \
        ? (void)0                             \
        : ::brindle::log::Voidify() & ::brindle::log::RecordStream((loggerRef), (severity), (tag), __LINE__)
#define BLOG_TO(loggerRef, severity)                                \
    !(loggerRef).accepts(severity)                                  \
        ? (void)0                                                   \
        : ::brindle::log::Voidify() & ::brindle::log::RecordStream( \
                                          (loggerRef), (severity),  \
                                          ::brindle::log::RecordStream::PrettyFunction{__PRETTY_FUNCTION__}, __LINE__)
#define BLOG(severity) BLOG_TO(::brindle::log::defaultLogger(), severity)
#define BLOG_TAG(severity, tag) BLOG_TO_TAG(::brindle::log::defaultLogger(), severity, tag)

#define BLOG_FATAL BLOG(::brindle::log::Severity::fatal)
#define BLOG_ERROR BLOG(::brindle::log::Severity::error)
#define BLOG_WARNING BLOG(::brindle::log::Severity::warning)
#define BLOG_INFO BLOG(::brindle::log::Severity::info)
#define BLOG_DEBUG BLOG(::brindle::log::Severity::debug)
#define BLOG_VERBOSE BLOG(::brindle::log::Severity::verbose)

#define BLOG_FATAL_TAG(tag) BLOG_TAG(::brindle::log::Severity::fatal, tag)
#define BLOG_ERROR_TAG(tag) BLOG_TAG(::brindle::log::Severity::error, tag)
#define BLOG_WARNING_TAG(tag) BLOG_TAG(::brindle::log::Severity::warning, tag)
#define BLOG_INFO_TAG(tag) BLOG_TAG(::brindle::log::Severity::info, tag)
#define BLOG_DEBUG_TAG(tag) BLOG_TAG(::brindle::log::Severity::debug, tag)
#define BLOG_VERBOSE_TAG(tag) BLOG_TAG(::brindle::log::Severity::verbose, tag)

#define BLOG_FATAL_TO(l) BLOG_TO(l, ::brindle::log::Severity::fatal)
#define BLOG_ERROR_TO(l) BLOG_TO(l, ::brindle::log::Severity::error)
#define BLOG_WARNING_TO(l) BLOG_TO(l, ::brindle::log::Severity::warning)
#define BLOG_INFO_TO(l) BLOG_TO(l, ::brindle::log::Severity::info)
#define BLOG_DEBUG_TO(l) BLOG_TO(l, ::brindle::log::Severity::debug)
#define BLOG_VERBOSE_TO(l) BLOG_TO(l, ::brindle::log::Severity::verbose)

#define BLOG_FATAL_TO_TAG(l, tag) BLOG_TO_TAG(l, ::brindle::log::Severity::fatal, tag)
#define BLOG_ERROR_TO_TAG(l, tag) BLOG_TO_TAG(l, ::brindle::log::Severity::error, tag)
#define BLOG_WARNING_TO_TAG(l, tag) BLOG_TO_TAG(l, ::brindle::log::Severity::warning, tag)
#define BLOG_INFO_TO_TAG(l, tag) BLOG_TO_TAG(l, ::brindle::log::Severity::info, tag)
#define BLOG_DEBUG_TO_TAG(l, tag) BLOG_TO_TAG(l, ::brindle::log::Severity::debug, tag)
#define BLOG_VERBOSE_TO_TAG(l, tag) BLOG_TO_TAG(l, ::brindle::log::Severity::verbose, tag)
