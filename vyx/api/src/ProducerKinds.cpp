/*
 * Tells whether a device runs on one of three particular producers by comparing the producer's
 * lower-cased ID with a fixed text for each kind. The exported tests share testDevice, which
 * resolves the handle in the module registry, climbs from the device to its producer and leaves
 * the comparison to producerIdMatches. isUsingSpecialTL selects an exported test by number, while
 * isS2iTL starts from a producer already in hand. Nothing is cached, so each test queries the ID
 * again.
 */
#include "ProducerKinds.h"

#include <string>

#include <vyx/gentl/GenTLException.h>
#include <vyx/gentl/Modules.h>
#include <vyx/gentl/Utils.h>

#include "ApiFrame.h"
#include "Logger.h"
#include "ModuleRegistry.h"
#include "vyx/vyx.h"

namespace VYX {
namespace {

vyxErr testDevice(vyxHandle handle, bool* result, ProducerKind kind, std::string_view tag) {
    // The result is set to false before anything can fail, so callers that ignore the error code
    // still read a defined answer.
    if (result == nullptr) return InvalidParameter;
    *result = false;
    return guardExport(tag, "Error getting device TL type. Error: ", [&]() -> vyxErr {
        DevicePtr device;
        vyxErr lookup = ModuleRegistry::getInstance().getDevice(handle, device);
        if (lookup != Success) return lookup;
        try {
            // Three parents up from the device stands the producer. A GenTL exception on the way
            // is logged and answered with Success and false, unlike an unknown handle, whose
            // lookup error is returned.
            auto producer = device->getParent()->getParent()->getParent();
            *result = producerIdMatches(kind, producer->getId());
        } catch (const GenTLCpp::GenTLException& e) {
            VYX_LOG_ERROR(tag) << "Error getting device TL type. Error: " << e.what();
        }
        return Success;
    });
}

}  // namespace

bool producerIdMatches(ProducerKind kind, std::string_view tlId) {
    std::string id = GenTLCpp::toLower(std::string(tlId));
    switch (kind) {
        // This kind needs the whole ID to be equal; the other two accept their text anywhere in
        // it.
        case S2iProducer: return id == "gevtls2i.cti";
        case KitharaProducer: return id.find("kithara") != std::string::npos;
        case TavrinProducer: return id.find("tavrin_producer.cti") != std::string::npos;
    }
    return false;
}

bool isS2iTL(const std::shared_ptr<GenTLCpp::GenTLProducer>& producer) {
    if (!producer) return false;
    try {
        return producerIdMatches(S2iProducer, producer->getId());
    } catch (const GenTLCpp::GenTLException& e) {
        VYX_LOG_ERROR("VYX::isS2iTL") << "Error getting device TL type. Error: " << e.what();
        return false;
    }
}

bool isUsingSpecialTL(vyxHandle handle, std::int32_t kind) {
    bool result = false;
    switch (kind) {
        // The error codes can be dropped here, because a failed test leaves `result` false.
        case S2iProducer: vyxIsUsingS2iTL(handle, &result); break;
        case KitharaProducer: vyxIsUsingKitharaTL(handle, &result); break;
        case TavrinProducer: vyxIsUsingTavrinTL(handle, &result); break;
        default: return false;
    }
    return result;
}

}  // namespace VYX

extern "C" {

vyxErr vyxIsUsingS2iTL(vyxHandle device, bool* result) {
    return VYX::testDevice(device, result, VYX::S2iProducer, "VYX::isS2iTL");
}

vyxErr vyxIsUsingKitharaTL(vyxHandle device, bool* result) {
    return VYX::testDevice(device, result, VYX::KitharaProducer, "VYX::vyxIsUsingKitharaTL");
}

vyxErr vyxIsUsingTavrinTL(vyxHandle device, bool* result) {
    return VYX::testDevice(device, result, VYX::TavrinProducer, "VYX::vyxIsUsingTavrinTL");
}

}  // extern "C"
