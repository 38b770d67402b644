// Device hooks and the per-device feature presets of vyxconfig.json.
#include "Presets.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

#include <rapidjson/error/en.h>
#include <rapidjson/istreamwrapper.h>
#include <vyx/gentl/GenTLException.h>
#include <vyx/gentl/Modules.h>

#include "ApiFrame.h"
#include "Logger.h"
#include "ModuleRegistry.h"
#include "ProducerKinds.h"
#include "vyx/vyx.h"

namespace VYX {
namespace {

// The handle whose module is `module`, searched under the registry lock.
vyxErr handleOf(const ModulePtr& module, vyxHandle& out) {
    if (!module) return NotFound;
    vyxHandle found = 0;
    ModuleRegistry::getInstance().findHandle(module, &found);
    // A miss is reported through the handle itself, as -104 converted to unsigned, so NotFound is
    // sign-extended to 64 bits before the comparison. Zero means nothing was written, as handles
    // start at 1. `out` is assigned only past this test, so callers keep their value on a miss.
    if (found == static_cast<vyxHandle>(static_cast<std::int64_t>(NotFound)) || found == 0) {
        return NotFound;
    }
    out = found;
    return Success;
}

// Goes from handle to module, to the parent module, and back to a handle. `lookup` also checks the
// class: a device handle passed where a stream is expected ends with the getter's error. If the
// parent is registered under several handles, findHandle picks the last in handle order.
template <typename Lookup>
vyxErr parentHandle(vyxHandle handle, vyxHandle& out, Lookup&& lookup) {
    ModulePtr module;
    vyxErr found = lookup(handle, module);
    if (found != Success) return found;
    ModulePtr parent = parentOf(module);
    if (!parent) return NotFound;
    return handleOf(parent, out);
}

// Serves the log only; the setters get the value itself. Default stream formatting applies, so
// true reads as 1 and 0.12345678 as 0.123457.
std::string presetValueText(const PresetValue& value) {
    std::ostringstream text;
    std::visit([&](const auto& v) { text << v; }, value);
    return text.str();
}

// The type held by the variant picks the setter, not the type of the feature: 10 in the JSON goes
// to vyxSetFeatureInt, 10.0 to vyxSetFeatureFloat. A new alternative in PresetValue needs its own
// overload here, or it may fail to compile or convert to another type.
vyxErr setPreset(vyxHandle module, const std::string& name, const PresetValue& value, vyxModuleLevel level) {
    struct Setter {
        vyxHandle module;
        const char* name;
        vyxModuleLevel level;
        vyxErr operator()(bool v) const { return vyxSetFeatureBool(module, name, v, level); }
        vyxErr operator()(std::int32_t v) const {
            return vyxSetFeatureInt(module, name, static_cast<std::int64_t>(v), level);
        }
        vyxErr operator()(double v) const { return vyxSetFeatureFloat(module, name, v, level); }
        vyxErr operator()(const std::string& v) const { return vyxSetFeatureString(module, name, v.c_str(), level); }
    };
    return std::visit(Setter{module, name.c_str(), level}, value);
}

// The device-type rule of "Verify"/"DeviceType" on the serial number's first
// four characters; true when there is no rule for the type.
bool deviceTypeAccepts(const std::string& deviceType, const std::string& serialStart) {
    // Both patterns are anchored to four characters, so a shorter serial fails them. The first
    // takes 4125 but not 4126, because the last digit must be 4 or 5; the second takes anything
    // from 4000 to 4099.
    const char* pattern = nullptr;
    if (deviceType == "Corvane-Vask") pattern = R"(^41\d[45]$)";
    if (deviceType == "Corvane-Kirt") pattern = R"(^40\d\d$)";
    if (pattern == nullptr) return true;
    return std::regex_search(serialStart, std::regex(pattern, std::regex::ECMAScript));
}

std::string textMember(const PresetSection& section, const char* name) {
    auto found = section.find(name);
    // A missing entry and one that is not a string both come back empty, which the checks in
    // applyFeaturePresets treat as no rule.
    if (found == section.end()) return {};
    const auto* text = std::get_if<std::string>(&found->second);
    return text != nullptr ? *text : std::string{};
}

// A preset file is read at every stream creation: say why it (or an entry of
// it) is not used once per file and reason, not at every stream.
void reportUnused(const std::string& path, const std::string& reason) {
    static std::mutex mutex;
    static std::set<std::string> said;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Bounds the memory of a long-running process. After a clear, a reason given before is
        // logged once more.
        if (said.size() > 256) said.clear();
        if (!said.insert(path + '\n' + reason).second) return;
    }
    VYX_LOG_WARNING("applyFeaturePresets") << "Preset file " << path << ": " << reason;
}

// Expects a value that readPresetSection has already found to be no bool, 32-bit integer, double
// or string. A number that gets here is therefore an integer such as 3000000000.
const char* jsonKind(const rapidjson::Value& value) {
    if (value.IsNull()) return "null";
    if (value.IsArray()) return "an array";
    if (value.IsObject()) return "an object";
    if (value.IsNumber()) return "an integer beyond 32 bits";
    return "of no preset type";
}

// Why the document as a whole cannot be used; empty when it can.
std::string documentProblem(const rapidjson::Document& document) {
    // The order matters: FindMember may be called only on an object, so each level is checked
    // before it is searched. Callers rely on an empty result to read root->value without further
    // tests.
    if (document.HasParseError())
        return std::string("not used: not JSON (") + rapidjson::GetParseError_En(document.GetParseError()) +
               " at offset " + std::to_string(document.GetErrorOffset()) + ")";
    if (!document.IsObject()) return "not used: the top level is not an object";
    auto root = document.FindMember("VYX");
    if (root == document.MemberEnd()) return "not used: no object \"VYX\"";
    if (!root->value.IsObject()) return "not used: \"VYX\" is not an object";
    return {};
}

}  // namespace

// The typed getter needs a DataStreamPtr to write into, so the lambda fetches into one and then
// converts it to the base pointer that parentHandle works with. The two methods below do the same
// for their classes.
vyxErr ModuleRegistry::getParentDeviceHandle(vyxHandle stream, vyxHandle& device) {
    return parentHandle(stream, device, [](vyxHandle h, ModulePtr& out) {
        DataStreamPtr typed;
        vyxErr r = ModuleRegistry::getInstance().getDataStream(h, typed);
        out = typed;
        return r;
    });
}

vyxErr ModuleRegistry::getParentInterfaceHandle(vyxHandle device, vyxHandle& interface) {
    return parentHandle(device, interface, [](vyxHandle h, ModulePtr& out) {
        DevicePtr typed;
        vyxErr r = ModuleRegistry::getInstance().getDevice(h, typed);
        out = typed;
        return r;
    });
}

vyxErr ModuleRegistry::getParentTLHandle(vyxHandle interface, vyxHandle& transportLayer) {
    return parentHandle(interface, transportLayer, [](vyxHandle h, ModulePtr& out) {
        InterfacePtr typed;
        vyxErr r = ModuleRegistry::getInstance().getInterface(h, typed);
        out = typed;
        return r;
    });
}

rapidjson::Document loadPresetDocument(const std::string& path) {
    rapidjson::Document document;
    std::ifstream file(path, std::ios::binary);
    // An untouched Document is null and has no parse error. That is how applyFeaturePresets tells
    // a file that could not be opened from one with malformed JSON.
    if (!file) return document;
    rapidjson::IStreamWrapper stream(file);
    // Iterative: nesting however deep cannot overflow the stack.
    document.ParseStream<rapidjson::kParseIterativeFlag>(stream);
    return document;
}

PresetSection readPresetSection(const rapidjson::Document& document, const char* name,
                                std::vector<std::string>* skipped) {
    PresetSection section;
    // An unusable document gives an empty section without an entry in `skipped`;
    // applyFeaturePresets reports that problem itself.
    if (!documentProblem(document).empty()) return section;
    auto root = document.FindMember("VYX");
    auto member = root->value.FindMember(name);
    if (member == root->value.MemberEnd()) return section;
    if (!member->value.IsObject()) {
        if (skipped) skipped->push_back(std::string("section \"") + name + "\" skipped: not an object");
        return section;
    }
    for (const auto& entry : member->value.GetObject()) {
        const std::string key(entry.name.GetString(), entry.name.GetStringLength());
        const auto& value = entry.value;
        // IsInt holds for integers that fit 32 bits and IsDouble for numbers parsed as floating
        // point, so 5 is stored as an integer and 5.0 as a double. If a key occurs twice, the
        // later usable value wins.
        if (value.IsBool()) {
            section[key] = value.GetBool();
        } else if (value.IsInt()) {
            section[key] = static_cast<std::int32_t>(value.GetInt());
        } else if (value.IsDouble()) {
            section[key] = value.GetDouble();
        } else if (value.IsString()) {
            section[key] = std::string(value.GetString(), value.GetStringLength());
        } else if (skipped) {
            skipped->push_back(std::string("\"") + name + "\" entry \"" + key + "\" skipped: it is " + jsonKind(value));
        }
    }
    return section;
}

void setModuleFeatures(vyxHandle module, vyxModuleLevel level, PresetSection section) {
    constexpr std::string_view kTag = "setModuleFeatures";
    VYX_LOG_INFO(kTag) << "JSON file for Corvane Vask found and loaded! "
                       << "\n";
    for (const auto& [name, value] : section) {
        // A feature that cannot be set is logged and the loop goes on, so one bad entry does not
        // hold back the rest. The caller gets no sign of it.
        vyxErr result = setPreset(module, name, value, level);
        if (result == Success) {
            VYX_LOG_INFO(kTag) << "Succeeded to set " << name << " to " << presetValueText(value)
                               << " for corvane vask camera";
        } else {
            VYX_LOG_WARNING(kTag) << "Failed to set " << name << " to " << presetValueText(value)
                                  << " for corvane vask camera. Error: " << result;
        }
    }
}

// Returns Success when there is no file or it cannot be used, since presets are optional. Unknown
// means that "Verify" turned this camera down, and then no feature has been set.
vyxErr applyFeaturePresets(vyxHandle device, vyxHandle stream) {
    std::error_code error;
    const std::filesystem::path cwd = std::filesystem::current_path(error);
    if (error) return Success;
    const std::string path = cwd.string() + "/vyxconfig.json";
    if (!std::filesystem::exists(path, error)) return Success;

    const rapidjson::Document document = loadPresetDocument(path);
    if (std::string problem = documentProblem(document); !problem.empty()) {
        // A file that could not be opened would otherwise be reported as having a top level that
        // is not an object.
        if (!document.HasParseError() && document.IsNull()) problem = "not used: it cannot be read";
        reportUnused(path, problem);
        return Success;
    }
    std::vector<std::string> skipped;
    const PresetSection verify = readPresetSection(document, "Verify", &skipped);
    const std::string deviceType = textMember(verify, "DeviceType");
    const std::string tlName = textMember(verify, "TLName");

    // This is the one name that leads to a check; any other TLName, or none, lets the presets
    // through.
    if (tlName == "S2ITL") {
        bool onS2i = false;
        vyxIsUsingS2iTL(device, &onS2i);
        if (!onS2i) {
            reportUnused(path, "not used for this camera: \"Verify\" asks for the S2ITL transport layer");
            return Unknown;
        }
    }
    char serial[512] = {};
    // Passed in as the capacity of the buffer. If the serial number cannot be read, the device
    // type is not checked and the presets still apply.
    std::uint64_t serialSize = sizeof(serial);
    if (vyxGetFeatureString(device, "DeviceSerialNumber", serial, &serialSize, VYX_DEVICE_MODULE) == Success) {
        // A serial of 41257 is cut to 4125 before the match, as the patterns allow exactly four
        // characters.
        const std::string start(serial, strnlen(serial, 4));
        if (!deviceTypeAccepts(deviceType, start)) {
            reportUnused(
                path, "not used for camera " + std::string(serial) + ": \"Verify\" asks for device type " + deviceType);
            return Unknown;
        }
    }

    // The lookups leave their output untouched on a miss, so these stay 0, a value newHandle does
    // not give out. The second lookup builds on the result of the first.
    vyxHandle interface = 0;
    vyxHandle transportLayer = 0;
    ModuleRegistry::getInstance().getParentInterfaceHandle(device, interface);
    ModuleRegistry::getInstance().getParentTLHandle(interface, transportLayer);

    // Sections are applied in the order of this table. "LocalDevice" goes through the same handle
    // as "Device"; only the level tells the two apart.
    const struct {
        const char* section;
        vyxModuleLevel level;
        vyxHandle handle;
    } order[] = {
        {"Device", VYX_DEVICE_MODULE, device},
        {"DataStream", VYX_STREAM_MODULE, stream},
        {"Interface", VYX_INTERFACE_MODULE, interface},
        {"TL", VYX_TL_MODULE, transportLayer},
        {"LocalDevice", VYX_LOCAL_DEVICE_MODULE, device},
    };
    for (const auto& step : order) {
        PresetSection section = readPresetSection(document, step.section, &skipped);
        // An absent section reads as empty and is left out, which also avoids the "found and
        // loaded" log line for it.
        if (!section.empty()) setModuleFeatures(step.handle, step.level, std::move(section));
    }
    // Reported after the loop, so the list holds the skipped entries of "Verify" and of the five
    // sections together.
    for (const std::string& why : skipped) reportUnused(path, why);
    return Success;
}

vyxErr afterBufferCreation(vyxHandle stream) {
    vyxHandle device = 0;
    vyxErr found = ModuleRegistry::getInstance().getParentDeviceHandle(stream, device);
    if (found != Success) return found;
    // The packet size is set for these three producer kinds alone; with others the step is left
    // out and counts as success. A failure to set it is returned, not just logged.
    if (isUsingSpecialTL(device, S2iProducer) || isUsingSpecialTL(device, KitharaProducer) ||
        isUsingSpecialTL(device, TavrinProducer)) {
        vyxErr result = vyxSetDeviceMaxPacketSize(device);
        if (result != Success) {
            VYX_LOG_WARNING("VYX::afterBufferCreation") << "Failed to set max packet size! Error: " << result;
            return result;
        }
    }
    return Success;
}

}  // namespace VYX
