/*
 * Loads a TIFF file into memory and presents it as a frame. The constructor opens the file, has
 * the layout checked, decodes strip after strip into one buffer and shifts 16-bit samples where
 * needed. The open handle is kept, because the image description is read from its tags on request.
 * If a step fails, the container ends up empty with the reason in m_error, so callers must test
 * for that instead of expecting an exception.
 */
#include "display/TiffImageContainer.h"

#include <new>
#include <stdexcept>

#include <tiffio.h>

#include <brindle/log/log.h>

#include "TiffLayout.h"
#include "display/ImgFileUtil.h"
#include "display/formats/PixelFormatTables.h"

namespace {

constexpr const char* kTag = "TiffImageContainer::TiffImageContainer";

std::uint32_t formatFromTags(std::uint16_t samples, std::uint16_t bits) {
    // 16-bit samples of another program use all 16 bits: shown through their top 12.
    switch (std::uint32_t{samples} * bits) {
        case 8: return 0x01080001;   // Mono8
        case 16: return 0x01100005;  // Mono12
        case 24: return 0x02180014;  // RGB8
        case 32: return 0x02200016;  // RGBa8
        case 48: return 0x0230001A;  // RGB12
        case 64: return 0x02400061;  // RGBa12
        default: return 0;
    }
}

// The format a description of this suite's writer names ("<format>,msb" or ",lsb") when it
// fits the samples the file holds; 0 for any other text.
std::uint32_t suiteFormat(const std::vector<std::string>& fields, std::uint16_t samples, std::uint16_t bits) {
    if (fields.size() != 2 || (fields[1] != "msb" && fields[1] != "lsb")) return 0;
    const std::uint32_t format = brindle::display::pixelFormatFromName(fields[0].c_str());
    // A description can be stale or edited, so a format is believed only if its pixel size agrees
    // with the tags. For three samples of 16 bits it must have 48 bits per pixel.
    if (format == 0 || ImgFileUtil::bitsPerPixel(format) != std::uint32_t{samples} * bits) return 0;
    return format;
}

}  // namespace

TiffImageContainer::TiffImageContainer(std::string filePath) : m_filePath(std::move(filePath)) { load(); }

// Used by clone: the pixels are copied but the libtiff handle is shared, and it is closed when the
// last container lets go of it. Nothing is decoded again.
TiffImageContainer::TiffImageContainer(std::shared_ptr<tiff> file, std::vector<std::uint8_t> buffer)
    : m_file(std::move(file)), m_buffer(std::move(buffer)) {}

TiffImageContainer::~TiffImageContainer() = default;

void TiffImageContainer::load() {
    std::string why;
    m_file.reset(brindle::display::openTiffFile(m_filePath, why), [](TIFF* tif) {
        // The deleter also runs for a null pointer when opening has failed, hence the test.
        if (tif) TIFFClose(tif);
    });
    if (!m_file) {
        m_error = why;
        BLOG_ERROR_TAG(kTag) << "Cannot open tif file: " << m_filePath << " (" << why << ")";
        return;
    }
    // Must come before the allocation, which trusts the sizes that this call has checked.
    const auto layout = brindle::display::readTiffLayout(m_file.get(), why);
    if (!layout) {
        refuse(why);
        return;
    }
    try {
        m_buffer.assign(layout->bufferSize, 0);
    } catch (const std::bad_alloc&) {
        refuse(std::to_string(layout->bufferSize) + " bytes do not fit in memory");
        return;
    }
    for (std::uint32_t i = 0; i < layout->strips; ++i) {
        // Each strip goes to its own full slot. The buffer has room for strips times stripSize, so
        // even a last strip that decodes to full length fits.
        const tmsize_t got = TIFFReadEncodedStrip(m_file.get(), i, m_buffer.data() + i * layout->stripSize,
                                                  static_cast<tmsize_t>(layout->stripSize));
        // A negative result is tested first, since the cast would turn it into a huge count that
        // passes. The last strip may be shorter, so its own size is asked for.
        if (got < 0 || static_cast<std::uint64_t>(got) < brindle::display::stripBytes(*layout, i)) {
            // Half a picture is no picture: the container stays empty.
            refuse("strip " + std::to_string(i + 1) + " of " + std::to_string(layout->strips) +
                   " could not be decoded, the file is cut short or damaged");
            return;
        }
    }

    // Samples of this suite's writer saved at the top of their word, and 16-bit samples of
    // other programs, are shifted down to the format's bit depth.
    const auto fields = descriptionFields();
    const bool suite = suiteFormat(fields, layout->samples, layout->bitsPerSample) != 0;
    // fields[1] is read only when suite holds, and that guarantees two fields. Samples marked
    // "lsb" already sit at the bottom of their word and stay untouched.
    if (layout->bitsPerSample == 16 && (!suite || fields[1] == "msb")) {
        auto info = getImageInfo();
        ImgFileUtil::alignSamplesToBitDepth(m_buffer.data(), info);
    }
}

void TiffImageContainer::refuse(const std::string& why) {
    m_error = why;
    BLOG_ERROR_TAG(kTag) << "Cannot read tif file (" << why << "): " << m_filePath;
    m_buffer.clear();
    // clear alone would keep the memory of a large image reserved.
    m_buffer.shrink_to_fit();
    m_file.reset();
}

std::vector<std::string> TiffImageContainer::descriptionFields() const {
    std::vector<std::string> fields;
    const char* text = nullptr;
    // The text belongs to the libtiff handle, so it is copied before it is split.
    if (!m_file || TIFFGetField(m_file.get(), TIFFTAG_IMAGEDESCRIPTION, &text) != 1 || !text || !*text) return fields;
    const std::string description(text);
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = description.find(',', start);
        if (comma == std::string::npos) {
            // A trailing comma adds no empty field, while two commas in a row do: "a,,b" gives
            // three fields and "a,b," gives two.
            if (start < description.size()) fields.push_back(description.substr(start));
            return fields;
        }
        fields.push_back(description.substr(start, comma - start));
        start = comma + 1;
    }
}

VYX::vyxImageInfo TiffImageContainer::getImageInfo() const {
    VYX::vyxImageInfo info{};
    // After a refused file the handle is gone, so the description is all zeros.
    if (!m_file) return info;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t samples = 1;
    std::uint16_t bits = 1;
    TIFFGetField(m_file.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(m_file.get(), TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(m_file.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(m_file.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    info.width = width;
    info.height = height;
    info.channels = samples;
    // The product is formed in 64 bits and then narrowed; readTiffLayout has refused rows that do
    // not fit. 640 pixels of three 16-bit samples give 3840.
    info.lineSize = static_cast<std::uint32_t>(std::uint64_t{bits} * samples * width / 8);
    const std::uint32_t named = suiteFormat(descriptionFields(), samples, bits);
    // The name in the description wins over the tags, because the tags alone cannot tell, for
    // example, 10 bits in a 16-bit word from 12.
    info.pixelFormat = named != 0 ? named : formatFromTags(samples, bits);
    return info;
}

std::uint64_t TiffImageContainer::getSize() const { return m_buffer.size(); }

const std::uint8_t* TiffImageContainer::getData() const { return m_buffer.data(); }

std::uint8_t* TiffImageContainer::getData() { return m_buffer.data(); }

bool TiffImageContainer::isEmpty() const { return m_buffer.empty(); }

// The caller owns the returned object.
VYX::Frame* TiffImageContainer::clone() const { return new TiffImageContainer(m_file, m_buffer); }

const VYX::vyxNewBufferEventData* TiffImageContainer::getBufferEventData() const {
    // A picture from a file has no camera event. recordFrom in SingleChannelFrame.cpp asks its
    // source for one, so a container of this type would throw there.
    throw std::runtime_error("This operation is not allowed!");
}

VYX::vyxNewBufferEventData* TiffImageContainer::getBufferEventData() {
    throw std::runtime_error("This operation is not allowed!");
}
