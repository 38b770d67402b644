// The one place the application names, parses and classifies camera pixel formats
// (PFNC codes): which it shows without conversion, which shader draws each, which
// are Bayer mosaics and which unpacked 10/12-bit samples need shifting.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "model/PixelFormats.h"

namespace brindle::display {

// The code of an exact (case-sensitive, whole-text) format name; 0 for any other text.
// The object model holds the parser, as the page plug-ins parse with it too.
using VYX::PixelFormat::pixelFormatFromName;

// The name of a displayable format; "Unknown" for every other code.
const char* pixelFormatName(std::uint32_t code);

// False only for the unpacked 10- and 12-bit formats, whose samples may need aligning.
bool is8BitPixelFormat(std::uint32_t code);

// 16 minus the bit depth of an unpacked 10/12-bit format (6 or 4), else 0.
int sampleShift(std::uint32_t code);

// The displayable formats, ascending: the keys of the shader tables.
std::vector<std::uint32_t> getSupportedPixelFormats();

// The eight Bayer codes the stream demosaics (the object model's list).
std::span<const std::uint32_t> bayerPixelFormats();
bool isBayerPixelFormat(std::uint32_t code);

// Fragment shader per displayable format, with and without the `gamma` uniform.
// Built once on first use from any thread; handed out as copies.
std::map<std::uint32_t, std::string> getGammaShaderSourceTable();
std::map<std::uint32_t, std::string> getShaderSourceTable();

}  // namespace brindle::display

// Names the application's image-file code already uses.
using brindle::display::getGammaShaderSourceTable;
using brindle::display::getSupportedPixelFormats;
using brindle::display::pixelFormatFromName;
