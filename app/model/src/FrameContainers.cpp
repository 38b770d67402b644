/*
 * Ties stream buffers to the containers that show them, and offers frames that hold a clone or a
 * QImage instead. An AutoFreeImageData registers with its FrameReleaser when built and hands its
 * raw frame back to the stream when destroyed. Closing the releaser cuts that link under the same
 * lock, after which the containers keep their frame objects but release nothing.
 */
#include "model/FrameContainers.h"

#include <brindle/log/log.h>

#include "model/PixelFormats.h"

// --- AutoFreeImageData ------------------------------------------------------------

void FrameReleaser::close() {
    std::lock_guard lock(m_lock);
    m_stream = nullptr;
    // Detaching empties each container's m_frame, so a destructor that runs later finds nothing to
    // release to the stream.
    for (AutoFreeImageData* frame : m_live) frame->detach();
    m_live.clear();
}

bool FrameReleaser::isClosed() {
    std::lock_guard lock(m_lock);
    return m_stream == nullptr;
}

void FrameReleaser::add(AutoFreeImageData* frame) {
    std::lock_guard lock(m_lock);
    if (m_stream == nullptr) {
        // A container built after close() is detached at once and not inserted, since no later
        // close() would reach it.
        frame->detach();
        return;
    }
    m_live.insert(frame);
}

void FrameReleaser::giveBack(AutoFreeImageData* frame) {
    // Under the lock: the stream cannot close (and take its buffers) half-way.
    std::lock_guard lock(m_lock);
    m_live.erase(frame);
    VYX::Frame* raw = frame->m_frame.load();
    if (m_stream != nullptr && raw != nullptr && !frame->m_detached.load()) m_stream->releaseFrame(raw);
}

AutoFreeImageData::AutoFreeImageData(std::shared_ptr<FrameReleaser> releaser, VYX::Frame* frame)
    : m_releaser(std::move(releaser)), m_frame(frame) {
    if (m_releaser)
        m_releaser->add(this);
    else
        detach();
}

AutoFreeImageData::~AutoFreeImageData() {
    if (m_releaser) {
        // An exception that left the destructor would end the program, so a failed release is only
        // logged.
        try {
            m_releaser->giveBack(this);
        } catch (const std::exception& e) {
            BLOG_WARNING << "Could not schedule the frame: " << e.what();
        }
    }
    // Deleted only after giveBack, which still needs the raw frame. detach() moves the pointer
    // from one member to the other, so the object is deleted once either way.
    delete m_frame.exchange(nullptr);
    delete m_detachedFrame;
}

void AutoFreeImageData::detach() {
    // Only the first call moves the pointer; a second would overwrite m_detachedFrame with null
    // and leak the frame.
    if (m_detached.exchange(true)) return;
    // Consumers may still be inside a getter: the frame object goes with the container.
    m_detachedFrame = m_frame.exchange(nullptr);
}

// --- SnapImageContainer -----------------------------------------------------------

SnapImageContainer::SnapImageContainer(VYX::Frame* frame) : VYX::ForwardingFrame(std::unique_ptr<VYX::Frame>(frame)) {}

std::shared_ptr<SnapImageContainer> makeSnapImage(VYX::Frame* raw) {
    if (raw == nullptr) return {};
    // The container takes over the clone; `raw` stays with the caller.
    VYX::Frame* copy = raw->clone();
    if (copy == nullptr) return {};
    return std::make_shared<SnapImageContainer>(copy);
}

// --- QImageContainer --------------------------------------------------------------

QImageContainer::QImageContainer(const QImage& image, const VYX::Frame* source, const std::uint32_t& bitDepth)
    : m_image(image), m_bufferRecord(std::make_unique<VYX::vyxNewBufferEventData>()), m_bitDepth(bitDepth) {
    // The source lends only its ID and timestamp, the pixels come from the image. The cast is
    // needed because these getters are not const.
    if (source != nullptr) {
        auto* s = const_cast<VYX::Frame*>(source);
        m_frameId = s->getFrameId();
        m_timestamp = s->getTimestamp();
    }
}

// Builds a fresh record, because the other one's data address may point into the other container's
// image.
QImageContainer::QImageContainer(const QImageContainer& other)
    : VYX::Frame(),
      m_image(other.m_image),
      m_bufferRecord(std::make_unique<VYX::vyxNewBufferEventData>()),
      m_frameId(other.m_frameId),
      m_timestamp(other.m_timestamp),
      m_bitDepth(other.m_bitDepth) {}

QImageContainer::~QImageContainer() {
    // The record's image address points into the QImage, which the record must not free.
    if (m_bufferRecord) m_bufferRecord->data = nullptr;
}

VYX::vyxImageInfo QImageContainer::getImageInfo() {
    namespace pf = VYX::PixelFormat;
    VYX::vyxImageInfo info{};
    info.width = static_cast<std::uint32_t>(m_image.width());
    info.height = static_cast<std::uint32_t>(m_image.height());
    info.lineSize = static_cast<std::uint32_t>(m_image.bytesPerLine());
    // The 16-bit formats do not tell how many bits are used, so m_bitDepth decides: Grayscale16
    // with 12 gives Mono12, with 16 it gives 0.
    switch (m_image.format()) {
        case QImage::Format_Grayscale8:
        case QImage::Format_Indexed8: info.pixelFormat = pf::Mono8; info.channels = 1; break;
        case QImage::Format_Grayscale16:
            info.channels = 1;
            info.pixelFormat = m_bitDepth == 10 ? pf::Mono10 : m_bitDepth == 12 ? pf::Mono12 : 0;
            break;
        case QImage::Format_RGB888:
        case QImage::Format_RGB32: info.pixelFormat = pf::RGB8; info.channels = 3; break;
        case QImage::Format_RGBA8888: info.pixelFormat = pf::RGBa8; info.channels = 4; break;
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

std::uint64_t QImageContainer::getSize() { return static_cast<std::uint64_t>(m_image.sizeInBytes()); }
const std::uint8_t* QImageContainer::getData() const { return m_image.constBits(); }
// bits() detaches shared pixels, so this address can differ from one that constBits() gave
// earlier.
std::uint8_t* QImageContainer::getData() { return m_image.bits(); }
bool QImageContainer::isEmpty() { return m_image.isNull(); }

VYX::Frame* QImageContainer::clone() {
    const std::uint32_t depth = 0;
    return new QImageContainer(m_image.copy(), nullptr, depth);
}

VYX::vyxNewBufferEventData* QImageContainer::getBufferEventData() {
    // Filled again at each call, as bits() may have moved the pixels. The record stays the
    // container's own.
    m_bufferRecord->data = m_image.bits();
    m_bufferRecord->imageInfo = getImageInfo();
    return m_bufferRecord.get();
}

// Shared, not copied: a caller that writes into it detaches its own copy.
QImage QImageContainer::getImage() const { return m_image; }

// --- helpers ----------------------------------------------------------------------

std::shared_ptr<VYX::RawFrame> makeRawFrame(VYX::vyxNewBufferEventData* record) {
    // The frame only borrows the record, which must outlive it.
    if (record == nullptr) return {};
    return std::make_shared<VYX::RawFrame>(record);
}

void storeFrameBufferData(VYX::vyxNewBufferEventData*& slot, VYX::Frame* frame) {
    if (frame == nullptr) return;
    VYX::vyxNewBufferEventData* record = frame->getBufferEventData();
    if (record == nullptr) return;
    // Copied before the old record is deleted, so the slot stays valid if the allocation throws or
    // the frame's record is the slot's own.
    auto* copy = new VYX::vyxNewBufferEventData(*record);
    delete slot;
    slot = copy;
}
