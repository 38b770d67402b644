#include "display/formats/PixelFormatTables.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "display/formats/ShaderSources.h"
#include "model/PixelFormats.h"

namespace brindle::display {

namespace pf = VYX::PixelFormat;

namespace {

struct Named {
    const char* name;
    std::uint32_t code;
};

// The names the parser accepts, in the order it tries them.
constexpr Named kParsed[] = {
    {"Mono8", pf::Mono8},         {"Mono10", pf::Mono10},       {"Mono12", pf::Mono12},
    {"Mono12p", pf::Mono12p},     {"Mono10p", pf::Mono10p},     {"RGB8", pf::RGB8},
    {"BGR8", pf::BGR8},           {"RGB10", pf::RGB10},         {"RGB12", pf::RGB12},
    {"BGR12", pf::BGR12},         {"RGB10p32", pf::RGB10p32},   {"RGBa8", pf::RGBa8},
    {"RGBa10", pf::RGBa10},       {"RGBa12", pf::RGBa12},       {"BGRa8", pf::BGRa8},
    {"BayerGR8", pf::BayerGR8},   {"BayerRG8", pf::BayerRG8},   {"BayerGB8", pf::BayerGB8},
    {"BayerBG8", pf::BayerBG8},   {"BayerGR12", pf::BayerGR12}, {"BayerRG12", pf::BayerRG12},
    {"BayerGB12", pf::BayerGB12}, {"BayerBG12", pf::BayerBG12},
};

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

std::uint32_t pixelFormatFromName(const char* name) {
    if (name == nullptr) return 0;
    for (const Named& n : kParsed) {
        if (std::strcmp(n.name, name) == 0) return n.code;
    }
    return 0;
}

const char* pixelFormatName(std::uint32_t code) {
    if (!isDisplayable(code)) return "Unknown";
    for (const Named& n : kParsed) {
        if (n.code == code) return n.name;
    }
    return "Unknown";
}

int sampleShift(std::uint32_t code) {
    switch (code) {
        case pf::Mono10:
        case pf::RGB10:
        case pf::BGR10:
        case pf::RGBa10: return 6;
        case pf::Mono12:
        case pf::RGB12:
        case pf::BGR12:
        case pf::RGBa12: return 4;
        default: return 0;
    }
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
