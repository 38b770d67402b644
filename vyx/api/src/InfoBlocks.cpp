// Info blocks that the camera writes into its images, and vertical stitching
// of consecutive line-scan images.
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

#include "ImageFormats.h"
#include "vyx/vyx.h"

namespace VYX {

// The result fixes the bytes per pixel for all the row arithmetic below. In a PFNC code the third
// byte from the right gives the bits per pixel: 0x18 is 24 bits, hence three 8-bit channels, and
// 0x30 is 48 bits, hence three 16-bit ones. A format added here must agree with that, or rows are
// cut at the wrong places.
int pixelFormatToMatType(std::uint32_t pixelFormat) {
    switch (pixelFormat) {
        case 0x01080001: return CV_8UC1;
        case 0x02180014:
        case 0x02180015: return CV_8UC3;
        case 0x02200016:
        case 0x02200017: return CV_8UC4;
        case 0x02300018:
        case 0x02300019:
        case 0x0230001A:
        case 0x0230001B:
        case 0x02300033: return CV_16UC3;
        case 0x0240005F:
        case 0x02400061:
        case 0x02400064: return CV_16UC4;
        default: return -1;
    }
}

// Wider than pixelFormatToMatType, which knows only the first of these codes. The image readers
// therefore refuse the other three, while vyxDecodeEachInfoBlock still takes them as mono.
bool isMonoFormat(std::uint32_t f) { return f == 0x01080001 || f == 0x01100003 || f == 0x01100005 || f == 0x01100007; }

bool isBgrFormat(std::uint32_t f) { return f == 0x02180015 || f == 0x02200017 || f == 0x02300019 || f == 0x0230001B; }

// The count comes first so that the whole product is computed in 64 bits.
std::uint64_t stitchedImageBytes(std::uint64_t count, const vyxImageInfo& info, int matType) {
    return count * info.height * static_cast<std::uint64_t>(info.width) *
           static_cast<std::uint64_t>(CV_ELEM_SIZE(matType));
}

std::string infoBlockVersionText(const vyxInfoBlock<24>& block) {
    // Each number is two bytes, high byte first, taken from the red values. With 1, 44, 0 and 7 in
    // values 1 to 4, major is 256 + 44 = 300 and minor is 7, which gives "00300-7".
    const auto major = (block.values[1].red << 8) + block.values[2].red;
    const auto minor = (block.values[3].red << 8) + block.values[4].red;
    char text[64];
    std::snprintf(text, sizeof text, "%05llu-%llu", static_cast<unsigned long long>(major),
                  static_cast<unsigned long long>(minor));
    return text;
}

namespace {

constexpr std::size_t kFirstLineBytes = 3 * 24;  // 24 values at a stride of three
constexpr std::size_t kLineBlockPixels = 10;

// Bytes of one packed row of the image, or 0 when the record cannot hold it.
std::uint64_t rowBytes(const vyxNewBufferEventData& image, int matType) {
    const std::uint64_t row =
        static_cast<std::uint64_t>(image.imageInfo.width) * static_cast<std::uint64_t>(CV_ELEM_SIZE(matType));
    // Zero stands for every unusable image, so callers need one test only. The size check is what
    // allows them to index any row up to height - 1 without further checks.
    if (image.data == nullptr || image.imageInfo.height == 0 || row == 0) return 0;
    if (row * image.imageInfo.height > image.dataSize) return 0;
    return row;
}

std::uint64_t value24(const vyxInfoBlockValue& v) { return (v.red << 16) + (v.green << 8) + v.blue; }

}  // namespace

// Takes bytes 0, 3, 6 up to 69 of the first row, whatever the pixel format, and fills only the red
// fields. The device handle is stored because vyxDecodeFirstInfoBlock later asks that device for
// its region width.
vyxErr vyxReadFirstInfoBlock(const vyxNewBufferEventData& image, vyxInfoBlock<24>& block, std::uint64_t deviceHandle) {
    const int type = pixelFormatToMatType(image.imageInfo.pixelFormat);
    if (type < 0) return InvalidParameter;
    const std::uint64_t row = rowBytes(image, type);
    if (row < kFirstLineBytes) return InvalidParameter;  // too narrow for the block
    const auto* bytes = static_cast<const std::uint8_t*>(image.data);
    for (std::size_t i = 0; i < 24; ++i) block.values[i].red = bytes[3 * i];
    block.deviceHandle = deviceHandle;
    return Success;
}

// Leaves block.deviceHandle as the caller set it. Decoding reads a camera feature through that
// handle, so it should hold a definite value before the block is decoded.
vyxErr vyxReadFirstInfoBlockFromFile(const std::string& path, vyxInfoBlock<24>& block) {
    try {
        cv::Mat m = cv::imread(path, cv::IMREAD_COLOR);
        if (m.empty()) return FileOperationFailure;
        if (static_cast<std::size_t>(m.cols) < 24) return InvalidParameter;
        const std::uint8_t* row = m.ptr<std::uint8_t>(0);
        // imread with IMREAD_COLOR delivers 8-bit pixels in the order blue, green, red, so red is
        // the third byte.
        for (std::size_t i = 0; i < 24; ++i) block.values[i].red = row[3 * i + 2];
        return Success;
    } catch (const std::exception&) {
        return FileOperationFailure;
    }
}

vyxErr vyxReadEachInfoBlock(const vyxNewBufferEventData& image, std::vector<vyxInfoBlock<10>>& blocks) {
    const std::uint32_t format = image.imageInfo.pixelFormat;
    const int type = pixelFormatToMatType(format);
    if (type < 0) return InvalidParameter;
    const bool mono = isMonoFormat(format);
    const bool bgr = isBgrFormat(format);
    const std::uint64_t row = rowBytes(image, type);
    // Ten values take 10 bytes in a mono row and 30 in a colour row; a narrower image would make
    // the loop run into the next row.
    if (row < (mono ? kLineBlockPixels : 3 * kLineBlockPixels)) return InvalidParameter;
    const auto* bytes = static_cast<const std::uint8_t*>(image.data);
    const std::size_t rows = image.imageInfo.height;
    // Sized only after the checks, so a refused image leaves the caller's vector unchanged. There
    // is one block for each image row.
    blocks.resize(rows);
    for (std::size_t y = 0; y < rows; ++y) {
        const std::uint8_t* line = bytes + y * row;
        for (std::size_t k = 0; k < kLineBlockPixels; ++k) {
            auto& v = blocks[y].values[k];
            if (mono) {
                v.red = line[k];
            } else if (bgr) {
                v.blue = line[3 * k];
                v.green = line[3 * k + 1];
                v.red = line[3 * k + 2];
            } else {
                v.red = line[3 * k];
                v.green = line[3 * k + 1];
                v.blue = line[3 * k + 2];
            }
        }
    }
    return Success;
}

vyxErr vyxReadEachInfoBlockFromFile(const std::string& path, std::vector<vyxInfoBlock<10>>& blocks) {
    try {
        cv::Mat m = cv::imread(path, cv::IMREAD_COLOR);
        if (m.empty()) return FileOperationFailure;
        if (static_cast<std::size_t>(m.cols) < kLineBlockPixels) return InvalidParameter;
        blocks.resize(static_cast<std::size_t>(m.rows));
        for (int y = 0; y < m.rows; ++y) {
            const std::uint8_t* line = m.ptr<std::uint8_t>(y);
            for (std::size_t k = 0; k < kLineBlockPixels; ++k) {
                auto& v = blocks[static_cast<std::size_t>(y)].values[k];
                v.red = line[3 * k + 2];
                v.green = line[3 * k + 1];
                v.blue = line[3 * k];
            }
        }
        return Success;
    } catch (const std::exception&) {
        return FileOperationFailure;
    }
}

vyxErr vyxDecodeFirstInfoBlock(const vyxInfoBlock<24>& block, vyxDecodedInfoBlock& decoded) {
    auto r = [&](std::size_t k) { return block.values[k].red; };
    try {
        decoded.version = infoBlockVersionText(block);
    } catch (const std::exception&) {
        return OutOfMemory;
    }
    // Packed values have the high byte first: 2 and 5 give 2 * 256 + 5 = 517.
    decoded.integerValue4 = (r(6) << 8) + r(7);
    decoded.integerValue3 = 0;
    vyxFeatureParameter* p = static_cast<vyxFeatureParameter*>(std::calloc(1, sizeof(vyxFeatureParameter)));
    if (p != nullptr) {
        if (vyxGetFeatureParameter(block.deviceHandle, "ZuzaroRegionWidth", p, VYX_DEVICE_MODULE) == Success) {
            // The divisor depends on the region width. With 31 and 64 in values 8 and 9 the raw
            // number is 8000, which gives 100 up to a width of 8192 and 160 above it. If the
            // feature cannot be read, integerValue3 stays 0 and decoding goes on.
            const std::uint64_t divisor = p->intValue <= 8192 ? 80 : 50;
            decoded.integerValue3 = ((r(8) << 8) + r(9)) / divisor;
        }
        std::free(p);
    }
    // Counted in hundredths: bytes 0, 39 and 16 make 10000 and so a lineTime of 100.0.
    decoded.lineTime = static_cast<double>((r(11) << 16) + (r(12) << 8) + r(13)) * 0.01;
    // r[14] takes the byte above r[15], like every other packed value.
    decoded.integerValue1 = (r(14) << 24) + (r(15) << 16) + (r(16) << 8) + r(17);
    // The two lowest bits are dropped, so a raw 400 becomes 100.
    decoded.integerValue2 = ((r(19) << 16) + (r(20) << 8) + r(21)) >> 2;
    const bool allZero = decoded.continuousLineCount == 0 && decoded.lineCount == 0 && decoded.integerValue1 == 0 &&
                         decoded.integerValue2 == 0 && decoded.integerValue3 == 0 && decoded.integerValue4 == 0 &&
                         decoded.lineTime == 0.0 && decoded.fractionalValue == 0.0;
    // An all-zero record is reported as an error, although decoded has already been filled in by
    // then.
    return allZero ? InvalidParameter : Success;
}

vyxErr vyxDecodeEachInfoBlock(const std::vector<vyxInfoBlock<10>>& blocks, const vyxImageInfo& info,
                              std::vector<vyxDecodedInfoBlock>& decoded) {
    if (blocks.empty()) return InvalidParameter;
    try {
        decoded.resize(blocks.size());
    } catch (const std::exception&) {
        return OutOfMemory;
    }
    // Mono rows have one byte per value and colour rows three, so the same quantities lie at
    // different indexes. The format in info must be the one the blocks were read with.
    const bool mono = isMonoFormat(info.pixelFormat);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const auto& v = blocks[i].values;
        auto& d = decoded[i];
        if (mono) {
            d.continuousLineCount = (v[1].red << 8) + v[2].red;
            d.integerValue1 = (v[5].red << 16) + (v[6].red << 8) + v[7].red;
            d.integerValue5 = v[8].red;
            // The 16-bit number is multiplied by 32 before scaling: a raw 100 becomes 3200 and
            // then 32.0.
            d.lineTime = static_cast<double>(((v[3].red << 8) + v[4].red) << 5) * 0.01;
        } else {
            d.continuousLineCount = (v[0].green << 8) + v[0].blue;
            d.lineCount = (v[1].green << 8) + v[1].blue;
            d.integerValue1 = value24(v[3]);
            d.integerValue2 = value24(v[5]) >> 2;
            d.lineTime = static_cast<double>(value24(v[2])) * 0.01;
            // The factor is 1/256, so the low byte is the fraction: a raw 384 gives 1.5.
            d.fractionalValue = static_cast<double>(value24(v[4])) * 0.00390625;
            // The same red byte is also the top byte of lineTime, so the flag is set exactly when
            // the raw line time reaches 65536, that is 655.36.
            d.speedTooHigh = v[2].red != 0;
        }
    }
    return Success;
}

namespace ImageProcess {
namespace {

struct StitchList {
    std::mutex lock;
    std::deque<cv::Mat> views;  // headers over the callers' memory, oldest first
};

// One list serves the whole process: images from all callers join the same stack, in the order in
// which they take the lock.
StitchList& stitchList() {
    static StitchList list;
    return list;
}

}  // namespace

// Keeps a sliding window of the latest images and joins them anew on each call. With count 3 and
// three views held, the oldest is dropped and the new image makes three again. The views point
// into image.data, so that memory must stay valid after the return, until its view has left the
// window or vyxCleanupStitchImages was called. On failure stitched is untouched, but the window
// may already have changed.
vyxErr vyxStitchImages(const vyxNewBufferEventData& image, vyxNewBufferEventData& stitched, std::uint64_t count) {
    if (count == 0) return InvalidParameter;
    StitchList& list = stitchList();
    std::lock_guard<std::mutex> guard(list.lock);
    try {
        while (list.views.size() >= count) list.views.pop_front();
        const int type = pixelFormatToMatType(image.imageInfo.pixelFormat);
        if (type < 0) return InvalidParameter;
        const std::uint64_t row = rowBytes(image, type);
        if (row == 0) return InvalidParameter;
        cv::Mat view(static_cast<int>(image.imageInfo.height), static_cast<int>(image.imageInfo.width), type,
                     image.data);
        if (!list.views.empty()) {
            const cv::Mat& last = list.views.back();
            // vconcat needs equal widths and types, and the height calculation below needs equal
            // heights. An image that differs starts a new window instead of failing.
            if (last.cols != view.cols || last.rows != view.rows || last.channels() != view.channels() ||
                last.type() != view.type())
                list.views.clear();
        }
        list.views.push_back(view);
        cv::Mat joined;
        std::vector<cv::Mat> all(list.views.begin(), list.views.end());
        cv::vconcat(all, joined);

        const std::uint64_t n = all.size();
        const std::uint64_t bytes = stitchedImageBytes(n, image.imageInfo, type);
        // The copy below relies on this number, so it must match what OpenCV really joined.
        if (bytes != static_cast<std::uint64_t>(joined.total()) * joined.elemSize()) return Unknown;
        if (n * image.imageInfo.height > 0xFFFFFFFFull) return InvalidParameter;
        vyxNewBufferEventData result(image);
        if (bytes > result.dataSize) {
            // Allocated before the old block is freed, so a failed malloc leaves result.data
            // pointing at memory that still exists. The free means that data must come from
            // malloc.
            void* block = std::malloc(static_cast<std::size_t>(bytes));
            if (block == nullptr) return OutOfMemory;
            std::free(result.data);
            result.data = block;
            result.dataSize = bytes;
        }
        std::memcpy(result.data, joined.data, static_cast<std::size_t>(bytes));
        result.imageInfo.height = static_cast<std::uint32_t>(n * image.imageInfo.height);
        // Holds the number of images joined, not a camera frame number: 1 on the first call, then
        // rising to count.
        result.frameId = n;
        stitched = std::move(result);
        return Success;
    } catch (const std::bad_alloc&) {
        return OutOfMemory;
    } catch (const std::exception&) {
        return Unknown;
    }
}

// Drops only the views and frees no pixels, as a cv::Mat built over foreign memory does not own
// it. Call it before releasing images that are still in the window.
vyxErr vyxCleanupStitchImages() {
    StitchList& list = stitchList();
    std::lock_guard<std::mutex> guard(list.lock);
    list.views.clear();
    return Success;
}

}  // namespace ImageProcess
}  // namespace VYX
