/*
 * Turns a value into a GenTL info answer: the typed functions choose the type tag and byte count,
 * and copyOut applies the common size and copy rules. A client can thus ask once without a buffer
 * to learn the size and again with one. ClearBuffer and Begin prepare the caller's buffer before
 * the answer is chosen.
 */
#include "LXInfo.h"

#include <cstring>

#include "LXLogger.h"

using namespace GenTL;

namespace LXInfo {
namespace {

GC_ERROR copyOut(INFO_DATATYPE kind, const void* data, size_t needed, INFO_DATATYPE* type, void* buffer, size_t* size) {
    if (size == nullptr) return GC_ERR_INVALID_PARAMETER;
    if (type != nullptr) *type = kind;
    // The capacity must be saved before *size is overwritten. "GEV" into 3 bytes sets *size to 4,
    // copies nothing and returns GC_ERR_BUFFER_TOO_SMALL.
    const size_t given = *size;
    *size = needed;
    if (buffer == nullptr) return GC_ERR_SUCCESS;
    if (given < needed) return GC_ERR_BUFFER_TOO_SMALL;
    std::memcpy(buffer, data, needed);
    return GC_ERR_SUCCESS;
}

}  // namespace

GC_ERROR Text(const LXString& value, INFO_DATATYPE* type, void* buffer, size_t* size) {
    // The terminating zero counts towards the size, so "GEV" needs 4 bytes.
    return copyOut(INFO_DATATYPE_STRING, value.c_str(), value.size() + 1, type, buffer, size);
}

GC_ERROR Int32(int32_t value, INFO_DATATYPE* type, void* buffer, size_t* size) {
    return copyOut(INFO_DATATYPE_INT32, &value, sizeof value, type, buffer, size);
}

GC_ERROR UInt32(uint32_t value, INFO_DATATYPE* type, void* buffer, size_t* size) {
    return copyOut(INFO_DATATYPE_UINT32, &value, sizeof value, type, buffer, size);
}

GC_ERROR UInt64(uint64_t value, INFO_DATATYPE* type, void* buffer, size_t* size) {
    return copyOut(INFO_DATATYPE_UINT64, &value, sizeof value, type, buffer, size);
}

GC_ERROR Ptr(const void* value, INFO_DATATYPE* type, void* buffer, size_t* size) {
    return copyOut(INFO_DATATYPE_PTR, &value, sizeof value, type, buffer, size);
}

GC_ERROR Bool8(bool value, INFO_DATATYPE* type, void* buffer, size_t* size) {
    // Converted first so that the size reported is that of bool8_t, not of the C++ bool.
    const bool8_t b = value ? 1 : 0;
    return copyOut(INFO_DATATYPE_BOOL8, &b, sizeof b, type, buffer, size);
}

GC_ERROR SizeT(uint64_t value, INFO_DATATYPE* type, void* buffer, size_t* size) {
    return copyOut(INFO_DATATYPE_SIZET, &value, sizeof value, type, buffer, size);
}

GC_ERROR Block(const void* data, size_t length, INFO_DATATYPE* type, void* buffer, size_t* size) {
    return copyOut(INFO_DATATYPE_BUFFER, data, length, type, buffer, size);
}

void ClearBuffer(void* buffer, const size_t* size) {
    // *size must still hold the caller's capacity, so this has to run before copyOut replaces it.
    if (buffer != nullptr && size != nullptr && *size > 0) std::memset(buffer, 0, *size);
}

bool Begin(const char* logName, const INFO_DATATYPE* type, void* buffer, const size_t* size) {
    if (type == nullptr || size == nullptr) {
        LXLOG(LX_LOG_ERROR, logName, "%s GC_ERR_INVALID_PARAMETER", logName);
        return false;
    }
    ClearBuffer(buffer, size);
    return true;
}

}  // namespace LXInfo
