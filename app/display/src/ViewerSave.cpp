#include "display/ViewerSave.h"

#include "display/formats/ImgFileUtil.h"
#include "model/PixelFormats.h"

namespace brindle::display {

namespace PF = VYX::PixelFormat;

std::uint32_t tiffSaveFormat(std::uint32_t pixelFormat, bool lsbEnabled) {
    if (pixelFormat == PF::BGR8)
        return PF::RGB8;
    if (lsbEnabled)
        return pixelFormat;
    switch (pixelFormat) {
        case PF::Mono10p:
        case PF::Mono12p:
        case PF::Mono10:
        case PF::Mono12: return PF::Mono16;
        case PF::RGB10p32:
        case PF::RGB10:
        case PF::RGB12: return PF::RGB16;
        case PF::RGBa10:
        case PF::RGBa12: return PF::RGBa16;
        default: return pixelFormat;
    }
}

std::string tiffSaveDescription(std::uint32_t pixelFormat, bool lsbEnabled) {
    return ImgFileUtil::getPixelFormatName(pixelFormat).toStdString() + (lsbEnabled ? ",lsb" : ",msb");
}

QString lowDiskSpaceText(std::uint64_t bytes) {
    return QString("Please free up some space on your disk or choose another location to save the file.") +
           " You need at least ~ " + QString::number(bytes / 1000) + " KB.";
}

}  // namespace brindle::display
