// Node lookup by (handle, name, level) and the typed reads and writes that
// every feature function of the library goes through.
//
// Level 3 uses the camera's node map of a device handle; every other level
// walks from the handle's module up its parents to the module of that level
// (a device also answers for level 4).
#pragma once

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>

#include <genapi/GenApi.h>
#include <vyx/gentl/BaseModule.h>
#include <vyx/gentl/FeatureList.h>
#include <vyx/gentl/GenTLException.h>

#include "ApiFrame.h"
#include "Errors.h"
#include "GlobalState.h"
#include "Logger.h"
#include "vyx/vyxTypes.h"

namespace VYX {

// Own level of a wrapper module kind: transport layer 1, interface 2, device 3,
// data stream 5, buffer 6; 0 for an event or anything else.
vyxModuleLevel toModuleLevel(std::int32_t moduleKind) noexcept;

// The module that answers for `level`, starting at `module`; empty when none.
std::shared_ptr<GenTLCpp::BaseModule> getModuleAtLevel(const std::shared_ptr<GenTLCpp::BaseModule>& module,
                                                       vyxModuleLevel level);

// The node of that name in the node map the level selects. Missing node: -104
// on level 3, -200 on the other levels.
vyxErr getBaseNode(vyxHandle handle, const char* featureName, GenApi::INode*& node, vyxModuleLevel level);

vyxErr getFeatureListForModule(vyxHandle handle, vyxModuleLevel level, std::shared_ptr<GenTLCpp::FeatureList>& list);
// `feature` stays empty when the list has no such name; the result is still the
// list lookup's.
vyxErr getFeatureFromModule(vyxHandle handle, const char* featureName, vyxModuleLevel level,
                            std::shared_ptr<GenTLCpp::Feature>& feature);

bool getEnumerationNode(vyxHandle handle, const char* featureName, GenApi::CEnumerationPtr& enumeration,
                        vyxModuleLevel level);

// Sets `enumeration` (the feature `name`) to its entry `entryName`, inside the export guard
// under `tag`; an unknown entry gives -104.
vyxErr setEnumerationEntry(const char* tag, GenApi::CEnumerationPtr& enumeration, const char* name,
                           const char* entryName);

// Writes through the device log (serial number in front) when the handle is a
// device's; never throws.
void deviceLog(vyxHandle handle, const std::string& message, brindle::log::Severity severity) noexcept;

// True for GenApi's exception family.
inline bool isGenICamException(const std::exception& e) noexcept {
    return dynamic_cast<const GenICam::GenericException*>(&e) != nullptr;
}

template <class T>
vyxErr genGetNode(vyxHandle handle, const char* name, GenApi::CPointer<T>& reference, vyxModuleLevel level) {
    GenApi::INode* node = nullptr;
    vyxErr result = getBaseNode(handle, name, node, level);
    if (result != Success) return result;
    reference = node;
    if (!reference.IsValid()) {
        try {
            VYX_LOG_ERROR("genGetNode")
                << "Node for parameter was found but of different type than requested! Parameter: " << name
                << " - GenApi node type (int): " << static_cast<int>(node->GetPrincipalInterfaceType());
        } catch (...) {}
        return InvalidParameter;
    }
    return Success;
}

// Value type at the boundary -> GenApi interface.
template <class V>
struct NodeInterface;
template <>
struct NodeInterface<bool> {
    using type = GenApi::IBoolean;
};
template <>
struct NodeInterface<std::int64_t> {
    using type = GenApi::IInteger;
};
template <>
struct NodeInterface<double> {
    using type = GenApi::IFloat;
};
template <>
struct NodeInterface<GenICam::gcstring> {
    using type = GenApi::IString;
};

inline bool cachingDisabled() { return GlobalState::getInstance().isFeatureCachingDisabled(); }

// Typed read: -104 for any lookup failure (the lower layer logs why), -112
// when not readable, -200 for a GenICam failure, the mapped code for a GenTL one.
template <class V>
vyxErr getFeatureVal(vyxHandle handle, const char* name, V* value, vyxModuleLevel level) {
    using I = typename NodeInterface<V>::type;
    GenApi::CPointer<I> reference;
    vyxErr result = genGetNode<I>(handle, name, reference, level);
    const std::string prefix = std::string("Failed to get parameter! Parameter: ") + (name ? name : "");
    if (!reference.IsValid()) {
        // A missing node was told by the lookup already.
        if (result != NotFound)
            deviceLog(handle, prefix + " Error: Feature node was not found!", brindle::log::Severity::warning);
        return NotFound;
    }
    try {
        if (!GenApi::IsReadable(reference)) {
            deviceLog(handle, prefix + " Error: Feature node was not readable!", brindle::log::Severity::warning);
            return NoAccess;
        }
        *value = reference->GetValue(false, cachingDisabled());
        return result;
    } catch (const GenTLCpp::GenTLException& e) {
        deviceLog(handle, prefix + " Error: " + e.what(), brindle::log::Severity::warning);
        return mapGenTLError(e.getErrorCode());
    } catch (const std::exception& e) {
        deviceLog(handle, prefix + " Error: " + e.what(), brindle::log::Severity::warning);
        return Unknown;
    }
}

template <class V>
void formatForLog(std::ostream& out, const V& value) {
    if constexpr (std::is_same_v<V, bool>) {
        out << (value ? "1" : "0");
    } else {
        out << value;
    }
}

// Typed write with Verify; the value is not read back.
template <class V>
vyxErr getNodeAndSetValue(vyxHandle handle, const char* name, const V& value, vyxModuleLevel level) {
    using I = typename NodeInterface<V>::type;
    GenApi::CPointer<I> reference;
    vyxErr result = genGetNode<I>(handle, name, reference, level);
    auto text = [&](const std::string& reason) {
        std::ostringstream s;
        s << "Failed to set parameter! Parameter: " << (name ? name : "") << ", Value: ";
        formatForLog(s, value);
        s << " Error: " << reason;
        return s.str();
    };
    try {
        if (!reference.IsValid()) {
            VYX_LOG_WARNING("getNodeAndSetValue") << text("Feature node was not found!");
            return NotFound;
        }
        if (!GenApi::IsWritable(reference)) {
            VYX_LOG_WARNING("getNodeAndSetValue") << text("Feature node was not writable!");
            return NoAccess;
        }
        reference->SetValue(value, true);
        return result;
    } catch (const GenTLCpp::GenTLException& e) {
        logExportFailure("getNodeAndSetValue", text(e.what()), "");
        return mapGenTLError(e.getErrorCode());
    } catch (const std::exception& e) {
        logExportFailure("getNodeAndSetValue", text(e.what()), "");
        return Unknown;
    }
}

// Node-level readers for an already found node: -105 for an empty reference.
vyxErr getFeatureVal(const GenApi::CIntegerPtr& reference, std::int64_t* value);
vyxErr getFeatureVal(const GenApi::CFloatPtr& reference, double* value);
vyxErr getFeatureVal(const GenApi::CBooleanPtr& reference, std::int64_t* value);
vyxErr getFeatureMin(const GenApi::CIntegerPtr& reference, std::int64_t* value);
vyxErr getFeatureMin(const GenApi::CFloatPtr& reference, double* value);
vyxErr getFeatureMax(const GenApi::CIntegerPtr& reference, std::int64_t* value);
vyxErr getFeatureMax(const GenApi::CFloatPtr& reference, double* value);
vyxErr getFeatureInc(const GenApi::CIntegerPtr& reference, std::int64_t* value);
vyxErr getFeatureInc(const GenApi::CFloatPtr& reference, double* value);

}  // namespace VYX
