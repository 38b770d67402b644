// KS_configCamera: a camera's features by name over its node map, their values
// converted by node type, limits, and enumeration entries.
#include <cstring>

#include "camera.h"

namespace corsivane {

namespace {

// The type found here decides which data format and length the functions below accept, and it is
// also what KS_CAMERA_CONFIG_TYPE reports.
uint32_t featureType(GenApi::INode* n) {
    switch (n->GetPrincipalInterfaceType()) {
        case GenApi::intfICommand: return KS_FEATURE_TYPE_COMMAND;
        case GenApi::intfIBoolean: return KS_FEATURE_TYPE_BOOLEAN;
        case GenApi::intfIEnumeration: return KS_FEATURE_TYPE_ENUMERATION;
        case GenApi::intfIInteger: return KS_FEATURE_TYPE_INTEGER;
        case GenApi::intfIString: return KS_FEATURE_TYPE_STRING;
        case GenApi::intfIFloat: return KS_FEATURE_TYPE_FLOAT;
        case GenApi::intfIRegister: return KS_FEATURE_TYPE_REGISTER;
        case GenApi::intfICategory: return KS_FEATURE_TYPE_CATEGORY;
        default: return KS_FEATURE_TYPE_OTHER;
    }
}

// Needs a non-null buffer, which KS_configCamera has checked. Text that is too long is cut and
// still closed with a zero byte: "Mono8" with length 4 gives "Mon" and KSERROR_BUFFER_TOO_SMALL,
// and length 6 is enough.
KSError putTextResult(const std::string& s, void* data, uint32_t length) {
    if (length == 0) return KSERROR_BUFFER_TOO_SMALL;
    auto* out = static_cast<char*>(data);
    const size_t n = std::min<size_t>(s.size(), length - 1);
    std::memcpy(out, s.data(), n);
    out[n] = '\0';
    return n < s.size() ? KSERROR_BUFFER_TOO_SMALL : KS_OK;
}

// Length 0 means that the text ends at its zero byte. Otherwise at most length bytes are read and
// no zero byte is needed: "Mono8" with length 4 gives "Mono", with 5 or 6 the whole name.
std::string textArg(const void* data, uint32_t length) {
    const char* p = static_cast<const char*>(data);
    if (length == 0) return p;
    return std::string(p, strnlen(p, length));
}

// Length must match the type exactly for numbers and booleans. Values are copied with memcpy
// because the caller's buffer may have any alignment.
KSError configGet(GenApi::INode* n, void* data, uint32_t length) {
    const uint32_t type = featureType(n);
    if (!GenApi::IsReadable(n)) return KSERROR_ACCESS_DENIED;
    switch (type) {
        case KS_FEATURE_TYPE_INTEGER: {
            const int64_t v = GenApi::CIntegerPtr(n)->GetValue();
            if (length == 8)
                std::memcpy(data, &v, 8);
            else if (length == 4) {
                // Keeps just the low 32 bits, so a feature whose values may exceed int32_t has to
                // be read with length 8.
                const int32_t v32 = int32_t(v);
                std::memcpy(data, &v32, 4);
            } else
                return KSERROR_WRONG_TYPE;
            return KS_OK;
        }
        case KS_FEATURE_TYPE_FLOAT: {
            if (length != 8) return KSERROR_WRONG_TYPE;
            const double v = GenApi::CFloatPtr(n)->GetValue();
            std::memcpy(data, &v, 8);
            return KS_OK;
        }
        case KS_FEATURE_TYPE_BOOLEAN: {
            if (length != 1) return KSERROR_WRONG_TYPE;
            *static_cast<uint8_t*>(data) = GenApi::CBooleanPtr(n)->GetValue() ? 1 : 0;
            return KS_OK;
        }
        case KS_FEATURE_TYPE_ENUMERATION: {
            GenApi::CEnumerationPtr e(n);
            // Length 8 selects the entry's integer value. A text buffer for an enumeration must
            // therefore have some other size, or it receives a number.
            if (length == 8) {
                const int64_t v = e->GetIntValue();
                std::memcpy(data, &v, 8);
                return KS_OK;
            }
            GenApi::IEnumEntry* cur = e->GetCurrentEntry();
            return putTextResult(cur ? cur->GetSymbolic() : e->ToString(), data, length);
        }
        case KS_FEATURE_TYPE_COMMAND: return KSERROR_WRONG_TYPE;
        default: return putTextResult(GenApi::CValuePtr(n)->ToString(), data, length);
    }
}

KSError configSet(GenApi::INode* n, const void* data, uint32_t length) {
    const uint32_t type = featureType(n);
    // Handled before the null check on data, because executing a command takes none; data and
    // length are ignored.
    if (type == KS_FEATURE_TYPE_COMMAND) {
        if (!GenApi::IsWritable(n)) return KSERROR_ACCESS_DENIED;
        GenApi::CCommandPtr(n)->Execute();
        return KS_OK;
    }
    if (!data) return KSERROR_MISSING_PARAMETER;
    if (!GenApi::IsWritable(n)) return KSERROR_ACCESS_DENIED;
    switch (type) {
        case KS_FEATURE_TYPE_INTEGER: {
            int64_t v;
            if (length == 8)
                std::memcpy(&v, data, 8);
            else if (length == 4) {
                int32_t v32;
                std::memcpy(&v32, data, 4);
                v = v32;
            } else
                return KSERROR_WRONG_TYPE;
            GenApi::CIntegerPtr(n)->SetValue(v);
            return KS_OK;
        }
        case KS_FEATURE_TYPE_FLOAT: {
            if (length != 8) return KSERROR_WRONG_TYPE;
            double v;
            std::memcpy(&v, data, 8);
            GenApi::CFloatPtr(n)->SetValue(v);
            return KS_OK;
        }
        case KS_FEATURE_TYPE_BOOLEAN: {
            if (length != 1) return KSERROR_WRONG_TYPE;
            GenApi::CBooleanPtr(n)->SetValue(*static_cast<const uint8_t*>(data) != 0);
            return KS_OK;
        }
        case KS_FEATURE_TYPE_ENUMERATION: {
            GenApi::CEnumerationPtr e(n);
            // Here too length 8 means an integer. An eight-letter entry name has to be passed with
            // length 0, or with 9 to include its zero byte.
            if (length == 8) {
                int64_t v;
                std::memcpy(&v, data, 8);
                // Looks the value up first, so a number that belongs to no entry gets its own
                // error code.
                if (!e->GetEntry(v)) return KSERROR_OUT_OF_RANGE;
                e->SetIntValue(v);
                return KS_OK;
            }
            const std::string name = textArg(data, length);
            GenApi::IEnumEntry* entry = e->GetEntryByName(name);
            if (!entry) return KSERROR_NOT_FOUND;
            // Tells a known entry that cannot be chosen at present from a name that does not
            // exist.
            if (!GenApi::IsAvailable(entry)) return KSERROR_ENTRY_NOT_AVAILABLE;
            e->SetIntValue(entry->GetValue());
            return KS_OK;
        }
        // The remaining types are set from text, which the node itself parses.
        default: GenApi::CValuePtr(n)->FromString(textArg(data, length)); return KS_OK;
    }
}

// Serves the minimum, maximum and increment of integers and floats, always as 8 bytes: int64_t for
// the one, double for the other. Any command other than MIN and MAX is taken as the increment.
KSError configLimit(GenApi::INode* n, uint32_t command, void* data, uint32_t length) {
    const uint32_t type = featureType(n);
    if (length != 8) return KSERROR_WRONG_TYPE;
    if (type == KS_FEATURE_TYPE_INTEGER) {
        GenApi::CIntegerPtr p(n);
        const int64_t v = command == KS_CAMERA_CONFIG_MIN   ? p->GetMin()
                          : command == KS_CAMERA_CONFIG_MAX ? p->GetMax()
                                                            : p->GetInc();
        std::memcpy(data, &v, 8);
        return KS_OK;
    }
    if (type == KS_FEATURE_TYPE_FLOAT) {
        GenApi::CFloatPtr p(n);
        double v;
        if (command == KS_CAMERA_CONFIG_MIN)
            v = p->GetMin();
        else if (command == KS_CAMERA_CONFIG_MAX)
            v = p->GetMax();
        else
            v = p->HasInc() ? p->GetInc() : 0.0;
        std::memcpy(data, &v, 8);
        return KS_OK;
    }
    return KSERROR_WRONG_TYPE;
}

// Meant to be called with index 0, 1, 2 and so on until KSERROR_END_OF_LIST; with 3 entries that
// comes at index 3. Entries that are not implemented keep their index, so a caller should step
// over that error and go on.
KSError configEntry(GenApi::INode* n, uint32_t index, void* data, uint32_t length) {
    if (featureType(n) != KS_FEATURE_TYPE_ENUMERATION) return KSERROR_WRONG_TYPE;
    GenApi::NodeList_t entries;
    GenApi::CEnumerationPtr(n)->GetEntries(entries);
    if (index >= entries.size()) return KSERROR_END_OF_LIST;
    GenApi::CEnumEntryPtr entry(entries[index]);
    if (!entry) return KSERROR_END_OF_LIST;
    if (!GenApi::IsImplemented(entry)) return KSERROR_ENTRY_NOT_IMPLEMENTED;
    const KSError r = putTextResult(entry->GetSymbolic(), data, length);
    if (r != KS_OK) return r;
    // The name has already been written at this point, so the caller can show an unavailable
    // entry. For one that is not implemented the buffer stays untouched.
    return GenApi::IsAvailable(entry) ? KS_OK : KSERROR_ENTRY_NOT_AVAILABLE;
}

}  // namespace

}  // namespace corsivane

using namespace corsivane;

extern "C" {

KS_API KSError KS_configCamera(KSHandle hCamera, uint32_t command, const char* name, uint32_t index, void* pData,
                               uint32_t length, uint32_t) {
    KS_GUARD_DRIVER();
    auto cam = get<Camera>(hCamera, Kind::Camera);
    if (!cam) return KSERROR_INVALID_HANDLE;
    if (!name) return KSERROR_MISSING_PARAMETER;
    // A range test, so it relies on GET and INC being the lowest and highest command codes.
    if (command < KS_CAMERA_CONFIG_GET || command > KS_CAMERA_CONFIG_INC) return KSERROR_NOT_SUPPORTED;
    // Only SET may come without data, since it also executes commands; configSet checks the
    // pointer for the other types.
    if (!pData && command != KS_CAMERA_CONFIG_SET) return KSERROR_MISSING_PARAMETER;
    // Held for the whole request, so the node's checks and the access that follows are not
    // interleaved with another KS_configCamera call on this camera.
    std::lock_guard lk(cam->mapMutex);
    return guarded([&]() -> KSError {
        GenApi::INode* n = cam->nodeMap().GetNode(name);
        // A feature that the camera description lists but the camera does not implement is
        // reported like an unknown name.
        if (!n || !GenApi::IsImplemented(n)) return KSERROR_NOT_FOUND;
        switch (command) {
            case KS_CAMERA_CONFIG_GET: return configGet(n, pData, length);
            case KS_CAMERA_CONFIG_SET: return configSet(n, pData, length);
            case KS_CAMERA_CONFIG_TYPE: {
                // Length 0 means that the caller did not state a size; four bytes are written all
                // the same. Lengths 1 to 3 are refused.
                if (length != 0 && length < 4) return KSERROR_BUFFER_TOO_SMALL;
                const uint32_t t = featureType(n);
                std::memcpy(pData, &t, 4);
                return KS_OK;
            }
            case KS_CAMERA_CONFIG_ENTRY: return configEntry(n, index, pData, length);
            default: return configLimit(n, command, pData, length);
        }
    });
}

}  // extern "C"
