// Feature values as texts, the flat feature list and small conveniences.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "FeatureDescription.h"
#include "FeatureLookup.h"
#include "ModuleRegistry.h"
#include "vyx/vyx.h"

using namespace VYX;

namespace {

// The limit for a value's text, terminator included. Callers of vyxGetFeatureOnModule must supply
// a buffer of this size, and longer registers are refused in both directions.
constexpr std::size_t kValueSize = 512;

// Unsigned 64-bit conversion of `text` from `pos` in `base`: leading blanks,
// an optional sign (minus negates modulo 2^64), at least one digit.
bool toUnsigned64(const std::string& text, std::size_t pos, int base, std::uint64_t& out) {
    const char* start = text.c_str() + pos;
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would
    // make a good number fail.
    errno = 0;
    unsigned long long v = std::strtoull(start, &end, base);
    if (end == start || errno == ERANGE) return false;
    // strtoull also takes "0x" after a base-16 start; the digits read must be
    // digits of the base, which strtoull guarantees.
    out = v;
    return true;
}

// An x anywhere selects base 16, and reading starts just behind it: "0xFF" has its x at 1, "FF" is
// converted and the value is 255. Without an x the text is decimal.
bool parseIntegerText(const std::string& text, std::int64_t& value) {
    std::size_t x = text.find('x');
    if (x == std::string::npos) x = text.find('X');
    std::uint64_t v = 0;
    if (x != std::string::npos) {
        if (!toUnsigned64(text, x + 1, 16, v)) return false;
    } else {
        // This keeps out the leading blanks and the plus sign that strtoull would take, and an
        // empty text.
        if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) {
                return std::isdigit(static_cast<unsigned char>(c)) || c == '-';
            }))
            return false;
        if (!toUnsigned64(text, 0, 10, v)) return false;
    }
    // The cast undoes the modulo 2^64 of a minus sign: "-5" arrives as 2^64 - 5 and becomes -5
    // again. In the same way sixteen hex digits F give -1.
    value = static_cast<std::int64_t>(v);
    return true;
}

// Digits, minus signs and points only, converted as a whole.
bool parseFloatText(const std::string& text, double& value) {
    // strtod alone would also take exponents, hex floats, "inf", "nan" and leading blanks; the
    // character test refuses them first.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.';
        }))
        return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // The whole text must be used up: "1-2" passes the character test, but strtod stops at the
    // minus, so it is refused.
    return end != text.c_str() && *end == '\0';
}

void setText(char* out, const std::string& text) { copyText(text, out, kValueSize); }

// A notation other than fixed or scientific uses the general form. With 1234.5 and precision 2 the
// three forms give "1234.50", "1.23e+03" and "1.2e+03".
std::string formatFloat(double v, std::int32_t notation, int precision) {
    const char* format = notation == VYX_NOTATION_FIXED        ? "%.*lf"
                         : notation == VYX_NOTATION_SCIENTIFIC ? "%.*le"
                                                               : "%.*lg";
    char buffer[kValueSize];
    std::snprintf(buffer, sizeof buffer, format, precision, v);
    return buffer;
}

}  // namespace

extern "C" {

// Reads the feature's description first, as its type decides which typed getter is called and how
// the result becomes text. The text is built locally and reaches `value` only after that getter
// succeeded.
vyxErr vyxGetFeatureOnModule(vyxHandle handle, const char* name, char* value, vyxModuleLevel level) {
    if (value == nullptr) return InvalidParameter;
    // Emptied before the first call that can fail, so a failure leaves an empty text and not the
    // buffer's old contents.
    value[0] = '\0';
    vyxFeatureParameter d;
    vyxErr code = vyxGetFeatureParameter(handle, name, &d, level);
    if (code != Success) return code;
    std::string text;
    switch (d.featureType) {
        case VYX_FT_BOOLEAN: {
            bool b = false;
            code = vyxGetFeatureBool(handle, name, &b, level);
            text.assign(1, b ? '1' : '0');
            break;
        }
        case VYX_FT_INTEGER: {
            std::int64_t v = 0;
            code = vyxGetFeatureInt(handle, name, &v, level);
            char buffer[64];
            if (d.representation == VYX_REPRESENTATION_HEX_NUMBER) {
                // Hex values are padded to 8 digits, or to 16 when they need more than 32 bits:
                // 255 gives "0x000000ff" and 4294967296 gives "0x0000000100000000".
                if (v <= 0xFFFFFFFFll)
                    std::snprintf(buffer, sizeof buffer, "0x%08x", static_cast<std::uint32_t>(v));
                else
                    std::snprintf(buffer, sizeof buffer, "0x%016llx", static_cast<unsigned long long>(v));
            } else {
                std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(v));
            }
            text = buffer;
            break;
        }
        case VYX_FT_FLOAT: {
            double v = 0;
            code = vyxGetFeatureFloat(handle, name, &v, level);
            // Leaves the switch, and the common check below it returns the code with the text
            // still empty.
            if (code != Success) break;
            if (d.displayNotation < VYX_NOTATION_AUTOMATIC || d.displayNotation > VYX_NOTATION_SCIENTIFIC)
                return Success;
            // The precision is taken as a signed byte, so 255 becomes -1. printf treats a negative
            // precision as not given and uses its default of six.
            text = formatFloat(v, d.displayNotation, static_cast<std::int8_t>(d.displayPrecision));
            break;
        }
        case VYX_FT_STRING: {
            char buffer[kValueSize] = {};
            std::uint64_t size = kValueSize;
            code = vyxGetFeatureString(handle, name, buffer, &size, level);
            if (code == WrongBufferSize) {
                // Longer than the caller's 512 bytes: ask for all of it and cut.
                std::uint64_t need = 0;
                code = vyxGetFeatureString(handle, name, nullptr, &need, level);
                // At least one zero byte, so that the assignment below reads a terminated text
                // even when the size query failed or gave 0.
                std::vector<char> all(need ? need : 1);
                if (code == Success) code = vyxGetFeatureString(handle, name, all.data(), &need, level);
                text = all.data();
            } else {
                text = buffer;
            }
            break;
        }
        case VYX_FT_ENUMERATION: {
            vyxFeatureParameter entry;
            // Zeroed so that stringValue is a terminated, empty text if the getter fails without
            // filling the entry.
            std::memset(&entry, 0, sizeof entry);
            code = vyxGetFeatureEnum(handle, name, &entry, level);
            text = entry.stringValue;
            break;
        }
        case VYX_FT_COMMAND: {
            bool active = false;
            code = vyxIsCommandActive(handle, name, &active, level);
            text.assign(1, active ? '1' : '0');
            break;
        }
        case VYX_FT_REGISTER: {
            std::uint64_t length = 0;
            code = vyxGetFeatureReg(handle, name, nullptr, &length, level);
            if (code != Success) break;
            // A register that is too long is refused, not cut as a string feature is.
            if (length > kValueSize) return InvalidParameter;
            // The extra zero byte ends the text even when the register fills all 512 bytes.
            std::uint8_t buffer[kValueSize + 1] = {};
            std::uint64_t n = kValueSize;
            code = vyxGetFeatureReg(handle, name, buffer, &n, level);
            text = reinterpret_cast<const char*>(buffer);
            break;
        }
        // These nodes carry no value of their own, so the answer is NotFound, not the
        // InvalidParameter of an unknown type.
        case VYX_FT_ENUM_ENTRY:
        case VYX_FT_CATEGORY: return NotFound;
        default: return InvalidParameter;
    }
    if (code != Success) return code;
    setText(value, text);
    return Success;
}

vyxErr vyxGetFeature(vyxHandle handle, const char* name, char* value) {
    return vyxGetFeatureOnModule(handle, name, value, VYX_DEVICE_MODULE);
}

// The counterpart of vyxGetFeatureOnModule: the feature's type decides how `value` is read. A text
// that does not convert gives InvalidParameter before any setter is called.
vyxErr vyxSetFeatureOnModule(vyxHandle handle, const char* name, const char* value, vyxModuleLevel level) {
    if (value == nullptr) return InvalidParameter;
    vyxFeatureParameter d;
    vyxErr code = vyxGetFeatureParameter(handle, name, &d, level);
    if (code != Success) return code;
    // A register's value is raw bytes, not a text: its end is the register's length.
    const std::string text = d.featureType == VYX_FT_REGISTER ? std::string() : std::string(value);
    switch (d.featureType) {
        case VYX_FT_BOOLEAN:
            // Just the two texts the getter produces are accepted; "true" gives InvalidParameter.
            if (text == "0") return vyxSetFeatureBool(handle, name, false, level);
            if (text == "1") return vyxSetFeatureBool(handle, name, true, level);
            return InvalidParameter;
        case VYX_FT_INTEGER: {
            std::int64_t v = 0;
            if (!parseIntegerText(text, v)) return InvalidParameter;
            return vyxSetFeatureInt(handle, name, v, level);
        }
        case VYX_FT_FLOAT: {
            double v = 0;
            if (!parseFloatText(text, v)) return InvalidParameter;
            return vyxSetFeatureFloat(handle, name, v, level);
        }
        // An enumeration is set by text through the string setter, with `value` passed on
        // unchanged.
        case VYX_FT_STRING:
        case VYX_FT_ENUMERATION: return vyxSetFeatureString(handle, name, value, level);
        case VYX_FT_COMMAND:
            // The value plays no part for a command beyond being non-null. It is tried up to five
            // times without a pause, and the code of the last try is returned.
            for (int attempt = 0; attempt < 5; ++attempt) {
                code = vyxExecuteCommand(handle, name, level);
                if (code == Success) break;
            }
            return code;
        case VYX_FT_REGISTER: {
            // Raw contents, zero bytes included: the caller's buffer holds the register's
            // length, and nothing beyond that length is read.
            std::uint64_t length = 0;
            code = vyxGetFeatureReg(handle, name, nullptr, &length, level);
            if (code != Success) return code;
            // An empty register or one above 512 bytes is refused before `value` is read.
            if (length == 0 || length > kValueSize) return InvalidParameter;
            return vyxSetFeatureReg(handle, name, reinterpret_cast<const std::uint8_t*>(value), length, level);
        }
        default: return InvalidParameter;
    }
}

vyxErr vyxSetFeature(vyxHandle handle, const char* name, const char* value) {
    return vyxSetFeatureOnModule(handle, name, value, VYX_DEVICE_MODULE);
}

// `text` must have room for all the entries, their separators and the terminator, because the
// function is given no size to check against.
vyxErr vyxGetFeatureAllEnums(vyxHandle handle, const char* name, char* text, std::uint32_t withDisplayNames) {
    if (text == nullptr) return InvalidParameter;
    vyxFeatureParameter d;
    vyxErr code = vyxGetFeatureParameter(handle, name, &d, VYX_DEVICE_MODULE);
    if (code != Success) return code;
    std::string out;
    code = Success;
    vyxFeatureParameter entry;
    for (std::uint32_t i = 0; i < d.enumEntryCount; ++i) {
        code = vyxGetFeatureEnumEntryByIndex(handle, name, static_cast<std::int32_t>(i), &entry, VYX_DEVICE_MODULE);
        if (code != Success) continue;
        // Display names stand in angle brackets, so one that contains a blank can still be told
        // from its neighbours: "<Mono 8> <Mono 12>" against "Mono8 Mono12".
        if (withDisplayNames != 0)
            out += std::string("<") + entry.displayName + ">";
        else
            out += entry.stringValue;
        if (i + 1 < d.enumEntryCount) out += ' ';
    }
    // The added 1 copies the terminating zero too; with no entries that is the single byte
    // written.
    std::memcpy(text, out.c_str(), out.size() + 1);
    return code;
}

// Walks the category tree depth first, so a category's entry comes directly before those of its
// children. The caller supplies the entries array, which must be large enough for the listed
// features.
vyxErr vyxGetFeatureList(vyxHandle handle, VYX::FEATURE_PARAM_LIST_STRUCT* list, std::int32_t withInvisible) {
    if (list == nullptr || list->entries == nullptr) return InvalidParameter;
    // The count is also the index of the next free entry, so it must start at zero.
    list->count = 0;
    list->maxDepth = 0;
    // Names already listed. A feature that hangs under several categories is entered once, at the
    // first place found, and a loop in the tree cannot recurse for ever.
    std::set<std::string> visited;
    vyxErr result = Success;
    vyxFeatureParameter d;
    // A lambda cannot call itself by name, so it is handed itself as the first argument.
    auto walk = [&](auto&& self, const std::string& parent, std::int64_t depth) -> void {
        for (std::uint32_t index = 0;; ++index) {
            char child[256] = {};
            std::uint32_t type = 0;
            // The first call that fails ends this level. The limit of 255 leaves the last byte of
            // the zero-filled array untouched, so the name stays terminated.
            if (vyxIterateFeatureTree(handle, parent.c_str(), index, child, 255, &type, VYX_DEVICE_MODULE) != Success)
                return;
            const std::string childName(child);
            if (type == VYX_FT_UNKNOWN || visited.count(childName) != 0) continue;
            result = vyxGetFeatureParameter(handle, child, &d, VYX_DEVICE_MODULE);
            // A skipped node is not descended into, so an invisible category hides what is below
            // it. It is not noted as visited either, and its children can still be listed through
            // another category.
            if (d.isFeature != 1 || (d.visibility == VYX_VISIBILITY_INVISIBLE && withInvisible == 0)) continue;
            visited.insert(childName);
            vyxFeatureParameter& e = list->entries[list->count];
            e.featureType = d.featureType;
            copyText(childName, e.name, 200);
            e.treeDepth = depth;
            ++list->count;
            if (depth > list->maxDepth) list->maxDepth = static_cast<std::uint8_t>(depth);
            if (!childName.empty()) self(self, childName, depth + 1);
        }
    };
    // Root itself gets no entry; its direct children have depth 0.
    walk(walk, "Root", 0);
    return result;
}

vyxErr vyxGetImageSize(vyxHandle handle, std::int64_t* size) {
    return vyxGetFeatureInt(handle, "PayloadSize", size, VYX_DEVICE_MODULE);
}

vyxErr vyxSetDeviceMaxPacketSize(vyxHandle handle) {
    vyxFeatureParameter d;
    vyxErr code = vyxGetFeatureParameter(handle, "GevSCPSPacketSize", &d, VYX_DEVICE_MODULE);
    if (code != Success) return code;
    // Writes only when there is something to raise: with a value of 1500 and a maximum of 9000 it
    // sets 9000, and at the maximum it leaves the device alone.
    if (d.intValue < d.intMax) return vyxSetFeatureInt(handle, "GevSCPSPacketSize", d.intMax, VYX_DEVICE_MODULE);
    return Success;
}

vyxErr vyxSetRemoteDeviceXMLFile(vyxHandle handle, const char* path) {
    if (path == nullptr) return InvalidParameter;
    const char* tag = "VYX::vyxSetRemoteDeviceXMLFile";
    DevicePtr device;
    vyxErr code = ModuleRegistry::getInstance().getDevice(handle, device);
    if (code != Success) return code;
    if (!device) return NotFound;
    try {
        device->loadRemoteXmlFile(path);
        return Success;
    } catch (const GenTLCpp::GenTLException& e) {
        logExportFailure(tag, "Failed to set XML file. Error: ", e.what());
        return mapGenTLError(e.getErrorCode());
    } catch (const std::exception& e) {
        // Unlike guardExport, which gives Unknown here, an exception from outside GenTL is
        // reported as InvalidParameter.
        logExportFailure(tag, "Failed to set remote device XML: ", e.what());
        return InvalidParameter;
    }
}

}  // extern "C"
