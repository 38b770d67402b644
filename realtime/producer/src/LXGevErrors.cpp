#include "LXGevStreamSource.h"

GenTL::GC_ERROR vyxErrorToGenTLError(int32_t code) {
    switch (code) {
        case 0: return GenTL::GC_ERR_SUCCESS;
        case -103:  // no image data
            return GenTL::GC_ERR_NO_DATA;
        case -104:  // not found
        case -106:  // system not available
        case -107:  // function not available
            return GenTL::GC_ERR_NOT_AVAILABLE;
        case -105: return GenTL::GC_ERR_INVALID_PARAMETER;
        default: return GenTL::GC_ERR_ERROR;
    }
}
