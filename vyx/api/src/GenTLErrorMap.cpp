// Translation of GenTL status codes into vyxErr codes.
#include <gentl/gentl.h>

#include "Errors.h"

namespace VYX {

// Several GenTL codes share one result: an invalid ID, parameter, address or index all become
// InvalidParameter. The mapping cannot be reversed, so a caller that needs the exact cause must
// keep or log gentlCode before translating it.
std::int32_t mapGenTLError(std::int32_t gentlCode) noexcept {
    using namespace GenTL;
    switch (gentlCode) {
        case GC_ERR_SUCCESS: return Success;
        case GC_ERR_ERROR: return Unknown;
        case GC_ERR_NOT_INITIALIZED: return NotInitialized;
        case GC_ERR_NOT_IMPLEMENTED: return NotImplemented;
        case GC_ERR_RESOURCE_IN_USE: return ResourceInUse;
        case GC_ERR_ACCESS_DENIED: return NoAccess;
        case GC_ERR_INVALID_HANDLE: return InvalidHandle;
        case GC_ERR_INVALID_ID: return InvalidParameter;
        case GC_ERR_NO_DATA: return NotFound;
        case GC_ERR_INVALID_PARAMETER: return InvalidParameter;
        case GC_ERR_IO: return IOError;
        case GC_ERR_TIMEOUT: return Timeout;
        case GC_ERR_ABORT: return Aborted;
        case GC_ERR_INVALID_BUFFER: return InvalidBuffer;
        case GC_ERR_NOT_AVAILABLE: return SystemNotAvailable;
        case GC_ERR_INVALID_ADDRESS: return InvalidParameter;
        case GC_ERR_BUFFER_TOO_SMALL: return WrongBufferSize;
        case GC_ERR_INVALID_INDEX: return InvalidParameter;
        case GC_ERR_PARSING_CHUNK_DATA: return ParsingError;
        case GC_ERR_INVALID_VALUE: return InvalidValue;
        case GC_ERR_RESOURCE_EXHAUSTED: return ResourceExhausted;
        case GC_ERR_OUT_OF_MEMORY: return OutOfMemory;
        case GC_ERR_BUSY: return Busy;
        // Only this exact value becomes CustomErrorBase. Codes beyond it, such as -10001, reach
        // the default branch and keep their number, so callers must expect results that are not
        // among the vyxErr names used here.
        case GC_ERR_CUSTOM_ID: return CustomErrorBase;
        default:
            // Positive codes, producer-specific codes and the wrapper's own codes
            // (-10001, -10002) are passed on as they are.
            return gentlCode;
    }
}

}  // namespace VYX
