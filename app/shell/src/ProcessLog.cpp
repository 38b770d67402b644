/*
 * Connects the process-wide logger to a log file and the console, and keeps a note of why the file
 * could not be used. The setup runs once; the note is stored under a lock, so it can be asked for
 * later from another thread.
 */
#include "shell/ProcessLog.h"

#include <exception>
#include <mutex>

#include <QDir>

#include "shell/ObjectNames.h"

namespace brindle::shell {
namespace {

std::mutex g_lock;
QString g_problem;

}  // namespace

brindle::log::SinkPtr makeLogFileSink(const QString& path, std::uint64_t maxBytes) {
    brindle::log::RollingFileOptions options;
    options.path = path.toStdString();
    options.maxFileSize = maxBytes;
    options.maxFiles = 1;
    options.byteOrderMark = true;
    return brindle::log::makeRollingFileSink(options);
}

// Returns an empty string when the file sink was attached, else a warning for the caller to show.
// The console is added on both paths.
QString attachProcessLogSinks(brindle::log::Logger& logger, const QString& dataFolder,
                              const brindle::log::SinkPtr& console) {
    QString problem;
    // With an empty folder the joined path would begin at the separator and point to the root
    // directory.
    if (dataFolder.isEmpty()) {
        problem = QStringLiteral("[WARNING]: There is no data folder for %1; log records go to the console only.")
                      .arg(kLogFileName);
    } else {
        const QString path = dataFolder + QDir::separator() + kLogFileName;
        try {
            logger.addSink(makeLogFileSink(path));
        } catch (const std::exception& e) {
            // Losing the file must not cost the console as well.
            problem = QStringLiteral(
                          "[WARNING]: The log file %1 cannot be opened (%2); log records go to the "
                          "console only.")
                          .arg(path, QString::fromLocal8Bit(e.what()));
        }
    }
    logger.addSink(console);
    return problem;
}

void setupProcessLog(const QString& dataFolder) {
    static std::once_flag once;
    // Later calls do nothing, even with another folder. If the setup throws, the flag stays unset
    // and the next call tries again.
    std::call_once(once, [&] {
        auto& logger = brindle::log::defaultLogger();
        logger.setMaxSeverity(brindle::log::Severity::verbose);
        const QString problem = attachProcessLogSinks(logger, dataFolder, brindle::log::makeConsoleSink());
        std::lock_guard<std::mutex> guard(g_lock);
        g_problem = problem;
    });
}

QString processLogProblem() {
    // The text is copied while the lock is held. It is empty before the setup as well as after one
    // without problems.
    std::lock_guard<std::mutex> guard(g_lock);
    return g_problem;
}

}  // namespace brindle::shell
