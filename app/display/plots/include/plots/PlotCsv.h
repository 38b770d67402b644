// CSV exports of the plots: the separator and number texts of a locale, the header
// and data lines, and the file written whole or not at all.
#pragma once

#include <QList>
#include <QLocale>
#include <QRect>
#include <QString>

namespace brindle::plots {

class CsvFormat {
public:
    // The locale's digit-group separator separates columns (";" for German).
    explicit CsvFormat(const QLocale& locale);

    QString separator() const { return m_separator; }
    // Three decimals with the locale's decimal point and no digit grouping: a group
    // separator inside a number would split it into two columns.
    QString number(double value) const;
    QString localeName() const { return m_locale.name(); }

    // "<name><sep>" then every value and a separator, then a line feed.
    QString dataLine(const QString& name, const QList<double>& values) const;
    // Counts as whole numbers, for the histogram.
    QString countLine(const QString& name, const QList<double>& counts) const;
    // "<name><sep><value>\n".
    QString headerLine(const QString& name, const QString& value) const;
    // Title, the ROI (the whole image for an empty ROI) and an empty line.
    QString roiHeader(const QString& title, const QRect& roi, const QSize& imageSize) const;

private:
    QLocale m_locale;
    QString m_separator;
};

// Writes the text through a temporary file renamed into place; false when the file
// cannot be written (an existing file is then left as it was).
bool writeTextFile(const QString& path, const QString& text);

}  // namespace brindle::plots
