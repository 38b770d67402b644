/*
 * Presents a QImage as a frame, together with a buffer record that describes the same pixels. The
 * constructors fill the record from the image, and const readers get it as it stands. Writable
 * access first detaches the image from other holders of its pixels and then updates the record's
 * address, so the two stay in step.
 */
#include "model/QImageContainer.h"

#include "model/PixelFormats.h"

// The source is optional and supplies only the frame id and timestamp; the pixels come from the
// image. The bit depth matters for 16-bit formats, where the QImage format alone cannot tell 10
// from 12 bits.
QImageContainer::QImageContainer(const QImage& image, const VYX::Frame* source, const std::uint32_t& bitDepth)
    : m_image(image), m_bufferRecord(std::make_unique<VYX::vyxNewBufferEventData>()), m_bitDepth(bitDepth) {
    if (source != nullptr) {
        m_frameId = source->getFrameId();
        m_timestamp = source->getTimestamp();
    }
    // Filled once, so readers of a const container never write.
    m_bufferRecord->data = const_cast<uchar*>(m_image.constBits());
    m_bufferRecord->imageInfo = getImageInfo();
}

// Copying the QImage shares its pixels until one side writes. The record is built anew, because
// each container clears its own record's address on destruction.
QImageContainer::QImageContainer(const QImageContainer& other)
    : VYX::Frame(),
      m_image(other.m_image),
      m_bufferRecord(std::make_unique<VYX::vyxNewBufferEventData>()),
      m_frameId(other.m_frameId),
      m_timestamp(other.m_timestamp),
      m_bitDepth(other.m_bitDepth) {
    m_bufferRecord->data = const_cast<uchar*>(m_image.constBits());
    m_bufferRecord->imageInfo = getImageInfo();
}

QImageContainer::~QImageContainer() {
    // The record's image address points into the QImage, which the record must not free.
    m_bufferRecord->data = nullptr;
}

VYX::vyxImageInfo QImageContainer::getImageInfo() const {
    namespace pf = VYX::PixelFormat;
    VYX::vyxImageInfo info{};
    info.width = static_cast<std::uint32_t>(m_image.width());
    info.height = static_cast<std::uint32_t>(m_image.height());
    // Rows may be padded: a Grayscale8 image 5 pixels wide that QImage allocated itself has 8
    // bytes per line, so rows must be stepped by lineSize, not by width.
    info.lineSize = static_cast<std::uint32_t>(m_image.bytesPerLine());
    switch (m_image.format()) {
        case QImage::Format_Grayscale8:
        case QImage::Format_Indexed8:
            info.pixelFormat = pf::Mono8;
            info.channels = 1;
            break;
        case QImage::Format_Grayscale16:
            info.channels = 1;
            // A depth of 12 gives Mono12 and 10 gives Mono10; for other depths, such as 16, the
            // format is reported as 0.
            info.pixelFormat = m_bitDepth == 10 ? pf::Mono10 : m_bitDepth == 12 ? pf::Mono12 : 0;
            break;
        case QImage::Format_RGB888:
        case QImage::Format_RGB32:
            info.pixelFormat = pf::RGB8;
            info.channels = 3;
            break;
        case QImage::Format_RGBA8888:
            info.pixelFormat = pf::RGBa8;
            info.channels = 4;
            break;
        case QImage::Format_RGBA64:
            info.channels = 4;
            info.pixelFormat = m_bitDepth == 10 ? pf::RGBa10 : m_bitDepth == 12 ? pf::RGBa12 : 0;
            break;
        default:
            info.pixelFormat = 0;
            info.channels = static_cast<std::uint32_t>(m_image.colorCount());
            break;
    }
    return info;
}

std::uint64_t QImageContainer::getSize() const { return static_cast<std::uint64_t>(m_image.sizeInBytes()); }
const std::uint8_t* QImageContainer::getData() const { return m_image.constBits(); }

std::uint8_t* QImageContainer::getData() {
    // Writing detaches the picture: the record follows it.
    m_bufferRecord->data = m_image.bits();
    return static_cast<std::uint8_t*>(m_bufferRecord->data);
}

bool QImageContainer::isEmpty() const { return m_image.isNull(); }

// The caller owns the result. QImage::copy duplicates the pixels at once, unlike the copy
// constructor, which shares them.
VYX::Frame* QImageContainer::clone() const {
    const std::uint32_t depth = 0;
    return new QImageContainer(m_image.copy(), nullptr, depth);
}

const VYX::vyxNewBufferEventData* QImageContainer::getBufferEventData() const { return m_bufferRecord.get(); }

VYX::vyxNewBufferEventData* QImageContainer::getBufferEventData() {
    // Called for its side effect: the image must be detached before a writable address leaves in
    // the record.
    getData();
    return m_bufferRecord.get();
}

// Shared, not copied: a caller that writes into it detaches its own copy.
QImage QImageContainer::getImage() const { return m_image; }
