/*
 * Looks up built-in resources by number and reports the path and version of the library's own
 * file. The text loader calls the raw loader twice, once for the size and once for the bytes.
 */
#include "LXResources.h"

#include <dlfcn.h>

#include <cstring>

namespace {

// The version block of the deliverable.
struct LXVersionBlock {
    const char* company;
    const char* fileDescription;
    const char* internalName;
    const char* productName;
    uint16_t fileVersion[4];
};

constexpr LXVersionBlock kVersionBlock = {"NRV", "rookwell.cti", "NRVGevTL", "NRV GenTL GigE Kithara", {1, 0, 1, 0}};

}  // namespace

bool LoadXmlResource(int32_t id, void* buffer, size_t* size) {
    if (size == nullptr) return false;
    for (const LXXmlResource* r = kLXXmlResources; r->data != nullptr; ++r) {
        if (r->id != id) continue;
        if (buffer != nullptr) {
            // Checked before the copy; on failure *size keeps the caller's capacity and does not
            // tell the needed size.
            if (r->size > *size) return false;
            std::memcpy(buffer, r->data, r->size);
        }
        *size = r->size;
        return true;
    }
    return false;
}

LXString LoadXmlResourceText(int32_t id) {
    size_t size = 0;
    if (!LoadXmlResource(id, nullptr, &size)) return {};
    LXString text(size, '\0');
    if (!LoadXmlResource(id, text.data(), &size)) return {};
    return text;
}

LXString GetModuleFilePath() {
    Dl_info info{};
    // The function's own address makes dladdr name the file that contains it, whichever program
    // loaded it.
    if (dladdr(reinterpret_cast<const void*>(&GetModuleFilePath), &info) == 0 || info.dli_fname == nullptr) return {};
    char resolved[4096];
    // When the path cannot be resolved, the loader's name is returned as it stands.
    if (realpath(info.dli_fname, resolved) != nullptr) return resolved;
    return info.dli_fname;
}

LXString GetModuleVersionText() {
    const auto& v = kVersionBlock.fileVersion;
    return LXFormat("%u.%u.%u.%u", unsigned{v[0]}, unsigned{v[1]}, unsigned{v[2]}, unsigned{v[3]});
}
