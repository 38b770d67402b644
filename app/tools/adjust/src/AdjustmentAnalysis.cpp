// Frame analysis of the adjustment tool: bars, deviation, distortion polynomial,
// position and angle, line-pair modulation.
#include "adjust/AdjustmentCalculator.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

#include <Eigen/Dense>

#include "FrameImage.h"
#include "model/Frame.h"

namespace brindle::adjust {

namespace {

// Compared with the 8-bit mean of an interval; a mean of exactly 15 still counts as lit, since the
// test is a strict less-than.
constexpr double kDarkMean = 15.0;

// More than seven bars pass; the callers read indices 0 to 6 and ignore the rest.
void requireSevenBars(std::span<const double> bars) {
    if (bars.size() < 7) throw std::invalid_argument("Seven bar positions are needed.");
}

// The span t[5] - t[0] is a divisor in computeDeviation, so equal ends are refused before any
// arithmetic.
void requireDistinctEnds(const TargetArray& t) {
    if (t[5] == t[0]) {
        throw std::invalid_argument("Target array is malformed; first and last element must not be equal.");
    }
}

// The nominal centre; the sum wraps in 32 bits as the target array is stored.
double nominalCentre(const TargetArray& t) {
    // The addition runs in 64 bits because a signed 32-bit overflow would be undefined. Halving as
    // a double keeps the half pixel: 2040 and 2055 give 2047.5.
    const auto sum = static_cast<std::int32_t>(static_cast<std::int64_t>(t[2]) + t[3]);
    return sum * 0.5;
}

// Solves a·c ≈ y through a QR decomposition and returns one coefficient per column of `a`, in
// column order.
std::vector<double> leastSquares(const Eigen::MatrixXd& a, const std::vector<double>& y) {
    const Eigen::VectorXd b = Eigen::Map<const Eigen::VectorXd>(y.data(), static_cast<Eigen::Index>(y.size()));
    const Eigen::VectorXd c = a.householderQr().solve(b);
    return std::vector<double>(c.data(), c.data() + c.size());
}

// Intervals are 1-based with both ends included, while cv::Range is 0-based and excludes its end:
// 1..10 becomes columns 0 to 9. The result is a view on the image's pixels, so the interval must
// have passed validateIntervals.
cv::Mat columnsOf(const cv::Mat& image, const PixelInterval& interval) {
    return image(cv::Range::all(), cv::Range(interval.start - 1, interval.end));
}

}  // namespace

void AdjustmentCalculator::validateIntervals(const std::vector<PixelInterval>& intervals, const cv::Mat& image) {
    // An empty image is refused even when the interval list is empty, so callers may rely on
    // pixels being there afterwards.
    if (image.empty()) throw std::invalid_argument("Image is empty.");
    for (const PixelInterval& i : intervals) {
        if (i.start < 1 || i.start > i.end || i.end > image.cols) {
            throw std::invalid_argument("At least one of the intervals exceeds the dimensions of the image.");
        }
    }
}

std::vector<double> AdjustmentCalculator::columnMeans(const cv::Mat& image) {
    cv::Mat row;
    cv::reduce(image, row, 0, cv::REDUCE_AVG, CV_64F);
    return std::vector<double>(row.ptr<double>(0), row.ptr<double>(0) + row.cols);
}

std::vector<double> AdjustmentCalculator::polyfit(const std::vector<double>& x, const std::vector<double>& y,
                                                  int degree) {
    if (x.size() != y.size()) throw std::invalid_argument("polyfit: x and y differ in length.");
    const auto n = static_cast<Eigen::Index>(y.size());
    // Without samples there is nothing to solve; the zero polynomial keeps the promised length of
    // degree + 1.
    if (n == 0) return std::vector<double>(static_cast<std::size_t>(degree) + 1, 0.0);
    Eigen::MatrixXd a(n, degree + 1);
    a.col(0).setOnes();
    const Eigen::VectorXd xs = Eigen::Map<const Eigen::VectorXd>(x.data(), n);
    // Each column is the previous one times x, so column k holds x^k and the coefficients come out
    // lowest power first, the order evaluatePolynomial expects.
    for (int k = 1; k <= degree; ++k) a.col(k) = a.col(k - 1).cwiseProduct(xs);
    return leastSquares(a, y);
}

std::vector<double> AdjustmentCalculator::polyfitOverIndex(const std::vector<double>& y, int degree) {
    std::vector<double> x(y.size());
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<double>(i);
    return polyfit(x, y, degree);
}

double AdjustmentCalculator::evaluatePolynomial(std::span<const double> coefficients, double x) {
    double sum = 0.0;
    // std::pow(0, 0) is 1, so the constant term survives at x = 0.
    for (std::size_t k = 0; k < coefficients.size(); ++k) sum += coefficients[k] * std::pow(x, static_cast<double>(k));
    return sum;
}

// The result is the signed distance from `offset` times the trend: y = 120 over a trend of 100
// gives 0.2 with offset 1. `trend` must be at least as long as `y`.
std::vector<double> AdjustmentCalculator::divideByTrend(const std::vector<double>& y, const std::vector<double>& trend,
                                                        double offset) {
    std::vector<double> r(y.size());
    for (std::size_t i = 0; i < y.size(); ++i) {
        // A vanishing trend means no signal: report "no bar" rather than dividing by zero.
        r[i] = std::abs(trend[i]) > 1e-12 ? y[i] / trend[i] - offset : 1.0;
    }
    return r;
}

std::vector<double> AdjustmentCalculator::normalizeByPolynomialTrend(const std::vector<double>& y, double offset,
                                                                     int degree) {
    const std::vector<double> c = polyfitOverIndex(y, degree);
    std::vector<double> trend(y.size());
    // The trend is evaluated at the same 0-based indices polyfitOverIndex fitted; another origin
    // would shift it against the samples.
    for (std::size_t i = 0; i < y.size(); ++i) trend[i] = evaluatePolynomial(c, static_cast<double>(i));
    return divideByTrend(y, trend, offset);
}

std::vector<double> AdjustmentCalculator::findZeroCrossings(const std::vector<double>& r, CrossingMode mode) {
    std::vector<double> q;
    // Alternating mode starts with a falling edge, so a profile that begins inside a dark bar does
    // not yield a half bar.
    bool wantFalling = mode != CrossingMode::Rising;
    for (std::size_t i = 1; i < r.size(); ++i) {
        const double a = r[i - 1];
        const double b = r[i];
        // Zero belongs to the non-negative side in both tests. A crossing therefore has a and b on
        // different sides, and b - a below cannot be 0.
        const bool falling = a >= 0.0 && b < 0.0;
        const bool rising = a < 0.0 && b >= 0.0;
        if (wantFalling ? !falling : !rising) continue;
        // Linear interpolation, reported 1-based: for i = 4, a = 0.2 and b = -0.2 the result is
        // 4.5, while the 0-based position is 3.5. Callers subtract 1 where they need sample
        // indices.
        q.push_back(static_cast<double>(i) - a / (b - a));
        if (mode == CrossingMode::Alternating) wantFalling = !wantFalling;
    }
    return q;
}

std::vector<double> AdjustmentCalculator::findBarCenters(const std::vector<double>& profile, double offset,
                                                         double minWidth) {
    const std::vector<double> r = normalizeByPolynomialTrend(profile, offset, 5);
    const std::vector<double> q = findZeroCrossings(r, CrossingMode::Alternating);
    std::vector<double> centres;
    // Crossings come in pairs, falling then rising, so odd j closes a bar; a falling edge without
    // a partner at the end is dropped.
    for (std::size_t j = 1; j < q.size(); j += 2) {
        // Edges at 4.5 and 8.5 give width 4 and the 0-based centre 5.5. A bar exactly `minWidth`
        // wide is rejected.
        if (q[j] - q[j - 1] > minWidth) centres.push_back((q[j - 1] + q[j]) * 0.5 - 1.0);
    }
    return centres;
}

std::vector<double> AdjustmentCalculator::findBarPositionsInIntervals(const cv::Mat& image,
                                                                      const std::vector<PixelInterval>& intervals,
                                                                      double offset, double minWidth) {
    validateIntervals(intervals, image);
    std::vector<double> positions;
    for (const PixelInterval& interval : intervals) {
        cv::Mat part;
        columnsOf(image, interval).convertTo(part, CV_32F);
        for (double centre : findBarCenters(columnMeans(part), offset, minWidth)) {
            // A 1-based start plus a 0-based centre gives a 1-based image column: start 101 and
            // centre 5.5 give 106.5. Positions follow the order of the interval list and are not
            // sorted, which matters because later steps pick bars by index.
            positions.push_back(interval.start + centre);
        }
    }
    return positions;
}

void AdjustmentCalculator::findBarPositions(std::shared_ptr<const VYX::Frame> frame, LiveEvaluationInput& input) const {
    // A null frame or one that cannot be wrapped leaves the image empty; validateIntervals then
    // throws and the old `barPositions` stay in place.
    cv::Mat image = frame ? wrapFrame8(*frame) : cv::Mat();
    if (image.channels() == 3) {
        // The plane goes into a matrix of its own, so the frame's buffer is not written.
        cv::Mat middle;
        cv::extractChannel(image, middle, 1);
        image = middle;
    }
    input.barPositions =
        findBarPositionsInIntervals(image, input.barSearchIntervals, input.barThreshold, input.minBarWidth);
}

// Fits mean plus sine to one period between two falling crossings, given as 0-based sample
// positions. The phase is fixed by x1 and the period by x2 - x1, which leaves a linear problem in
// two unknowns.
double AdjustmentCalculator::fitSinusoidModulation(const std::vector<double>& y, double x1, double x2) {
    const auto i0 = static_cast<std::int32_t>(std::floor(x1));
    // The window takes in the samples just outside both crossings: x1 = 3.5 and x2 = 8.25 give i0
    // = 3 and n = 7, samples 3 to 9.
    const auto n = static_cast<std::int64_t>(std::ceil(x2)) - i0 + 1;
    if (i0 < 0 || n < 2 || i0 + n > static_cast<std::int64_t>(y.size())) {
        throw std::invalid_argument("fitSinusoidModulation: the period lies outside the samples.");
    }
    const double period = x2 - x1;
    const double f = (x1 + 1.0) - std::floor(x1 + 1.0);
    Eigen::MatrixXd a(n, 2);
    std::vector<double> samples(static_cast<std::size_t>(n));
    for (Eigen::Index i = 0; i < n; ++i) {
        a(i, 0) = 1.0;
        // The sine is 0 at i = f, which is x1 itself, and falls from there, so a dark half after
        // the crossing gives a positive amplitude.
        a(i, 1) = std::sin(2.0 * std::numbers::pi * (f - static_cast<double>(i)) / period);
        samples[static_cast<std::size_t>(i)] = y[static_cast<std::size_t>(i0 + i)];
    }
    const std::vector<double> c = leastSquares(a, samples);
    // The sine's RMS value over its mean: amplitude 50 on a mean of 100 gives about 0.354, a
    // fraction and not per cent.
    return c[1] / (std::sqrt(2.0) * c[0]);
}

double AdjustmentCalculator::intervalModulation(const cv::Mat& channel, const PixelInterval& interval) {
    cv::Mat row;
    channel(cv::Range(0, 1), cv::Range(interval.start - 1, interval.end)).convertTo(row, CV_64F);
    const std::vector<double> y(row.ptr<double>(0), row.ptr<double>(0) + row.cols);
    // With offset 1 the zero level is the cubic trend itself; taking falling crossings alone makes
    // neighbours one full period apart.
    const std::vector<double> q = findZeroCrossings(normalizeByPolynomialTrend(y, 1.0, 3), CrossingMode::Falling);
    double sum = 0.0;
    int count = 0;
    for (std::size_t j = 1; j < q.size(); ++j) {
        const double period = q[j] - q[j - 1];
        // Spacings outside this range are left out of the average instead of being fitted.
        if (period > 2.1 && period < 16.0) {
            // The 1-based crossings become sample indices here. Both lie within the row, so the
            // range check in fitSinusoidModulation holds.
            sum += fitSinusoidModulation(y, q[j - 1] - 1.0, q[j] - 1.0);
            ++count;
        }
    }
    return count == 0 ? 0.0 : sum / count;
}

std::vector<ChannelModulation> AdjustmentCalculator::modulationPerInterval(
    const cv::Mat& image, const std::vector<PixelInterval>& intervals) {
    // cv::split writes one plane per channel, so the image must have exactly three;
    // computeModulation expands grey rows for this reason.
    cv::Mat planes[3];
    cv::split(image, planes);
    std::vector<ChannelModulation> result;
    result.reserve(intervals.size());
    for (const PixelInterval& interval : intervals) {
        ChannelModulation m;
        for (int c = 0; c < 3; ++c) m[c] = intervalModulation(planes[c], interval);
        result.push_back(m);
    }
    return result;
}

std::vector<ChannelModulation> AdjustmentCalculator::computeModulation(std::shared_ptr<const VYX::Frame> frame,
                                                                       LiveEvaluationInput input) const {
    const cv::Mat image = frame ? wrapFrame8(*frame) : cv::Mat();
    // Has to precede image.row(0), which needs at least one row; an empty image ends here with an
    // exception.
    validateIntervals(input.modulationIntervals, image);
    const bool single = image.channels() == 1;
    // Only the first row carries the line pairs; a grey row counts three times.
    cv::Mat firstRow = image.row(0);
    if (single) {
        // The merged row has another type, so cv::merge allocates new memory and the frame's own
        // pixels stay untouched.
        const cv::Mat planes[3] = {firstRow, firstRow, firstRow};
        cv::merge(planes, 3, firstRow);
    }
    cv::Mat asFloat;
    firstRow.convertTo(asFloat, CV_32FC3);
    std::vector<ChannelModulation> result = modulationPerInterval(asFloat, input.modulationIntervals);

    // Dark or missing line pairs give noise, not contrast: floor them to 0.
    for (std::size_t k = 0; k < result.size(); ++k) {
        // The brightness test averages the interval over all rows, whereas the modulation comes
        // from the first row. Index k pairs both lists, so `result` must keep the interval order.
        const cv::Scalar mean = cv::mean(columnsOf(image, input.modulationIntervals[k]));
        for (int c = 0; c < 3; ++c) {
            // For a grey image cv::mean fills element 0 alone; reading mean[1] or mean[2] would
            // floor those channels to 0.
            const double m = single ? mean[0] : mean[c];
            if (m < kDarkMean) result[k][c] = 0.0;
        }
    }
    return result;
}

// Percentage errors of the left half, right half and whole span, from bars 0, 3 and 6. With target
// ends 100 and 900, centre 500 and bars at 98, 500 and 902, each is 0.5.
void AdjustmentCalculator::computeDeviation(std::span<const double> bars, const TargetArray& target,
                                            std::array<double, 3>* result) const {
    if (result == nullptr) return;
    requireDistinctEnds(target);
    requireSevenBars(bars);
    const double c = nominalCentre(target);
    const double t0 = target[0];
    const double t5 = target[5];
    (*result)[0] = ((bars[3] - bars[0]) - (c - t0)) * 100.0 / (c - t0);
    (*result)[1] = ((bars[6] - bars[3]) - (t5 - c)) * 100.0 / (t5 - c);
    (*result)[2] = ((bars[6] - bars[0]) - (t5 - t0)) * 100.0 / (t5 - t0);
}

std::array<double, 5> AdjustmentCalculator::fitTargetPolynomial(std::span<const double> bars,
                                                                const TargetArray& target) {
    requireDistinctEnds(target);
    requireSevenBars(bars);
    const double c = nominalCentre(target);
    // Five points and degree 4 make the curve pass through the points when the x values differ. x
    // = 0 belongs to the middle bar, so the constant term is that bar's offset from the centre;
    // bars that match the target give 0, 1, 0, 0, 0.
    const std::vector<double> x{target[0] - c, target[1] - c, 0.0, target[4] - c, target[5] - c};
    const std::vector<double> y{bars[0] - c, bars[2] - c, bars[3] - c, bars[4] - c, bars[6] - c};
    const std::vector<double> coefficients = polyfit(x, y, 4);
    std::array<double, 5> out{};
    std::copy(coefficients.begin(), coefficients.end(), out.begin());
    return out;
}

void AdjustmentCalculator::computeDistortionPolynomial(std::span<const double> bars, const TargetArray& target,
                                                       std::array<double, 5>* result) const {
    // Without a destination the bars and target are not checked either, so this call does not
    // throw.
    if (result == nullptr) return;
    *result = fitTargetPolynomial(bars, target);
}

std::array<double, 4> AdjustmentCalculator::computePositionAndAngle(LiveEvaluationInput input) const {
    const std::vector<double>& p = input.barPositions;
    requireSevenBars(p);
    const double a = input.patternAspect;
    // How far bar 1 lies from the midpoint of bars 0 and 2, scaled by the aspect: bars at 100, 112
    // and 120 give 2 × a. Evenly spaced bars give 0.
    const double yL = ((p[1] - p[0]) - (p[2] - p[0]) * 0.5) * a;
    const double yR = ((p[5] - p[4]) - (p[6] - p[4]) * 0.5) * a;
    // The two heights belong to columns p[1] and p[5], so this is the slope of the straight line
    // through them.
    const double slope = (yR - yL) / (p[5] - p[1]);
    std::array<double, 4> out{};
    out[0] = (input.referenceColumn - p[1]) * slope + yL;
    // Positive when the middle bar lies at a lower column than expected.
    out[1] = input.expectedCentre - p[3];
    // The divisor is π/180, turning radians into degrees: a slope of 0.01 gives about 0.573.
    out[2] = std::atan(slope) / 0.017453292519943295;
    // The same line evaluated at column `lineLength` and at column 0; the larger absolute height
    // of the two ends is kept.
    out[3] = std::max(std::abs((input.lineLength - p[1]) * slope + yL), std::abs(yR - p[5] * slope));
    return out;
}

}  // namespace brindle::adjust
