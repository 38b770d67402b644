// Enumerations, commands, register features and the access-mode query.
#include <cstring>

#include "FeatureDescription.h"
#include "FeatureLookup.h"
#include "vyx/vyx.h"

using namespace VYX;

extern "C" {

// Describes the entry the enumeration currently holds. The index given to the record is the
// entry's position in the node's own list from GetEntries, searched by getEnumEntryIndex. The
// record is not cleared here, so a caller that needs clean fields must zero it first, as
// GetFileOperationStatus does.
vyxErr vyxGetFeatureEnum(vyxHandle handle, const char* name, vyxFeatureParameter* parameter, vyxModuleLevel level) {
    if (parameter == nullptr || name == nullptr) return InvalidParameter;
    GenApi::CEnumerationPtr enumeration;
    vyxErr code = genGetNode(handle, name, enumeration, level);
    // The reference decides and the lookup's code is passed on: a node that exists but is no
    // enumeration comes back from genGetNode as InvalidParameter, not NotFound.
    if (!enumeration.IsValid()) return code != Success ? code : NotFound;
    return guardExport(
        "VYX::vyxGetFeatureEnum",
        std::string("Failed to get enumeration feature value! Parameter: ") + name + " Error: ", [&]() -> vyxErr {
            // The first argument switches verification off. The second bypasses the node cache
            // when feature caching is disabled, so the entry then comes from the device.
            GenApi::IEnumEntry* current = enumeration->GetCurrentEntry(false, cachingDisabled());
            // Without an entry there is no node to describe, so this must be tested before GetNode
            // is called on it.
            if (current == nullptr) return NotFound;
            GenApi::NodeList_t all;
            enumeration->GetEntries(all);
            return enumEntryNodeToFeatureParameter(handle, current->GetNode(), name, parameter,
                                                   getEnumEntryIndex(current, all), level);
        });
}

// The count is zeroed before the lookup, so a caller that ignores the result code sees an empty
// enumeration after a failure.
vyxErr vyxGetFeatureEnumEntryCount(vyxHandle handle, const char* name, std::uint32_t* count, vyxModuleLevel level) {
    if (count == nullptr) return InvalidParameter;
    *count = 0;
    GenApi::NodeList_t entries;
    vyxErr code = getEnumEntriesForFeature(handle, name, entries, level);
    if (code == Success) *count = static_cast<std::uint32_t>(entries.size());
    return code;
}

// The index counts in the list that getEnumEntriesForFeature builds, the same one whose size
// vyxGetFeatureEnumEntryCount returns. The list is built anew on each call, so an index is good
// only while the same entries are listed.
vyxErr vyxGetFeatureEnumEntryByIndex(vyxHandle handle, const char* name, std::int32_t index,
                                     vyxFeatureParameter* parameter, vyxModuleLevel level) {
    if (parameter == nullptr) return InvalidParameter;
    // Cleared before anything can fail: the caller gets a zeroed record on every later error
    // return, and the filling step does not clear it itself.
    std::memset(parameter, 0, sizeof *parameter);
    GenApi::NodeList_t entries;
    vyxErr code = getEnumEntriesForFeature(handle, name, entries, level);
    if (code != Success) return code;
    // With 4 entries, indexes 0 to 3 pass while -1 and 4 are refused. The sign is tested before
    // the cast, which would turn -1 into a huge unsigned number.
    if (index < 0 || static_cast<std::size_t>(index) >= entries.size()) {
        VYX_LOG_ERROR("VYX::vyxGetFeatureEnumEntryByIndex")
            << "Enum entry not found for provided index! Feature: " << name << " Enum index: " << index;
        return InvalidParameter;
    }
    return guardExport("VYX::vyxGetFeatureEnumEntryByIndex", "Failed getting enum entry! Error: ", [&] {
        return enumEntryNodeToFeatureParameter(handle, entries[index], name, parameter, index, level);
    });
}

// Walks the same list as the lookup by index and compares symbolic names exactly, including letter
// case. The position found goes into the record, so it can be used again with
// vyxGetFeatureEnumEntryByIndex.
vyxErr vyxGetFeatureEnumEntryByName(vyxHandle handle, const char* featureName, const char* entryName,
                                    vyxFeatureParameter* parameter, vyxModuleLevel level) {
    if (parameter == nullptr || entryName == nullptr) return InvalidParameter;
    std::memset(parameter, 0, sizeof *parameter);
    GenApi::NodeList_t entries;
    vyxErr code = getEnumEntriesForFeature(handle, featureName, entries, level);
    if (code != Success) return code;
    return guardExport("VYX::vyxGetFeatureEnumEntryByName", "Failed getting enum entry! Error: ", [&]() -> vyxErr {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            GenApi::INode* node = entries[i];
            // Nodes of another kind are passed over but still count towards the position, which
            // keeps i in step with the lookup by index.
            if (node->GetPrincipalInterfaceType() != GenApi::intfIEnumEntry) continue;
            GenApi::CEnumEntryPtr entry = node;
            if (entry.IsValid() && entry->GetSymbolic() == entryName)
                return enumEntryNodeToFeatureParameter(handle, node, featureName, parameter,
                                                       static_cast<std::int32_t>(i), level);
        }
        // Reached only when the loop ran out of entries. The message goes through the device log,
        // so it can be tied to the camera.
        deviceLog(
            handle,
            std::string("Enum entry not found for provided name! Feature: ") + featureName + " Enum name: " + entryName,
            brindle::log::Severity::error);
        return NotFound;
    });
}

vyxErr vyxSetFeatureEnum(vyxHandle handle, const char* name, const char* entryName, vyxModuleLevel level) {
    if (name == nullptr || entryName == nullptr) return InvalidParameter;
    GenApi::CEnumerationPtr enumeration;
    // getEnumerationNode answers only true or false, so a missing feature, a node of another type
    // and a bad handle all end as NotFound here.
    if (!getEnumerationNode(handle, name, enumeration, level)) return NotFound;
    return setEnumerationEntry("VYX::vyxSetFeatureEnum", enumeration, name, entryName);
}

// Starts the command and returns without waiting for it to finish. A caller that needs the end
// polls vyxIsCommandActive, as FileAccessUtils::FileOperationExecute does.
vyxErr vyxExecuteCommand(vyxHandle handle, const char* name, vyxModuleLevel level) {
    if (name == nullptr) return InvalidParameter;
    const char* tag = "VYX::vyxExecuteCommand";
    const std::string prefix = std::string("Failed to execute command parameter! Parameter: ") + name + " Error: ";
    GenApi::CCommandPtr command;
    // The result code is dropped on purpose of the test below: whatever made the lookup fail, the
    // caller gets NotFound, whereas vyxIsCommandActive passes the lookup's own code on.
    genGetNode(handle, name, command, level);
    if (!command.IsValid()) {
        VYX_LOG_ERROR(tag) << prefix << "Bad node for device!";
        return NotFound;
    }
    return guardExport(tag, prefix, [&] {
        command->Execute(true);
        return Success;
    });
}

// Active is the opposite of GenApi's IsDone. The output is written only on success, so after an
// error it still holds what the caller put there.
vyxErr vyxIsCommandActive(vyxHandle handle, const char* name, bool* active, vyxModuleLevel level) {
    if (active == nullptr || name == nullptr) return InvalidParameter;
    const char* tag = "VYX::vyxIsCommandActive";
    const std::string prefix = std::string("Failed to execute command parameter! Parameter: ") + name + " Error: ";
    GenApi::CCommandPtr command;
    vyxErr code = genGetNode(handle, name, command, level);
    if (code != Success || !command.IsValid()) {
        VYX_LOG_ERROR(tag) << prefix << "Bad node for device!";
        return code != Success ? code : NotFound;
    }
    return guardExport(tag, prefix, [&] {
        *active = !command->IsDone(true);
        return Success;
    });
}

// Has its own handlers instead of guardExport, because its results differ: apart from the two
// checks at the top, lookup failures end as Unknown, and only GenTL exceptions give a mapped code.
vyxErr vyxGetFeatureAccessMode(vyxHandle handle, const char* name, std::uint32_t* accessMode, vyxModuleLevel level) {
    if (!isInitialized()) return NotInitialized;
    if (name == nullptr || accessMode == nullptr) return InvalidParameter;
    const char* tag = "VYX::vyxGetFeatureAccessMode";
    try {
        GenApi::INode* node = nullptr;
        const vyxErr found = getBaseNode(handle, name, node, level);
        // A missing node was told by the lookup; the code stays the one for any failure.
        if (found == NotFound) return Unknown;
        // Thrown to reach the std::exception handler below, which logs it and returns Unknown. A
        // handle of 0, for example, is InvalidParameter from getBaseNode but Unknown for the
        // caller.
        if (found != Success || node == nullptr) throw GenICam::LogicalErrorException("NULL pointer dereferenced");
        *accessMode = static_cast<std::uint32_t>(toAccessMode(node->GetAccessMode()));
        return Success;
    } catch (const GenTLCpp::GenTLException& e) {
        logExportFailure(tag, "Caught GenTL exception. Failed to get feature parameter! Error: ", e.what());
        return mapGenTLError(e.getErrorCode());
    } catch (const std::exception& e) {
        logExportFailure(tag, "Caught GeniCam exception. Failed to get feature parameter! Error: ", e.what());
        return Unknown;
    }
}

// Works in two calls. With a null buffer or *length of 0 it only stores the register's size in
// *length; with both given it reads. The reading call leaves *length as the caller set it.
vyxErr vyxGetFeatureReg(vyxHandle handle, const char* name, std::uint8_t* buffer, std::uint64_t* length,
                        vyxModuleLevel level) {
    if (name == nullptr || length == nullptr) return InvalidParameter;
    GenApi::CRegisterPtr reg;
    vyxErr code = genGetNode(handle, name, reg, level);
    // Success from genGetNode also means the reference is valid, so it is used below without
    // another test.
    if (code != Success) return code;
    return guardExport(
        "VYX::vyxGetFeatureReg",
        std::string("Failed to get register parameter! Parameter: ") + name + ", Error: ", [&]() -> vyxErr {
            const std::int64_t registerLength = reg->GetLength();
            if (*length == 0 || buffer == nullptr) {
                *length = static_cast<std::uint64_t>(registerLength);
                return Success;
            }
            // Read what the caller has room for, never more than the register.
            std::int64_t n = std::min<std::int64_t>(
                registerLength, static_cast<std::int64_t>(std::min<std::uint64_t>(*length, INT64_MAX)));
            // For a register of 1024 bytes, *length 4096 reads 1024 and *length 100 reads 100. The
            // limit to INT64_MAX above keeps a huge *length from turning negative in the cast.
            reg->Get(buffer, n, false, false);
            return Success;
        });
}

// An empty write is refused up front. Data longer than the register is refused as a whole and not
// cut, unlike the read, which takes what fits.
vyxErr vyxSetFeatureReg(vyxHandle handle, const char* name, const std::uint8_t* buffer, std::uint64_t length,
                        vyxModuleLevel level) {
    if (name == nullptr || buffer == nullptr || length == 0) return InvalidParameter;
    GenApi::CRegisterPtr reg;
    vyxErr code = genGetNode(handle, name, reg, level);
    if (code != Success) return code;
    return guardExport(
        "VYX::vyxSetFeatureReg",
        std::string("Failed to set register parameter! Parameter: ") + name + ", Error: ", [&]() -> vyxErr {
            if (length > static_cast<std::uint64_t>(reg->GetLength())) {
                VYX_LOG_ERROR("VYX::vyxSetFeatureReg")
                    << "Failed to set register parameter! Parameter: " << name << ", Error: " << length
                    << " bytes do not fit the register of " << reg->GetLength() << " bytes";
                return InvalidParameter;
            }
            // A shorter length is passed on as it is: 100 bytes for a register of 1024 go to Set
            // as 100, with verification on.
            reg->Set(buffer, static_cast<std::int64_t>(length), true);
            return Success;
        });
}

}  // extern "C"
