// The adjustment tool's computations: bar positions, deviation, distortion polynomial,
// position and angle, modulation, the two parameter files, ruler intervals, the overlay
// band and the chart windows. Holds no state; every operation depends on its arguments.
// The building blocks are public so that tests reach each step. The chart openers are
// defined in the charts library (Qt Quick); linking only the core leaves them undefined.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <QString>
#include <opencv2/core.hpp>

#include "adjust/CalcData.h"
#include "adjust/ChannelModulation.h"
#include "adjust/ChartSettings.h"
#include "adjust/LiveEvaluationInput.h"
#include "adjust/PixelInterval.h"
#include "adjust/RulePositionArgs.h"
#include "adjust/RulerRecord.h"
#include "adjust/RulerSetup.h"

class QQmlApplicationEngine;

namespace VYX {
class Frame;
}

namespace brindle::adjust {

// (t0, t1) left outer N pattern, (t2, t3) centre pattern, (t4, t5) right outer N pattern.
using TargetArray = std::array<std::int32_t, 6>;

enum class CrossingMode { Rising = 0, Falling = 1, Alternating = 2 };

class AdjustmentCalculator {
public:
    // --- frame analysis ---
    void findBarPositions(std::shared_ptr<const VYX::Frame> frame, LiveEvaluationInput& input) const;
    // Left, right and overall deviation in percent; nothing is computed without a result.
    void computeDeviation(std::span<const double> bars, const TargetArray& target, std::array<double, 3>* result) const;
    // c0 ... c4 of the polynomial that maps nominal onto measured positions (both centred).
    void computeDistortionPolynomial(std::span<const double> bars, const TargetArray& target,
                                     std::array<double, 5>* result) const;
    // Vertical offset, horizontal offset, angle in degrees, largest vertical offset.
    std::array<double, 4> computePositionAndAngle(LiveEvaluationInput input) const;
    std::vector<ChannelModulation> computeModulation(std::shared_ptr<const VYX::Frame> frame,
                                                     LiveEvaluationInput input) const;

    static void validateIntervals(const std::vector<PixelInterval>& intervals, const cv::Mat& image);
    static std::vector<double> columnMeans(const cv::Mat& image);
    static std::vector<double> polyfitOverIndex(const std::vector<double>& y, int degree);
    static std::vector<double> polyfit(const std::vector<double>& x, const std::vector<double>& y, int degree);
    static double evaluatePolynomial(std::span<const double> coefficients, double x);
    static std::vector<double> normalizeByPolynomialTrend(const std::vector<double>& y, double offset, int degree);
    static std::vector<double> divideByTrend(const std::vector<double>& y, const std::vector<double>& trend,
                                             double offset);
    static std::vector<double> findZeroCrossings(const std::vector<double>& r, CrossingMode mode);
    static std::vector<double> findBarCenters(const std::vector<double>& profile, double offset, double minWidth);
    static std::vector<double> findBarPositionsInIntervals(const cv::Mat& image,
                                                           const std::vector<PixelInterval>& intervals, double offset,
                                                           double minWidth);
    static double fitSinusoidModulation(const std::vector<double>& y, double x1, double x2);
    static double intervalModulation(const cv::Mat& channel, const PixelInterval& interval);
    static std::vector<ChannelModulation> modulationPerInterval(const cv::Mat& image,
                                                                const std::vector<PixelInterval>& intervals);
    static std::array<double, 5> fitTargetPolynomial(std::span<const double> bars, const TargetArray& target);

    // --- parameter files ---
    std::int32_t readCalcData(const QString& path, CalcData& data) const;
    std::int32_t readLimits(const QString& path, ChartSettings& settings) const;
    // More records than any ruler set has; a file with more is refused like an unreadable one
    // (each record's flag word is its index times 4096, which must stay an int32).
    static constexpr std::int32_t kMaxRulerRecords = 100000;
    // One flag word per record; none when the file is unreadable.
    std::optional<std::vector<std::int32_t>> readRulerData(const QString& path, std::vector<RulerRecord>& records,
                                                           std::int32_t& count) const;
    std::int32_t readOpticsDefaults(const QString& path, RulerSetup& setup) const;
    // 0 written; -1 when the file is unreadable or could not be replaced.
    std::int32_t writeSafetyValues(const QString& path, const CalcData& data) const;
    std::int32_t writeLastResolution(const QString& path, double lastResolution) const;
    std::int32_t writeLimits(const QString& path, const ChartSettings& settings) const;

    // --- ruler intervals ---
    // Throws std::invalid_argument for a selected ruler that does not exist, a mode
    // outside 0 ... 5 and arguments that fail validateRulePositionArgs.
    std::int32_t computeRulerIntervals(RulerSetup& setup, int mode, std::vector<PixelInterval>& result) const;

    static std::vector<PixelInterval> computeRulePositions(const RulePositionArgs& args);
    static void validateRulePositionArgs(const RulePositionArgs& args);
    static double projectThroughLens(double a, double sourceOffset, double targetOffset, double sourceDistance,
                                     double targetDistance, double sourceTilt, double targetTilt);
    static double zuzaroToObject(const RulePositionArgs& args, double sensorMm);
    static double objectToZuzaro(const RulePositionArgs& args, double rulerMm);
    static std::array<double, 2> patternToPixelRange(const RulePositionArgs& args, double halfWidth, double centre);
    // Throws std::invalid_argument when the column is not finite or outside 32 bits.
    static std::int32_t zuzaroToPixelIndex(const RulePositionArgs& args, double sensorPixels);

    // --- overlay band ---
    void showImage(std::shared_ptr<VYX::Frame> frame, LiveEvaluationInput input) const;

    static cv::Mat mergeGrayToColor(const cv::Mat& gray);
    // The band alone (bandHeight rows over the image's width); validates the bar-search intervals.
    static cv::Mat renderBand(const cv::Mat& image, const std::vector<PixelInterval>& barSearchIntervals,
                              const std::vector<double>& barPositions,
                              const std::vector<PixelInterval>& modulationIntervals, int bandHeight, int markerWidth,
                              bool singleChannelColours);
    static cv::Mat renderIntervalOverlay(const cv::Mat& image, const std::vector<PixelInterval>& barSearchIntervals,
                                         const std::vector<double>& barPositions,
                                         const std::vector<PixelInterval>& modulationIntervals, int bandHeight,
                                         int imageRows, int markerWidth, bool singleChannelColours);
    static cv::Mat makeSolidBand(const std::array<double, 3>& colour, int rows, int columns);
    static void tintIntervals(cv::Mat& band, const std::array<double, 3>& factors,
                              const std::vector<PixelInterval>& intervals, bool endInclusive);
    static cv::Mat stackBandOverImage(const cv::Mat& band, const cv::Mat& image, int rows);

    // --- chart windows (defined in the charts library) ---
    void openAnglePolarChart(const ChartSettings& settings, QQmlApplicationEngine* engine) const;
    void openModulationBarChartMono(const ChartSettings& settings, QQmlApplicationEngine* engine) const;
    void openModulationBarChartRGB(const ChartSettings& settings, QQmlApplicationEngine* engine) const;
    void openDeltaPositionChart(const ChartSettings& settings, QQmlApplicationEngine* engine) const;
    void openDeviationChart(const ChartSettings& settings, QQmlApplicationEngine* engine) const;
    void openModulationPolarChart(const ChartSettings& settings, QQmlApplicationEngine* engine) const;
};

}  // namespace brindle::adjust
