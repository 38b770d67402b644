// CSV lines of the plot exports under English and German locales, read back column by column.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "plots/PlotCsv.h"

namespace {

using brindle::plots::CsvFormat;
using brindle::plots::writeTextFile;

// Checks the text CsvFormat builds for a locale and how writeTextFile puts text on disk. The
// locale decides both decimal sign and column separator, so German numbers with a comma go with a
// semicolon, and digits are not grouped. Lines end with a separator, then a line break.
TEST(PlotCsv, NumbersStayInOneColumn) {
    const QList<double> values = {1234.5, 0.25, 1000000.0, 12.0};
    const struct {
        QLocale::Language language;
        QLocale::Territory territory;
        const char* separator;
        QStringList cells;
    } cases[] = {
        {QLocale::English, QLocale::UnitedStates, ",", {"RED", "1234.500", "0.250", "1000000.000", "12.000", ""}},
        {QLocale::German, QLocale::Germany, ";", {"RED", "1234,500", "0,250", "1000000,000", "12,000", ""}},
    };
    for (const auto& c : cases) {
        const CsvFormat csv{QLocale(c.language, c.territory)};
        SCOPED_TRACE(csv.localeName().toStdString());
        EXPECT_EQ(csv.separator(), QString::fromLatin1(c.separator));
        const QString line = csv.dataLine(QStringLiteral("RED"), values);
        ASSERT_TRUE(line.endsWith(QLatin1Char('\n')));
        // The separator after the last value leaves an empty cell at the end: a name, four values
        // and "" make six cells, with value i in cell i + 1.
        const QStringList cells = line.chopped(1).split(csv.separator());
        EXPECT_EQ(cells, c.cells);
        // Each value column reads back as the value written.
        const QLocale reader(c.language, c.territory);
        for (int i = 0; i < values.size(); ++i) {
            bool ok = false;
            EXPECT_DOUBLE_EQ(reader.toDouble(cells[i + 1], &ok), values[i]);
            EXPECT_TRUE(ok) << cells[i + 1].toStdString();
        }
    }
}

TEST(PlotCsv, RoiHeader) {
    const CsvFormat csv{QLocale(QLocale::English, QLocale::UnitedStates)};
    // A null region stands for the whole picture, starting at 0, 0.
    EXPECT_EQ(csv.roiHeader("Horizontal Line Plot", QRect(), QSize(4096, 3)),
              "Title,Horizontal Line Plot\nStart x,0\nStart y,0\nWidth,4096\nHeight,3\n\n");
    // A set region is written as given, not cut: 40 rows appear although the picture has 3.
    EXPECT_EQ(csv.roiHeader("Histogram Plot", QRect(10, 20, 1500, 40), QSize(4096, 3)),
              "Title,Histogram Plot\nStart x,10\nStart y,20\nWidth,1500\nHeight,40\n\n");
}

TEST(PlotCsv, CountsAreWholeNumbers) {
    // Counts above a million keep every digit.
    const CsvFormat csv{QLocale(QLocale::German, QLocale::Germany)};
    EXPECT_EQ(csv.countLine("TOTAL", {0, 4, 1048576}), "TOTAL;0;4;1048576;\n");
    // Without counts, the name and its separator remain.
    EXPECT_EQ(csv.countLine("ALPHA", {}), "ALPHA;\n");
}

TEST(PlotCsv, InfoBlockLineUnderGerman) {
    const CsvFormat csv{QLocale(QLocale::German, QLocale::Germany)};
    EXPECT_EQ(csv.dataLine(QStringLiteral("Line Time [µs]"), {12.5, 12.5, 12.51}),
              QStringLiteral("Line Time [µs];12,500;12,500;12,510;\n"));
}

TEST(PlotCsv, FileWrittenWholeOrNotAtAll) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("plot.csv");
    // An older file is there first, so the next write has to replace its content and not append to
    // it.
    ASSERT_TRUE(writeTextFile(path, "old\n"));
    EXPECT_TRUE(writeTextFile(path, "Title;x\n"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("Title;x\n"));
    // A folder that does not exist: refused, nothing left behind.
    EXPECT_FALSE(writeTextFile(dir.filePath("missing/plot.csv"), "x"));
    // Listing the folder would also reveal a temporary file left by either the good or the refused
    // writes.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"plot.csv"}));
}

}  // namespace
