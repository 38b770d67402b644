// OpenCV matrices (blue-green-red order) to and from QImages (red-green-blue order).
#include <stdexcept>

#include <opencv2/imgproc.hpp>

#include "colour/dialog/ColvixCalcDialog.h"

namespace Marlo {

namespace {

// Being marked noreturn tells the compiler that the default branches calling this do not continue
// past the switch.
[[noreturn]] void unsupported() { throw std::runtime_error("Not supported pixel format."); }

}  // namespace

QImage ColvixCalcDialog::matToQImage(const cv::Mat& mat) {
    // Copying a cv::Mat header shares its pixels, so the in-place conversions below would change
    // the caller's image without this clone.
    cv::Mat pixels = mat.clone();
    QImage::Format format = QImage::Format_Invalid;
    switch (pixels.type()) {
        case CV_8UC1: format = QImage::Format_Grayscale8; break;
        case CV_16UC1: format = QImage::Format_Grayscale16; break;
        case CV_8UC3:
            cv::cvtColor(pixels, pixels, cv::COLOR_BGR2RGB);
            format = QImage::Format_RGB888;
            break;
        // QImage has no format with three 16-bit channels, so the pixels are widened to four.
        case CV_16UC3:
            // The added alpha is the type's largest value: opaque, not transparent.
            cv::cvtColor(pixels, pixels, cv::COLOR_BGR2RGBA);
            format = QImage::Format_RGBA64;
            break;
        case CV_8UC4:
            cv::cvtColor(pixels, pixels, cv::COLOR_BGRA2RGBA);
            format = QImage::Format_RGBA8888;
            break;
        case CV_16UC4:
            cv::cvtColor(pixels, pixels, cv::COLOR_BGRA2RGBA);
            format = QImage::Format_RGBA64;
            break;
        default: unsupported();
    }
    // The inner QImage only borrows the pixels; copy() gives the result its own before the matrix
    // is freed. The step is passed because OpenCV may pack rows tightly: 5 RGB pixels take 15
    // bytes, where QImage would otherwise assume 16.
    return QImage(pixels.data, pixels.cols, pixels.rows, static_cast<qsizetype>(pixels.step), format).copy();
}

cv::Mat ColvixCalcDialog::qImageToMat(const QImage& image) {
    if (image.isNull()) throw std::runtime_error("Invalid image!");
    // Builds a header over the QImage's own memory without copying, using its line length to skip
    // row padding. The const_cast only satisfies the constructor; the cases below read from the
    // wrapper and put the result in separate memory, so the returned matrix does not depend on the
    // image's lifetime.
    const auto wrap = [&](int type) {
        return cv::Mat(image.height(), image.width(), type, const_cast<uchar*>(image.constBits()),
                       static_cast<std::size_t>(image.bytesPerLine()));
    };
    cv::Mat mat;
    switch (image.format()) {
        case QImage::Format_RGB888: cv::cvtColor(wrap(CV_8UC3), mat, cv::COLOR_RGB2BGR); break;
        case QImage::Format_RGBA8888: cv::cvtColor(wrap(CV_8UC4), mat, cv::COLOR_RGBA2BGRA); break;
        case QImage::Format_Grayscale8: mat = wrap(CV_8UC1).clone(); break;
        case QImage::Format_Grayscale16: mat = wrap(CV_16UC1).clone(); break;
        case QImage::Format_RGBA64: cv::cvtColor(wrap(CV_16UC4), mat, cv::COLOR_RGBA2BGRA); break;
        default: unsupported();
    }
    return mat;
}

}  // namespace Marlo
