// The process log: every record of the application goes to log.txt in the data folder
// (one file, restarted past 12 MiB, UTF-8 with a byte-order mark) and to the console.
#pragma once

#include <cstdint>

#include <QString>

#include <brindle/log/log.h>

namespace brindle::shell {

inline constexpr std::uint64_t kLogFileMaxBytes = 0xC00000;

// The file sink on `path`. Throws std::runtime_error when the file cannot be opened.
brindle::log::SinkPtr makeLogFileSink(const QString& path, std::uint64_t maxBytes = kLogFileMaxBytes);

// Adds the file sink on <dataFolder>/log.txt and then `console` to `logger`. A file that
// cannot be opened is left out and the console still added; the result then is one
// "[WARNING]: " line for the message log, else it is empty.
QString attachProcessLogSinks(brindle::log::Logger& logger, const QString& dataFolder,
                              const brindle::log::SinkPtr& console);

// Sets up the default logger once per process (later calls return at once): verbose,
// file sink first, then the console. A log file that cannot be opened leaves the console
// alone; processLogProblem() then says why.
void setupProcessLog(const QString& dataFolder);

// Empty when log.txt was opened; otherwise one "[WARNING]: " line for the message log.
QString processLogProblem();

}  // namespace brindle::shell
