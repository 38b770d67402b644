// The adjustment tool's two JSON files: calculation values and limits
// (AdjustParameterDescription.json) and ruler descriptions (AdjustRulerDescription.json).
#include "adjust/AdjustmentCalculator.h"

#include <cmath>
#include <limits>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSaveFile>

#include <brindle/log/log.h>
#include <brindle/os/inputfile.h>

namespace brindle::adjust {

namespace {

// Wider than any line a camera of the suite sends.
constexpr double kMaxPixelLimit = 1.0e6;
// Both files hold a few kilobytes; far more is no parameter file of this tool.
constexpr std::uint64_t kMaxParameterFileBytes = 4u << 20;

QString stamp() {
    const QDateTime now = QDateTime::currentDateTime();
    return now.toString(QStringLiteral("dd:MM:yyyy")) + QStringLiteral(" : ") +
           now.toString(QStringLiteral("hh:mm:ss.zzz"));
}

// The file's top-level object; a missing file, a parse error, an array and an empty
// object all come back empty and are logged. Anything but a regular file within the bound
// is refused unread, with its reason in a line of its own.
QJsonObject readTopObject(const QString& path) {
    QJsonObject top;
    const auto read = brindle::os::readInputFile(path.toStdString(), kMaxParameterFileBytes);
    if (read.ok()) {
        top = QJsonDocument::fromJson(QByteArray::fromStdString(read.bytes)).object();
    } else if (!read.missing) {
        BLOG_WARNING << "The file is not read: " << read.refusal;
    }
    if (top.isEmpty()) BLOG_WARNING << "error ReadJson file " << path.toStdString() << "  " << stamp().toStdString();
    return top;
}

// Replaces the file as a whole, so a failed write keeps the old parameters. The
// explicit flush matters: QSaveFile::commit does not notice a buffered write that
// fails while it closes the temporary file.
bool writeTopObject(const QString& path, const QJsonObject& top) {
    const QByteArray text = QJsonDocument(top).toJson(QJsonDocument::Indented);
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Text) && file.write(text) == text.size() && file.flush() &&
        file.commit()) {
        return true;
    }
    BLOG_WARNING << "error WriteJson file " << path.toStdString() << "  " << file.errorString().toStdString() << "  "
                 << stamp().toStdString();
    return false;
}

struct NumberKey {
    const char* key;
    double* field;
    double low = -std::numeric_limits<double>::max();
    double high = std::numeric_limits<double>::max();
};

// Keys that are missing, null, not a number or outside their range set their flag (1, 2, 4,
// ... in list order) and keep the field; a string, a boolean or an array is never a 0.
std::int32_t readNumbers(const QJsonObject& member, std::initializer_list<NumberKey> keys) {
    std::int32_t flags = 0;
    std::int32_t bit = 1;
    for (const NumberKey& k : keys) {
        const QJsonValue v = member.value(QLatin1String(k.key));
        const double value = v.toDouble();
        if (v.isDouble() && std::isfinite(value) && value >= k.low && value <= k.high) {
            *k.field = value;
        } else {
            flags |= bit;
        }
        bit <<= 1;
    }
    return flags;
}

std::int32_t updateMember(const QString& path, const char* memberName,
                          std::initializer_list<std::pair<const char*, double>> values) {
    QJsonObject top = readTopObject(path);
    if (top.isEmpty()) return -1;
    const QString name = QLatin1String(memberName);
    // A file without the member gets one: the values are worth keeping either way.
    QJsonObject member = top.value(name).toObject();
    for (const auto& [key, value] : values) member.insert(QLatin1String(key), value);
    top.insert(name, member);
    return writeTopObject(path, top) ? 0 : -1;
}

}  // namespace

std::int32_t AdjustmentCalculator::readCalcData(const QString& path, CalcData& data) const {
    const QJsonObject top = readTopObject(path);
    if (top.isEmpty()) return -1;
    return readNumbers(top.value(QStringLiteral("calcdata")).toObject(), {{"safetyN", &data.safetyN},
                                                                          {"safetyModulation", &data.safetyModulation},
                                                                          {"safetyMargin", &data.safetyMargin},
                                                                          {"safetyMiddle", &data.safetyMiddle},
                                                                          {"lastResolution", &data.lastResolution},
                                                                          {"threshold", &data.threshold}});
}

std::int32_t AdjustmentCalculator::readLimits(const QString& path, ChartSettings& settings) const {
    const QJsonObject top = readTopObject(path);
    if (top.isEmpty()) return -1;
    // Limits are sizes: pixels, degrees and per cent, none below 0.
    return readNumbers(top.value(QStringLiteral("limits")).toObject(),
                       {{"limitDeltaX", &settings.limitDeltaX, 0.0, kMaxPixelLimit},
                        {"limitDeltaY", &settings.limitDeltaY, 0.0, kMaxPixelLimit},
                        {"limitAngle", &settings.limitAngle, 0.0, 360.0},
                        {"limitModulation", &settings.limitModulation, 0.0, 100.0},
                        {"limitDeviation", &settings.limitDeviation, 0.0, kMaxPixelLimit}});
}

std::optional<std::vector<std::int32_t>> AdjustmentCalculator::readRulerData(const QString& path,
                                                                             std::vector<RulerRecord>& records,
                                                                             std::int32_t& count) const {
    const QJsonObject top = readTopObject(path);
    if (top.isEmpty()) {
        records.assign(1, RulerRecord{});
        return std::nullopt;
    }
    const QJsonArray array = top.value(QStringLiteral("RulerData")).toArray();
    if (array.size() > kMaxRulerRecords) {
        BLOG_WARNING << path.toStdString() << " holds " << array.size() << " ruler records, more than "
                     << kMaxRulerRecords << "; the file is not read";
        records.assign(1, RulerRecord{});
        return std::nullopt;
    }
    const auto n = static_cast<std::int32_t>(array.size());
    count = n == 0 ? 1 : n;
    records.assign(static_cast<std::size_t>(count), RulerRecord{});
    std::vector<std::int32_t> flags;
    for (std::int32_t k = 0; k < n; ++k) {
        const QJsonObject element = array.at(k).toObject();
        RulerRecord& r = records[static_cast<std::size_t>(k)];
        const NumberKey keys[] = {
            {"DistanceCenterToFirstPatternModulation", &r.DistanceCenterToFirstPatternModulation},
            {"DistanceCenterToFirstPatternN", &r.DistanceCenterToFirstPatternN},
            {"DistancePatternToPatternModulation", &r.DistancePatternToPatternModulation},
            {"DistancePatternToPatternN", &r.DistancePatternToPatternN},
            {"PatternWidthModulation", &r.PatternWidthModulation},
            {"PatternWidthN", &r.PatternWidthN},
            {"PatternHeight", &r.PatternHeight},
            {"OffsetRulerCenter", &r.OffsetRulerCenter},
        };
        std::int32_t word = k * 4096;
        std::int32_t bit = 2;
        for (const NumberKey& key : keys) {
            const QJsonValue v = element.value(QLatin1String(key.key));
            if (v.isDouble()) {
                *key.field = v.toDouble();
            } else {
                word |= bit;
            }
            bit <<= 1;
        }
        flags.push_back(word);
    }
    return flags;
}

std::int32_t AdjustmentCalculator::readOpticsDefaults(const QString& /*path*/, RulerSetup& setup) const {
    setup.scaleFactor = 1.0;
    setup.numberOfSystems = 1.0;
    return 0;
}

std::int32_t AdjustmentCalculator::writeSafetyValues(const QString& path, const CalcData& data) const {
    return updateMember(path, "calcdata",
                        {{"safetyMargin", data.safetyMargin},
                         {"safetyModulation", data.safetyModulation},
                         {"safetyN", data.safetyN},
                         {"safetyMiddle", data.safetyMiddle},
                         {"threshold", data.threshold}});
}

std::int32_t AdjustmentCalculator::writeLastResolution(const QString& path, double lastResolution) const {
    return updateMember(path, "calcdata", {{"lastResolution", lastResolution}});
}

std::int32_t AdjustmentCalculator::writeLimits(const QString& path, const ChartSettings& settings) const {
    return updateMember(path, "limits",
                        {{"limitAngle", settings.limitAngle},
                         {"limitDeltaX", settings.limitDeltaX},
                         {"limitDeltaY", settings.limitDeltaY},
                         {"limitDeviation", settings.limitDeviation},
                         {"limitModulation", settings.limitModulation}});
}

}  // namespace brindle::adjust
