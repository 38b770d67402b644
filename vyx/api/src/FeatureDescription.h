// Filling vyxFeatureParameter records from GenApi nodes, and the enumeration
// entry lists the entry functions share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <genapi/GenApi.h>

#include "vyx/vyxTypes.h"

namespace VYX {

std::int32_t toFeatureType(GenApi::EInterfaceType type) noexcept;
// GenICam representation text to vyxRepresentation; other texts give 0.
std::int32_t toRepresentation(const std::string& text) noexcept;
std::int32_t toVisibility(GenApi::EVisibility visibility) noexcept;
std::int32_t toAccessMode(GenApi::EAccessMode mode) noexcept;

// The enumeration's entries without null ones and those that are NI or NA, in
// description order.
void availableEntries(GenApi::IEnumeration& enumeration, GenApi::NodeList_t& entries);
vyxErr getEnumEntriesForFeature(vyxHandle handle, const char* featureName, GenApi::NodeList_t& entries,
                                vyxModuleLevel level);
// Position of the entry in the list, -1 when absent. Positions are not cut to
// 8 bits: entries of large enumerations keep their true place.
std::int32_t getEnumEntryIndex(GenApi::IEnumEntry* entry, const GenApi::NodeList_t& entries);
vyxErr enumEntryNodeToFeatureParameter(vyxHandle handle, GenApi::INode* entry, const char* featureName,
                                       vyxFeatureParameter* parameter, std::int32_t index, vyxModuleLevel level);
// Does not clear the record; a failing step does not stop the later ones.
vyxErr nodeToFeatureParameter(vyxFeatureParameter* parameter, GenApi::INode* node, vyxHandle handle,
                              vyxModuleLevel level);

vyxErr getFeatureListOfValidValues(const GenApi::CIntegerPtr& reference, std::vector<std::int64_t>& values);
// More than 512 values: count 0 and -116.
vyxErr getValidValueSet(const GenApi::CIntegerPtr& reference, std::uint64_t* count, std::int64_t* values);

// Copies text cut to size - 1 characters, zero-terminated.
void copyText(const std::string& text, char* out, std::size_t size) noexcept;

}  // namespace VYX
