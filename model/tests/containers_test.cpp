/*
 * Checks who owns a frame's pixels and record after acquisition, and when a buffer goes back to
 * its stream. Snap images and stored event records must be deep copies, so the source buffer is
 * overwritten after copying. Auto-free containers instead keep the buffer and return it through a
 * releaser that stands between them and the stream; a stream that is going away closes the
 * releaser first. The remaining tests cover frame information derived from a QImage and the shared
 * pointer type that Qt copies for queued signals.
 */
#include <gtest/gtest.h>

#include "LogCapture.h"
#include "TestFrames.h"
#include "model/AutoFreeImageData.h"
#include "model/BaseImageContainer.h"
#include "model/DataStream.h"
#include "model/Exceptions.h"
#include "model/FrameReleaser.h"
#include "model/PixelFormats.h"
#include "model/QImageContainer.h"
#include "model/RawFrame.h"
#include "model/SnapImageContainer.h"

namespace {

using testframes::Buffer;
using testframes::info;
namespace pf = VYX::PixelFormat;

// A stream that records what is handed back.
class ReleasingStream : public VYX::DataStream {
public:
    ReleasingStream() : VYX::DataStream(vyxDataStreamInfo{}, 1) {}
    std::uint32_t getBufferCount() override { return 1; }
    std::uint64_t getBufferSize() override { return 0; }
    void onStartAcquisition() override {}
    void onStopAcquisition() override {}
    // Records the id before throwing, so a hand-back that fails still counts as one attempt; a
    // null frame would be logged as id 0.
    void releaseFrame(VYX::Frame* frame) override {
        released.push_back(frame ? frame->getFrameId() : 0);
        if (fail) throw VYX::InvalidBufferException("buffer gone");
    }
    std::vector<std::uint64_t> released;
    bool fail = false;
};

TEST(SnapImage, DeepCopySurvivesTheBufferBeingReleasedAndRefilled) {
    Buffer buffer({1, 2, 3, 4}, info(2, 2, 2, 1, pf::Mono8), 42);
    VYX::RawFrame raw(&buffer.record);
    auto snap = makeSnapImage(&raw);
    ASSERT_TRUE(snap);
    // The buffer goes back to the library and receives the next image.
    std::fill(buffer.bytes.begin(), buffer.bytes.end(), 0xEE);
    // The id in the record changes too, so the 42 expected below must come from a copy of the
    // metadata.
    buffer.record.frameId = 43;
    EXPECT_NE(snap->getData(), buffer.bytes.data());
    EXPECT_EQ(std::vector<std::uint8_t>(snap->getData(), snap->getData() + snap->getSize()),
              (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(snap->getFrameId(), 42u);
    EXPECT_EQ(snap->getImageInfo().width, 2u);
    EXPECT_FALSE(makeSnapImage(nullptr));
}

TEST(AutoFreeImageData, HandsTheBufferBackOnceWhenTheLastHolderGoes) {
    ReleasingStream stream;
    auto releaser = std::make_shared<FrameReleaser>(&stream);
    Buffer buffer({1, 2}, info(2, 1, 2, 1, pf::Mono8), 5);
    auto container = std::make_shared<AutoFreeImageData>(releaser, std::make_unique<VYX::RawFrame>(&buffer.record));
    // A second pointer to the same container, not a second container: dropping the first must
    // return nothing, because the hand-back belongs to the end of the shared object.
    auto second = container;
    EXPECT_EQ(container->getFrameId(), 5u);
    container.reset();
    EXPECT_TRUE(stream.released.empty());
    second.reset();
    EXPECT_EQ(stream.released, (std::vector<std::uint64_t>{5}));
}

TEST(AutoFreeImageData, FailedHandBackIsReportedAndTheFrameStillFreed) {
    ReleasingStream stream;
    stream.fail = true;
    Buffer buffer({1}, info(1, 1, 1, 1, pf::Mono8), 9);
    std::string warning;
    {
        // Declared before the container and so destroyed after it: the container's destructor runs
        // at the end of this block while warnings are still captured. The stream's exception has
        // to be caught on that path, since one leaving a destructor ends the program.
        const testlog::LogCapture capture([&warning](const std::string& message) { warning += message; });
        AutoFreeImageData container(std::make_shared<FrameReleaser>(&stream),
                                    std::make_unique<VYX::RawFrame>(&buffer.record));
    }
    EXPECT_EQ(stream.released.size(), 1u);
    EXPECT_NE(warning.find("Could not schedule the frame: buffer gone"), std::string::npos) << warning;
}

TEST(AutoFreeImageData, DetachedContainerGivesNothingBackAndAnswersEmpty) {
    ReleasingStream stream;
    Buffer buffer({1, 2}, info(2, 1, 2, 1, pf::Mono8), 5);
    auto container = std::make_shared<AutoFreeImageData>(std::make_shared<FrameReleaser>(&stream),
                                                         std::make_unique<VYX::RawFrame>(&buffer.record));
    // Detaching cuts the tie to the buffer, so the destructor has no frame left to give back.
    container->detach();
    EXPECT_TRUE(container->isEmpty());
    EXPECT_EQ(container->getData(), nullptr);
    EXPECT_EQ(container->getSize(), 0u);
    container.reset();
    EXPECT_TRUE(stream.released.empty());
}

// The stream closes its releaser and goes; frames held then (and frames made after the
// close) answer empty and are let go without reaching the stream.
TEST(AutoFreeImageData, FramesOutlivingTheirStreamGiveNothingBack) {
    auto stream = std::make_unique<ReleasingStream>();
    auto releaser = std::make_shared<FrameReleaser>(stream.get());
    Buffer held({1, 2}, info(2, 1, 2, 1, pf::Mono8), 5);
    Buffer late({3, 4}, info(2, 1, 2, 1, pf::Mono8), 6);
    auto frame = std::make_shared<AutoFreeImageData>(releaser, std::make_unique<VYX::RawFrame>(&held.record));
    EXPECT_FALSE(frame->isEmpty());
    // The releaser was built from a plain pointer to the stream, so it must be closed before the
    // stream is destroyed.
    releaser->close();
    stream.reset();
    EXPECT_TRUE(releaser->isClosed());
    EXPECT_TRUE(frame->isEmpty());
    EXPECT_EQ(frame->getData(), nullptr);
    auto after = std::make_shared<AutoFreeImageData>(releaser, std::make_unique<VYX::RawFrame>(&late.record));
    EXPECT_TRUE(after->isEmpty());
    // The test lets go of its own releaser first, so destroying the two frames relies on what they
    // hold themselves, with the stream already gone.
    releaser.reset();
    frame.reset();
    after.reset();
}

TEST(QImageContainer, ImageInfoByQtFormat) {
    // The Qt format alone does not settle the pixel format of 16-bit images: Grayscale16 gives
    // Mono12 at depth 12, Mono10 at depth 10 and code 0 at depth 16. RGB32 counts as three
    // channels although each pixel takes four bytes.
    const struct {
        QImage::Format format;
        std::uint32_t bitDepth;
        std::uint32_t pixelFormat;
        std::uint32_t channels;
    } cases[] = {
        {QImage::Format_Grayscale8, 0, pf::Mono8, 1},    {QImage::Format_Grayscale16, 12, pf::Mono12, 1},
        {QImage::Format_Grayscale16, 10, pf::Mono10, 1}, {QImage::Format_Grayscale16, 16, 0, 1},
        {QImage::Format_RGB888, 0, pf::RGB8, 3},         {QImage::Format_RGB32, 0, pf::RGB8, 3},
        {QImage::Format_RGBA8888, 0, pf::RGBa8, 4},      {QImage::Format_RGBA64, 10, pf::RGBa10, 4},
        {QImage::Format_RGBA64, 12, pf::RGBa12, 4},      {QImage::Format_Mono, 0, 0, 2},  // colour table of two
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << " depth " << c.bitDepth);
        // Width 5 makes line padding visible: RGB888 needs 15 bytes a line, but QImage aligns
        // lines to four bytes and uses 16, so the line size must come from the image and not from
        // width times channels.
        QImage image(5, 3, c.format);
        QImageContainer container(image, nullptr, c.bitDepth);
        const auto i = container.getImageInfo();
        EXPECT_EQ(i.pixelFormat, c.pixelFormat);
        EXPECT_EQ(i.channels, c.channels);
        EXPECT_EQ(i.width, 5u);
        EXPECT_EQ(i.lineSize, static_cast<std::uint32_t>(image.bytesPerLine()));
        EXPECT_EQ(container.getSize(), static_cast<std::uint64_t>(image.sizeInBytes()));
    }
}

TEST(QImageContainer, FrameNumbersCloneAndRecord) {
    Buffer buffer({1}, info(1, 1, 1, 1, pf::Mono8), 7);
    VYX::RawFrame source(&buffer.record);
    QImage image(4, 2, QImage::Format_Grayscale8);
    image.fill(9);
    const std::uint32_t depth = 0;
    QImageContainer container(image, &source, depth);
    EXPECT_EQ(container.getFrameId(), 7u);
    EXPECT_EQ(container.getTimestamp(), 70u);
    // clone() returns a plain pointer that the caller must free. The clone has the pixels but not
    // the number: its id is 0 where the container answers 7.
    std::unique_ptr<VYX::Frame> clone(container.clone());
    EXPECT_EQ(clone->getFrameId(), 0u);
    EXPECT_EQ(clone->getData()[0], 9);
    // The record points at the container's own pixels, so its data is valid no longer than they
    // are. Its frame id is 0 even though getFrameId() gives 7.
    auto* record = container.getBufferEventData();
    EXPECT_EQ(record->data, container.getData());
    EXPECT_EQ(record->imageInfo.pixelFormat, pf::Mono8);
    EXPECT_EQ(record->frameId, 0u);
    EXPECT_TRUE(QImageContainer(QImage(), nullptr, depth).isEmpty());
}

TEST(FrameHelpers, MakeRawFrameAndStoreFrameBufferData) {
    EXPECT_FALSE(makeRawFrame(nullptr));
    Buffer buffer({1, 2, 3}, info(3, 1, 3, 1, pf::Mono8), 11);
    auto frame = makeRawFrame(&buffer.record);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->getBufferEventData(), &buffer.record);

    VYX::vyxNewBufferEventData* slot = nullptr;
    storeFrameBufferData(slot, nullptr);
    EXPECT_EQ(slot, nullptr);
    // From an empty slot this allocates a record with its own pixel memory, which is why the 0xFF
    // written to the buffer below does not show until the frame is stored again.
    storeFrameBufferData(slot, frame.get());
    ASSERT_NE(slot, nullptr);
    EXPECT_NE(slot->data, buffer.record.data);
    EXPECT_EQ(slot->frameId, 11u);
    buffer.bytes[0] = 0xFF;
    EXPECT_EQ(static_cast<std::uint8_t*>(slot->data)[0], 1);
    storeFrameBufferData(slot, frame.get());  // replaces, frees the old copy
    EXPECT_EQ(static_cast<std::uint8_t*>(slot->data)[0], 0xFF);
    delete slot;
}

// Queued signals find the type by the name in their signature and copy it there.
TEST(BaseImageContainerPtr, RegisteredUnderItsNameAndCopiedAsASharedPointer) {
    VYX::registerBaseImageContainerPtr();
    VYX::registerBaseImageContainerPtr();
    const QMetaType type = QMetaType::fromName("BaseImageContainerPtr");
    ASSERT_TRUE(type.isValid());
    EXPECT_EQ(type, QMetaType::fromType<BaseImageContainerPtr>());

    Buffer buffer({1, 2, 3}, info(3, 1, 3, 1, pf::Mono8));
    BaseImageContainerPtr frame = buffer.frame();
    // create() copy-constructs the pointer on the heap, raising the use count from 1 to 2, and
    // destroy() undoes both. The image itself is not duplicated.
    void* copy = type.create(&frame);
    EXPECT_EQ(static_cast<BaseImageContainerPtr*>(copy)->get(), frame.get());
    EXPECT_EQ(frame.use_count(), 2);
    type.destroy(copy);
    EXPECT_EQ(frame.use_count(), 1);
}

}  // namespace
