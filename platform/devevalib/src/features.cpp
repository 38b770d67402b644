// Features by name over the camera's node map: numbers converted by node type,
// texts, limits and commands.
#include <cmath>

#include "internal.h"

namespace devevalib {

using namespace detail;

namespace {

// The one place where a number meets a node: converted by the node's type.
uint16_t writeNumber(GenApi::INode* node, double asFloat, int64_t asInt, bool fromFloat) {
    // The type is checked before access, so a string or command node gives
    // STATUS_FEATURE_NOT_FLOAT even when it is also not writable.
    const auto type = node->GetPrincipalInterfaceType();
    if (type != GenApi::intfIFloat && type != GenApi::intfIInteger && type != GenApi::intfIEnumeration &&
        type != GenApi::intfIBoolean)
        return STATUS_FEATURE_NOT_FLOAT;
    if (!GenApi::IsWritable(node)) return STATUS_WRITE_PROTECT;
    switch (type) {
        case GenApi::intfIFloat:
            // An integer beyond 2^53 in magnitude may be rounded when it becomes a double.
            GenApi::CFloatPtr(node)->SetValue(fromFloat ? asFloat : double(asInt));
            return STATUS_OK;
        case GenApi::intfIInteger: {
            if (fromFloat) {
                // Only whole numbers reach an integer node: 3.0 is written as 3, while 2.5, NaN
                // and infinity are refused. The 9.0e18 bound lies below 2^63 (about 9.22e18), so
                // the cast that follows cannot overflow.
                if (!std::isfinite(asFloat) || asFloat != std::floor(asFloat) || std::fabs(asFloat) > 9.0e18)
                    return STATUS_INVALID_PARAMETER;
                asInt = int64_t(asFloat);
            }
            GenApi::CIntegerPtr(node)->SetValue(asInt);
            return STATUS_OK;
        }
        case GenApi::intfIEnumeration: {
            // Enumerations and booleans accept only the integer path, so even 1.0 from
            // GEVSetFeatureFloat is refused.
            if (fromFloat) return STATUS_INVALID_PARAMETER;
            GenApi::CEnumerationPtr e(node);
            // The value is looked up among the entries first, so an unknown or currently
            // unavailable one returns a status here without attempting the write.
            GenApi::IEnumEntry* entry = e->GetEntry(asInt);
            if (!entry || !GenApi::IsAvailable(entry)) return STATUS_INVALID_PARAMETER;
            e->SetIntValue(asInt);
            return STATUS_OK;
        }
        case GenApi::intfIBoolean:
            if (fromFloat) return STATUS_INVALID_PARAMETER;
            if (asInt != 0 && asInt != 1) return STATUS_INVALID_PARAMETER;
            GenApi::CBooleanPtr(node)->SetValue(asInt != 0);
            return STATUS_OK;
        default: return STATUS_FEATURE_NOT_FLOAT;
    }
}

// Fills both forms of the value, and each getter keeps the one it needs. When a status other than
// STATUS_OK is returned, neither output has been touched.
uint16_t readNumber(GenApi::INode* node, double& asFloat, int64_t& asInt) {
    if (!GenApi::IsReadable(node)) return STATUS_ACCESS_DENIED;
    switch (node->GetPrincipalInterfaceType()) {
        case GenApi::intfIFloat:
            asFloat = GenApi::CFloatPtr(node)->GetValue();
            // Rounds to nearest with halves away from zero, so 2.5 gives 3 and -2.5 gives -3; NaN
            // and infinity give 0.
            asInt = std::isfinite(asFloat) ? int64_t(std::llround(asFloat)) : 0;
            return STATUS_OK;
        case GenApi::intfIInteger:
            asInt = GenApi::CIntegerPtr(node)->GetValue();
            asFloat = double(asInt);
            return STATUS_OK;
        case GenApi::intfIEnumeration:
            asInt = GenApi::CEnumerationPtr(node)->GetIntValue();
            asFloat = double(asInt);
            return STATUS_OK;
        case GenApi::intfIBoolean:
            asInt = GenApi::CBooleanPtr(node)->GetValue() ? 1 : 0;
            asFloat = double(asInt);
            return STATUS_OK;
        default: return STATUS_FEATURE_NOT_FLOAT;
    }
}

// One test packet at the given size towards a socket of our own; returns the
}  // namespace

uint16_t GEVGetFeatureInteger(uint8_t number, const char* name, int64_t* value) {
    if (!value) return STATUS_INVALID_PARAMETER;
    // withMap finds the camera, holds its lock while the lambda runs and turns node map exceptions
    // into statuses, so the lambda only handles the node itself.
    return withMap(number, name, [&](Camera&, GenApi::INode* n) {
        double f;
        return readNumber(n, f, *value);
    });
}

uint16_t GEVSetFeatureInteger(uint8_t number, const char* name, int64_t value) {
    // The false flag selects the integer argument; the 0.0 is a filler that writeNumber ignores.
    return withMap(number, name, [&](Camera&, GenApi::INode* n) { return writeNumber(n, 0.0, value, false); });
}

uint16_t GEVGetFeatureFloat(uint8_t number, const char* name, double* value) {
    if (!value) return STATUS_INVALID_PARAMETER;
    return withMap(number, name, [&](Camera&, GenApi::INode* n) {
        int64_t i;
        return readNumber(n, *value, i);
    });
}

uint16_t GEVSetFeatureFloat(uint8_t number, const char* name, double value) {
    // The true flag makes writeNumber apply its whole-number check when the node is an integer.
    return withMap(number, name, [&](Camera&, GenApi::INode* n) { return writeNumber(n, value, 0, true); });
}

uint16_t GEVGetFeatureBoolean(uint8_t number, const char* name, uint32_t* value) {
    if (!value) return STATUS_INVALID_PARAMETER;
    return withMap(number, name, [&](Camera&, GenApi::INode* n) -> uint16_t {
        double f;
        int64_t i;
        const uint16_t s = readNumber(n, f, i);
        // Any nonzero number counts as true, not just a boolean node's 1. A float is judged after
        // rounding, so 0.4 reads as 0 and 0.5 as 1. On failure the caller's value is left alone.
        if (s == STATUS_OK) *value = i != 0 ? 1 : 0;
        return s;
    });
}

uint16_t GEVGetFeatureString(uint8_t number, const char* name, char* text) {
    if (!text) return STATUS_INVALID_PARAMETER;
    return withMap(number, name, [&](Camera&, GenApi::INode* n) -> uint16_t {
        if (!GenApi::IsReadable(n)) return STATUS_ACCESS_DENIED;
        // Commands and categories hold no value to show as text, so they are turned away before
        // ToString.
        if (n->GetPrincipalInterfaceType() == GenApi::intfICommand ||
            n->GetPrincipalInterfaceType() == GenApi::intfICategory)
            return STATUS_INVALID_PARAMETER;
        // The caller's buffer must hold at least 260 bytes, since no size is passed in; longer
        // text is cut to fit with its terminating zero.
        copyText(text, 260, GenApi::CValuePtr(n)->ToString());
        return STATUS_OK;
    });
}

uint16_t GEVGetFeatureParameter(uint8_t number, const char* name, GEVFeatureParameter* p) {
    if (!p) return STATUS_INVALID_PARAMETER;
    return withMap(number, name, [&](Camera&, GenApi::INode* n) -> uint16_t {
        *p = GEVFeatureParameter{};
        // These defaults stand for types without numeric limits, and for float limits too large to
        // convert below.
        p->minimum = p->maximum = kNoLimit;
        p->increment = 1;
        p->readable = GenApi::IsReadable(n) ? 1 : 0;
        p->writable = GenApi::IsWritable(n) ? 1 : 0;
        switch (n->GetPrincipalInterfaceType()) {
            case GenApi::intfIInteger: {
                GenApi::CIntegerPtr i(n);
                p->type = GEV_FT_INTEGER;
                p->minimum = i->GetMin();
                p->maximum = i->GetMax();
                const int64_t inc = i->GetInc();
                // The increment field has 16 bits, so 0xFFFF stands for anything that does not
                // fit: 8 stays 8, while 70000 or a non-positive increment becomes 0xFFFF.
                p->increment = inc > 0 && inc < 0xFFFF ? uint16_t(inc) : 0xFFFF;
                copyText(p->unit, sizeof p->unit, i->GetUnit());
                break;
            }
            case GenApi::intfIFloat: {
                GenApi::CFloatPtr f(n);
                p->type = GEV_FT_FLOAT;
                const double lo = f->GetMin(), hi = f->GetMax();
                // Float limits are rounded inwards so that the integer limits stay inside the real
                // range: 0.5 to 10.7 is reported as 1 to 10. Each limit is tested separately, so
                // one can be kNoLimit while the other is a number.
                if (lo > -9.0e18 && lo < 9.0e18) p->minimum = int64_t(std::ceil(lo));
                if (hi > -9.0e18 && hi < 9.0e18) p->maximum = int64_t(std::floor(hi));
                copyText(p->unit, sizeof p->unit, f->GetUnit());
                break;
            }
            case GenApi::intfIBoolean: p->type = GEV_FT_BOOLEAN; break;
            case GenApi::intfIString: p->type = GEV_FT_STRING; break;
            case GenApi::intfIEnumeration: p->type = GEV_FT_ENUMERATION; break;
            case GenApi::intfICommand: p->type = GEV_FT_COMMAND; break;
            default: p->type = GEV_FT_OTHER; break;
        }
        // An unreadable feature still reports its type, limits and access flags, and the call
        // succeeds.
        if (p->readable) {
            int64_t i = 0;
            double f = 0;
            // Strings, commands and other non-numeric types return a status here that is
            // deliberately not passed on, leaving value and floatValue at their defaults. An
            // exception from the read still leaves through withMap and fails the whole call, with
            // the other fields already filled.
            if (readNumber(n, f, i) == STATUS_OK) {
                p->value = i;
                p->floatValue = f;
            }
        }
        return STATUS_OK;
    });
}

uint16_t GEVExecuteCommand(uint8_t number, const char* name) {
    return withMap(number, name, [&](Camera&, GenApi::INode* n) -> uint16_t {
        // The type is checked first, so a wrong kind of feature is told apart from a command that
        // is merely locked at the moment.
        if (n->GetPrincipalInterfaceType() != GenApi::intfICommand) return STATUS_INVALID_PARAMETER;
        if (!GenApi::IsWritable(n)) return STATUS_WRITE_PROTECT;
        // Execute only starts the command; STATUS_OK does not mean that the camera has finished
        // it, as completion is not polled.
        GenApi::CCommandPtr(n)->Execute();
        return STATUS_OK;
    });
}

}  // namespace devevalib
