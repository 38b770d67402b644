// The typed feature exports: boolean, integer, float and text by name.
#include <cstring>

#include "FeatureLookup.h"
#include "vyx/vyx.h"

using namespace VYX;

namespace {

// The entry an enumeration stands at; null, and logged, when it stands at none.
GenApi::IEnumEntry* currentEntry(GenApi::CEnumerationPtr& enumeration, const char* tag, const char* name) {
    GenApi::IEnumEntry* entry = enumeration->GetCurrentEntry(false, false);
    if (entry == nullptr) VYX_LOG_ERROR(tag) << "Current value for enum feature " << name << " not found!";
    return entry;
}

}  // namespace

extern "C" {

// The null checks come before the template call, so a missing name or output pointer is answered
// the same way whatever state the handle is in.
vyxErr vyxGetFeatureBool(vyxHandle handle, const char* name, bool* value, vyxModuleLevel level) {
    if (value == nullptr || name == nullptr) return InvalidParameter;
    return getFeatureVal<bool>(handle, name, value, level);
}

// Serves two kinds of node. An enumeration yields the integer of its current entry, and anything
// else goes through the plain integer read.
vyxErr vyxGetFeatureInt(vyxHandle handle, const char* name, std::int64_t* value, vyxModuleLevel level) {
    if (value == nullptr || name == nullptr) return InvalidParameter;
    GenApi::CEnumerationPtr enumeration;
    // The enumeration lookup has to come first, because its outcome picks the path. A name that
    // gives no enumeration is not an error here.
    if (!getEnumerationNode(handle, name, enumeration, level))
        return getFeatureVal<std::int64_t>(handle, name, value, level);
    const char* tag = "VYX::vyxGetFeatureInt";
    return guardExport(
        tag, std::string("Failed to get enum value as integer! Parameter: ") + name + ", Error: ", [&]() -> vyxErr {
            GenApi::IEnumEntry* entry = currentEntry(enumeration, tag, name);
            // The value is written only after this check, so a caller who gets NotFound still has
            // the old content of its variable.
            if (entry == nullptr) return NotFound;
            *value = entry->GetValue();
            return Success;
        });
}

vyxErr vyxGetFeatureFloat(vyxHandle handle, const char* name, double* value, vyxModuleLevel level) {
    if (value == nullptr || name == nullptr) return InvalidParameter;
    return getFeatureVal<double>(handle, name, value, level);
}

// Works as a two-call exchange. With a null buffer or a size of zero it stores the needed byte
// count, and with a buffer it copies the text. For the text "Mono8" the first call reports 6, five
// characters and the terminator, and a buffer of 5 gives WrongBufferSize.
vyxErr vyxGetFeatureString(vyxHandle handle, const char* name, char* buffer, std::uint64_t* size,
                           vyxModuleLevel level) {
    if (size == nullptr || name == nullptr) return InvalidParameter;
    GenICam::gcstring text;
    vyxErr result;
    GenApi::CEnumerationPtr enumeration;
    // Both branches only fill text and result, so the size rules below are written once and hold
    // for enumerations and other nodes alike.
    if (!getEnumerationNode(handle, name, enumeration, level)) {
        result = getFeatureVal<GenICam::gcstring>(handle, name, &text, level);
    } else {
        const char* tag = "VYX::vyxGetFeatureString";
        result = guardExport(
            tag, std::string("Failed to get enum value as string! Parameter: ") + name + ", Error: ", [&]() -> vyxErr {
                GenApi::IEnumEntry* entry = currentEntry(enumeration, tag, name);
                if (entry == nullptr) return NotFound;
                text = entry->GetSymbolic();
                return Success;
            });
    }
    // A failed read leaves before size is touched, so the caller's size changes only on a
    // successful size query.
    if (result != Success) return result;
    if (*size == 0 || buffer == nullptr) {
        *size = text.size() + 1;
        return Success;
    }
    // Never write past the caller's buffer: a buffer too small for the text and
    // its terminator is refused and left alone.
    if (*size < text.size() + 1) return WrongBufferSize;
    // The extra byte copies the terminator that c_str() supplies. The size is not changed here, so
    // it still holds the buffer's capacity and not the text length.
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return Success;
}

vyxErr vyxSetFeatureBool(vyxHandle handle, const char* name, bool value, vyxModuleLevel level) {
    if (name == nullptr) return InvalidParameter;
    return getNodeAndSetValue<bool>(handle, name, value, level);
}

vyxErr vyxSetFeatureInt(vyxHandle handle, const char* name, std::int64_t value, vyxModuleLevel level) {
    if (name == nullptr) return InvalidParameter;
    return getNodeAndSetValue<std::int64_t>(handle, name, value, level);
}

vyxErr vyxSetFeatureFloat(vyxHandle handle, const char* name, double value, vyxModuleLevel level) {
    if (name == nullptr) return InvalidParameter;
    return getNodeAndSetValue<double>(handle, name, value, level);
}

// An enumeration takes the text through setEnumerationEntry. For other nodes the text is wrapped
// in a gcstring and set as a string value.
vyxErr vyxSetFeatureString(vyxHandle handle, const char* name, const char* value, vyxModuleLevel level) {
    if (name == nullptr || value == nullptr) return InvalidParameter;
    GenApi::CEnumerationPtr enumeration;
    if (!getEnumerationNode(handle, name, enumeration, level))
        return getNodeAndSetValue<GenICam::gcstring>(handle, name, GenICam::gcstring(value), level);
    return setEnumerationEntry("VYX::vyxSetFeatureString", enumeration, name, value);
}

}  // extern "C"
