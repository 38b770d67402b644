#include "display/formats/PixelFormatTables.h"

#include <algorithm>
#include <iterator>

#include "display/formats/ShaderSources.h"
#include "model/PixelFormats.h"

namespace brindle::display {

namespace pf = VYX::PixelFormat;
namespace pfnc = brindle::pfnc;

namespace {

// Displayable formats in ascending code order; each has a shader of its own.
constexpr std::uint32_t kDisplayable[] = {pf::Mono8, pf::Mono10p, pf::Mono12p, pf::Mono10, pf::Mono12,
                                          pf::RGB8,  pf::BGR8,    pf::RGBa8,   pf::BGRa8,  pf::RGB10p32,
                                          pf::RGB10, pf::RGB12,   pf::RGBa10,  pf::RGBa12};

bool isDisplayable(std::uint32_t code) { return std::ranges::find(kDisplayable, code) != std::end(kDisplayable); }

std::map<std::uint32_t, std::string> buildTable(bool withGamma) {
    std::map<std::uint32_t, std::string> table;
    for (std::uint32_t code : kDisplayable) table.emplace(code, shaders::fragmentSource(code, withGamma));
    return table;
}

}  // namespace

const char* pixelFormatName(std::uint32_t code) {
    // Rows of the table are named by literals, so their names end in a NUL.
    return isDisplayable(code) ? pfnc::find(code)->name.data() : "Unknown";
}

int sampleShift(std::uint32_t code) {
    // Unpacked 10- and 12-bit values in 16-bit words; mosaics are left as they are.
    const pfnc::Format* f = pfnc::find(code);
    if (f == nullptr || f->packing != pfnc::Packing::Unpacked || pfnc::isBayer(*f)) return 0;
    return f->bits == 10 || f->bits == 12 ? 16 - f->bits : 0;
}

bool is8BitPixelFormat(std::uint32_t code) { return sampleShift(code) == 0; }

std::vector<std::uint32_t> getSupportedPixelFormats() {
    return std::vector<std::uint32_t>(std::begin(kDisplayable), std::end(kDisplayable));
}

std::span<const std::uint32_t> bayerPixelFormats() { return pf::kConvertedBayerFormats; }

bool isBayerPixelFormat(std::uint32_t code) {
    return std::ranges::find(pf::kConvertedBayerFormats, code) != std::end(pf::kConvertedBayerFormats);
}

// Function-local statics: built on the first call, once, whichever thread asks first.
std::map<std::uint32_t, std::string> getGammaShaderSourceTable() {
    static const std::map<std::uint32_t, std::string> table = buildTable(true);
    return table;
}

std::map<std::uint32_t, std::string> getShaderSourceTable() {
    static const std::map<std::uint32_t, std::string> table = buildTable(false);
    return table;
}

}  // namespace brindle::display
