// The uniform forms in which the wrapper asks producers for information.
#pragma once

#include "vyx/gentl/GenTLException.h"

#include <gentl/gentl.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace GenTLCpp::detail {

constexpr size_t kInfoTextSize = 1024;
constexpr size_t kPortInfoTextSize = 2056;

// call(INFO_DATATYPE*, void* buffer, size_t* size) -> GC_ERROR
template <class Call>
std::string queryText(Call&& call, size_t bufferSize = kInfoTextSize) {
    std::vector<char> buffer(bufferSize, '\0');
    size_t size = bufferSize;
    GenTL::INFO_DATATYPE type = 0;
    checkGenTLError(call(&type, buffer.data(), &size));
    return std::string(buffer.data(), strnlen(buffer.data(), bufferSize));
}

template <class T, class Call>
T queryValue(Call&& call) {
    T value{};
    size_t size = sizeof value;
    GenTL::INFO_DATATYPE type = 0;
    checkGenTLError(call(&type, &value, &size));
    return value;
}

// count(uint32_t*) -> GC_ERROR; id(uint32_t index, char*, size_t*) -> GC_ERROR
template <class Count, class Id>
std::vector<std::string> queryList(Count&& count, Id&& id, std::size_t limit = SIZE_MAX) {
    uint32_t n = 0;
    checkGenTLError(count(&n));
    // The count is the producer's word: only as many as the caller takes are read.
    const uint32_t taken = static_cast<uint32_t>(std::min<std::size_t>(n, limit));
    std::vector<std::string> ids;
    ids.reserve(taken);
    for (uint32_t i = 0; i < taken; ++i) {
        char buffer[kInfoTextSize] = {};
        size_t size = sizeof buffer;
        checkGenTLError(id(i, buffer, &size));
        ids.emplace_back(buffer, strnlen(buffer, sizeof buffer));
    }
    return ids;
}

}  // namespace GenTLCpp::detail
