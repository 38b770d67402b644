// A read-only frame loaded from a TIFF file, so that a saved image travels the road of
// a camera frame. The pixel format comes back from the image description ("Mono12,msb")
// and MSB-aligned 10/12-bit samples are shifted back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/Frame.h"

struct tiff;

class TiffImageContainer : public VYX::Frame, private Noncopyable {
public:
    // Never throws: a file that cannot be opened, or whose layout is not stripped,
    // contiguous, 8/16-bit with 1, 3 or 4 samples, leaves the container empty (logged).
    explicit TiffImageContainer(std::string filePath);
    ~TiffImageContainer() override;

    // Read from the file's tags on every call; all zero without a usable file.
    VYX::vyxImageInfo getImageInfo() override;
    std::uint64_t getSize() override;
    const std::uint8_t* getData() const override;
    std::uint8_t* getData() override;
    bool isEmpty() override;
    std::uint64_t getFrameId() override { return 0; }
    std::uint64_t getTimestamp() override { return 0; }
    // Own copy of the pixels; shares the open file, closed with its last user.
    VYX::Frame* clone() override;
    // Throws std::runtime_error "This operation is not allowed!".
    VYX::vyxNewBufferEventData* getBufferEventData() override;
    void detach() override {}

    const std::string& filePath() const { return m_filePath; }
    // The fields of tag 270 split at ","; none without a file or description.
    std::vector<std::string> descriptionFields() const;

private:
    TiffImageContainer(std::shared_ptr<tiff> file, std::vector<std::uint8_t> buffer);
    void load();

    std::shared_ptr<tiff> m_file;
    std::vector<std::uint8_t> m_buffer;
    std::string m_filePath;
};
