// Which of the three particular producers a device runs on, told by the
// producer's TL_INFO_ID.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include <vyx/gentl/GenTLProducer.h>

#include "vyx/vyxTypes.h"

namespace VYX {

enum ProducerKind : std::int32_t {
    S2iProducer = 0,      // the Zuzaro to Image GigE Vision producer
    KitharaProducer = 1,  // the real-time producer
    TavrinProducer = 2,   // the recording producer
};

// Test of one kind on a producer ID (lower-cased inside).
bool producerIdMatches(ProducerKind kind, std::string_view tlId);

// False for a missing producer or a failing query (logged).
bool isS2iTL(const std::shared_ptr<GenTLCpp::GenTLProducer>& producer);

// The exported test of that kind on a device handle; false for any other
// kind or handle.
bool isUsingSpecialTL(vyxHandle handle, std::int32_t kind);

}  // namespace VYX
