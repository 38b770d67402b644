// What the colour calibration dialog makes of a result: rounded matrices, error
// statistics, the patches drawn over the image, the corrected image, and the upload
// of the matrix into the camera's colour transformation. No widgets.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "vyx/vyxTypes.h"

namespace brindle::colour {

using FloatRows = std::vector<std::vector<float>>;

// floor(v × 100) / 100 in single precision: 1.2371 → 1.23, −0.121 → −0.13.
float roundDownToHundredths(float value);
FloatRows roundDownToHundredths(const FloatRows& rows);

struct ErrorStatistics {
    float min = 0.0f;
    float mean = 0.0f;
    float max = 0.0f;
};

// Over every value of every row, in order; the mean is summed in single precision.
// No value: std::logic_error "No delta error artefact".
ErrorStatistics errorStatistics(const FloatRows& errors);

// Above this mean error the operator is warned (the limit itself passes).
inline constexpr double kMeanErrorLimit = 10.0;
bool meanErrorTooHigh(float mean);

// Where a patch label of `text` size goes: centred on the centroid, kept inside the
// polygon's bounding box (bottom-left origin).
cv::Point labelOrigin(const cv::Rect& box, cv::Point centroid, cv::Size text);

struct PatchLabel {
    std::string text;
    cv::Point origin;
    double scale = 1.0;
};

// Draws each polygon closed in red with its error (first value of its row) as label.
// The font scale starts at 1.0 and only shrinks, by 0.1 down to 0.1, until a label
// fits its polygon's box; later patches start from the smaller scale. Returns the
// labels as drawn. Polygon and error counts differ: std::runtime_error.
std::vector<PatchLabel> drawPatches(cv::Mat& image, const std::vector<std::vector<cv::Point>>& polygons,
                                    const FloatRows& errors);

// Every pixel (blue, green, red in memory) becomes the row vector red, green, blue
// times `ccm`, truncated and clamped to 0..255. Needs a 3 × 3 matrix ("Invalid ccm!")
// and an 8-bit three-channel image.
void applyCcm(cv::Mat& image, const FloatRows& ccm);

// The nine gains (row 0 first) into the camera's "ColortoColor" transformation,
// enabled afterwards. Every range is read and every value checked before the first
// gain is written, so a refused matrix leaves the camera's matrix as it was.
void writeColourTransformation(vyxHandle camera, const std::vector<float>& gains);

}  // namespace brindle::colour
