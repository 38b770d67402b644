// libFuzzer target over both TIFF readers: any bytes as a file give an empty or
// consistent container, and the loader returns a code without touching memory it
// does not own.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include <QImage>
#include <QString>

#include "display/ImgFileUtil.h"
#include "display/TiffImageContainer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/tmp/tiff_fuzz_" + std::to_string(::getpid()) + ".tif";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    {
        TiffImageContainer image(path);
        if (!image.isEmpty()) {
            const auto info = image.getImageInfo();
            // Consumers walk height x line size: it must lie in the buffer.
            if (std::uint64_t{info.height} * info.lineSize > image.getSize()) __builtin_trap();
            volatile std::uint8_t last = image.getData()[image.getSize() - 1];
            (void)last;
        }
    }
    QImage loaded;
    ImgFileUtil::loadTiffImage(QString::fromStdString(path), loaded);
    return 0;
}
