// The colour calibration dialog's rules without widgets: image conversions, rounding,
// error statistics, patch labels and the matrix applied to pixels.
#include <functional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "FailureText.h"
#include "colour/dialog/CalibrationResults.h"
#include "colour/dialog/ColvixCalcDialog.h"

using Marlo::ColvixCalcDialog;
namespace rules = brindle::colour;

namespace {

// A region of a larger matrix, so that rows are not contiguous.
cv::Mat patterned(int type) {
    // The canvas has 9 rows of 13 pixels and the region takes 7 by 5 of them, so the step from one
    // row to the next is 13 pixels while a row holds 7. A conversion that copied the data as one
    // block would pick up pixels outside the region. The returned matrix keeps the canvas's buffer
    // alive through its reference count.
    cv::Mat canvas(9, 13, type);
    // The upper bound of randu is exclusive, so 256 and 65536 let the largest sample value, 255 or
    // 65535, occur.
    cv::randu(canvas, cv::Scalar::all(0), cv::Scalar::all(CV_MAT_DEPTH(type) == CV_8U ? 256 : 65536));
    return canvas(cv::Rect(2, 1, 7, 5));
}

// Starts from the matrix side: the image must have the listed format and size, and converting it
// back must give the same samples.
TEST(ColourConversion, MatrixTypesRoundTrip) {
    struct Case {
        int type;
        QImage::Format format;
    };
    // Sixteen-bit colour has no three-channel entry here: CV_16UC3 maps to the four-channel
    // RGBA64, so it comes back with one channel more than it went in with.
    const Case cases[] = {
        {CV_8UC1, QImage::Format_Grayscale8}, {CV_16UC1, QImage::Format_Grayscale16}, {CV_8UC3, QImage::Format_RGB888},
        {CV_16UC3, QImage::Format_RGBA64},    {CV_8UC4, QImage::Format_RGBA8888},     {CV_16UC4, QImage::Format_RGBA64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const cv::Mat source = patterned(c.type);
        const QImage image = ColvixCalcDialog::matToQImage(source);
        ASSERT_EQ(image.format(), c.format);
        ASSERT_EQ(image.size(), QSize(source.cols, source.rows));
        if (source.channels() >= 3) {
            // Blue-green-red in the matrix, red first in the image.
            const QRgba64 pixel = image.pixelColor(3, 2).rgba64();
            // Reads row 2, column 3, the same pixel as pixelColor(3, 2). QRgba64 holds 16 bits a
            // channel, so an 8-bit sample is widened by 257, which takes 255 to exactly 65535.
            const auto sample = [&](int channel) {
                return source.depth() == CV_8U ? 257 * int(source.ptr<uchar>(2)[3 * source.channels() + channel])
                                               : int(source.ptr<ushort>(2)[3 * source.channels() + channel]);
            };
            EXPECT_EQ(pixel.red(), sample(2));
            EXPECT_EQ(pixel.blue(), sample(0));
        }

        const cv::Mat back = ColvixCalcDialog::qImageToMat(image);
        if (c.type == CV_16UC3) {
            // The added channel is opaque, so the picture shows.
            ASSERT_EQ(back.type(), CV_16UC4);
            std::vector<cv::Mat> planes;
            cv::split(back, planes);
            // The comparison gives a mask that is nonzero where alpha differs from 65535, so a
            // count of zero means that the whole plane is opaque.
            EXPECT_EQ(cv::countNonZero(planes[3] != 65535), 0);
            cv::Mat colour;
            // With alpha left out, the first three planes are still in blue-green-red order and
            // can be compared with the source directly.
            cv::merge(std::vector<cv::Mat>(planes.begin(), planes.begin() + 3), colour);
            EXPECT_EQ(cv::norm(colour, source, cv::NORM_INF), 0.0);
            EXPECT_TRUE(image.pixelColor(0, 0).alpha() == 255);
        } else {
            ASSERT_EQ(back.type(), c.type);
            // NORM_INF is the largest absolute difference, so zero means that no sample changed.
            EXPECT_EQ(cv::norm(back, source, cv::NORM_INF), 0.0);
        }
    }
}

// The reverse direction: starting from an image shows that padding bytes and alpha survive the
// trip through a matrix.
TEST(ColourConversion, ImageFormatsRoundTrip) {
    const QImage::Format formats[] = {QImage::Format_RGB888, QImage::Format_RGBA8888, QImage::Format_Grayscale8,
                                      QImage::Format_Grayscale16, QImage::Format_RGBA64};
    for (const auto format : formats) {
        SCOPED_TRACE(format);
        // Five pixels a row leave padding at the end of the 8-bit rows.
        QImage image(5, 3, format);
        // The values stay between 0 and 255 for x up to 4 and y up to 2. Red, green, blue and
        // alpha follow different slopes, so swapped channels or a dropped alpha would make the
        // images differ.
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                image.setPixelColor(x, y, QColor(40 * x, 70 * y + 10, 200 - 30 * x, 255 - 20 * y));
        }
        const cv::Mat mat = ColvixCalcDialog::qImageToMat(image);
        EXPECT_EQ(ColvixCalcDialog::matToQImage(mat), image);
        if (mat.channels() >= 3) {
            // Row 1, column 0 was painted with blue 200, and blue is the first channel of the
            // matrix. In 16 bits it is stored as 200·257 = 51400, and shifting right by 8 gives
            // 200 again.
            const int blue = mat.depth() == CV_8U ? mat.ptr<uchar>(1)[0] : mat.ptr<ushort>(1)[0] >> 8;
            EXPECT_EQ(blue, 200);
        }
    }
}

TEST(ColourConversion, RefusesWhatItCannotConvert) {
    const std::string unsupported = "Not supported pixel format.";
    // Each type breaks a different condition: floating point, two channels, signed samples and
    // double precision.
    for (const int type : {CV_32FC1, CV_8UC2, CV_16SC3, CV_64FC3}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(failureOf<std::runtime_error>([&] { ColvixCalcDialog::matToQImage(cv::Mat(2, 2, type)); }),
                  unsupported);
    }
    // The common 32-bit formats are refused too, so a caller holding one must convert it first,
    // for example to RGBA8888.
    for (const auto format : {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_Mono}) {
        SCOPED_TRACE(format);
        EXPECT_EQ(failureOf<std::runtime_error>([&] { ColvixCalcDialog::qImageToMat(QImage(2, 2, format)); }),
                  unsupported);
    }
    // A null image has its own message, which must win over the one about the format.
    EXPECT_EQ(failureOf<std::runtime_error>([] { ColvixCalcDialog::qImageToMat(QImage()); }), "Invalid image!");
}

// Rounding goes towards minus infinity, not towards zero: -0.121 becomes -0.13, not -0.12.
TEST(ColourResults, RoundsDownToHundredths) {
    const std::pair<float, float> cases[] = {
        {1.2371f, 1.23f}, {-0.121f, -0.13f}, {0.999f, 0.99f}, {2.0f, 2.0f}, {-2.0f, -2.0f}, {0.0f, 0.0f},
    };
    for (const auto& [value, rounded] : cases) EXPECT_FLOAT_EQ(rules::roundDownToHundredths(value), rounded) << value;
    // Vectors compare exactly, without the tolerance of EXPECT_FLOAT_EQ, so the expected values
    // come from the scalar overload instead of from literals. The short second row must keep its
    // length.
    EXPECT_EQ(
        rules::roundDownToHundredths(rules::FloatRows{{1.2371f, -0.121f}, {0.5f}}),
        (rules::FloatRows{{rules::roundDownToHundredths(1.2371f), rules::roundDownToHundredths(-0.121f)}, {0.5f}}));
}

TEST(ColourResults, StatisticsOverEveryValueAndTheMeanWarning) {
    // The empty row adds neither a value nor a zero. The sum 10.75 is divided by the four values,
    // giving 2.6875, and not by the number of rows.
    const auto stats = rules::errorStatistics({{3.0f, 1.5f}, {}, {0.25f}, {6.0f}});
    EXPECT_FLOAT_EQ(stats.min, 0.25f);
    EXPECT_FLOAT_EQ(stats.max, 6.0f);
    EXPECT_FLOAT_EQ(stats.mean, (3.0f + 1.5f + 0.25f + 6.0f) / 4.0f);

    // Not a runtime error: the guard reports it as "Caught an exception: ".
    for (const rules::FloatRows& empty : {rules::FloatRows{}, rules::FloatRows{{}, {}}}) {
        EXPECT_EQ(failureOf<std::logic_error>([&] { rules::errorStatistics(empty); }), "No delta error artefact");
    }

    // The limit itself is still acceptable: (9 + 11) / 2 = 10 gives no warning, while 10.01 does.
    EXPECT_FALSE(rules::meanErrorTooHigh(rules::errorStatistics({{9.0f}, {11.0f}}).mean));  // exactly 10
    EXPECT_TRUE(rules::meanErrorTooHigh(rules::errorStatistics({{10.01f}}).mean));
}

TEST(ColourResults, LabelOriginStaysInsideThePatchBox) {
    struct Case {
        const char* what;
        cv::Rect box;
        cv::Point centroid;
        cv::Size text;
        cv::Point origin;
    };
    // The origin is the lower left corner of the text. In the first case x = 60 - 41/2 = 40 and y
    // = 50 + 21/2 = 60 with integer division. In the last, centring gives 5 and the right edge
    // gives 10 + 30 - 40 = 0, so the left edge 10 decides.
    const Case cases[] = {
        {"centred", {10, 20, 100, 60}, {60, 50}, {41, 21}, {40, 60}},
        {"pushed right of the left edge", {10, 20, 100, 60}, {12, 50}, {40, 20}, {10, 60}},
        {"pulled left of the right edge", {10, 20, 100, 60}, {105, 50}, {40, 20}, {70, 60}},
        {"held below the top", {10, 20, 100, 60}, {60, 22}, {40, 20}, {40, 40}},
        {"held at the bottom", {10, 20, 100, 60}, {60, 79}, {40, 20}, {40, 80}},
        {"wider than the box: the left edge wins", {10, 20, 30, 60}, {25, 50}, {40, 20}, {10, 60}},
    };
    for (const auto& c : cases) EXPECT_EQ(rules::labelOrigin(c.box, c.centroid, c.text), c.origin) << c.what;
}

TEST(ColourResults, PatchesAreClosedAndTheFontOnlyShrinks) {
    cv::Mat image(240, 300, CV_8UC3, cv::Scalar::all(0));
    const std::vector<std::vector<cv::Point>> polygons = {
        {{10, 10}, {150, 10}, {150, 70}, {10, 70}},    // roomy
        {{200, 10}, {230, 10}, {230, 30}, {200, 30}},  // small: the label must shrink
        {{10, 90}, {40, 90}, {40, 230}, {10, 230}},    // narrow and tall, after the small one
    };
    // Only the first value of a row is printed, so the 9.0 is ignored. Labels round to nearest:
    // 12.345 shows as 12.35, where roundDownToHundredths would give 12.34.
    const auto labels = rules::drawPatches(image, polygons, {{1.5f, 9.0f}, {12.345f}, {0.0f}});
    ASSERT_EQ(labels.size(), 3u);
    EXPECT_EQ(labels[0].text, "1.50");
    EXPECT_EQ(labels[1].text, "12.35");
    EXPECT_EQ(labels[2].text, "0.00");
    EXPECT_DOUBLE_EQ(labels[0].scale, 1.0);
    EXPECT_LT(labels[1].scale, 0.6);
    EXPECT_LE(labels[2].scale, labels[1].scale);  // later patches start from the smaller scale
    // Only the left and bottom edges are checked, since these hold even for a label that is larger
    // than its box.
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const cv::Rect box = cv::boundingRect(polygons[i]);
        EXPECT_GE(labels[i].origin.x, box.x) << i;
        EXPECT_LE(labels[i].origin.y, box.y + box.height) << i;
    }
    // The edge from the last point back to the first is drawn (far from the label).
    const cv::Vec3b closing = image.at<cv::Vec3b>(110, 10);
    // Anti-aliasing can weaken the red at the line, hence a threshold instead of 255. Blue and
    // green must stay at the black of the background.
    EXPECT_GT(closing[2], 128);
    EXPECT_EQ(closing[0] + closing[1], 0);

    EXPECT_EQ(failureOf<std::runtime_error>([&] { rules::drawPatches(image, polygons, {{1.0f}}); }),
              "Size of detected pathches and errors missmatch");
    // One polygon and one empty row pass the size check, so the failure comes from reading the
    // row's first value and has another exception type.
    EXPECT_THROW(rules::drawPatches(image, {polygons[0]}, {{}}), std::out_of_range);
}

TEST(ColourResults, MatrixAppliedToPixels) {
    // Pixels in memory: blue, green, red.
    cv::Mat image(1, 3, CV_8UC3);
    image.at<cv::Vec3b>(0, 0) = {10, 20, 30};
    image.at<cv::Vec3b>(0, 1) = {200, 100, 150};
    image.at<cv::Vec3b>(0, 2) = {3, 3, 3};
    // Output red = red·m00 + green·m10 + blue·m20, and so on per column.
    const rules::FloatRows ccm = {{0.0f, 0.0f, 2.0f}, {0.5f, 1.0f, 0.0f}, {1.0f, -1.0f, 0.0f}};
    // The image is changed in place, so the later calls on it must be refused before they alter
    // anything.
    rules::applyCcm(image, ccm);
    // Pixel 0: red' = 20·0.5 + 10 = 20, green' = 20 − 10 = 10, blue' = 60.
    EXPECT_EQ(image.at<cv::Vec3b>(0, 0), cv::Vec3b(60, 10, 20));
    // Pixel 1: red' = 50 + 200 = 250, green' = 100 − 200 < 0 → 0, blue' = 300 → 255.
    EXPECT_EQ(image.at<cv::Vec3b>(0, 1), cv::Vec3b(255, 0, 250));
    // Pixel 2: red' = 1.5 + 3 = 4.5 → 4 (truncated), green' = 0, blue' = 6.
    EXPECT_EQ(image.at<cv::Vec3b>(0, 2), cv::Vec3b(6, 0, 4));

    // These matrices are left without content because they must be refused before a pixel is read.
    cv::Mat grey(2, 2, CV_8UC1), wide(2, 2, CV_16UC3);
    // Two rows of three here and three rows of two on the next line show that both dimensions are
    // checked.
    EXPECT_EQ(failureOf<std::runtime_error>([&] { rules::applyCcm(image, {{1, 0, 0}, {0, 1, 0}}); }), "Invalid ccm!");
    EXPECT_EQ(failureOf<std::runtime_error>([&] { rules::applyCcm(image, {{1, 0}, {0, 1}, {0, 0}}); }), "Invalid ccm!");
    EXPECT_EQ(failureOf<std::runtime_error>([&] { rules::applyCcm(grey, ccm); }), "Not supported channels: 1");
    EXPECT_EQ(failureOf<std::runtime_error>([&] { rules::applyCcm(wide, ccm); }),
              "Not supported format: " + std::to_string(CV_16U));
}

}  // namespace
