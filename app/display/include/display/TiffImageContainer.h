// A read-only frame loaded from a TIFF file, so that a saved image travels the road of
// a camera frame. The pixel format comes back from the image description when it is one
// this suite writes ("Mono12,msb", fitting the samples), else from the tags (16-bit samples
// as 12-bit formats); MSB-aligned samples are shifted back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/Frame.h"
#include "model/Noncopyable.h"

struct tiff;

class TiffImageContainer : public VYX::Frame, private Noncopyable {
public:
    // Never throws: a file that cannot be opened, whose layout is not stripped, contiguous,
    // unsigned 8/16-bit with 1, 3 or 4 samples within a camera frame's size, or whose strips
    // do not decode whole, leaves the container empty (logged, reason in loadError()).
    explicit TiffImageContainer(std::string filePath);
    ~TiffImageContainer() override;

    // Read from the file's tags on every call; all zero without a usable file.
    VYX::vyxImageInfo getImageInfo() const override;
    std::uint64_t getSize() const override;
    const std::uint8_t* getData() const override;
    std::uint8_t* getData() override;
    bool isEmpty() const override;
    std::uint64_t getFrameId() const override { return 0; }
    std::uint64_t getTimestamp() const override { return 0; }
    // Own copy of the pixels; shares the open file, closed with its last user.
    VYX::Frame* clone() const override;
    // Throws std::runtime_error "This operation is not allowed!".
    const VYX::vyxNewBufferEventData* getBufferEventData() const override;
    VYX::vyxNewBufferEventData* getBufferEventData() override;
    void detach() override {}

    const std::string& filePath() const { return m_filePath; }
    // Why the file left the container empty; empty when it was read.
    const std::string& loadError() const { return m_error; }
    // The fields of tag 270 split at ","; none without a file or description.
    std::vector<std::string> descriptionFields() const;

private:
    TiffImageContainer(std::shared_ptr<tiff> file, std::vector<std::uint8_t> buffer);
    void load();
    void refuse(const std::string& why);

    std::shared_ptr<tiff> m_file;
    std::vector<std::uint8_t> m_buffer;
    std::string m_filePath;
    std::string m_error;
};
