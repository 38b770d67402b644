// Minimal feature and memory access used by the acquisition side until the
// library's full feature-access sources are linked in. Every definition here
// is weak: the full definitions replace them at link time, and this file is
// then dropped from the build.
#include <cstring>
#include <string>

#include <genapi/GenApi.h>
#include <vyx/gentl/GenTLException.h>
#include <vyx/gentl/Modules.h>

#include "ApiFrame.h"
#include "GlobalState.h"
#include "ModuleRegistry.h"
#include "vyx/vyx.h"

#define VYX_BRIDGE __attribute__((weak))

namespace {

using namespace VYX;

// Returns null for every kind of miss: a handle that does not resolve, a module that is no device
// at device level, an absent node map or an unknown name. withNode turns all of these into
// NotFound.
GenApi::INode* findNode(vyxHandle handle, const char* name, vyxModuleLevel level) {
    ModulePtr module;
    if (resolveModuleLevel(handle, level, module) != Success || !module) return nullptr;
    GenTLCpp::NodeMapPtr map;
    // At device level the features come from the device's remote node map. Every other level uses
    // the module's own map.
    if (level == VYX_DEVICE_MODULE) {
        // The module arrives as a base pointer, and getRemoteNodeMap is called on the device type,
        // so the cast must succeed first.
        auto device = std::dynamic_pointer_cast<GenTLCpp::Device>(module);
        if (!device) return nullptr;
        map = device->getRemoteNodeMap();
    } else {
        map = module->getNodeMap();
    }
    return map ? map->GetNode(name) : nullptr;
}

// Shared frame of the feature exports below. It checks state and arguments, finds the node,
// converts it to the interface named by Pointer and hands that to work, whose code becomes the
// result. A missing node gives NotFound, while a node of another kind gives InvalidParameter.
template <typename Pointer, typename Work>
vyxErr withNode(const char* function, vyxHandle handle, const char* name, vyxModuleLevel level,
                Work&& work) {
    if (!isInitialized()) return NotInitialized;
    if (handle == 0 || !hasText(name)) return InvalidParameter;
    // Lookup, conversion and work all run inside the guard, so a GenApi exception from any of them
    // is handled in one place.
    return guardExport(ExportContext{function}, "Feature access failed! Error: ", [&]() -> vyxErr {
        GenApi::INode* node = findNode(handle, name, level);
        if (node == nullptr) return NotFound;
        // A GenApi smart pointer becomes invalid when the node lacks the requested interface, so
        // it has to be tested before work dereferences it.
        Pointer typed(node);
        if (!typed.IsValid()) return InvalidParameter;
        return work(typed);
    });
}

// Asked anew on each read, so a change of the global setting applies from the next call on.
bool ignoreCache() { return GlobalState::getInstance().isFeatureCachingDisabled(); }

}  // namespace

extern "C" {

// The output pointer is tested before withNode runs, so a null value reports InvalidParameter even
// when the library is not initialized.
VYX_BRIDGE vyxErr vyxGetFeatureInt(vyxHandle handle, const char* name, std::int64_t* value,
                                   vyxModuleLevel level) {
    if (value == nullptr) return InvalidParameter;
    return withNode<GenApi::CIntegerPtr>(__func__, handle, name, level, [&](auto& node) {
        *value = node->GetValue(false, ignoreCache());
        // The lambda's return type is deduced, and the explicit vyxErr keeps it the type withNode
        // returns.
        return vyxErr{Success};
    });
}

VYX_BRIDGE vyxErr vyxSetFeatureInt(vyxHandle handle, const char* name, std::int64_t value,
                                   vyxModuleLevel level) {
    return withNode<GenApi::CIntegerPtr>(__func__, handle, name, level, [&](auto& node) {
        // The second argument turns on GenApi's verification, so access mode and range are checked
        // before the write, and a violation throws into the guard.
        node->SetValue(value, true);
        return vyxErr{Success};
    });
}

VYX_BRIDGE vyxErr vyxSetFeatureBool(vyxHandle handle, const char* name, bool value,
                                    vyxModuleLevel level) {
    return withNode<GenApi::CBooleanPtr>(__func__, handle, name, level, [&](auto& node) {
        node->SetValue(value, true);
        return vyxErr{Success};
    });
}

VYX_BRIDGE vyxErr vyxSetFeatureFloat(vyxHandle handle, const char* name, double value,
                                     vyxModuleLevel level) {
    return withNode<GenApi::CFloatPtr>(__func__, handle, name, level, [&](auto& node) {
        node->SetValue(value, true);
        return vyxErr{Success};
    });
}

VYX_BRIDGE vyxErr vyxSetFeatureString(vyxHandle handle, const char* name, const char* value,
                                      vyxModuleLevel level) {
    if (value == nullptr) return InvalidParameter;
    // CValuePtr is the common value interface, so one export can set integers, floats, booleans,
    // enumerations and strings. FromString parses the text for the node's own type and throws when
    // it does not fit.
    return withNode<GenApi::CValuePtr>(__func__, handle, name, level, [&](auto& node) {
        node->FromString(value, true);
        return vyxErr{Success};
    });
}

VYX_BRIDGE vyxErr vyxSetFeatureOnModule(vyxHandle handle, const char* name, const char* value,
                                        vyxModuleLevel level) {
    return vyxSetFeatureString(handle, name, value, level);
}

// Reads any value node as text, with size as both input and output. A node holding 1024 reports 5
// to a size query, four digits and the terminator, and a buffer of 4 is refused without being
// written.
VYX_BRIDGE vyxErr vyxGetFeatureString(vyxHandle handle, const char* name, char* buffer,
                                      std::uint64_t* size, vyxModuleLevel level) {
    if (size == nullptr) return InvalidParameter;
    return withNode<GenApi::CValuePtr>(__func__, handle, name, level, [&](auto& node) {
        // Only a string node offers GetValue as text. For other nodes this second pointer is
        // invalid and ToString formats the value.
        GenApi::CStringPtr text(node.get());
        const std::string value =
            text.IsValid() ? text->GetValue(false, ignoreCache()) : node->ToString();
        if (buffer == nullptr || *size == 0) {
            *size = value.size() + 1;
            return vyxErr{Success};
        }
        // All three returns in this lambda must deduce the same type, which is why each one is
        // spelled as a vyxErr.
        if (*size < value.size() + 1) return vyxErr{WrongBufferSize};
        std::memcpy(buffer, value.c_str(), value.size() + 1);
        return vyxErr{Success};
    });
}

VYX_BRIDGE vyxErr vyxExecuteCommand(vyxHandle handle, const char* name, vyxModuleLevel level) {
    return withNode<GenApi::CCommandPtr>(__func__, handle, name, level, [&](auto& node) {
        // Execute starts the command and does not wait for it to finish. Completion is polled with
        // vyxIsCommandActive.
        node->Execute(true);
        return vyxErr{Success};
    });
}

VYX_BRIDGE vyxErr vyxIsCommandActive(vyxHandle handle, const char* name, bool* active,
                                     vyxModuleLevel level) {
    if (active == nullptr) return InvalidParameter;
    // GenApi reports whether a command is done, and the caller asks whether it is still running,
    // hence the negation.
    return withNode<GenApi::CCommandPtr>(__func__, handle, name, level, [&](auto& node) {
        *active = !node->IsDone(true);
        return vyxErr{Success};
    });
}

// Reads raw memory through the device's remote port, with no feature node involved, so it does its
// own checks instead of using withNode. A size of zero is refused as a bad parameter.
VYX_BRIDGE vyxErr vyxReadMemory(vyxHandle device, std::uint64_t address, void* buffer,
                                std::uint64_t size) {
    if (!isInitialized()) return NotInitialized;
    if (device == 0 || buffer == nullptr || size == 0) return InvalidParameter;
    return guardExport(ExportContext{__func__}, "Error reading memory on remote device. Error: ",
                       [&]() -> vyxErr {
        DevicePtr module;
        vyxErr lookup = ModuleRegistry::getInstance().getDevice(device, module);
        // The registry's own code is passed on, so the caller sees why the handle gave no device.
        if (lookup != Success) return lookup;
        module->getRemotePort()->readMemory(address, buffer, static_cast<std::size_t>(size));
        return Success;
    });
}

// Sets the GigE Vision packet size to the largest value the node itself reports. It does not test
// whether the network path carries packets of that size. A device whose node map lacks this
// feature gives NotFound.
VYX_BRIDGE vyxErr vyxSetDeviceMaxPacketSize(vyxHandle handle) {
    return withNode<GenApi::CIntegerPtr>(__func__, handle, "GevSCPSPacketSize", VYX_DEVICE_MODULE,
                                         [&](auto& node) {
        node->SetValue(node->GetMax(), true);
        return vyxErr{Success};
    });
}

}  // extern "C"
