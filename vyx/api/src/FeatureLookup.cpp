/*
 * Turns a handle, a feature name and a module level into a GenApi node, then reads or sets values
 * on it. Level 3 takes the device's remote node map; other levels climb from the handle's module
 * through its parents until one answers for the level. The node-level readers work on a reference
 * found earlier and share two templates that turn exceptions into result codes. Lookups need an
 * initialised library and write their output only when they find something, so callers must look
 * at the code or the reference before use. The one state kept here is the set of camera features
 * already logged as missing.
 */
#include "FeatureLookup.h"

#include <mutex>
#include <set>
#include <utility>

#include <vyx/gentl/DataStream.h>
#include <vyx/gentl/Modules.h>

#include "DeviceLog.h"
#include "ModuleRegistry.h"

namespace VYX {

using brindle::log::Severity;

// 4 is missing because no module kind has it as its own level; getModuleAtLevel lets a device
// answer for it.
vyxModuleLevel toModuleLevel(std::int32_t moduleKind) noexcept {
    switch (moduleKind) {
        case GenTLCpp::kTransportLayerModule: return 1;
        case GenTLCpp::kInterfaceModule: return 2;
        case GenTLCpp::kDeviceModule: return 3;
        case GenTLCpp::kDataStreamModule: return 5;
        case GenTLCpp::kBufferModule: return 6;
        default: return 0;
    }
}

namespace {

// One step towards the transport layer: buffer, data stream, device, interface, then its parent. A
// module that is none of these four gives an empty pointer, and that ends the loop in
// getModuleAtLevel.
std::shared_ptr<GenTLCpp::BaseModule> stepUp(const std::shared_ptr<GenTLCpp::BaseModule>& module) {
    if (auto buffer = std::dynamic_pointer_cast<GenTLCpp::Buffer>(module)) return buffer->getParent();
    if (auto stream = std::dynamic_pointer_cast<GenTLCpp::DataStream>(module)) return stream->getParent();
    if (auto device = std::dynamic_pointer_cast<GenTLCpp::Device>(module)) return device->getParent();
    if (auto itf = std::dynamic_pointer_cast<GenTLCpp::TLInterface>(module)) return itf->getParent();
    return {};
}

// A camera without an optional feature is normal, and callers such as a status poll ask
// again and again: the first miss per camera and name is told, the rest are not.
bool firstMissOf(vyxHandle handle, const std::string& name) {
    // The set is shared by all threads that look up features, so the test and the insertion must
    // happen under one lock; otherwise two threads could both count as first.
    static std::mutex mutex;
    static std::set<std::pair<vyxHandle, std::string>> told;
    std::lock_guard lock(mutex);
    // emplace reports true only when the pair was new: the first miss of "Gain" on a handle gives
    // true, the second false, and the same name on another handle true again.
    return told.emplace(handle, name).second;
}

}  // namespace

void deviceLog(vyxHandle handle, const std::string& message, Severity severity) noexcept {
    Logger::printDeviceLog(handle, message, severity);
}

// The walk goes only upwards. From a data stream, level 2 is reached in two steps, 5 to 3 to 2.
// From a device, level 5 is not reachable: the walk runs out of parents and gives an empty
// pointer.
std::shared_ptr<GenTLCpp::BaseModule> getModuleAtLevel(const std::shared_ptr<GenTLCpp::BaseModule>& start,
                                                       vyxModuleLevel level) {
    std::shared_ptr<GenTLCpp::BaseModule> module = start;
    while (module) {
        vyxModuleLevel own = toModuleLevel(module->getModuleKind());
        if (own == level || (level == VYX_LOCAL_DEVICE_MODULE && own == VYX_DEVICE_MODULE)) return module;
        module = stepUp(module);
    }
    return {};
}

// The node is assigned only when found; on failure it keeps the caller's value, so callers start
// with nullptr. The pointer is raw and does not keep the module or its node map alive.
vyxErr getBaseNode(vyxHandle handle, const char* featureName, GenApi::INode*& node, vyxModuleLevel level) {
    if (!isInitialized()) return NotInitialized;
    if (handle == 0 || featureName == nullptr) return InvalidParameter;
    const std::string name(featureName);
    if (level != VYX_DEVICE_MODULE) {
        try {
            std::shared_ptr<GenTLCpp::BaseModule> module;
            vyxErr code = ModuleRegistry::getInstance().getModule(handle, module);
            // The code from getModule is not tested first: with no module the walk ends at once
            // and the result is NotFound. Otherwise the code is handed on with the found node.
            module = getModuleAtLevel(module, level);
            if (!module) return NotFound;
            GenApi::CNodePtr found;
            if (module->getNode(featureName, found) && found.IsValid()) {
                node = found.get();
                return code;
            }
            VYX_LOG_ERROR("getBaseNode") << "Failed to get base node for parameter!";
            return Unknown;
        } catch (const GenTLCpp::ClosedException& e) {
            // A closed module has a result of its own, NotOpened, in place of a code mapped from
            // the GenTL error.
            logExportFailure("getBaseNode", "Failed to get node for parameter! Custom Error: ", e.what());
            return NotOpened;
        } catch (const GenTLCpp::GenTLException& e) {
            logExportFailure("getBaseNode", "Failed to get node for parameter! Error: ", e.what());
            return mapGenTLError(e.getErrorCode());
        } catch (const std::exception& e) {
            logExportFailure("getBaseNode", "Failed to get node for parameter! Error: ", e.what());
            return Unknown;
        }
    }
    try {
        std::shared_ptr<GenTLCpp::Device> device;
        vyxErr code = ModuleRegistry::getInstance().getDevice(handle, device);
        // Success with an empty device is turned into NotFound, so the pointer can be used below.
        if (code != Success || !device) return code != Success ? code : NotFound;
        GenTLCpp::NodeMapPtr map = device->getRemoteNodeMap();
        // A device without a remote node map is a different case from a missing feature: it is
        // logged as a warning on each request, not just once.
        if (!map) {
            VYX_LOG_WARNING("getBaseNode") << "Node map for module was empty, feature node requested: " << name;
            return NotFound;
        }
        GenApi::INode* found = map->GetNode(name);
        if (found == nullptr) {
            if (firstMissOf(handle, name)) deviceLog(handle, "The camera has no feature " + name + ".", Severity::info);
            return NotFound;
        }
        node = found;
        return Success;
    } catch (const GenTLCpp::GenTLException& e) {
        logExportFailure("getBaseNode", "Failed to get node for parameter! Error: ", e.what());
        return mapGenTLError(e.getErrorCode());
    } catch (const std::exception& e) {
        logExportFailure("getBaseNode", "Failed to get node for parameter! Error: ", e.what());
        return Unknown;
    }
}

// The list can stay empty although the result is Success, for example when the device has no
// feature list, so callers must test the pointer as well. Exceptions of every standard kind become
// NotFound.
vyxErr getFeatureListForModule(vyxHandle handle, vyxModuleLevel level, std::shared_ptr<GenTLCpp::FeatureList>& list) {
    try {
        if (level == VYX_DEVICE_MODULE) {
            std::shared_ptr<GenTLCpp::Device> device;
            vyxErr code = ModuleRegistry::getInstance().getDevice(handle, device);
            if (code == Success && device) list = device->getRemoteFeatureList();
            return code;
        }
        std::shared_ptr<GenTLCpp::BaseModule> module;
        ModuleRegistry::getInstance().getModule(handle, module);
        module = getModuleAtLevel(module, level);
        if (!module) return NotFound;
        list = module->getFeatureList();
        return Success;
    } catch (const std::exception& e) {
        logExportFailure("getFeatureListForModule",
                         "Exception during request of feature tree from module! Error: ", e.what());
        return NotFound;
    }
}

vyxErr getFeatureFromModule(vyxHandle handle, const char* featureName, vyxModuleLevel level,
                            std::shared_ptr<GenTLCpp::Feature>& feature) {
    std::shared_ptr<GenTLCpp::FeatureList> list;
    vyxErr code = getFeatureListForModule(handle, level, list);
    // The pointer is tested and not the code, since an empty list cannot be searched whatever the
    // lookup returned.
    if (!list) {
        VYX_LOG_WARNING("getFeatureFromModule") << "Failed to get featureList for the Module";
        return NotFound;
    }
    feature = list->getFeature(featureName);
    return code;
}

// For callers that need only a yes or no: the reason for a failure is lost in the result, though
// getBaseNode may have logged it.
bool getEnumerationNode(vyxHandle handle, const char* featureName, GenApi::CEnumerationPtr& enumeration,
                        vyxModuleLevel level) {
    GenApi::INode* node = nullptr;
    if (getBaseNode(handle, featureName, node, level) != Success || node == nullptr) return false;
    try {
        // Only a node whose principal interface is the enumeration is accepted, so the type is
        // checked before the reference is assigned.
        if (node->GetPrincipalInterfaceType() != GenApi::intfIEnumeration) return false;
        enumeration = node;
        return enumeration.IsValid();
    } catch (const std::exception&) {
        return false;
    }
}

// --- node-level readers ---------------------------------------------------------

namespace {

// Shared body of the minimum, maximum and increment readers. The access comes in as a callable so
// that it runs inside the try block; if it throws, *value stays unchanged.
template <class P, class V, class Read>
vyxErr readLimit(const P& reference, V* value, const char* tag, const char* text, Read read) {
    if (!reference.IsValid()) return InvalidParameter;
    try {
        *value = read();
        return Success;
    } catch (const std::exception& e) {
        logExportFailure(tag, text, e.what());
        return Unknown;
    }
}

// Like readLimit, but logs the feature's name and keeps a denied access apart as NoAccess with a
// warning, while other exceptions become Unknown.
template <class P, class V, class Read>
vyxErr readValue(const P& reference, V* value, Read read) {
    if (!reference.IsValid()) return InvalidParameter;
    std::string nodeName;
    try {
        // Fetched before the value so that the handlers can name the feature. If this call itself
        // throws, the log line carries an empty name.
        nodeName = reference->GetNode()->GetName(false);
        *value = read();
        return Success;
    } catch (const GenTLCpp::AccessDeniedException& e) {
        // An exception from writing the log is swallowed, so the caller still gets NoAccess.
        try {
            VYX_LOG_WARNING("getFeatureVal")
                << "Access to feature denied, could not get value! Feature name: " << nodeName
                << " Error: " << e.what();
        } catch (...) {}
        return NoAccess;
    } catch (const std::exception& e) {
        logExportFailure("getFeatureVal",
                         "Failed to get feature value! Feature name: " + nodeName + " Error: ", e.what());
        return Unknown;
    }
}

}  // namespace

// The second argument of GetValue bypasses the node cache when feature caching is disabled; the
// float and boolean readers do the same.
vyxErr getFeatureVal(const GenApi::CIntegerPtr& r, std::int64_t* value) {
    return readValue(r, value, [&] { return r->GetValue(false, cachingDisabled()); });
}
vyxErr getFeatureVal(const GenApi::CFloatPtr& r, double* value) {
    return readValue(r, value, [&] { return r->GetValue(false, cachingDisabled()); });
}
// The boolean is widened to 1 or 0, so it can be stored in the same kind of field as an integer
// value.
vyxErr getFeatureVal(const GenApi::CBooleanPtr& r, std::int64_t* value) {
    return readValue(r, value, [&] { return r->GetValue(false, cachingDisabled()) ? 1 : 0; });
}
vyxErr getFeatureMin(const GenApi::CIntegerPtr& r, std::int64_t* value) {
    return readLimit(r, value, "getFeatureMin", "Failed to get feature minimum! Error: ", [&] { return r->GetMin(); });
}
vyxErr getFeatureMin(const GenApi::CFloatPtr& r, double* value) {
    return readLimit(r, value, "getFeatureMin", "Failed to get feature minimum! Error: ", [&] { return r->GetMin(); });
}
vyxErr getFeatureMax(const GenApi::CIntegerPtr& r, std::int64_t* value) {
    return readLimit(r, value, "getFeatureMax", "Failed to get feature maximum! Error: ", [&] { return r->GetMax(); });
}
vyxErr getFeatureMax(const GenApi::CFloatPtr& r, double* value) {
    return readLimit(r, value, "getFeatureMax", "Failed to get feature maximum! Error: ", [&] { return r->GetMax(); });
}
vyxErr getFeatureInc(const GenApi::CIntegerPtr& r, std::int64_t* value) {
    return readLimit(r, value, "getFeatureInc",
                     "Failed to get feature increment! Error: ", [&] { return r->GetInc(); });
}
// A float node need not have an increment. 0.0 with Success then stands for "no increment", so a
// caller must not divide by the result without testing it.
vyxErr getFeatureInc(const GenApi::CFloatPtr& r, double* value) {
    return readLimit(r, value, "getFeatureInc",
                     "Failed to get feature increment! Error: ", [&] { return r->HasInc() ? r->GetInc() : 0.0; });
}

// Both texts must be non-null, because the log prefix is built from them before the guard is
// entered.
vyxErr setEnumerationEntry(const char* tag, GenApi::CEnumerationPtr& enumeration, const char* name,
                           const char* entryName) {
    return guardExport(
        tag, std::string("Failed to set parameter! Parameter: ") + name + ", Value: " + entryName + " Error: ",
        [&]() -> vyxErr {
            GenApi::IEnumEntry* entry = enumeration->GetEntryByName(entryName);
            if (entry == nullptr) {
                VYX_LOG_ERROR(tag) << "Failed to set enumeration parameter to entry! Parameter: " << name
                                   << ", Entry value: " << entryName << " Error: Enum entry not found!";
                return NotFound;
            }
            // The entry is written by its integer value, which the lookup by name has just
            // supplied, with verification on.
            enumeration->SetIntValue(entry->GetValue(), true);
            return Success;
        });
}

}  // namespace VYX
