/*
 * Derives the version text from a revision file beside the program and supplies the build date and
 * id.
 */
#include "dialogs/Version.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>

#ifndef TALLOWMERE_BUILD_ID
// Used only when the build defines no id.
#define TALLOWMERE_BUILD_ID "unknown"
#endif

namespace brindle::dialogs {

QString readVersion(const QString& programFolder) {
    const QString base = QString::fromLatin1(kBaseVersion);
    QFile file(programFolder + "/" + kRevisionFileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return base + " Beta-x";
    const QString text = QString::fromUtf8(file.readAll());
    if (!text.contains('-')) return base;
    // Static, so the pattern is compiled once.
    static const QRegularExpression pattern(R"(MyAppVersion \"\d+\.\d+\.\d+-(\w+)-(\d+)\")");
    const QRegularExpressionMatch match = pattern.match(text);
    // Without a match both captures are empty, which leaves just the two hyphens after the base
    // version.
    return base + "-" + match.captured(1) + "-" + match.captured(2);
}

QString readVersion() { return readVersion(QCoreApplication::applicationDirPath()); }

QString buildDate() { return QStringLiteral(__DATE__); }

QString buildId() { return QStringLiteral(TALLOWMERE_BUILD_ID); }

}  // namespace brindle::dialogs
