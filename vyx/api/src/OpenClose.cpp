// Opening and closing interfaces and devices.
#include <gentl/gentl.h>
#include <vyx/gentl/GenTLException.h>

#include "ApiFrame.h"
#include "DeviceHooks.h"
#include "Errors.h"
#include "Logger.h"
#include "ModuleRegistry.h"
#include "OpenClose.h"
#include "TLDiscovery.h"
#include "vyx/vyx.h"

namespace VYX {

// Opens producer interfaces and devices for the C API and turns the resulting wrapper objects into
// registry handles. Opening a device runs from the discovery record to the transport layer, the
// interface, the device and finally the registry, and each step needs what the earlier ones gave.
// The registry is the shared state: an interface already open there is reused for a further
// device, and it decides whether an interface may be released after a failed open. The caller's
// handle is written last, once registration has succeeded. Closing is handed to the registry's
// helpers.
GenTL::DEVICE_ACCESS_FLAGS toGenTLAccess(std::int32_t accessMode) noexcept {
    switch (accessMode) {
        case 0: return GenTL::DEVICE_ACCESS_UNKNOWN;
        case 1: return GenTL::DEVICE_ACCESS_NONE;
        case 2: return GenTL::DEVICE_ACCESS_EXCLUSIVE;
        case 3: return GenTL::DEVICE_ACCESS_READONLY;
        case 4: return GenTL::DEVICE_ACCESS_CONTROL;
        default: return GenTL::DEVICE_ACCESS_NONE;
    }
}

bool isInterfaceInUse(const InterfacePtr& interface) {
    // An interface merely listed under a device's handle has no handle of its own, so the devices
    // are searched as well. Without this first test, an interface opened through
    // vyxOpenTLInterface with no device on it would look unused.
    if (ModuleRegistry::getInstance().hasOwnHandle(interface, InterfaceKind)) return true;
    std::vector<DevicePtr> devices;
    ModuleRegistry::getInstance().getOpenDevices(devices);
    for (const DevicePtr& device : devices) {
        // Compares shared pointers: the device's parent must be this very wrapper object, not
        // another one for the same interface.
        if (device->getParent() == interface) return true;
    }
    return false;
}

void closeInterfaceIfUnused(const InterfacePtr& interface) {
    // With two devices on one interface, a failed open of a third finds the others as users here
    // and leaves the interface open for them.
    if (!interface || isInterfaceInUse(interface)) return;
    try {
        interface->release();
    } catch (const std::exception&) {
        // Closing is best effort here; the open's own result is what counts.
    }
}

namespace {

constexpr std::string_view kOpenDeviceTag = "VYX::vyxOpenDevice";
constexpr std::string_view kOpenInterfaceTag = "VYX::vyxOpenTLInterface";

std::string producerDisplayName(const TransportLayerPtr& tl) {
    // Called while another error is being logged, so a GenTL failure here becomes the text instead
    // of replacing the error being reported.
    try {
        return tl->getParent()->getDisplayName();
    } catch (const GenTLCpp::GenTLException& e) {
        return e.what();
    }
}

// The first registered interface that is open and has this ID, or none; with `tl`, only
// one of that transport layer (two producers may name their interfaces alike).
InterfacePtr openRegisteredInterface(const std::string& interfaceID, const TransportLayerPtr& tl = {}) {
    std::vector<InterfacePtr> open;
    ModuleRegistry::getInstance().getOpenInterfaces(open);
    for (const InterfacePtr& candidate : open) {
        try {
            // Transport layers are matched by their producer handle, not by wrapper object. The
            // isOpen test stands before getId, so a closed entry is passed over without its ID
            // being read.
            if ((!tl || (candidate->getParent() && candidate->getParent()->getHandle() == tl->getHandle())) &&
                candidate->isOpen() && candidate->getId() == interfaceID)
                return candidate;
        } catch (const GenTLCpp::GenTLException&) {
            // An interface that cannot tell its ID is not the one.
        }
    }
    return {};
}

vyxErr openDevice(const char* deviceID, const char* interfaceID, vyxHandle* handle, std::uint64_t timeoutMs,
                  std::int32_t accessMode) {
    TLDiscovery& discovery = TLDiscovery::getInstance();
    // Holds a producer error while later steps still try to go on: a failed interface listing does
    // not end the open if the registry has the interface, and addDevice overwrites the code at the
    // end.
    vyxErr result = Success;
    vyxDeviceInfo record;
    if (discovery.findDeviceInfo(deviceID, interfaceID, record) != Success) return NotFound;
    // Runs as soon as the record is known and before the transport layer is fetched, so it has
    // also run for opens that fail further down.
    beforeDeviceOpen(record);

    TransportLayerPtr tl;
    try {
        if (discovery.getTransportLayerById(record.tlID, tl) != Success) return NotFound;
    } catch (const GenTLCpp::GenTLException& e) {
        VYX_LOG_ERROR(kOpenDeviceTag) << "Failed to find the transport layer " << record.tlID
                                      << ". Error: " << e.what();
        return NotFound;
    }

    std::shared_ptr<GenTLCpp::InterfaceInfo> interfaceInfo;
    try {
        tl->updateInterfaceList(timeoutMs);
        interfaceInfo = tl->getInterfaceInfoById(record.interfaceID);
        // When the ID finds nothing, the same lookup is tried once more with the display name from
        // the discovery record.
        if (!interfaceInfo) interfaceInfo = tl->getInterfaceInfoById(record.interfaceDisplayName);
    } catch (const GenTLCpp::GenTLException& e) {
        VYX_LOG_ERROR(kOpenDeviceTag) << "Failed to get interface with ID: " << interfaceID << " for device "
                                      << deviceID << ". Perhaps the interface was disconnected?";
        result = mapGenTLError(e.getErrorCode());
        interfaceInfo.reset();
    }

    // An interface another device already holds is shared as it is: opening it again would
    // make the producer log a refusal for a normal open.
    InterfacePtr interface = openRegisteredInterface(record.interfaceID, tl);
    if (interfaceInfo && !interface) {
        try {
            interface = interfaceInfo->open();
        } catch (const GenTLCpp::ResourceInUseException&) {
            // Already open: found among the registry's interfaces below.
        } catch (const GenTLCpp::GenTLException& e) {
            VYX_LOG_ERROR(kOpenDeviceTag) << "Failed to open interface with ID: " << interfaceID << " for device "
                                          << deviceID << ". Message: " << e.what();
            result = mapGenTLError(e.getErrorCode());
        }
    }

    if (!interface) {
        VYX_LOG_DEBUG(kOpenDeviceTag) << "Interface not found in TL, maybe it is till open. "
                                         "Search in list of stored interfaces..";
        // Reached when the listing failed or did not name the interface, or when the producer
        // refused it as in use. This search leaves the transport layer out, so the first open
        // registry interface with the ID is taken.
        interface = openRegisteredInterface(record.interfaceID);
    }
    if (!interface) {
        // An error kept from listing or opening the interface says more than NotFound, so it goes
        // first.
        if (result != Success) return result;
        VYX_LOG_ERROR(kOpenDeviceTag) << "Could not open interface for device: " << interfaceID << " for device "
                                      << deviceID << ". Perhaps the interface was disconnected?";
        return NotFound;
    }
    VYX_LOG_DEBUG(kOpenDeviceTag) << "Interface was found!";

    std::shared_ptr<GenTLCpp::DeviceInfo> deviceInfo;
    try {
        interface->updateDeviceList(timeoutMs);
        deviceInfo = interface->getDeviceInfoById(deviceID);
    } catch (const GenTLCpp::GenTLException& e) {
        VYX_LOG_ERROR(kOpenDeviceTag) << "Error updating device list in TL [" << producerDisplayName(tl)
                                      << "]: IF id: " << interfaceID << ". Error: " << e.what();
        result = mapGenTLError(e.getErrorCode());
    }
    if (!deviceInfo) {
        if (result != Success) return result;
        VYX_LOG_ERROR(kOpenDeviceTag) << "Could not get device info. Interface: " << interfaceID << " for device "
                                      << deviceID;
        // The interface may have been opened above for this device alone. With no device
        // registered on it, no later close of a device would release it.
        closeInterfaceIfUnused(interface);
        return NotFound;
    }

    DevicePtr device;
    try {
        device = deviceInfo->open(toGenTLAccess(accessMode));
    } catch (const GenTLCpp::GenTLException& e) {
        VYX_LOG_ERROR(kOpenDeviceTag) << "Failed to open device with ID: [" << deviceInfo->getId() << "] in TL ["
                                      << producerDisplayName(tl) << "]: IF id: " << interfaceID
                                      << ". Error: " << e.what();
        result = mapGenTLError(e.getErrorCode());
    }
    if (!device) {
        closeInterfaceIfUnused(interface);
        return result;
    }
    // Drawn into a local so that the caller's handle keeps its value when registration fails. The
    // hook takes the registered handle and therefore has to follow addDevice.
    vyxHandle drawn = 0;
    result = ModuleRegistry::getInstance().addDevice(tl, interface, device, &drawn);
    if (result == Success) {
        *handle = drawn;
        afterDeviceOpen(drawn);
    }
    return result;
}

// Unlike openDevice, this does not fall back to the registry's interfaces: one that the producer
// reports as in use gets no second handle and ends as NotFound.
vyxErr openInterface(const vyxInterfaceInfo* info, vyxHandle* handle, std::uint64_t timeoutMs) {
    TransportLayerPtr tl;
    try {
        if (TLDiscovery::getInstance().getTransportLayerById(info->tlID, tl) != Success) {
            return NotFound;
        }
    } catch (const GenTLCpp::GenTLException& e) {
        VYX_LOG_ERROR(kOpenInterfaceTag) << "Failed to find the transport layer " << info->tlID
                                         << ". Error: " << e.what();
        return NotFound;
    }
    vyxErr result = Success;
    std::shared_ptr<GenTLCpp::InterfaceInfo> interfaceInfo;
    try {
        tl->updateInterfaceList(timeoutMs);
        interfaceInfo = tl->getInterfaceInfoById(info->interfaceID);
    } catch (const GenTLCpp::GenTLException& e) {
        VYX_LOG_ERROR(kOpenInterfaceTag) << "Failed to get interface with ID: " << info->interfaceID
                                         << ". Perhaps the interface was disconnected?";
        result = mapGenTLError(e.getErrorCode());
    }
    InterfacePtr interface;
    if (interfaceInfo) {
        try {
            interface = interfaceInfo->open();
            vyxHandle drawn = 0;
            result = ModuleRegistry::getInstance().addInterface(tl, interface, &drawn);
            if (result == Success) *handle = drawn;
        } catch (const GenTLCpp::ResourceInUseException&) {
            // Leaves result at Success on purpose of the test below, which turns "no interface, no
            // error" into NotFound.
            interface.reset();
        } catch (const GenTLCpp::GenTLException& e) {
            VYX_LOG_ERROR(kOpenInterfaceTag)
                << "Failed to open interface with ID: " << info->interfaceID << ". Message: " << e.what();
            result = mapGenTLError(e.getErrorCode());
            interface.reset();
        }
    }
    if (interface) {
        // A producer error is already logged and kept in result. The branch after this one covers
        // the two silent cases: the interface was not listed, or it was in use.
        VYX_LOG_DEBUG(kOpenInterfaceTag) << "Interface was found!";
    } else if (result == Success) {
        VYX_LOG_ERROR(kOpenInterfaceTag) << "Could not open interface for device: " << info->interfaceID
                                         << ". Perhaps the interface was disconnected?";
        result = NotFound;
    }
    return result;
}

}  // namespace
}  // namespace VYX

extern "C" {

vyxErr vyxOpenDevice(const char* deviceID, const char* interfaceID, vyxHandle* handle, std::uint64_t timeoutMs,
                     std::int32_t accessMode) {
    return VYX::runExport({__func__}, handle != nullptr && VYX::hasText(deviceID), VYX::noLookup,
                          "Failed to open device: ", [&] {
                              return VYX::openDevice(deviceID, interfaceID, handle, timeoutMs, accessMode);
                          });
}

vyxErr vyxOpenTLInterface(const vyxInterfaceInfo* info, vyxHandle* handle, std::uint64_t timeoutMs) {
    // The tests run left to right, so info is known to be non-null before its displayName is read.
    return VYX::runExport({__func__}, info != nullptr && handle != nullptr && info->displayName[0] != '\0',
                          VYX::noLookup,
                          "Failed to open interface: ", [&] { return VYX::openInterface(info, handle, timeoutMs); });
}

// Goes straight to the registry helper, without the argument check and the runExport frame that
// the open calls use.
vyxErr vyxCloseDevice(vyxHandle handle) { return VYX::closeDeviceInstance(handle); }

vyxErr vyxCloseTLInterface(vyxHandle handle) { return VYX::closeInterfaceInstance(handle); }

}  // extern "C"
