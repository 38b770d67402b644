/*
 * Binds each table entry to the library function of its pair, once, on the first call.
 */
#include "VyxCalls.h"

namespace QD::Benchmoor::VYXAPI {

const VyxCalls& libraryCalls() {
    static const VyxCalls calls = [] {
        VyxCalls c;
#define BENCHMOOR_VYX_BIND(m, f) c.m = &::f;
        BENCHMOOR_VYX_CALLS(BENCHMOOR_VYX_BIND)
#undef BENCHMOOR_VYX_BIND
        return c;
    }();
    return calls;
}

}  // namespace QD::Benchmoor::VYXAPI
