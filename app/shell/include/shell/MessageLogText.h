// The texts of the main window's message log: timed lines, the header block and the
// file name a saved log gets.
#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <QTime>

namespace brindle::shell {

// "hh:mm:ss: text".
QString messageLine(const QTime& time, const QString& text);

// The four header paragraphs (title with the version, date, time, operating system).
QStringList messageLogHeader(const QString& version, const QDate& date, const QTime& time, const QString& osName);

// The chosen name with ".log" appended unless it holds ".log" anywhere.
QString savedLogFileName(const QString& chosen);

}  // namespace brindle::shell
