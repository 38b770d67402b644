// The viewer's TIFF save of a 16384 × 1000 Mono12 frame against a bare libtiff write.
//   ViewerSave/lzw:<0|1>        what the viewer does after the dialog: saveViewerTiff (msb:
//                               samples widened to 16 bits as rows are written; temporary
//                               file synced to disk by QSaveFile, then renamed)
//   BareLibtiff/lzw:<0|1>       TIFFOpen + the same layout + TIFFWriteScanline of the already
//                               widened bytes, one row per strip, straight into the file
//   BareLibtiffSynced/lzw:<0|1> the same, fsync'd and renamed over the target as ours is
// Both write into the same folder (the system's temporary folder, or BENCH_TIFF_DIR).
// bytes_per_second counts the camera's Mono12 frame (2 bytes a sample).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <tiffio.h>
#include <unistd.h>

#include "display/ImgFileUtil.h"
#include "display/ViewerSave.h"
#include "model/PixelFormats.h"

namespace {

namespace pf = VYX::PixelFormat;
namespace fs = std::filesystem;

constexpr std::uint32_t kWidth = 16384;
constexpr std::uint32_t kHeight = 1000;
const VYX::vyxImageInfo kCameraInfo{kWidth, kHeight, kWidth * 2, 1, pf::Mono12};

// A camera frame: 12-bit noise over a ramp, so LZW has something to do but not everything.
const std::vector<std::uint16_t>& cameraFrame() {
    static const std::vector<std::uint16_t> frame = [] {
        std::vector<std::uint16_t> samples(std::size_t{kWidth} * kHeight);
        std::mt19937 random(7);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<std::uint16_t>(((i % kWidth) / 4 + (random() & 0x3F)) & 0x0FFF);
        return samples;
    }();
    return frame;
}

fs::path folder() {
    const char* chosen = std::getenv("BENCH_TIFF_DIR");
    static const fs::path path = [chosen] {
        fs::path p = chosen ? fs::path(chosen) : fs::temp_directory_path() / "brindle-tiff-bench";
        fs::create_directories(p);
        return p;
    }();
    return path;
}

const std::uint8_t* cameraBytes() { return reinterpret_cast<const std::uint8_t*>(cameraFrame().data()); }

void ViewerSave(benchmark::State& state) {
    const bool lzw = state.range(0) != 0;
    const QString path = QString::fromStdString((folder() / "viewer.tif").string());
    for (auto _ : state) {
        if (brindle::display::saveViewerTiff(cameraBytes(), kCameraInfo, false, path, lzw) != ImgFileUtil::kOk) {
            state.SkipWithError("saveViewerTiff failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t{kWidth} * kHeight * 2);
    fs::remove(path.toStdString());
}

// The same widened bytes the viewer writes, prepared once.
const std::vector<std::uint16_t>& widenedFrame() {
    static const std::vector<std::uint16_t> widened = [] {
        std::vector<std::uint16_t> out(cameraFrame().size());
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint16_t>(cameraFrame()[i] << 4);
        return out;
    }();
    return widened;
}

bool writeBare(const std::string& path, bool lzw, bool durable) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif) return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1u);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, lzw ? COMPRESSION_LZW : COMPRESSION_NONE);
    auto* rows = const_cast<std::uint16_t*>(widenedFrame().data());
    bool ok = true;
    for (std::uint32_t y = 0; y < kHeight && ok; ++y)
        ok = TIFFWriteScanline(tif, rows + std::size_t{y} * kWidth, y, 0) == 1;
    ok = ok && TIFFFlush(tif) == 1;
    if (durable) ok = ok && ::fsync(TIFFFileno(tif)) == 0;
    TIFFClose(tif);
    return ok;
}

void BareLibtiff(benchmark::State& state) {
    const bool lzw = state.range(0) != 0;
    const std::string path = (folder() / "bare.tif").string();
    for (auto _ : state) {
        if (!writeBare(path, lzw, false)) {
            state.SkipWithError("libtiff write failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t{kWidth} * kHeight * 2);
    fs::remove(path);
}

// As durable as the viewer's save: synced to disk, then renamed over the target.
void BareLibtiffSynced(benchmark::State& state) {
    const bool lzw = state.range(0) != 0;
    const std::string path = (folder() / "synced.tif").string();
    const std::string temporary = path + ".part";
    for (auto _ : state) {
        if (!writeBare(temporary, lzw, true) || std::rename(temporary.c_str(), path.c_str()) != 0) {
            state.SkipWithError("libtiff write failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t{kWidth} * kHeight * 2);
    fs::remove(path);
}

BENCHMARK(ViewerSave)->ArgName("lzw")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BareLibtiff)->ArgName("lzw")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BareLibtiffSynced)->ArgName("lzw")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
