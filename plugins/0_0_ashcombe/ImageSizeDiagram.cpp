/*
 * Turns the camera's size values into SVG text: the sensor line on top with the image's bar on it,
 * and the image's area below. The input is first clamped to usable numbers, then scaled so that
 * the 560 pixels of the line stand for the whole sensor width. The resulting left edge, right edge
 * and label centre place the later elements. They are appended in painting order, so a later one
 * covers an earlier one.
 */
#include "ImageSizeDiagram.h"

#include <algorithm>

#include <QString>

namespace brindle::imageformat {

namespace {

constexpr double kLeft = 20.0;
constexpr double kSensorWidth = 560.0;

// QString::number ignores the locale, so the decimal separator is the point that SVG needs.
QString number(double value) { return QString::number(value, 'f', 1); }

QString text(double x, double y, const QString& anchor, const QString& content) {
    return QStringLiteral(R"(<text x="%1" y="%2" text-anchor="%3" font-family="sans-serif" font-size="13" )"
                          R"(fill="#333333">%4</text>)")
        .arg(number(x), number(y), anchor, content);
}

}  // namespace

QByteArray imageSizeDiagram(const ImageSizeValues& values) {
    const qint64 offset = values.hasOffset ? std::max<qint64>(values.offsetX, 0) : 0;
    const qint64 width = std::max<qint64>(values.width, 0);
    // The sum keeps the bar on the line when the maximum is unknown or too small, and the 1
    // prevents a division by zero when the rest is 0.
    const qint64 sensor = std::max<qint64>({values.widthMax, offset + width, 1});
    // At least two pixels, so a narrow image is still seen on a wide sensor.
    const double x0 = kLeft + kSensorWidth * static_cast<double>(offset) / static_cast<double>(sensor);
    const double w = std::max(2.0, kSensorWidth * static_cast<double>(width) / static_cast<double>(sensor));
    const double x1 = std::min(kLeft + kSensorWidth, x0 + w);
    // Keeps centred labels 60 pixels from both ends. Sensor 8192, offset 512 and width 4096 give
    // x0 = 55, x1 = 335 and middle = 195.
    const double middle = std::clamp((x0 + x1) / 2.0, kLeft + 60.0, kLeft + kSensorWidth - 60.0);

    QString svg =
        QStringLiteral(R"(<svg xmlns="http://www.w3.org/2000/svg" width="%1" height="%2" viewBox="0 0 %1 %2">)"
                       R"(<rect x="0" y="0" width="%1" height="%2" fill="#ffffff"/>)")
            .arg(kDiagramWidth)
            .arg(kDiagramHeight);
    svg += text(kLeft, 24, QStringLiteral("start"), QStringLiteral("Sensor line: %1 pixels").arg(sensor));
    svg += QStringLiteral(R"(<rect x="20" y="34" width="560" height="16" fill="#d9d9d9" stroke="#555555"/>)");
    svg += QStringLiteral(R"(<rect x="%1" y="34" width="%2" height="16" fill="#6fa8dc" stroke="#1f4e79"/>)")
               .arg(number(x0), number(x1 - x0));
    for (const double x : {x0, x1})
        svg += QStringLiteral(R"(<line x1="%1" y1="56" x2="%1" y2="230" stroke="#1f4e79" stroke-dasharray="4,3"/>)")
                   .arg(number(x));
    if (values.hasOffset) {
        svg += QStringLiteral(R"(<line x1="20" y1="70" x2="%1" y2="70" stroke="#333333"/>)").arg(number(x0));
        svg += text(kLeft, 88, QStringLiteral("start"), QStringLiteral("Offset X: %1").arg(offset));
    }
    svg += QStringLiteral(R"(<line x1="%1" y1="74" x2="%2" y2="74" stroke="#1f4e79" stroke-width="2"/>)")
               .arg(number(x0), number(x1));
    svg += text(middle, 106, QStringLiteral("middle"), QStringLiteral("Width: %1").arg(width));
    svg += QStringLiteral(R"(<rect x="%1" y="116" width="%2" height="104" fill="#cfe2f3" stroke="#1f4e79"/>)")
               .arg(number(x0), number(x1 - x0));
    // Six lines cut the block into seven equal bands. The block's height is fixed, so the real
    // line count shows in the label alone.
    for (int line = 1; line < 7; ++line)
        svg += QStringLiteral(R"(<line x1="%1" y1="%3" x2="%2" y2="%3" stroke="#9fc5e8"/>)")
                   .arg(number(x0), number(x1), number(116.0 + 104.0 * line / 7.0));
    svg += text(middle, 250, QStringLiteral("middle"), QStringLiteral("Height: %1 lines").arg(values.height));
    svg += QStringLiteral("</svg>");
    return svg.toUtf8();
}

}  // namespace brindle::imageformat
