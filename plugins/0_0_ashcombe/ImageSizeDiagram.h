// The diagram under the region-of-interest editors, drawn from the camera's values: the
// sensor line with the image's offset and width on it, and the image's lines below.
#pragma once

#include <QByteArray>

namespace brindle::imageformat {

struct ImageSizeValues {
    qint64 widthMax = 0;  // 0: unknown, the diagram takes offset + width
    qint64 offsetX = 0;
    qint64 width = 0;
    qint64 height = 0;
    bool hasOffset = true;
};

inline constexpr int kDiagramWidth = 600;
inline constexpr int kDiagramHeight = 260;

// An SVG document of kDiagramWidth × kDiagramHeight.
QByteArray imageSizeDiagram(const ImageSizeValues& values);

}  // namespace brindle::imageformat
