/*
 * Carries a message from the logging site to the sinks. A RecordStream gathers text and hands it
 * to Logger::write when destroyed, while logf expands a printf format and ends in the same write.
 * That method checks the severity, takes a snapshot of the sink list and passes one Record to each
 * sink in turn. Sink lists are replaced, not edited, so a write in progress keeps the list it
 * started with. Loggers come from a registry that is never destroyed, so references to them can be
 * kept.
 */
#include "brindle/log/log.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <map>

namespace brindle::log {

namespace {

// Cached per thread, so the system call is made once per thread and not for every record.
uint64_t currentThreadId() {
    thread_local const uint64_t id = static_cast<uint64_t>(::syscall(SYS_gettid));
    return id;
}

}  // namespace

const char* severityName(Severity severity) noexcept {
    switch (severity) {
        case Severity::fatal: return "FATAL";
        case Severity::error: return "ERROR";
        case Severity::warning: return "WARN";
        case Severity::info: return "INFO";
        case Severity::debug: return "DEBUG";
        case Severity::verbose: return "VERB";
        case Severity::none: break;
    }
    return "NONE";
}

std::string formatRecord(const Record& record) {
    const auto sinceEpoch = record.time.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
    // Only the part below a full second remains: 1500 ms after the epoch gives 1 second and 500
    // ms.
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch - seconds).count();
    const std::time_t t = static_cast<std::time_t>(seconds.count());
    std::tm local{};
    localtime_r(&t, &local);

    char head[96];
    // %-5s pads "WARN" and "INFO" to the width of "ERROR", so the columns line up. Tag and message
    // are appended outside this fixed buffer because their length has no limit.
    std::snprintf(head, sizeof head, "%04d-%02d-%02d %02d:%02d:%02d.%03d %-5s [%llu] [", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(millis),
                  severityName(record.severity), static_cast<unsigned long long>(record.threadId));
    std::string line(head);
    line.append(record.tag);
    line.push_back('@');
    line.append(std::to_string(record.line));
    line.append("] ");
    line.append(record.message);
    return line;
}

Sink::~Sink() = default;

CallbackSink::CallbackSink(Callback callback) : m_callback(std::move(callback)) {}

// Waits for a running callback to return, so the old one is no longer in use afterwards. Calling
// this from inside the callback would lock the same mutex twice.
void CallbackSink::setCallback(Callback callback) {
    std::lock_guard lock(m_lock);
    m_callback = std::move(callback);
}

bool CallbackSink::hasCallback() const {
    std::lock_guard lock(m_lock);
    return static_cast<bool>(m_callback);
}

void CallbackSink::write(const Record& record) {
    std::lock_guard lock(m_lock);
    if (m_callback) m_callback(record.severity, record.message.data());
}

Logger::Logger(std::string name) : m_name(std::move(name)), m_sinks(std::make_shared<const SinkList>()) {}

void Logger::setMaxSeverity(Severity severity) { m_maxSeverity.store(severity, std::memory_order_relaxed); }

// The lock covers only the copy of the pointer. Sinks are then called without it, so a slow sink
// does not block changes to the list.
std::shared_ptr<const Logger::SinkList> Logger::sinks() const {
    std::lock_guard lock(m_sinkLock);
    return m_sinks;
}

// Builds a new list instead of changing the shared one, which other threads may be walking. A null
// sink is ignored.
void Logger::addSink(SinkPtr sink) {
    if (!sink) return;
    std::lock_guard lock(m_sinkLock);
    for (const auto& s : *m_sinks)
        if (s == sink) return;
    auto next = std::make_shared<SinkList>(*m_sinks);
    next->push_back(std::move(sink));
    m_sinks = std::move(next);
}

// Returns false when the sink was not attached. A write that took its snapshot earlier can still
// reach the sink after this returns; the snapshot keeps it alive until then.
bool Logger::removeSink(const Sink* sink) {
    std::lock_guard lock(m_sinkLock);
    auto next = std::make_shared<SinkList>(*m_sinks);
    const auto before = next->size();
    std::erase_if(*next, [sink](const SinkPtr& s) { return s.get() == sink; });
    if (next->size() == before) return false;
    m_sinks = std::move(next);
    return true;
}

bool Logger::hasSink(const Sink* sink) const {
    const auto list = sinks();
    for (const auto& s : *list)
        if (s.get() == sink) return true;
    return false;
}

void Logger::clearSinks() {
    std::lock_guard lock(m_sinkLock);
    m_sinks = std::make_shared<const SinkList>();
}

void Logger::flush() {
    const auto list = sinks();
    for (const auto& s : *list) {
        try {
            s->flush();
        } catch (...) {}
    }
}

// The severity is tested again because callers can get here without the macros.
void Logger::write(Severity severity, std::string_view tag, int32_t line, const std::string& message) noexcept {
    if (!accepts(severity)) return;
    const auto list = sinks();
    if (list->empty()) return;
    // The record only views tag, message and name, so a sink that keeps any of them past write()
    // must copy the text. All sinks see the same time.
    const Record record{severity, tag, line, message, m_name, std::chrono::system_clock::now(), currentThreadId()};
    for (const auto& s : *list) {
        // Logging never fails towards its caller; a broken sink loses its record only.
        try {
            s->write(record);
        } catch (...) {}
    }
}

// The first vsnprintf only measures, the second fills: "%s Failed:%d" with "X" and 5 needs 10
// characters. A result of zero or below still writes a record, with an empty message.
void Logger::logf(Severity severity, std::string_view tag, int32_t line, const char* format, ...) noexcept {
    if (!accepts(severity) || !format) return;
    try {
        va_list args;
        va_start(args, format);
        // vsnprintf uses up its argument list, so measuring works on a copy and args stays fresh
        // for the second pass.
        va_list copy;
        va_copy(copy, args);
        const int needed = std::vsnprintf(nullptr, 0, format, copy);
        va_end(copy);
        std::string message;
        if (needed > 0) {
            message.resize(static_cast<size_t>(needed));
            // The extra 1 is the string's own closing zero, which vsnprintf overwrites with
            // another zero.
            std::vsnprintf(message.data(), message.size() + 1, format, args);
        }
        va_end(args);
        write(severity, tag, line, message);
    } catch (...) {}
}

namespace {

struct Registry {
    std::mutex lock;
    // std::less<> lets find() take a string_view without building a string. The unique_ptr gives
    // each Logger, which cannot be copied or moved, a fixed address.
    std::map<std::string, std::unique_ptr<Logger>, std::less<>> loggers;
};

Registry& registry() {
    // Never destroyed: records may still be written while statics go away.
    static Registry* r = new Registry;
    return *r;
}

}  // namespace

Logger& logger(std::string_view name) {
    auto& r = registry();
    // Held across lookup and insertion, so two threads asking for the same new name get one
    // logger.
    std::lock_guard lock(r.lock);
    auto it = r.loggers.find(name);
    if (it == r.loggers.end())
        it = r.loggers.emplace(std::string(name), std::make_unique<Logger>(std::string(name))).first;
    return *it->second;
}

// Keeps the reference, so later calls need neither the registry lock nor the lookup.
Logger& defaultLogger() {
    static Logger& l = logger({});
    return l;
}

// "virtual void VYX::Camera::open(int)" is cut at '(' and then scanned back to the space after
// "void". Spaces inside template brackets, as in "Foo<A, B>::f", do not count. Without a '(' the
// text after the last such space is used.
std::string functionTag(std::string_view pretty) {
    // The name ends at the first '(' outside template brackets; it starts
    // after the last space before that, outside template brackets.
    int depth = 0;
    size_t end = pretty.size();
    for (size_t i = 0; i < pretty.size(); ++i) {
        const char c = pretty[i];
        if (c == '<')
            ++depth;
        else if (c == '>' && depth > 0)
            --depth;
        else if (c == '(' && depth == 0) {
            end = i;
            // "Foo::operator()(int)": keep the call operator's own brackets.
            if (pretty.substr(0, i).ends_with("operator") && pretty.substr(i).starts_with("()(")) end = i + 2;
            break;
        }
    }
    size_t begin = 0;
    depth = 0;
    for (size_t i = end; i-- > 0;) {
        const char c = pretty[i];
        if (c == '>')
            ++depth;
        else if (c == '<' && depth > 0)
            --depth;
        else if (c == ' ' && depth == 0) {
            begin = i + 1;
            break;
        }
    }
    // Where the compiler writes the '*' of a return type next to the name, as in "char *f(int)",
    // the scan yields "*f" and this leaves "f".
    std::string_view name = pretty.substr(begin, end - begin);
    while (!name.empty() && (name.front() == '*' || name.front() == '&')) name.remove_prefix(1);
    return std::string(name);
}

RecordStream::RecordStream(Logger& logger, Severity severity, std::string_view tag, int32_t line)
    : m_logger(logger), m_severity(severity), m_tag(tag), m_line(line) {}

// Stores just the pointer, which must stay valid until destruction; __PRETTY_FUNCTION__ has static
// storage, so it does.
RecordStream::RecordStream(Logger& logger, Severity severity, PrettyFunction function, int32_t line)
    : m_logger(logger), m_severity(severity), m_prettyFunction(function.text), m_line(line) {}

// In the macros the stream is a temporary, so the record is written at the end of the full
// statement. Building the tag or text may throw, and an exception leaving a destructor would end
// the process.
RecordStream::~RecordStream() {
    try {
        if (m_prettyFunction) m_tag = functionTag(m_prettyFunction);
        m_logger.write(m_severity, m_tag, m_line, m_stream.str());
    } catch (...) {}
}

}  // namespace brindle::log
