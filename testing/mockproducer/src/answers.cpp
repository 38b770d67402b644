// How every GenTL call hands back a failure (kept per thread for
// GCGetLastError) or an answer into the caller's buffer.
#include "internal.h"

#include <cstring>

namespace mock {
namespace {
// The pair describes the latest fail() on this thread. Successful calls leave it alone, so an
// older failure can still be read after a later success.
thread_local GC_ERROR t_lastError = GC_ERR_SUCCESS;
thread_local std::string t_lastText;
}  // namespace

GC_ERROR fail(GC_ERROR code, std::string text) {
    t_lastError = code;
    t_lastText = std::move(text);
    return code;
}

GC_ERROR answer(INFO_DATATYPE* piType, void* pBuffer, size_t* piSize, INFO_DATATYPE type, const void* data, size_t n) {
    // The size pointer is needed both to report and to copy, so it is checked before anything is
    // written through the other pointers.
    if (!piSize) return fail(GC_ERR_INVALID_PARAMETER, "size pointer is null");
    if (piType) *piType = type;
    // A null buffer is a size query: the caller learns n, allocates, and calls again.
    if (!pBuffer) {
        *piSize = n;
        return GC_ERR_SUCCESS;
    }
    if (*piSize < n) {
        // The old size is saved first because the message quotes it after *piSize has been
        // overwritten with the needed size.
        size_t have = *piSize;
        *piSize = n;
        return fail(GC_ERR_BUFFER_TOO_SMALL,
                    "buffer of " + std::to_string(have) + " bytes, " + std::to_string(n) + " needed");
    }
    std::memcpy(pBuffer, data, n);
    *piSize = n;
    return GC_ERR_SUCCESS;
}

GC_ERROR answerText(INFO_DATATYPE* t, void* b, size_t* s, const std::string& v) {
    // The added byte is the terminating NUL, so "abc" needs a buffer of 4 bytes.
    return answer(t, b, s, INFO_DATATYPE_STRING, v.c_str(), v.size() + 1);
}
GC_ERROR answerBool(INFO_DATATYPE* t, void* b, size_t* s, bool v) {
    bool8_t x = v ? 1 : 0;
    return answer(t, b, s, INFO_DATATYPE_BOOL8, &x, 1);
}
GC_ERROR unknownCommand(int32_t cmd) {
    return fail(GC_ERR_INVALID_PARAMETER, "unknown info command " + std::to_string(cmd));
}

GC_ERROR copyId(const std::string& id, char* out, size_t* piSize) {
    if (!piSize) return fail(GC_ERR_INVALID_PARAMETER, "size pointer is null");
    return answer(nullptr, out, piSize, INFO_DATATYPE_STRING, id.c_str(), id.size() + 1);
}

}  // namespace mock

namespace GenTL {

GC_API GCGetLastError(GC_ERROR* piErrorCode, char* sErrText, size_t* piSize) {
    using mock::t_lastError;
    using mock::t_lastText;
    // This returns the code directly and not through fail(), which would overwrite the very error
    // the caller is asking about. The same holds for the short buffer below.
    if (!piErrorCode || !piSize) return GC_ERR_INVALID_PARAMETER;
    *piErrorCode = t_lastError;
    size_t need = t_lastText.size() + 1;
    if (!sErrText) {
        *piSize = need;
        return GC_ERR_SUCCESS;
    }
    if (*piSize < need) {
        *piSize = need;
        return GC_ERR_BUFFER_TOO_SMALL;
    }
    std::memcpy(sErrText, t_lastText.c_str(), need);
    *piSize = need;
    return GC_ERR_SUCCESS;
}

}  // namespace GenTL
