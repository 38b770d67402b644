// Test TIFF files: written with libtiff in any layout it allows (tiled, planar, odd bit
// depths), or byte by byte where a file has to lie about its contents.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <tiffio.h>

namespace brindle::display::test {

// The tags of a test file: its geometry, sample layout, compression and description.
struct TiffTags {
    std::uint32_t width = 8;
    std::uint32_t height = 4;
    std::uint16_t samples = 1;
    std::uint16_t bits = 16;
    std::uint32_t rowsPerStrip = 1;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint32_t tile = 0;  // tile edge; 0: strips
    std::optional<std::string> description;
    std::uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    // Unset: grey or RGB by the samples, 2 and 4 with alpha. A palette gets a grey colour map;
    // JPEG-compressed YCbCr is written from RGB rows.
    std::optional<std::uint16_t> photometric;
};

inline std::uint64_t rowBytes(const TiffTags& s) { return (std::uint64_t{s.width} * s.samples * s.bits + 7) / 8; }

// Writes `pixels` (rows of rowBytes each, chunky) under the given tags. For planar and
// tiled layouts the bytes are written as they come: only the layout matters there.
inline bool writeTiff(const std::filesystem::path& path, const TiffTags& s, const std::vector<std::uint8_t>& pixels) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif) return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, s.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, s.height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, s.samples);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, s.bits);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, s.planar);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                 s.photometric.value_or(s.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK));
    TIFFSetField(tif, TIFFTAG_COMPRESSION, s.compression);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, s.sampleFormat);
    std::vector<std::uint16_t> map(std::size_t{1} << std::min<std::uint16_t>(s.bits, 16));
    for (std::size_t i = 0; i < map.size(); ++i) map[i] = static_cast<std::uint16_t>(i * 65535 / (map.size() - 1));
    if (s.photometric == PHOTOMETRIC_PALETTE) TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
    if (s.compression == COMPRESSION_JPEG) TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    if (!s.photometric && (s.samples == 2 || s.samples == 4)) {
        const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    if (s.description) TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, s.description->c_str());
    bool ok = true;
    if (s.tile) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, s.tile);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, s.tile);
        std::vector<std::uint8_t> tile(TIFFTileSize64(tif), 0x5A);
        for (std::uint32_t t = 0; t < TIFFNumberOfTiles(tif) && ok; ++t)
            ok = TIFFWriteEncodedTile(tif, t, tile.data(), static_cast<tmsize_t>(tile.size())) >= 0;
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, s.rowsPerStrip);
        const std::uint64_t row = TIFFScanlineSize64(tif);
        std::vector<std::uint8_t> line(row, 0);
        const int planes = s.planar == PLANARCONFIG_SEPARATE ? s.samples : 1;
        for (int p = 0; p < planes && ok; ++p)
            for (std::uint32_t y = 0; y < s.height && ok; ++y) {
                for (std::uint64_t i = 0; i < row; ++i) line[i] = y * row + i < pixels.size() ? pixels[y * row + i] : 0;
                ok = TIFFWriteScanline(tif, line.data(), y, static_cast<std::uint16_t>(p)) >= 0;
            }
    }
    TIFFClose(tif);
    return ok;
}

// A little-endian TIFF built entry by entry (SHORT and LONG values), data after the
// directory: the tags can claim what the bytes do not hold.
class RawTiff {
public:
    void shortTag(std::uint16_t tag, std::uint16_t value) { m_entries.push_back({tag, 3, {value}}); }
    void longTag(std::uint16_t tag, std::vector<std::uint32_t> values) { m_entries.push_back({tag, 4, values}); }
    // Strip offsets are relative to the data block; they are moved behind the directory.
    void strips(std::vector<std::uint32_t> offsets, std::vector<std::uint32_t> counts) {
        m_offsets = std::move(offsets);
        longTag(TIFFTAG_STRIPBYTECOUNTS, std::move(counts));
    }
    void data(std::vector<std::uint8_t> bytes) { m_data = std::move(bytes); }

    bool write(const std::filesystem::path& path) {
        auto entries = m_entries;
        // Directory: 2 + 12 per entry + 4; then arrays that do not fit; then data.
        const std::size_t count = entries.size() + 1;
        std::uint32_t arrays = 8 + 2 + 12 * static_cast<std::uint32_t>(count) + 4;
        std::uint32_t arraysSize = 0;
        for (auto& e : entries)
            if (e.values.size() > 1) arraysSize += 4 * static_cast<std::uint32_t>(e.values.size());
        if (m_offsets.size() > 1) arraysSize += 4 * static_cast<std::uint32_t>(m_offsets.size());
        const std::uint32_t dataStart = arrays + arraysSize;
        std::vector<std::uint32_t> offsets;
        for (auto o : m_offsets) offsets.push_back(o + dataStart);
        entries.push_back({TIFFTAG_STRIPOFFSETS, 4, offsets});
        std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.tag < b.tag; });

        std::vector<std::uint8_t> out = {'I', 'I', 42, 0, 8, 0, 0, 0};
        std::vector<std::uint8_t> tail;
        put(out, static_cast<std::uint16_t>(entries.size()));
        for (auto& e : entries) {
            put(out, e.tag);
            put(out, e.type);
            put(out, static_cast<std::uint32_t>(e.values.size()));
            if (e.values.size() == 1) {
                if (e.type == 3) {
                    put(out, static_cast<std::uint16_t>(e.values[0]));
                    put(out, std::uint16_t{0});
                } else {
                    put(out, e.values[0]);
                }
            } else {
                put(out, arrays + static_cast<std::uint32_t>(tail.size()));
                for (auto v : e.values) put(tail, v);
            }
        }
        put(out, std::uint32_t{0});
        out.insert(out.end(), tail.begin(), tail.end());
        out.insert(out.end(), m_data.begin(), m_data.end());
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
        return f.good();
    }

private:
    struct Entry {
        std::uint16_t tag;
        std::uint16_t type;
        std::vector<std::uint32_t> values;
    };
    template <class T>
    static void put(std::vector<std::uint8_t>& out, T v) {
        for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    std::vector<Entry> m_entries;
    std::vector<std::uint32_t> m_offsets;
    std::vector<std::uint8_t> m_data;
};

// A gray image whose width x height x 8-bit pixels lie in one strip; `dataBytes` of
// them are in the file, so fewer than the image makes a truncated file.
inline bool writeRawGray8(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                          std::uint32_t dataBytes, std::uint32_t claimedBytes) {
    RawTiff t;
    t.longTag(TIFFTAG_IMAGEWIDTH, {width});
    t.longTag(TIFFTAG_IMAGELENGTH, {height});
    t.shortTag(TIFFTAG_BITSPERSAMPLE, 8);
    t.shortTag(TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    t.shortTag(TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    t.shortTag(TIFFTAG_SAMPLESPERPIXEL, 1);
    t.longTag(TIFFTAG_ROWSPERSTRIP, {height});
    t.strips({0}, {claimedBytes});
    t.data(std::vector<std::uint8_t>(dataBytes, 0x11));
    return t.write(path);
}

}  // namespace brindle::display::test
