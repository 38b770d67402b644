// Typed reads of one feature for the page feature manager: value, range and
// increment, each result code turned into the matching VYX exception.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>

#include "model/Exceptions.h"
#include "model/Feature.h"

// T follows from the pointer passed: a double* leads to getFloat, a std::int64_t* to getInt, a
// bool* to getBool. Other types, plain int included, stop at compile time.
template <typename T>
void getFeatureValue(std::shared_ptr<VYX::Feature> feature, T* value) {
    static_assert(std::is_same_v<T, double> || std::is_same_v<T, std::int64_t> || std::is_same_v<T, bool>);
    // Both pointers are checked before the camera is asked, the feature first, so with two nulls
    // the feature's message is the one reported.
    if (!feature) throw VYX::InvalidParameterException("Feature was nullptr!");
    if (!value) throw VYX::InvalidParameterException("Output value was nullptr!");
    // The choice has to be made at compile time: with a plain if, every getter would have to
    // accept the same T*.
    if constexpr (std::is_same_v<T, double>) {
        VYX::throwOnError(feature->getFloat(value));
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        VYX::throwOnError(feature->getInt(value));
    } else {
        VYX::throwOnError(feature->getBool(value));
    }
}

// Both bounds come from one call, so a caller interested in one of them must still pass two valid
// pointers. Booleans are not accepted here.
template <typename T>
void getFeatureMinMax(std::shared_ptr<VYX::Feature> feature, T* min, T* max) {
    static_assert(std::is_same_v<T, double> || std::is_same_v<T, std::int64_t>);
    if (!feature) throw VYX::InvalidParameterException("Feature was nullptr!");
    if (!min) throw VYX::InvalidParameterException("Output min was nullptr!");
    if (!max) throw VYX::InvalidParameterException("Output max was nullptr!");
    if constexpr (std::is_same_v<T, double>) {
        VYX::throwOnError(feature->getFloatRange(min, max));
    } else {
        VYX::throwOnError(feature->getIntRange(min, max));
    }
}

// The increment is handed on as the feature reports it, with no test for zero or negative values;
// a caller that divides by it has to check first.
template <typename T>
void getFeatureIncrement(std::shared_ptr<VYX::Feature> feature, T* increment) {
    static_assert(std::is_same_v<T, double> || std::is_same_v<T, std::int64_t>);
    if (!feature) throw VYX::InvalidParameterException("Feature was nullptr!");
    if (!increment) throw VYX::InvalidParameterException("Output increment was nullptr!");
    if constexpr (std::is_same_v<T, double>) {
        VYX::throwOnError(feature->getFloatIncrement(increment));
    } else {
        VYX::throwOnError(feature->getIntIncrement(increment));
    }
}
