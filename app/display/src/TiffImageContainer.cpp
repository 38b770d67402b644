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

std::uint32_t formatFromBitDepth(std::uint32_t bitsPerPixel) {
    switch (bitsPerPixel) {
        case 8: return 0x01080001;   // Mono8
        case 16: return 0x01100005;  // Mono12
        case 24: return 0x02180014;  // RGB8
        case 32: return 0x02200016;  // RGBa8
        case 48: return 0x0230001A;  // RGB12
        case 64: return 0x02400061;  // RGBa12
        default: return 0;
    }
}

}  // namespace

TiffImageContainer::TiffImageContainer(std::string filePath) : m_filePath(std::move(filePath)) { load(); }

TiffImageContainer::TiffImageContainer(std::shared_ptr<tiff> file, std::vector<std::uint8_t> buffer)
    : m_file(std::move(file)), m_buffer(std::move(buffer)) {}

TiffImageContainer::~TiffImageContainer() = default;

void TiffImageContainer::load() {
    m_file.reset(TIFFOpen(m_filePath.c_str(), "r"), [](TIFF* tif) {
        if (tif)
            TIFFClose(tif);
    });
    if (!m_file) {
        BLOG_ERROR_TAG(kTag) << "Cannot open tif file";
        return;
    }
    std::string why;
    const auto layout = brindle::display::readTiffLayout(m_file.get(), why);
    if (!layout) {
        BLOG_ERROR_TAG(kTag) << "Cannot read tif file" << " (" << why << "): " << m_filePath;
        m_file.reset();
        return;
    }
    try {
        m_buffer.assign(layout->bufferSize, 0);
    } catch (const std::bad_alloc&) {
        BLOG_ERROR_TAG(kTag) << "Cannot read tif file" << " (" << layout->bufferSize << " bytes): " << m_filePath;
        m_file.reset();
        return;
    }
    for (std::uint32_t i = 0; i < layout->strips; ++i) {
        const tmsize_t got = TIFFReadEncodedStrip(m_file.get(), i, m_buffer.data() + i * layout->stripSize,
                                                  static_cast<tmsize_t>(layout->stripSize));
        if (got < 0 || static_cast<std::uint64_t>(got) < brindle::display::stripBytes(*layout, i)) {
            BLOG_ERROR_TAG(kTag) << "Cannot read tif file";
            break;
        }
    }

    const auto fields = descriptionFields();
    if (fields.size() < 2 || fields[1] != "msb")
        return;
    const std::uint32_t format = brindle::display::pixelFormatFromName(fields[0].c_str());
    // Only 16-bit samples were aligned; an 8-bit file named after a 12-bit format has
    // rows too short for a 16-bit walk.
    if (!ImgFileUtil::is8BitPixelFormat(format) && layout->bitsPerSample == 16 && !m_buffer.empty()) {
        auto info = getImageInfo();
        ImgFileUtil::alignSamplesToBitDepth(m_buffer.data(), info);
    }
}

std::vector<std::string> TiffImageContainer::descriptionFields() const {
    std::vector<std::string> fields;
    const char* text = nullptr;
    if (!m_file || TIFFGetField(m_file.get(), TIFFTAG_IMAGEDESCRIPTION, &text) != 1 || !text || !*text)
        return fields;
    const std::string description(text);
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = description.find(',', start);
        if (comma == std::string::npos) {
            if (start < description.size())
                fields.push_back(description.substr(start));
            return fields;
        }
        fields.push_back(description.substr(start, comma - start));
        start = comma + 1;
    }
}

VYX::vyxImageInfo TiffImageContainer::getImageInfo() {
    VYX::vyxImageInfo info{};
    if (!m_file)
        return info;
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
    info.lineSize = static_cast<std::uint32_t>(std::uint64_t{bits} * samples * width / 8);
    const auto fields = descriptionFields();
    info.pixelFormat = fields.empty() ? formatFromBitDepth(std::uint32_t{bits} * samples)
                                      : brindle::display::pixelFormatFromName(fields[0].c_str());
    return info;
}

std::uint64_t TiffImageContainer::getSize() { return m_buffer.size(); }

const std::uint8_t* TiffImageContainer::getData() const { return m_buffer.data(); }

std::uint8_t* TiffImageContainer::getData() { return m_buffer.data(); }

bool TiffImageContainer::isEmpty() { return m_buffer.empty(); }

VYX::Frame* TiffImageContainer::clone() { return new TiffImageContainer(m_file, m_buffer); }

VYX::vyxNewBufferEventData* TiffImageContainer::getBufferEventData() {
    throw std::runtime_error("This operation is not allowed!");
}
