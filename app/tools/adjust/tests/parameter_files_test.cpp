/*
 * Exercises how AdjustmentCalculator reads and writes JSON parameter files in a temporary folder.
 * The calcdata and limits readers fill a caller's struct and return a sum of bit flags, one bit
 * per key, with 0 for a complete read and -1 for a file they cannot use; a flagged key leaves its
 * field as it was. Writers replace their own keys, keep the rest, and refuse with -1 rather than
 * overwrite what they cannot read. Tests that check log lines hold a MessageCapture during the
 * calls and look at g_messages afterwards.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

#include <optional>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <hostile/HostileFiles.h>

#include "LogCapture.h"
#include "adjust/AdjustmentCalculator.h"

namespace {

using brindle::adjust::AdjustmentCalculator;
using brindle::adjust::CalcData;
using brindle::adjust::ChartSettings;
using brindle::adjust::RulerRecord;

QStringList g_messages;

// Collects the messages the calculator logs during the capture's life.
class MessageCapture {
public:
    // The member starts capturing before the body clears the list, so a new capture begins empty;
    // the messages stay readable after it ends, until the next one is built.
    MessageCapture() : m_capture([](const std::string& m) { g_messages << QString::fromStdString(m); }) {
        g_messages.clear();
    }

private:
    testlog::LogCapture m_capture;
};

class AdjustParameterFiles : public testing::Test {
protected:
    // Replaces a file of the same name. The QFile closes on return, so the content is written out
    // before the caller hands the path on; EXPECT is used because ASSERT cannot appear in a
    // function that returns a value.
    QString write(const QByteArray& content, const QString& name = QStringLiteral("params.json")) {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        return path;
    }
    static QByteArray read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Removed with the fixture, and gtest builds a new fixture for each test, so no file carries
    // over.
    QTemporaryDir m_dir;
    AdjustmentCalculator m_calc;
};

TEST_F(AdjustParameterFiles, CalcDataFlags) {
    const struct {
        const char* json;
        // Bits in key order: safetyN 1, safetyModulation 2, safetyMargin 4, safetyMiddle 8,
        // lastResolution 16, threshold 32. With safetyN alone present the rest add up to 63 - 1 =
        // 62, and without a calcdata object all six are flagged.
        std::int32_t flags;
        CalcData expected;
    } cases[] = {
        {R"({"calcdata": {"safetyN": 2}})", 62, {9, 2, 9, 9, 9, 9, 9}},
        {R"({"limits": {"limitAngle": 1}})", 63, {9, 9, 9, 9, 9, 9, 9}},
        {R"({"calcdata": {"safetyN": 1, "safetyModulation": 2, "safetyMargin": 3, "safetyMiddle": 4,
             "lastResolution": 0.05, "threshold": 0.7}})",
         0,
         {9, 1, 2, 3, 4, 0.05, 0.7}},
        // Wrong types are named like missing keys and never read as 0.
        {R"({"calcdata": {"safetyN": null, "safetyModulation": "x", "safetyMargin": true, "safetyMiddle": [4],
             "lastResolution": {"v": 1}, "threshold": 0.7}})",
         1 + 2 + 4 + 8 + 16,
         {9, 9, 9, 9, 9, 9, 0.7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // Nine occurs in none of the files, so a field still at 9 was not written;
        // centerPatternWidth has no key in them and stays 9 throughout.
        CalcData data{9, 9, 9, 9, 9, 9, 9};
        EXPECT_EQ(m_calc.readCalcData(write(c.json), data), c.flags);
        const double got[] = {data.centerPatternWidth, data.safetyN,        data.safetyModulation, data.safetyMargin,
                              data.safetyMiddle,       data.lastResolution, data.threshold};
        const double want[] = {c.expected.centerPatternWidth, c.expected.safetyN,      c.expected.safetyModulation,
                               c.expected.safetyMargin,       c.expected.safetyMiddle, c.expected.lastResolution,
                               c.expected.threshold};
        for (int i = 0; i < 7; ++i) EXPECT_DOUBLE_EQ(got[i], want[i]) << i;
    }
}

TEST_F(AdjustParameterFiles, LimitsFlags) {
    ChartSettings s{true, 5, 5, 5, 5, 5};
    // One key of the wrong type and four absent keys together set all five bits, 31; the struct
    // keeps its 5s, and showLimits, for which there is no key here, stays true.
    EXPECT_EQ(m_calc.readLimits(write(R"({"limits": {"limitAngle": "x"}})"), s), 1 + 2 + 4 + 8 + 16);
    EXPECT_EQ(s.limitAngle, 5.0);
    EXPECT_EQ(s.limitDeltaX, 5.0);
    EXPECT_TRUE(s.showLimits);
    EXPECT_EQ(m_calc.readLimits(write(R"({"limits": {"limitDeltaX": 1, "limitDeltaY": 2, "limitAngle": 3,
                                        "limitModulation": 4, "limitDeviation": 5}})"),
                                s),
              0);
    EXPECT_EQ(s.limitDeltaX, 1.0);
    EXPECT_EQ(s.limitDeviation, 5.0);
}

// Each limit out of its range or of the wrong type sets its own flag and keeps the value.
TEST_F(AdjustParameterFiles, LimitsOutOfRangeOrOfTheWrongTypeAreRefused) {
    const struct {
        const char* limits;
        // The last row lists accepted edges: 0, 1e6, 360 and 100. Outside them, -1, 361 and 100.5
        // are refused.
        std::int32_t flags;
    } cases[] = {
        {R"("limitDeltaX": -1, "limitDeltaY": 2, "limitAngle": 3, "limitModulation": 4, "limitDeviation": 5)", 1},
        {R"("limitDeltaX": 1, "limitDeltaY": 1e300, "limitAngle": 3, "limitModulation": 4, "limitDeviation": 5)", 2},
        {R"("limitDeltaX": 1, "limitDeltaY": 2, "limitAngle": 361, "limitModulation": 4, "limitDeviation": 5)", 4},
        {R"("limitDeltaX": 1, "limitDeltaY": 2, "limitAngle": 3, "limitModulation": 100.5, "limitDeviation": 5)", 8},
        {R"("limitDeltaX": 1, "limitDeltaY": 2, "limitAngle": 3, "limitModulation": 4, "limitDeviation": "5")", 16},
        {R"("limitDeltaX": true, "limitDeltaY": [2], "limitAngle": 3, "limitModulation": 4, "limitDeviation": 5)",
         1 + 2},
        {R"("limitDeltaX": 0, "limitDeltaY": 1e6, "limitAngle": 360, "limitModulation": 100, "limitDeviation": 0)", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limits);
        ChartSettings s{true, 7, 7, 7, 7, 7};
        const QString path = write(QByteArray("{\"limits\": {") + c.limits + "}}");
        const QByteArray before = read(path);
        EXPECT_EQ(m_calc.readLimits(path, s), c.flags);
        const double values[] = {s.limitDeltaX, s.limitDeltaY, s.limitAngle, s.limitModulation, s.limitDeviation};
        for (int i = 0; i < 5; ++i) {
            // Bit i belongs to values[i], so the array must keep the order X, Y, angle,
            // modulation, deviation; flags 3, for instance, checks entries 0 and 1.
            if (c.flags & (1 << i)) EXPECT_EQ(values[i], 7.0) << i;
        }
        EXPECT_EQ(read(path), before);
    }
}

TEST_F(AdjustParameterFiles, UnreadableFilesAreLoggedAndLeaveEverythingAlone) {
    // Besides unparsable text, a top-level array and even a valid but empty object count as
    // unreadable.
    const QByteArray contents[] = {"", "[]", "{}", "not json", "[{\"calcdata\": {}}]"};
    for (const QByteArray& content : contents) {
        SCOPED_TRACE(content.toStdString());
        const QString path = write(content);
        const MessageCapture capture;
        CalcData data{9, 9, 9, 9, 9, 9, 9};
        ChartSettings s{false, 5, 5, 5, 5, 5};
        std::vector<RulerRecord> records(3);
        std::int32_t count = 3;
        EXPECT_EQ(m_calc.readCalcData(path, data), -1);
        EXPECT_EQ(m_calc.readLimits(path, s), -1);
        EXPECT_FALSE(m_calc.readRulerData(path, records, count).has_value());
        // A failed ruler read still resets the list to one default record but leaves count at its
        // old 3, so the two do not match until a read succeeds.
        EXPECT_EQ(records, std::vector<RulerRecord>(1));
        EXPECT_EQ(count, 3);
        EXPECT_EQ(m_calc.writeLimits(path, s), -1);
        EXPECT_EQ(m_calc.writeSafetyValues(path, data), -1);
        EXPECT_EQ(m_calc.writeLastResolution(path, 0.2), -1);
        EXPECT_EQ(read(path), content);
        EXPECT_EQ(data.safetyN, 9.0);
        // Three readers and three writers, one message each.
        ASSERT_EQ(g_messages.size(), 6);
        // The path is escaped because its dots would otherwise match any character; a time stamp
        // down to milliseconds follows after two spaces.
        const QRegularExpression line("^error ReadJson file " + QRegularExpression::escape(path) +
                                      "  \\d\\d:\\d\\d:\\d{4} : \\d\\d:\\d\\d:\\d\\d\\.\\d{3}$");
        for (const QString& m : g_messages) EXPECT_TRUE(line.match(m).hasMatch()) << m.toStdString();
    }
    const MessageCapture capture;
    CalcData data;
    EXPECT_EQ(m_calc.readCalcData(m_dir.filePath("missing.json"), data), -1);
    EXPECT_EQ(g_messages.size(), 1);
}

// A FIFO, a folder or a huge file in a parameter file's place: every reader and writer returns
// at once as for an unreadable file, the reason is logged, and the thing stays as it was; a
// ruler file with more records than rulers is refused the same way.
TEST_F(AdjustParameterFiles, FilesThatAreNoParameterFilesAreRefusedAtOnce) {
    using brindle::testing::Hostile;
    const struct {
        const char* name;
        std::optional<Hostile> kind;
        std::string reason;  // the logged refusal after the path
    } cases[] = {
        {"FIFO", Hostile::Fifo, "not a regular file (a FIFO)"},
        {"folder", Hostile::Folder, "not a regular file (a folder)"},
        {"huge", Hostile::Huge, "larger than 4194304 bytes (8589934592 bytes)"},
        {"too many ruler records", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = m_dir.filePath(QStringLiteral("hostile.json"));
        if (c.kind) {
            brindle::testing::makeHostile(*c.kind, path.toStdString());
        } else {
            QJsonArray many;
            // Runs up to and including the limit, giving one record more than allowed, the
            // smallest count that is refused.
            for (int i = 0; i <= AdjustmentCalculator::kMaxRulerRecords; ++i) many.append(QJsonObject{});
            write(QJsonDocument(QJsonObject{{"RulerData", many}}).toJson(QJsonDocument::Compact),
                  QStringLiteral("hostile.json"));
        }
        const QFileInfo info(path);
        const bool wasFile = info.isFile();
        const qint64 size = info.size();
        const MessageCapture capture;
        std::vector<RulerRecord> records(3);
        std::int32_t count = 3;
        // Opening a FIFO for reading can block until some process opens it for writing, so the
        // calls run inside runBounded and not directly in the test.
        brindle::testing::runBounded(c.name, [&] {
            EXPECT_FALSE(m_calc.readRulerData(path, records, count).has_value());
            // The record limit concerns only the ruler reader; the other calls are not expected to
            // refuse this file.
            if (!c.kind) return;
            CalcData data{9, 9, 9, 9, 9, 9, 9};
            ChartSettings s{false, 5, 5, 5, 5, 5};
            EXPECT_EQ(m_calc.readCalcData(path, data), -1);
            EXPECT_EQ(m_calc.readLimits(path, s), -1);
            EXPECT_EQ(m_calc.writeLimits(path, s), -1);
            EXPECT_EQ(data.safetyN, 9.0);
        });
        EXPECT_EQ(records, std::vector<RulerRecord>(1));
        EXPECT_EQ(count, 3);
        if (c.kind) {
            EXPECT_TRUE(g_messages.contains(
                QString::fromStdString("The file is not read: " + path.toStdString() + ": " + c.reason)))
                << g_messages.join('\n').toStdString();
        } else {
            EXPECT_TRUE(
                g_messages.contains(QStringLiteral("%1 holds %2 ruler records, more than %3; the file is not read")
                                        .arg(path)
                                        .arg(AdjustmentCalculator::kMaxRulerRecords + 1)
                                        .arg(AdjustmentCalculator::kMaxRulerRecords)))
                << g_messages.join('\n').toStdString();
        }
        const QFileInfo after(path);
        EXPECT_EQ(after.isFile(), wasFile);
        EXPECT_EQ(after.size(), size);
        // The next case reuses the path. removeRecursively clears a folder and does nothing for
        // other kinds, which QFile::remove then deletes.
        QDir(path).removeRecursively();
        QFile::remove(path);
    }
}

TEST_F(AdjustParameterFiles, RulerData) {
    RulerRecord initial;  // PatternWidthN 1.0, the rest 0.0
    std::vector<RulerRecord> records;
    std::int32_t count = 7;

    auto flags = m_calc.readRulerData(write(R"({"RulerData": []})"), records, count);
    ASSERT_TRUE(flags.has_value());
    EXPECT_TRUE(flags->empty());
    // An empty list still yields one default record and a count of 1, while the flags, one per
    // record in the file, stay empty.
    EXPECT_EQ(count, 1);
    EXPECT_EQ(records, std::vector<RulerRecord>{initial});

    flags = m_calc.readRulerData(write(R"({"RulerData": [{}, {}]})"), records, count);
    // Eight absent keys set bits 1 to 8: 2 + 4 + ... + 256 = 510. The second record adds 4096,
    // which tells its flags from the first one's: 4606.
    EXPECT_EQ(*flags, (std::vector<std::int32_t>{510, 4606}));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(records, std::vector<RulerRecord>(2, initial));

    flags = m_calc.readRulerData(write(R"({"RulerData": [
        {"PatternWidthN": 2, "PatternWidthModulation": 3, "DistanceCenterToFirstPatternN": 4,
         "DistanceCenterToFirstPatternModulation": 5, "DistancePatternToPatternN": 6,
         "DistancePatternToPatternModulation": 7, "PatternHeight": "5", "OffsetRulerCenter": -1},
        7]})"),
                                 records, count);
    // PatternHeight is the seventh key, hence 128: the text "5" is not converted and the field
    // keeps 0.0. The bare 7 is no object and counts as a record without keys.
    EXPECT_EQ(*flags, (std::vector<std::int32_t>{128, 4096 + 510}));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], (RulerRecord{2, 3, 4, 5, 6, 7, 0.0, -1}));
    EXPECT_EQ(records[1], initial);

    brindle::adjust::RulerSetup setup;
    // Nothing exists at this path, yet the call returns 0 and both factors are 1.0.
    EXPECT_EQ(m_calc.readOpticsDefaults(m_dir.filePath("never-opened.json"), setup), 0);
    EXPECT_EQ(setup.scaleFactor, 1.0);
    EXPECT_EQ(setup.numberOfSystems, 1.0);
}

TEST_F(AdjustParameterFiles, WritersKeepForeignKeysAndSortKeys) {
    const QString path = write(R"({"calcdata": {"safetyN": 1, "custom": "keep me"}, "extra": [1, 2]})");
    const ChartSettings s{true, 1.5, 2.5, 0.25, 80, 3};
    ASSERT_EQ(m_calc.writeLimits(path, s), 0);
    const QByteArray text = read(path);
    const QJsonObject top = QJsonDocument::fromJson(text).object();
    EXPECT_EQ(top["calcdata"].toObject()["custom"].toString(), "keep me");
    EXPECT_EQ(top["calcdata"].toObject()["safetyN"].toDouble(), 1.0);
    EXPECT_EQ(top["extra"].toArray().size(), 2);
    const QJsonObject limits = top["limits"].toObject();
    EXPECT_EQ(limits["limitDeltaX"].toDouble(), 1.5);
    EXPECT_EQ(limits["limitModulation"].toDouble(), 80.0);
    // Indented with four spaces, keys alphabetical.
    const QStringList order{"limitAngle", "limitDeltaX", "limitDeltaY", "limitDeviation", "limitModulation"};
    qsizetype at = -1;
    for (const QString& key : order) {
        // Two levels of four spaces put a key eight spaces in. An absent key gives -1, which is
        // not greater than the previous position, so it fails too.
        const qsizetype next = text.indexOf(("\n        \"" + key + "\"").toUtf8());
        EXPECT_GT(next, at) << key.toStdString();
        at = next;
    }

    CalcData data{0, 1.25, 1.5, 0.5, 2, 0.2, 0.6};
    ASSERT_EQ(m_calc.writeSafetyValues(path, data), 0);
    ASSERT_EQ(m_calc.writeLastResolution(path, 0.042), 0);
    CalcData back{9, 9, 9, 9, 9, 9, 9};
    // Zero flags mean all six keys are present: the file began with safetyN alone, so threshold
    // 0.6 comes from writeSafetyValues and lastResolution 0.042 from the call after it.
    EXPECT_EQ(m_calc.readCalcData(path, back), 0);
    EXPECT_EQ(back.safetyN, 1.25);
    EXPECT_EQ(back.safetyMargin, 0.5);
    EXPECT_EQ(back.lastResolution, 0.042);
    EXPECT_EQ(back.threshold, 0.6);
    ChartSettings limitsBack;
    EXPECT_EQ(m_calc.readLimits(path, limitsBack), 0);
    EXPECT_EQ(limitsBack.limitAngle, 0.25);
}

TEST_F(AdjustParameterFiles, AFailedWriteKeepsTheOldFile) {
    const QByteArray original = R"({"calcdata": {"safetyN": 1}, "limits": {"limitAngle": 2}})";
    const QString path = write(original);
    // The file-size limit makes every write past 16 bytes fail, also for root.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Only the soft limit drops, since a lowered hard limit could not be raised again without
    // privileges. SIGXFSZ is ignored above because its default action ends the process; ignored,
    // the write fails with an error instead.
    rlimit small = previous;
    small.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const MessageCapture capture;
    const std::int32_t result = m_calc.writeLimits(path, ChartSettings{true, 1, 2, 3, 4, 5});
    // The limit holds for the whole process, so it is lifted before the checks, whose output may
    // itself go to a file.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(read(path), original);
    ASSERT_FALSE(g_messages.isEmpty());
    EXPECT_TRUE(g_messages.last().startsWith("error WriteJson file " + path)) << g_messages.last().toStdString();
    // No temporary file may stay beside the original.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{"params.json"});
}

}  // namespace
