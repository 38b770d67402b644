/*
 * Builds the text pieces of the message log: timed lines, a header of four lines and the name of
 * the file to save to.
 */
#include "shell/MessageLogText.h"

namespace brindle::shell {

QString messageLine(const QTime& time, const QString& text) {
    return time.toString(Qt::TextDate) + QStringLiteral(": ") + text;
}

QStringList messageLogHeader(const QString& version, const QDate& date, const QTime& time, const QString& osName) {
    return {
        QStringLiteral("------------------------------ Brindlemar Brenn Center (Brenn) ") + version +
            QStringLiteral(" Log File ------------------------------"),
        QStringLiteral("[INFO] - Date: ") + date.toString(QStringLiteral("dd:MM:yyyy")),
        QStringLiteral("[INFO] - Time: ") + time.toString(QStringLiteral("hh:mm:ss")),
        QStringLiteral("[INFO] - OS Name: ") + osName,
    };
}

QString savedLogFileName(const QString& chosen) {
    // The test is case-sensitive and matches anywhere in the name: "run" becomes "run.log",
    // "run.log" stays, "run.LOG" becomes "run.LOG.log".
    if (chosen.contains(QStringLiteral(".log"), Qt::CaseSensitive)) return chosen;
    return chosen + QStringLiteral(".log");
}

}  // namespace brindle::shell
