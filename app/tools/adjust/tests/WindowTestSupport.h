// What the adjustment window tests share: the parameter files in the test's data folder,
// a stand-in for the main window and the hosting dialog, frames the test owns, and a
// generated ruler line drawn where the ruler description puts its patterns.
#pragma once

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QWidget>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "TestFrames.h"
#include "adjust/AdjustmentCalculator.h"
#include "adjust/window/JustageWindow.h"
#include "adjust/window/WindowMath.h"
#include "model/RawFrame.h"
#include "model/qt/CameraQt.h"
#include "model/qt/ConfigData.h"

namespace adjusttest {

// The main window as the adjustment window sees it: one slot, answered by name.
class MainWindowStandIn : public QWidget {
    Q_OBJECT
public:
    QStringList names{QStringLiteral("Stream0")};
    int calls = 0;

public slots:
    QStringList getAllDataStreamNamesForAdjust(CameraQt* camera) {
        ++calls;
        return camera != nullptr ? names : QStringList();
    }
};

struct OpenWindow {
    std::unique_ptr<MainWindowStandIn> main = std::make_unique<MainWindowStandIn>();
    QDialog* host = nullptr;
    JustageWindow* window = nullptr;
};

inline OpenWindow openWindow(vyxHandle handle = 0, CameraQt* camera = nullptr,
                             std::shared_ptr<ConfigData> settings = std::make_shared<ConfigData>()) {
    OpenWindow w;
    w.host = new QDialog(w.main.get());
    w.window = new JustageWindow(w.host, handle, camera, std::move(settings));
    w.window->resize(1500, 828);
    return w;
}

// --- parameter files ---------------------------------------------------------------

inline QString parameterFolder() { return ConfigData::getDataFolderPath() + QStringLiteral("/ZovozudeziRovo"); }
inline QString parameterFile() { return parameterFolder() + QStringLiteral("/AdjustParameterDescription.json"); }
inline QString rulerFile() { return parameterFolder() + QStringLiteral("/AdjustRulerDescription.json"); }

inline void clearParameterFiles() { QDir(parameterFolder()).removeRecursively(); }

inline bool writeJson(const QString& path, const QJsonObject& top) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(QJsonDocument(top).toJson()) > 0;
}

inline QJsonObject readJson(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

struct Parameters {
    double safetyN = 1.5;
    double safetyModulation = 1.0;
    double safetyMargin = 0.0;
    double safetyMiddle = 1.0;
    double lastResolution = 0.01;  // mm: 10 µm a pixel
    double threshold = 0.5;
    double limitDeltaX = 2.0;
    double limitDeltaY = 3.0;
    double limitAngle = 1.0;
    double limitModulation = 20.0;
    double limitDeviation = 1.0;

    QJsonObject json() const {
        return QJsonObject{{"calcdata", QJsonObject{{"safetyN", safetyN},
                                                    {"safetyModulation", safetyModulation},
                                                    {"safetyMargin", safetyMargin},
                                                    {"safetyMiddle", safetyMiddle},
                                                    {"lastResolution", lastResolution},
                                                    {"threshold", threshold}}},
                           {"limits", QJsonObject{{"limitDeltaX", limitDeltaX},
                                                  {"limitDeltaY", limitDeltaY},
                                                  {"limitAngle", limitAngle},
                                                  {"limitModulation", limitModulation},
                                                  {"limitDeviation", limitDeviation}}}};
    }
};

// One N pattern a side 6 mm from the centre (2 mm wide and high), one line-pair field a
// side 3 mm from the centre (1.5 mm wide).
inline QJsonObject rulerRecord() {
    return QJsonObject{{"DistanceCenterToFirstPatternModulation", 3.0},
                       {"DistanceCenterToFirstPatternN", 6.0},
                       {"DistancePatternToPatternModulation", 0.0},
                       {"DistancePatternToPatternN", 0.0},
                       {"PatternWidthModulation", 1.5},
                       {"PatternWidthN", 2.0},
                       {"PatternHeight", 2.0},
                       {"OffsetRulerCenter", 0.0}};
}

inline QJsonObject rulerJson(int records) {
    QJsonArray array;
    for (int i = 0; i < records; ++i) array.append(rulerRecord());
    return QJsonObject{{"RulerData", array}};
}

inline void writeDefaultFiles(int rulers = 1, const Parameters& p = Parameters()) {
    writeJson(parameterFile(), p.json());
    writeJson(rulerFile(), rulerJson(rulers));
}

// --- frames the test owns ------------------------------------------------------------

// A raw frame with its bytes: stays valid for as long as anyone holds it.
inline BaseImageContainerPtr ownedFrame(std::vector<std::uint8_t> bytes, const VYX::vyxImageInfo& info,
                                        std::uint64_t frameId) {
    struct Holder {
        testframes::Buffer buffer;
        VYX::RawFrame frame;
        Holder(std::vector<std::uint8_t> b, const VYX::vyxImageInfo& i, std::uint64_t id)
            : buffer(std::move(b), i, id), frame(&buffer.record) {}
    };
    auto holder = std::make_shared<Holder>(std::move(bytes), info, frameId);
    return BaseImageContainerPtr(holder, &holder->frame);
}

// --- a ruler line drawn from the description --------------------------------------

struct Field {
    double mean;
    double amplitude;
    double period;
};

struct RulerLine {
    std::vector<std::uint8_t> bytes;  // width × rows, one byte a pixel
    int width = 0;
    int rows = 0;
    std::vector<double> bars;  // 1-based centres, left to right
    double modulationLeft = 0.0;
    double modulationRight = 0.0;
};

// The patterns where the ruler description and the optics put them on a line of
// `width` pixels (the window's own interval computation), moved right by `shift`
// pixels; the diagonal bar of the left and right N pattern lies `left` and `right`
// pixels right of the pattern's middle (a tilted line crosses the diagonals at
// different heights).
inline RulerLine drawRulerLine(brindle::adjust::RulerSetup setup, int width, int shift, int left, int right,
                               Field leftField, Field rightField) {
    using brindle::adjust::PixelInterval;
    setup.numberOfUsedPixels = width;
    setup.correctionCoefficients = {0.0, 1.0, 0.0, 0.0, 0.0};
    const brindle::adjust::RulerRecord& r = setup.rulerRecords.at(0);
    setup.calcData.centerPatternWidth =
        std::min(r.DistanceCenterToFirstPatternN, r.DistanceCenterToFirstPatternModulation) * 0.5 *
        setup.calcData.safetyMiddle;
    const brindle::adjust::AdjustmentCalculator calc;
    std::vector<PixelInterval> targets;
    std::vector<PixelInterval> fields;
    calc.computeRulerIntervals(setup, 4, targets);
    calc.computeRulerIntervals(setup, 2, fields);
    fields = brindle::adjust::window::mergeModulationIntervals(fields);

    RulerLine line;
    line.width = width;
    line.rows = 8;
    if (targets.size() != 3 || fields.size() != 2) return line;
    const double centre = static_cast<double>((targets[1].start + targets[1].end) / 2);
    line.bars = {
        double(targets[0].start), (targets[0].start + targets[0].end) / 2.0 + left,  double(targets[0].end), centre,
        double(targets[2].start), (targets[2].start + targets[2].end) / 2.0 + right, double(targets[2].end)};
    for (double& b : line.bars) b += shift;

    std::vector<double> profile(static_cast<std::size_t>(width), 200.0);
    for (double b : line.bars) {
        // Five pixels wide around the centre column.
        const int c = static_cast<int>(std::lround(b));
        for (int x = c - 2; x <= c + 2; ++x) profile[static_cast<std::size_t>(x - 1)] = 30.0;
    }
    const Field both[2] = {leftField, rightField};
    for (int k = 0; k < 2; ++k) {
        const int start = fields[static_cast<std::size_t>(k)].start + shift;
        const int end = fields[static_cast<std::size_t>(k)].end + shift;
        for (int x = start; x <= end; ++x) {
            profile[static_cast<std::size_t>(x - 1)] =
                both[k].mean - both[k].amplitude * std::sin(2.0 * std::numbers::pi * (x - start) / both[k].period);
        }
    }
    line.modulationLeft = leftField.amplitude / (std::sqrt(2.0) * leftField.mean);
    line.modulationRight = rightField.amplitude / (std::sqrt(2.0) * rightField.mean);
    line.bytes.resize(static_cast<std::size_t>(width) * line.rows);
    for (int y = 0; y < line.rows; ++y) {
        for (int x = 0; x < width; ++x) {
            line.bytes[static_cast<std::size_t>(y) * width + x] =
                static_cast<std::uint8_t>(std::lround(std::clamp(profile[static_cast<std::size_t>(x)], 0.0, 255.0)));
        }
    }
    return line;
}

}  // namespace adjusttest
