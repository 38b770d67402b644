/*
 * Turns calibration figures into what the operator sees and what the camera receives: rounded
 * values, error statistics, labelled patches, a corrected image and nine gains written to the
 * device. The functions keep no state between calls. The drawing and matrix functions change the
 * image they are given. Matrix dimensions are checked before a pixel or a camera feature is
 * touched, and failures are reported as exceptions for the caller to show.
 */
#include "colour/dialog/CalibrationResults.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include <opencv2/imgproc.hpp>

#include "model/VyxCalls.h"

namespace brindle::colour {

namespace {

constexpr int kFont = cv::FONT_HERSHEY_SIMPLEX;
constexpr int kThickness = 2;
// OpenCV colours are in blue, green, red order, so the third value is the red one.
const cv::Scalar kRed(0, 0, 255, 0);

// Rounds to nearest, unlike roundDownToHundredths. The buffer holds even the largest float, which
// has 39 digits before the point.
std::string twoDecimals(float value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value));
    return text;
}

// Font and thickness must be those passed to putText, or the fit would be judged on a different
// size. The height is measured above the baseline, and the part below it is not counted.
cv::Size textSize(const std::string& text, double scale) {
    int baseline = 0;
    return cv::getTextSize(text, kFont, scale, kThickness, &baseline);
}

// Averages the corners and not the area, then drops the fraction: corners (10, 10), (150, 10),
// (150, 70) and (10, 70) give (80, 40). An empty polygon returns early to avoid dividing by zero.
cv::Point centroidOf(const std::vector<cv::Point>& polygon) {
    if (polygon.empty()) return {0, 0};
    float sumX = 0.0f;
    float sumY = 0.0f;
    for (const cv::Point& p : polygon) {
        sumX += static_cast<float>(p.x);
        sumY += static_cast<float>(p.y);
    }
    const auto n = static_cast<float>(polygon.size());
    return {static_cast<int>(sumX / n), static_cast<int>(sumY / n)};
}

void require(vyxErr result, const char* failure) {
    if (result != 0) throw std::runtime_error(failure);
}

}  // namespace

// floor also moves negative values down: -0.121 becomes -12.1, then -13, then -0.13.
float roundDownToHundredths(float value) { return std::floor(value * 100.0f) / 100.0f; }

FloatRows roundDownToHundredths(const FloatRows& rows) {
    // Works on a copy, so the caller's values keep their full precision and the row lengths stay
    // as they are.
    FloatRows rounded = rows;
    for (auto& row : rounded) {
        for (float& v : row) v = roundDownToHundredths(v);
    }
    return rounded;
}

ErrorStatistics errorStatistics(const FloatRows& errors) {
    std::vector<float> values;
    // Flattening the rows gives each value the same weight in the mean, however long its row is.
    for (const auto& row : errors) values.insert(values.end(), row.begin(), row.end());
    // Without this test the minimum below would dereference an end iterator and the mean would
    // divide by zero.
    if (values.empty()) throw std::logic_error("No delta error artefact");
    ErrorStatistics stats;
    stats.min = *std::min_element(values.begin(), values.end());
    stats.max = *std::max_element(values.begin(), values.end());
    float sum = 0.0f;
    for (float v : values) sum += v;
    stats.mean = sum / static_cast<float>(values.size());
    return stats;
}

// The comparison is strict, so a mean equal to the limit raises no warning.
bool meanErrorTooHigh(float mean) { return static_cast<double>(mean) > kMeanErrorLimit; }

// The right and bottom limits are applied first and the left and top ones last, so the latter win
// when the text is larger than the box. With y = 10, height 20 and text height 30, the bottom
// limit is 30 but the result is 40. The point is the text's lower left corner, as putText expects.
cv::Point labelOrigin(const cv::Rect& box, cv::Point centroid, cv::Size text) {
    const int x = std::max(box.x, std::min(centroid.x - text.width / 2, box.x + box.width - text.width));
    const int y = std::max(box.y + text.height, std::min(centroid.y + text.height / 2, box.y + box.height));
    return {x, y};
}

std::vector<PatchLabel> drawPatches(cv::Mat& image, const std::vector<std::vector<cv::Point>>& polygons,
                                    const FloatRows& errors) {
    if (polygons.size() != errors.size()) throw std::runtime_error("Size of detected pathches and errors missmatch");
    std::vector<PatchLabel> labels;
    // Declared outside the loop so that a scale reduced for one patch also holds for the following
    // ones. It never grows back.
    double scale = 1.0;
    for (std::size_t i = 0; i < polygons.size(); ++i) {
        // Read before this polygon is drawn, so an empty row throws without marking its patch.
        // Patches handled earlier stay drawn.
        const float error = errors[i].at(0);
        const auto& polygon = polygons[i];
        const std::size_t n = polygon.size();
        // The remainder joins the last point to the first: with four points, k = 3 draws from
        // point 3 to point 0.
        for (std::size_t k = 0; k < n; ++k)
            cv::line(image, polygon[k], polygon[(k + 1) % n], kRed, kThickness, cv::LINE_AA);

        PatchLabel label{twoDecimals(error), {}, scale};
        // boundingRect counts both end pixels, so corners at 10 and 150 give a width of 141.
        const cv::Rect box = n == 0 ? cv::Rect() : cv::boundingRect(polygon);
        cv::Size size = textSize(label.text, scale);
        // The size is measured again after every step because text does not shrink by a fixed
        // number of pixels. The test on the scale ends the loop even for a box that no text can
        // fit.
        while ((size.width > box.width || size.height > box.height) && scale > 0.1) {
            scale -= 0.1;
            size = textSize(label.text, scale);
        }
        label.scale = scale;
        label.origin = labelOrigin(box, centroidOf(polygon), size);
        cv::putText(image, label.text, label.origin, kFont, scale, kRed, kThickness, cv::LINE_AA);
        labels.push_back(std::move(label));
    }
    return labels;
}

void applyCcm(cv::Mat& image, const FloatRows& ccm) {
    if (ccm.size() != 3 || std::any_of(ccm.begin(), ccm.end(), [](const auto& row) { return row.size() != 3; }))
        throw std::runtime_error("Invalid ccm!");
    if (image.channels() != 3) throw std::runtime_error("Not supported channels: " + std::to_string(image.channels()));
    if (image.depth() != CV_8U) throw std::runtime_error("Not supported format: " + std::to_string(image.depth()));
    // The fraction is cut off first, so 4.5 becomes 4. Limiting must come before the narrowing to
    // uchar, where 300 would wrap to 44.
    const auto clamp = [](float v) { return static_cast<uchar>(std::clamp(static_cast<int>(v), 0, 255)); };
    for (int y = 0; y < image.rows; ++y) {
        auto* pixel = image.ptr<cv::Vec3b>(y);
        for (int x = 0; x < image.cols; ++x) {
            // All three inputs are copied before the pixel is overwritten, since each output
            // depends on all of them.
            const float blue = pixel[x][0];
            const float green = pixel[x][1];
            const float red = pixel[x][2];
            std::array<float, 3> out{};
            // The matrix row belongs to the input channel and the column to the output channel,
            // both in red, green, blue order. The line below turns the result round again for
            // blue-first storage.
            for (int c = 0; c < 3; ++c) out[c] = red * ccm[0][c] + green * ccm[1][c] + blue * ccm[2][c];
            pixel[x] = cv::Vec3b(clamp(out[2]), clamp(out[1]), clamp(out[0]));
        }
    }
}

void writeColourTransformation(vyxHandle camera, const std::vector<float>& gains) {
    // The position in this table pairs a name with the value at the same index, so the gains must
    // come row by row.
    static const std::array<const char*, 9> kGainNames = {"Gain00", "Gain01", "Gain02", "Gain10", "Gain11",
                                                          "Gain12", "Gain20", "Gain21", "Gain22"};
    if (gains.size() != kGainNames.size()) throw std::runtime_error("Invalid ccm!");
    const auto& calls = VYX::vyx();
    const vyxModuleLevel level = VYX::VYX_DEVICE_MODULE;
    calls.setFeatureString(camera, "ColorTransformationSelector", "ColortoColor", level);

    // The camera exposes one value feature for all nine gains, and this selector decides which of
    // them it refers to. It must therefore run before each range query and each write.
    const auto select = [&](const char* name) {
        require(calls.setFeatureString(camera, "ColorTransformationValueSelector", name, level),
                "Failed to set the value of color transformation value selector");
    };
    // Every range first: a value the camera refuses must not leave half a matrix written.
    for (std::size_t i = 0; i < gains.size(); ++i) {
        select(kGainNames[i]);
        vyxFeatureParameter range{};
        require(calls.getFeatureParameter(camera, "ColorTransformationValue", &range, level),
                "Failed to retrive color transfromation value");
        const double value = gains[i];
        if (!(value >= range.floatMin && value <= range.floatMax))  // NaN included
            throw std::runtime_error(
                "Something is wrong with the input image. The color transformation parameters "
                "are out of range.");
    }
    // The selector has to be set again for every gain, because the first pass left it on the last
    // one.
    for (std::size_t i = 0; i < gains.size(); ++i) {
        select(kGainNames[i]);
        require(calls.setFeatureFloat(camera, "ColorTransformationValue", gains[i], level),
                "Failed to set color transformation value");
    }
    // Enabled last, so a failure in either pass leaves this step undone.
    require(calls.setFeatureBool(camera, "ColorTransformationEnable", true, level),
            "Failed to enable color transformation");
}

}  // namespace brindle::colour
