// Per-producer adjustments at a device's open and a stream's creation, and the
// per-device feature presets of "<working directory>/vyxconfig.json".
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include <rapidjson/document.h>

#include "vyx/vyxTypes.h"

namespace VYX {

// Hooks of a stream's creation; their results never make it fail.
vyxErr applyFeaturePresets(vyxHandle device, vyxHandle stream);
vyxErr afterBufferCreation(vyxHandle stream);

// One preset value: boolean, 32-bit integer, double or text.
using PresetValue = std::variant<bool, std::int32_t, double, std::string>;
// Ordered by feature name, byte-wise.
using PresetSection = std::map<std::string, PresetValue>;

// The file's document: empty when the file cannot be opened, marked with its
// parse error when the text is not JSON (parsed iteratively, so any nesting).
rapidjson::Document loadPresetDocument(const std::string& path);
// Empty unless the document has an object "VYX" with an object `name`. Entries
// of no preset type (null, arrays, objects, integers beyond 32 bits) and a
// section that is no object are left out, each with its reason in `skipped`.
PresetSection readPresetSection(const rapidjson::Document& document, const char* name,
                                std::vector<std::string>* skipped = nullptr);
// Sets every entry in name order with the setter of its type; failures are
// logged and the rest is still tried.
void setModuleFeatures(vyxHandle module, vyxModuleLevel level, PresetSection section);

// Camera vendors whose transport layer gets its increased interrupt interval
// switched off before opening; matched in any case.
inline constexpr const char* kInterruptIntervalVendorFragment = "QAR";

}  // namespace VYX
