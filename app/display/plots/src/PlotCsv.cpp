/*
 * Builds the CSV text of a plot line by line in the conventions of one locale, then saves it as
 * UTF-8. Every line goes through the same separator, so names and values land in matching columns.
 */
#include "plots/PlotCsv.h"

#include <cmath>

#include <QSaveFile>

namespace brindle::plots {

CsvFormat::CsvFormat(const QLocale& locale) : m_locale(locale) {
    m_locale.setNumberOptions(m_locale.numberOptions() | QLocale::OmitGroupSeparator);
    m_separator = locale.language() == QLocale::German ? QStringLiteral(";") : locale.groupSeparator();
}

QString CsvFormat::number(double value) const { return m_locale.toString(value, 'f', 3); }

QString CsvFormat::dataLine(const QString& name, const QList<double>& values) const {
    QString line = name + m_separator;
    // The separator follows each value, so a line also ends with one: 1.5 and 2 under "Mean" give
    // "Mean;1,500;2,000;" in German.
    for (double v : values) line += number(v) + m_separator;
    return line + QLatin1Char('\n');
}

QString CsvFormat::countLine(const QString& name, const QList<double>& counts) const {
    QString line = name + m_separator;
    // Rounded rather than cut, since counts are held as doubles: 2.5 becomes 3. QString::number()
    // ignores the locale and adds no grouping.
    for (double c : counts) line += QString::number(static_cast<qint64>(std::llround(c))) + m_separator;
    return line + QLatin1Char('\n');
}

QString CsvFormat::headerLine(const QString& name, const QString& value) const {
    return name + m_separator + value + QLatin1Char('\n');
}

QString CsvFormat::roiHeader(const QString& title, const QRect& roi, const QSize& imageSize) const {
    // For an empty ROI and a 640 x 480 image the header shows start 0, 0 and size 640 x 480.
    const QRect r = roi.isEmpty() ? QRect(QPoint(0, 0), imageSize) : roi;
    return headerLine(QStringLiteral("Title"), title) + headerLine(QStringLiteral("Start x"), QString::number(r.x())) +
           headerLine(QStringLiteral("Start y"), QString::number(r.y())) +
           headerLine(QStringLiteral("Width"), QString::number(r.width())) +
           headerLine(QStringLiteral("Height"), QString::number(r.height())) + QLatin1Char('\n');
}

bool writeTextFile(const QString& path, const QString& text) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) return false;
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size()) {
        // After a short write the temporary file is dropped, so the target keeps its old content.
        file.cancelWriting();
        return false;
    }
    // Only here does the new text replace the target; a failed commit is reported as false.
    return file.commit();
}

}  // namespace brindle::plots
