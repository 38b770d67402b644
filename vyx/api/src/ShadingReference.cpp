// Flat-field calibration: reference data through quillfen, uploaded into the
// camera's DSNU/PRNU look-up tables, saved to a file or previewed on the image.
#include "ShadingReference.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "ApiFrame.h"
#include "Logger.h"
#include "TiffImage.h"

namespace VYX {
namespace {

// Passed with each feature read or write below, so they all address the device module.
constexpr vyxModuleLevel kCamera = VYX_DEVICE_MODULE;

// An empty path counts as absent. Whatever stat can reach counts as present, a directory included.
bool fileExists(const std::string& path) {
    struct stat s {};
    return !path.empty() && ::stat(path.c_str(), &s) == 0;
}

// Keeps the low 32 bits and does not saturate: 4294967297 becomes 1, while -1 stays -1. Range
// checks therefore have to happen on the 64-bit values, before they are narrowed for the quillfen
// record.
std::int32_t low32(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

// Maps a channel count to quillfen's layout number. Any count other than 1, 3 or 4 gives -1, which
// callers must test before they fill a record; a two-channel image ends there.
std::int32_t sampleLayoutOf(std::uint32_t channels) {
    switch (channels) {
        case 1: return 0;
        case 3: return 1;
        case 4: return 2;
        default: return -1;
    }
}

// The record describes at least `height` lines of `width` pixels of the
// format's samples inside its data block.
bool imageFits(const vyxNewBufferEventData& image, std::uint32_t bytesPerSample) {
    const auto& i = image.imageInfo;
    // The casts come before the multiplications, so both products are formed in 64 bits. For 100
    // pixels of 3 channels at 2 bytes, lineSize must be at least 600; with a lineSize of 640 and
    // 10 lines, dataSize must be at least 6400, since the last line counts at full pitch too.
    const std::uint64_t packed = static_cast<std::uint64_t>(i.width) * i.channels * bytesPerSample;
    return image.data != nullptr && i.width > 0 && i.height > 0 && i.lineSize >= packed &&
           static_cast<std::uint64_t>(i.lineSize) * i.height <= image.dataSize;
}

}  // namespace

// Bit depth decides the bytes per sample (one for 8 bits, two for 10, 12 and 16) and the ceiling
// for target values. A format not listed here is handled as 8 bits, so a deeper one has to be
// added before its images can be sized and read correctly.
std::uint32_t calibrationBitsPerSample(std::uint32_t f) {
    switch (f) {
        case 0x01100003:
        case 0x010A0046:
        case 0x02300018:
        case 0x02300019:
        case 0x0240005F:
        case 0x0220001D: return 10;
        case 0x01100005:
        case 0x010C0047:
        case 0x0230001A:
        case 0x0230001B:
        case 0x02400061: return 12;
        case 0x01100007:
        case 0x02300033:
        case 0x02400064: return 16;
        default: return 8;
    }
}

// Reads HOME on each call and cuts the value to 511 characters. With HOME unset the result is
// empty, which makes referenceFilePath return a path directly under the root folder.
std::string homeFolder() {
    const char* home = std::getenv("HOME");
    std::string folder = home != nullptr ? home : "";
    if (folder.size() > 511) folder.resize(511);
    VYX_LOG_DEBUG("ShadingReference::get_homedir")
        << "Using the home path to save and read reference file. Path: " << folder;
    return folder;
}

// Type 1 gives the .dsnu name and type 2 the .prnu name. Other types give an empty path, which
// saveRefFileToLocalPc refuses. The name is fixed per type, so successive runs for the same home
// folder share one file.
std::string referenceFilePath(std::uint32_t referenceType) {
    if (referenceType != 1 && referenceType != 2) return {};
    return homeFolder() + "/reference_file" + (referenceType == 1 ? ".dsnu" : ".prnu");
}

// Repairs m_params in place instead of failing: a bad setting is logged and replaced, and the
// calibration goes on. saveRefFileToLocalPc runs it for type 2 before fillRecords copies the
// values into the generator's record; the preview applies its own, milder limits.
void ShadingReference::validateCalibParams(const vyxImageInfo& info) {
    const char* tag = "ShadingReference::validateCalibParams";
    const std::int64_t h = info.height, w = info.width;
    auto& p = m_params;
    // The count is compared with h - start rather than adding start and count, so huge caller
    // values cannot overflow a sum. The comparison is strict: with 100 lines and start 90, a count
    // of 9 is kept, while 10 falls back to the full image.
    if (p.roiEnabled != 0) {
        // At least one line: a band of none would leave nothing to average.
        const bool valid =
            p.roiStartLine >= 0 && p.roiStartLine < h && p.roiLineCount >= 1 && p.roiLineCount < h - p.roiStartLine;
        if (!valid) {
            VYX_LOG_ERROR(tag)
                << "The ROI for PRNU calibration data calculation is invalid. Hence using full image ROI";
            p.roiStartLine = 0;
            p.roiLineCount = h;
        }
    } else {
        p.roiStartLine = 0;
        p.roiLineCount = h;
    }
    // A width of zero passes. The strict comparison keeps start plus width below the image width:
    // with 1000 pixels and start 10, a width of 989 is accepted and 990 switches the left side
    // off.
    if (p.extrapolateLeft != 0) {
        const bool valid = p.extrapolationLeftStart >= 0 && p.extrapolationLeftStart < w && p.extrapolationWidth >= 0 &&
                           p.extrapolationWidth < w - p.extrapolationLeftStart;
        if (!valid) {
            VYX_LOG_ERROR(tag)
                << "The Extrapolation left parameters for PRNU calibration data calculation is invalid. Hence disabling extrapolation left";
            p.extrapolateLeft = 0;
        }
    }
    // Also reached when the check above has just switched the side off, so a rejected start
    // position does not reach the generator.
    if (p.extrapolateLeft == 0) p.extrapolationLeftStart = 0;
    if (p.extrapolateRight != 0) {
        const bool valid = p.extrapolationRightEnd >= 0 && p.extrapolationRightEnd < w && p.extrapolationWidth >= 0 &&
                           p.extrapolationWidth < w - p.extrapolationRightEnd;
        if (!valid) {
            VYX_LOG_ERROR(tag)
                << "The Extrapolation right parameters for PRNU calibration data calculation is invalid. Hence disabling extrapolation right";
            p.extrapolateRight = 0;
        }
    }
    if (p.extrapolateRight == 0) p.extrapolationRightEnd = 0;
    // The largest value a sample can hold: 255 for 8 bits, 1023 for 10, 4095 for 12 and 65535 for
    // 16.
    const std::int64_t max = (std::int64_t{1} << calibrationBitsPerSample(info.pixelFormat)) - 1;
    const struct {
        std::int64_t* value;
        const char* name;
    } targets[] = {
        {&p.targetRed, "red"}, {&p.targetGreen, "green"}, {&p.targetBlue, "blue"}, {&p.targetFourth, "infrared"}};
    // A negative target is raised to the maximum too, not to zero; zero itself is accepted. All
    // four targets are checked, whatever the number of channels.
    for (const auto& t : targets) {
        if (*t.value < 0 || *t.value > max) {
            VYX_LOG_ERROR(tag)
                << "The Target value of " << t.name
                << " channel for PRNU calibration calculation is invalid. Hence adjusting to its maximum value: "
                << max;
            *t.value = max;
        }
    }
}

// Translates m_params, the image description and, for a delivered image, the camera's region into
// the two quillfen records. It returns false before touching either record if the channel count
// has no layout. The image must outlive img, which points into its data, and the caller has to set
// r.outputBuffer afterwards because the record is cleared here.
bool ShadingReference::fillRecords(const vyxNewBufferEventData& image, bool forPreview, quillfenReferenceParameters& r,
                                   quillfenImage& img) {
    const vyxImageInfo& info = image.imageInfo;
    const std::int32_t layout = sampleLayoutOf(info.channels);
    if (layout < 0) return false;
    // Fields that no branch below sets stay zero, for example the segment entries when RegionMode
    // cannot be read.
    std::memset(&r, 0, sizeof r);
    std::memset(&img, 0, sizeof img);
    const auto& p = m_params;
    const bool shading = m_type == 2;
    r.generation = QUILLFEN_GENERATION_KIRT;
    r.dataSetNumber = 1;
    r.kind = shading ? QUILLFEN_KIND_SHADING : QUILLFEN_KIND_OFFSET;
    const std::int32_t width = static_cast<std::int32_t>(info.width);
    // A preview takes the caller's band, targets and extrapolation for both types. An actual
    // offset file ignores them: it covers all lines with fixed targets and no extrapolation, which
    // is why saveRefFileToLocalPc validates the parameters just for type 2.
    if (forPreview || shading) {
        r.firstLine = low32(p.roiStartLine);
        r.lineCount = low32(p.roiLineCount);
        r.targetRed = low32(p.targetRed);
        r.targetGreen = low32(p.targetGreen);
        r.targetBlue = low32(p.targetBlue);
        r.targetInfrared = low32(p.targetFourth);
        // The record's flags say "off" while the parameters say "on", so the sense is inverted
        // here.
        r.leftExtrapolationOff = p.extrapolateLeft != 0 ? 0 : 1;
        r.rightExtrapolationOff = p.extrapolateRight != 0 ? 0 : 1;
        r.leftEdge = low32(p.extrapolationLeftStart);
        r.rightEdge = low32(p.extrapolationRightEnd);
        r.extrapolationWidth = low32(p.extrapolationWidth);
    } else {
        r.firstLine = 0;
        r.lineCount = static_cast<std::int32_t>(info.height);
        r.targetRed = r.targetGreen = r.targetBlue = r.targetInfrared = 255;
        r.leftExtrapolationOff = r.rightExtrapolationOff = 1;
    }
    // Without a camera region to consult, the caller's first valid pixel places the image, and the
    // range is inclusive: first pixel 16 and width 4096 give last pixel 4111. This branch makes no
    // camera calls.
    if (forPreview || m_source == 0) {
        r.firstValidPixel = low32(p.firstValidPixel);
        r.lastValidPixel = low32(p.firstValidPixel) + width - 1;
        r.segmentEnabled[0] = 1;
        r.segmentStart[0] = static_cast<std::uint32_t>(r.firstValidPixel);
        r.segmentWidth[0] = info.width;
    } else {
        // A delivered image: the camera's first region tells where it lies.
        auto entry = std::make_unique<vyxFeatureParameter>();
        // The entry is cleared before each of its two uses, so a string left from the selector
        // cannot be mistaken for the region mode.
        std::memset(entry.get(), 0, sizeof(vyxFeatureParameter));
        // The selector has to be set before OffsetX, Width and RegionMode are read, since those
        // reads then refer to the selected region. The camera is left with this region selected.
        if (vyxGetFeatureEnumEntryByIndex(m_device, "RegionSelector", 0, entry.get(), kCamera) == Success)
            (void)vyxSetFeatureString(m_device, "RegionSelector", entry->stringValue, kCamera);
        std::int64_t offsetX = 0, regionWidth = 0;
        (void)vyxGetFeatureInt(m_device, "OffsetX", &offsetX, kCamera);
        (void)vyxGetFeatureInt(m_device, "Width", &regionWidth, kCamera);
        std::memset(entry.get(), 0, sizeof(vyxFeatureParameter));
        const bool modeRead = vyxGetFeatureEnum(m_device, "RegionMode", entry.get(), kCamera) == Success;
        const bool regionOn = modeRead && std::strcmp(entry->stringValue, "On") == 0;
        // The offset is the start in both cases. With the region on, offset 100 and width 2000
        // give pixels 100 to 2099; with it off or unreadable, the end follows from the width of
        // the image itself.
        r.firstValidPixel = low32(offsetX);
        // With the region off the image is all there is.
        r.lastValidPixel = regionOn ? low32(offsetX + regionWidth - 1) : r.firstValidPixel + width - 1;
        if (modeRead) {
            r.segmentEnabled[0] = regionOn ? 1 : 0;
            r.segmentStart[0] = static_cast<std::uint32_t>(offsetX);
            r.segmentWidth[0] = static_cast<std::uint32_t>(regionWidth);
        }
    }
    r.singlePlaneId = forPreview ? 0 : (info.channels == 1 ? 3 : 0);
    r.reservedFlag = forPreview ? p.generatorOption : 0;

    const std::uint32_t bits = calibrationBitsPerSample(info.pixelFormat);
    // Samples of 10 and 12 bits occupy two bytes, as 16-bit ones do.
    const std::uint32_t bytesPerSample = bits == 8 ? 1 : 2;
    img.pixels = static_cast<const std::uint8_t*>(image.data);
    img.width = width;
    img.height = r.lineCount;
    img.sampleLayout = layout;
    img.linePitch = static_cast<std::int32_t>(info.width * info.channels * bytesPerSample);
    img.bitsPerSample = static_cast<std::int32_t>(bits);
    return true;
}

// Checks the input, fills the records and lets quillfen write the reference file to path. It
// serves both the plain export to a file and the first step of the upload. The size check comes
// before any pixel pointer is handed on, because the generator is given just a pointer and
// dimensions.
vyxErr ShadingReference::saveRefFileToLocalPc(const std::string& path, const vyxNewBufferEventData& image) {
    const char* tag = "ShadingReference::saveRefFileToLocalPc";
    if (image.data == nullptr) {
        VYX_LOG_ERROR(tag) << "No image !. You can acquire an image or load an image from disk.";
        return Unknown;
    }
    if (path.empty()) {
        VYX_LOG_ERROR(tag)
            << "Error in creating the reference file that encapsulates the shading reference data. The file path is empty. Hence stopping the file upload to device process. ";
        return Unknown;
    }
    if (m_type != 1 && m_type != 2) return Unknown;
    const std::uint32_t bytesPerSample = calibrationBitsPerSample(image.imageInfo.pixelFormat) == 8 ? 1 : 2;
    if (!imageFits(image, bytesPerSample)) {
        VYX_LOG_ERROR(tag) << "The image record does not hold the image it describes.";
        return InvalidParameter;
    }
    // Must run before fillRecords, which copies the parameters as they are at that moment.
    if (m_type == 2) validateCalibParams(image.imageInfo);
    quillfenReferenceParameters r;
    quillfenImage img;
    // Success here does not mean that a file exists: an image with, say, two channels ends at this
    // point with nothing written.
    if (!fillRecords(image, false, r, img)) return Success;  // nothing the generator can take
    const std::int32_t words = getRequiredBufferSize(QUILLFEN_GENERATION_KIRT, img.width);
    // A negative size has to be caught before the cast to size_t, which would turn it into an
    // enormous allocation.
    if (words < 0) return Unknown;
    std::vector<std::uint16_t> output(static_cast<std::size_t>(words) + 9);
    // The record holds a bare pointer into the vector, so output must stay alive and keep its size
    // until createReferenceFile has returned.
    r.outputBuffer = output.data();
    const std::int32_t result = createReferenceFile(&r, &img, path.c_str(), "", m_params.outlierSuppression);
    if (result != QUILLFEN_OK) {
        VYX_LOG_ERROR(tag) << "Failed to create Shading output by createShadingCmd. Output of ShadingCmd: " << result;
        return Unknown;
    }
    VYX_LOG_DEBUG(tag) << "Shading output is successfully created by createShadingCmd. Output of ShadingCmd: " << 0;
    VYX_LOG_INFO(tag) << "File is created! Reference File: " << path
                      << ". If this shall be applied, please update this file to camera and enable it in LUT Control";
    return Success;
}

// Sends the file to the camera, deletes the local copy, switches image calibration off and then
// activates the chosen table. A failed transfer or mode switch ends the sequence before any
// LUTSelector or LUTEnable write, so the table selection stays as it was.
vyxErr ShadingReference::uploadReferenceData(const std::string& path, const std::string& cameraFile) {
    const char* tag =
        m_type == 1 ? "ShadingReference::uploadDSNUReferenceData" : "ShadingReference::uploadPRNUReferenceData";
    if (!fileExists(path)) {
        VYX_LOG_ERROR(tag) << "The Calibration reference file is not present in the given path. FilePath: " << path;
        return Unknown;
    }
    std::string upper = cameraFile;
    // The upper-case name appears in the log messages alone; the transfer uses cameraFile
    // unchanged. The cast to unsigned char is needed because toupper is undefined for negative
    // char values.
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const vyxErr upload =
        vyxFileDownloadToDevice(m_device, m_device, path.c_str(), cameraFile.c_str(), 9000, nullptr, nullptr);
    if (upload != Success)
        VYX_LOG_ERROR("ShadingReference::uploadFileToDevice")
            << "File upload failed " << upper << " file download process to device failed. Please try again.";
    else
        VYX_LOG_INFO("ShadingReference::uploadFileToDevice")
            << "File upload completed " << upper << " file download process to device completed successfully.";
    // The file goes whether or not the transfer succeeded, so a retry has to generate it again. Do
    // not pass a path whose file must survive the call.
    std::remove(path.c_str());
    // Done after a failed transfer as well; the transfer's error is then the one returned, ahead
    // of any error from this call.
    const vyxErr mode = vyxSetFeatureEnum(m_device, "ImageCalibrationMode", "Off", kCamera);
    if (upload != Success) return upload;
    if (mode != Success) {
        VYX_LOG_ERROR(tag)
            << "Reseting ImageCalibrationModes failed. You need to reset the feature manually firstly in feature tree and then activate the look up table.";
        return mode;
    }
    // LUTEnable acts on the table LUTSelector names, so each selection must directly precede its
    // enable write. The other table of the pair is disabled first, so that the two are not enabled
    // together. For type 2 and table 2, PhotoResponseNonUniformityLUT1 goes off and
    // PhotoResponseNonUniformityLUT2 goes on.
    const char* base = m_type == 1 ? "DarkSignalNonUniformityLUT" : "PhotoResponseNonUniformityLUT";
    const std::string chosen = base + std::to_string(m_lut);
    const std::string other = base + std::to_string(m_lut == 1 ? 2 : 1);
    (void)vyxSetFeatureEnum(m_device, "LUTSelector", other.c_str(), kCamera);
    (void)vyxSetFeatureBool(m_device, "LUTEnable", false, kCamera);
    (void)vyxSetFeatureEnum(m_device, "LUTSelector", chosen.c_str(), kCamera);
    (void)vyxSetFeatureBool(m_device, "LUTEnable", true, kCamera);
    return Success;
}

// Runs the file step and then the upload step through the fixed path in the home folder, returning
// the first error. An unsupported type yields an empty path and ends in the file step, so the
// camera file name below is built for types 1 and 2 alone.
vyxErr ShadingReference::generateShadingAndActivateToCamera(const vyxNewBufferEventData& image) {
    const char* tag = "ShadingReference::generateShadingAndActivateToCamera";
    const std::string path = referenceFilePath(m_type);
    vyxErr code = saveRefFileToLocalPc(path, image);
    if (code != Success) {
        VYX_LOG_ERROR(tag) << "Error in creating and saving calibration file in " << path << ". Error: " << code;
        return code;
    }
    // Type 1 with table 2 gives DSNULUT2, type 2 with table 1 gives PRNULUT1.
    const std::string cameraFile = std::string(m_type == 1 ? "DSNULUT" : "PRNULUT") + std::to_string(m_lut);
    code = uploadReferenceData(path, cameraFile);
    if (code != Success)
        VYX_LOG_ERROR(tag) << "Error in uploading the calibration file into the camera. Error: " << code;
    return code;
}

// Previews the correction: quillfen computes reference data in memory, and its inverse is applied
// to each sample together with contrast, brightness and the target cap. No file is written and no
// camera feature is read. outImage needs bytesPerSample * channels * width * height elements. With
// an unsupported channel count it returns Success and leaves both outputs untouched.
vyxErr ShadingReference::generateReferenceImage(const vyxNewBufferEventData& image, std::uint32_t* outImage,
                                                std::uint32_t* inOutMaximum) {
    const char* tag = "ShadingReference::generateReferenceImage";
    if (m_type != 1 && m_type != 2) return Unknown;
    const vyxImageInfo& info = image.imageInfo;
    const std::uint32_t bits = calibrationBitsPerSample(info.pixelFormat);
    const std::uint32_t bytesPerSample = bits == 8 ? 1 : 2;
    if (sampleLayoutOf(info.channels) < 0) return Success;
    if (!imageFits(image, bytesPerSample)) {
        VYX_LOG_ERROR(tag) << "The image record does not hold the image it describes.";
        return InvalidParameter;
    }
    // The caller's band and extrapolation windows, kept inside the image.
    auto& p = m_params;
    // The band is used here without looking at roiEnabled.
    const std::int64_t h = info.height, w = info.width;
    if (p.roiStartLine < 0 || p.roiStartLine >= h || p.roiLineCount < 1) {
        p.roiStartLine = 0;
        p.roiLineCount = h;
    }
    // An overlong band is cut, not replaced: with 100 lines, start 90 and count 20, the last 10
    // lines remain, where validateCalibParams would take the whole image. The start was checked
    // above, so at least one line is left.
    p.roiLineCount = std::min(p.roiLineCount, h - p.roiStartLine);
    if (p.extrapolateLeft != 0 && !(p.extrapolationLeftStart >= 0 && p.extrapolationLeftStart < w &&
                                    p.extrapolationWidth >= 0 && p.extrapolationWidth < w - p.extrapolationLeftStart))
        p.extrapolateLeft = 0;
    if (p.extrapolateRight != 0 && !(p.extrapolationRightEnd >= 0 && p.extrapolationRightEnd < w &&
                                     p.extrapolationWidth >= 0 && p.extrapolationWidth < w - p.extrapolationRightEnd))
        p.extrapolateRight = 0;

    quillfenReferenceParameters r;
    quillfenImage img;
    // The result can be ignored because the channel count, the one reason for false, was checked
    // above.
    fillRecords(image, true, r, img);
    const std::int32_t words = getRequiredBufferSize(QUILLFEN_GENERATION_KIRT, img.width);
    if (words < 0) return Unknown;
    std::vector<std::uint16_t> output(static_cast<std::size_t>(words) + 9);
    r.outputBuffer = output.data();
    const std::int32_t result = createReferenceData(&r, &img, "", p.outlierSuppression);
    if (result != QUILLFEN_OK) {
        VYX_LOG_ERROR(tag)
            << "Error in generating reference image from the provided source image. Shading Dll error code: " << result;
        return Unknown;
    }
    const std::uint32_t channels = info.channels;
    std::vector<double> factors(static_cast<std::size_t>(w) * channels);
    // The generator's values act as divisors relative to 65535: a stored 21845 gives a factor of
    // 3. Zero is treated like 1, which avoids a division by zero. There is one factor per pixel
    // column and channel, shared by all lines.
    for (std::size_t i = 0; i < factors.size(); ++i) factors[i] = output[i] == 0 ? 65535.0 : 65535.0 / output[i];
    const double targets[4] = {static_cast<double>(p.targetRed), static_cast<double>(p.targetGreen),
                               static_cast<double>(p.targetBlue), static_cast<double>(p.targetFourth)};
    const auto* bytes = static_cast<const std::uint8_t*>(image.data);
    for (std::int64_t y = 0; y < h; ++y) {
        // Steps by lineSize, which may exceed the packed width, so padding at the end of a line is
        // skipped.
        const std::uint8_t* line = bytes + static_cast<std::uint64_t>(y) * info.lineSize;
        for (std::int64_t x = 0; x < w; ++x) {
            double v[4];
            for (std::uint32_t c = 0; c < 4; ++c) {
                // Four values are computed whatever the channel count. A single channel feeds all
                // of them, and with three channels the fourth repeats the third.
                const std::uint32_t ch = channels == 1 ? 0 : std::min(c, channels - 1);
                const std::uint64_t at = (static_cast<std::uint64_t>(x) * channels + ch) * bytesPerSample;
                // Two-byte samples are read low byte first: bytes 0x34 and 0x12 give 0x1234.
                const double s = bytesPerSample == 1 ? line[at] : (line[at] | (line[at + 1] << 8));
                const double f = factors[static_cast<std::size_t>(x) * channels + ch];
                // Contrast and brightness apply to the first three values and not to the fourth. A
                // sample of 100 with factor 3, contrast 1 and brightness 10 becomes 310, which a
                // target of 255 then caps at 255.
                double value = c < 3 ? s * f * p.contrast + p.brightness : s * f;
                value = static_cast<double>(static_cast<std::int64_t>(value));  // toward zero
                // The target is applied before the floor at zero, so a negative target, which the
                // preview does not reject, yields 0. The floor also keeps the later conversion to
                // an unsigned type from receiving a negative number.
                value = std::min(value, targets[c]);
                v[c] = std::max(value, 0.0);
            }
            const auto u = [](double d) { return static_cast<std::uint32_t>(d); };
            *inOutMaximum = std::max({*inOutMaximum, u(v[0]), u(v[1]), u(v[2])});
            const std::uint64_t pixel = static_cast<std::uint64_t>(y) * w + x;
            if (channels == 1) {
                // The index advances by bytesPerSample although each element is a full 32-bit
                // value: pixel 5 lands in element 5 for 8 bits and in element 10 for deeper
                // formats, where the elements between are left unwritten.
                outImage[bytesPerSample * pixel] = u(v[0]);
            } else {
                // Samples stay interleaved. With three channels at 12 bits, pixel 1 fills elements
                // 6, 8 and 10.
                for (std::uint32_t c = 0; c < channels; ++c)
                    outImage[bytesPerSample * (channels * pixel + c)] = u(v[c]);
            }
        }
    }
    return Success;
}

}  // namespace VYX

using namespace VYX;

namespace {

// The image the calibration works on: loaded from the TIFF or the caller's.
vyxErr takeImage(const char* function, std::int32_t imageSource, const char* tiffPath, vyxNewBufferEventData* image,
                 vyxNewBufferEventData& loaded, const vyxNewBufferEventData*& used) {
    // Source 0 reads the TIFF into loaded and ignores image; any other value uses the caller's
    // record. On success used points at one of the two, so whichever was chosen has to outlive the
    // calibration.
    if (imageSource == 0) {
        const vyxErr code = loadTiffImage(tiffPath != nullptr ? tiffPath : "", loaded);
        if (code != Success) {
            VYX_LOG_ERROR(std::string("VYX::") + function)
                << "Unable to load the image provided to create the reference calibration data: only tiff files are supported. filename: "
                << (tiffPath != nullptr ? tiffPath : "");
            return code;
        }
        used = &loaded;
        return Success;
    }
    // A null image is an error just on this path, since a TIFF source does not need one.
    if (image == nullptr) return InvalidParameter;
    used = image;
    return Success;
}

}  // namespace

extern "C" {

// Generates the reference data and activates it in one of the camera's four tables, which lutType
// selects. Both the type of data and the table number come from that one value.
vyxErr vyxGenerateAndUploadCalibrationData(vyxHandle device, std::int32_t lutType, std::int32_t imageSource,
                                           const vyxCalibrationParameters* params, VYX::vyxNewBufferEventData* image,
                                           const char* tiffPath) {
    const std::string tag = "VYX::vyxGenerateAndUploadCalibrationData";
    if (params == nullptr) return InvalidParameter;
    return guardExport(
        tag, "Error in generating calibrationdata and upload it into the camera. Error: ", [&]() -> vyxErr {
            std::uint32_t type = 1, lut = 1;
            // Values 2, 3 and 4 stand for type 1 table 2, type 2 table 1 and type 2 table 2.
            // Everything else, 0 included, selects type 1 table 1 without an error.
            switch (lutType) {
                case 2: lut = 2; break;
                case 3: type = 2; break;
                case 4:
                    type = 2;
                    lut = 2;
                    break;
                default: break;
            }
            // Declared beside the reference object because used may point to it until the upload
            // has finished.
            vyxNewBufferEventData loaded;
            const vyxNewBufferEventData* used = nullptr;
            vyxErr code = takeImage("vyxGenerateAndUploadCalibrationData", imageSource, tiffPath, image, loaded, used);
            if (code != Success) return code;
            // Any nonzero source is folded to 1, matching the test in takeImage, so fillRecords
            // consults the camera's region exactly when the caller's image is used.
            ShadingReference reference(type, lut, imageSource == 0 ? 0 : 1, device, *params);
            code = reference.generateShadingAndActivateToCamera(*used);
            if (code != Success)
                VYX_LOG_ERROR(tag) << "Error in generating calibrationdata and upload it into the camera. Error: "
                                   << code;
            return code;
        });
}

// Writes the reference file to outputPath and leaves it there; nothing is uploaded. The device
// still matters for a delivered image, whose position is read from the camera, while a TIFF source
// needs no feature access. A null outputPath becomes an empty one, which saveRefFileToLocalPc
// refuses.
vyxErr vyxGenerateAndSaveCalibrationDataToFile(vyxHandle device, std::uint32_t referenceType, std::int32_t imageSource,
                                               const vyxCalibrationParameters* params,
                                               VYX::vyxNewBufferEventData* image, const char* tiffPath,
                                               const char* outputPath) {
    const std::string tag = "VYX::vyxGenerateAndSaveCalibrationDataToFile";
    if (params == nullptr) return InvalidParameter;
    return guardExport(tag, "Error in generating calibrationdata and save it in the file. Error: ", [&]() -> vyxErr {
        vyxNewBufferEventData loaded;
        const vyxNewBufferEventData* used = nullptr;
        vyxErr code = takeImage("vyxGenerateAndSaveCalibrationDataToFile", imageSource, tiffPath, image, loaded, used);
        if (code != Success) return code;
        // The table number is a placeholder here, as the file step does not use it.
        ShadingReference reference(referenceType, 1, imageSource == 0 ? 0 : 1, device, *params);
        code = reference.saveRefFileToLocalPc(outputPath != nullptr ? outputPath : "", *used);
        if (code != Success)
            VYX_LOG_ERROR(tag) << "Error in generating calibrationdata and save it in the file. Error: " << code;
        return code;
    });
}

// Fills outImage with the corrected preview. The maximum is raised and not reset, so the caller
// has to initialise it, and passing the same variable again accumulates over several images. It
// covers the first three computed values and leaves out the fourth.
vyxErr vyxGenerateReferenceImage(vyxHandle device, std::uint32_t referenceType, std::int32_t imageSource,
                                 const vyxCalibrationParameters* params, VYX::vyxNewBufferEventData* image,
                                 const char* tiffPath, std::uint32_t* outImage, std::uint32_t* inOutMaximum) {
    const std::string tag = "VYX::vyxGenerateReferenceImage";
    if (params == nullptr || outImage == nullptr || inOutMaximum == nullptr) return InvalidParameter;
    return guardExport(
        tag,
        "Error in creating the reference image with the provided calibration parameters. Error: ", [&]() -> vyxErr {
            vyxNewBufferEventData loaded;
            const vyxNewBufferEventData* used = nullptr;
            vyxErr code = takeImage("vyxGenerateReferenceImage", imageSource, tiffPath, image, loaded, used);
            if (code != Success) return code;
            ShadingReference reference(referenceType, 1, imageSource == 0 ? 0 : 1, device, *params);
            code = reference.generateReferenceImage(*used, outImage, inOutMaximum);
            if (code != Success)
                VYX_LOG_ERROR(tag)
                    << "Error in creating the reference image with the provided calibration parameters. Error: "
                    << code;
            return code;
        });
}

}  // extern "C"
