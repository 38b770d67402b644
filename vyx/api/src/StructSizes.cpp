// Sizes of the records that cross the library boundary, by record name.
#include <cstring>

#include "vyx/vyx.h"

namespace {

// Tells the byte size of a record from its type name, using a table the compiler fills from
// sizeof. Both exported functions go through findSize, which matches the whole name with its case;
// they differ in how the size and a failure reach the caller.
struct NamedSize {
    const char* name;
    std::uint32_t size;
};

constexpr NamedSize kSizes[] = {
    {"vyxFeatureParameter", sizeof(vyxFeatureParameter)},
    {"vyxMemTransferInfo", sizeof(vyxMemTransferInfo)},
    {"vyxTLProducerInfos", sizeof(vyxTLProducerInfos)},
    {"vyxDeviceInfo", sizeof(vyxDeviceInfo)},
    {"vyxDiscoveryInfo", sizeof(vyxDiscoveryInfo)},
    {"vyxDataStreamInfo", sizeof(vyxDataStreamInfo)},
    {"vyxImageInfo", sizeof(VYX::vyxImageInfo)},
    {"vyxEventData", sizeof(vyxEventData)},
    {"vyxNewBufferEventData", sizeof(VYX::vyxNewBufferEventData)},
    {"vyxAcquistionStatistics", sizeof(vyxAcquistionStatistics)},
};

const NamedSize* findSize(const char* name) {
    if (name == nullptr) return nullptr;
    for (const auto& row : kSizes) {
        if (std::strcmp(row.name, name) == 0) return &row;
    }
    return nullptr;
}

}  // namespace

extern "C" {

std::int32_t vyxGetStructSize(const char* name, std::uint32_t* size) {
    if (size == nullptr) return -1;
    *size = 0xFFFFFFFFu;
    // The output already holds 0xFFFFFFFF here, so a failed lookup leaves no stale size behind.
    const NamedSize* row = findSize(name);
    if (row == nullptr) return -1;
    *size = row->size;
    return 0;
}

// Size and failure share the return value: -1 stands for a null or unlisted name.
std::int32_t get_struct_size(const char* name) {
    const NamedSize* row = findSize(name);
    return row ? static_cast<std::int32_t>(row->size) : -1;
}

}  // extern "C"
