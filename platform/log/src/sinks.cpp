// Console and rolling-file sinks: our text line, written by spdlog's sinks
// (colouring, rotation and their locking come from there).
#include "brindle/log/log.h"

#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>

#include <sys/stat.h>

#include <cstdio>
#include <stdexcept>

namespace brindle::log {

namespace {

// A value outside the enumeration also leaves the switch and ends as off, the same as
// Severity::none.
spdlog::level::level_enum toSpdlog(Severity severity) {
    switch (severity) {
        case Severity::fatal: return spdlog::level::critical;
        case Severity::error: return spdlog::level::err;
        case Severity::warning: return spdlog::level::warn;
        case Severity::info: return spdlog::level::info;
        case Severity::debug: return spdlog::level::debug;
        case Severity::verbose: return spdlog::level::trace;
        case Severity::none: break;
    }
    return spdlog::level::off;
}

// Hands a finished line to a spdlog sink; the line is the payload and the
// formatter adds only the line end.
class SpdlogSink : public Sink {
public:
    // The pattern "%v" prints the payload alone, because formatRecord has already put time,
    // severity and tag into the line. The explicit "\n" replaces spdlog's default line end, which
    // depends on the platform.
    explicit SpdlogSink(std::shared_ptr<spdlog::sinks::sink> sink, bool flushEach)
        : m_sink(std::move(sink)), m_flushEach(flushEach) {
        m_sink->set_formatter(
            std::make_unique<spdlog::pattern_formatter>("%v", spdlog::pattern_time_type::local, std::string("\n")));
    }

    void write(const Record& record) override {
        const std::string line = formatRecord(record);
        // The message only views the logger name and the text, so `line` and the record must stay
        // alive until m_sink->log has returned.
        spdlog::details::log_msg msg(spdlog::source_loc{},
                                     spdlog::string_view_t(record.logger.data(), record.logger.size()),
                                     toSpdlog(record.severity), spdlog::string_view_t(line.data(), line.size()));
        // Colour the severity column, as plog's console does.
        const auto column = line.find(severityName(record.severity), 24);
        if (column != std::string::npos) {
            msg.color_range_start = column;
            msg.color_range_end = column + std::char_traits<char>::length(severityName(record.severity));
        }
        m_sink->log(msg);
        // Set for the rolling file and not for the console, so a file record leaves the stdio
        // buffer before write returns.
        if (m_flushEach) m_sink->flush();
    }

    void flush() override { m_sink->flush(); }

private:
    std::shared_ptr<spdlog::sinks::sink> m_sink;
    bool m_flushEach;
};

spdlog::color_mode toSpdlog(ColourMode mode) {
    switch (mode) {
        case ColourMode::always: return spdlog::color_mode::always;
        case ColourMode::never: return spdlog::color_mode::never;
        case ColourMode::automatic: break;
    }
    return spdlog::color_mode::automatic;
}

}  // namespace

SinkPtr makeConsoleSink(ColourMode colour, bool toStandardError) {
    std::shared_ptr<spdlog::sinks::sink> sink;
    if (toStandardError)
        sink = std::make_shared<spdlog::sinks::ansicolor_stderr_sink_mt>(toSpdlog(colour));
    else
        sink = std::make_shared<spdlog::sinks::ansicolor_stdout_sink_mt>(toSpdlog(colour));
    return std::make_shared<SpdlogSink>(std::move(sink), false);
}

SinkPtr makeRollingFileSink(const RollingFileOptions& options) {
    if (options.path.empty()) throw std::runtime_error("Log file path is empty");
    // The test for 0 files must come before the subtraction further down, where an unsigned 0 - 1
    // would wrap to a huge count.
    if (options.maxFileSize == 0 || options.maxFiles == 0)
        throw std::runtime_error("Log file '" + options.path + "': maximum size and number of files must be above 0");
    spdlog::file_event_handlers events;
    if (options.byteOrderMark) {
        // spdlog calls this after opening a file, also after a rollover. The size check limits the
        // mark to empty files, so appending to an existing log adds no second one.
        events.after_open = [](const spdlog::filename_t&, std::FILE* file) {
            struct stat st {};
            if (file && ::fstat(fileno(file), &st) == 0 && st.st_size == 0) std::fputs("\xEF\xBB\xBF", file);
        };
    }
    // With maxFiles 3, spdlog gets 2 and keeps log.txt, log.1.txt and log.2.txt. The `false` stops
    // it from rolling over on opening, so a restart continues the current file.
    try {
        // spdlog counts the kept older files; we count all files, the current one too.
        auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
            options.path, static_cast<size_t>(options.maxFileSize), options.maxFiles - 1, false, events);
        return std::make_shared<SpdlogSink>(std::move(sink), true);
    } catch (const std::exception& e) {
        // Turns spdlog's own exception type into std::runtime_error and adds the path, so callers
        // handle one type for bad options and failed opens alike.
        throw std::runtime_error("Cannot open log file '" + options.path + "': " + e.what());
    }
}

}  // namespace brindle::log
