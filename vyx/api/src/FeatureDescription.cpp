// Feature descriptions, the feature tree walk and invalidation callbacks.
#include "FeatureDescription.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "FeatureLookup.h"
#include "vyx/vyx.h"

namespace VYX {

// Expects the principal interface type, because a node can implement several interfaces and only
// the principal one names its kind.
std::int32_t toFeatureType(GenApi::EInterfaceType type) noexcept {
    switch (type) {
        case GenApi::intfIBoolean: return VYX_FT_BOOLEAN;
        case GenApi::intfIInteger: return VYX_FT_INTEGER;
        case GenApi::intfIFloat: return VYX_FT_FLOAT;
        case GenApi::intfIString: return VYX_FT_STRING;
        case GenApi::intfIEnumeration: return VYX_FT_ENUMERATION;
        case GenApi::intfIEnumEntry: return VYX_FT_ENUM_ENTRY;
        case GenApi::intfICategory: return VYX_FT_CATEGORY;
        case GenApi::intfICommand: return VYX_FT_COMMAND;
        case GenApi::intfIRegister: return VYX_FT_REGISTER;
        // Interface types with no counterpart in the public list, such as ports, end up here.
        default: return VYX_FT_UNKNOWN;
    }
}

// The position in the table is the returned code, so the order of the names must match the
// VYX_REPRESENTATION constants: "HexNumber" gives 4. The comparison is exact and case-sensitive,
// and unknown text counts as linear.
std::int32_t toRepresentation(const std::string& text) noexcept {
    static const char* const names[] = {"Linear",    "Logarithmic", "Boolean",   "PureNumber",
                                        "HexNumber", "IPV4Address", "MACAddress"};
    // The bound is the length of the table, so adding a name means changing both.
    for (std::int32_t i = 0; i < 7; ++i)
        if (text == names[i]) return i;
    return VYX_REPRESENTATION_LINEAR;
}

// Beginner and any value not listed share the default, so an undefined visibility is shown as
// beginner.
std::int32_t toVisibility(GenApi::EVisibility visibility) noexcept {
    switch (visibility) {
        case GenApi::Expert: return VYX_VISIBILITY_EXPERT;
        case GenApi::Guru: return VYX_VISIBILITY_GURU;
        case GenApi::Invisible: return VYX_VISIBILITY_INVISIBLE;
        default: return VYX_VISIBILITY_BEGINNER;
    }
}

// Not implemented and not available are merged into one code. nodeToFeatureParameter compares the
// result by order, so the numbering of the VYX_ACCESS constants matters as well as their names.
std::int32_t toAccessMode(GenApi::EAccessMode mode) noexcept {
    switch (mode) {
        case GenApi::NI:
        case GenApi::NA: return VYX_ACCESS_NOT_AVAILABLE;
        case GenApi::RO: return VYX_ACCESS_READ_ONLY;
        case GenApi::RW: return VYX_ACCESS_READ_WRITE;
        case GenApi::WO: return VYX_ACCESS_WRITE_ONLY;
        default: return VYX_ACCESS_UNDEFINED;
    }
}

// Cuts text that does not fit and always terminates what it writes. With a size of 8, a text of 10
// characters becomes 7 characters and the terminator. A null target or a size of zero leaves
// everything untouched.
void copyText(const std::string& text, char* out, std::size_t size) noexcept {
    if (out == nullptr || size == 0) return;
    // The size is known to be at least 1 here, so the subtraction cannot wrap around.
    std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// Leaves only the entries that can be used now, in their original order. Positions therefore refer
// to the filtered list: of A, B and C with B unavailable, C stands at index 1. An index goes stale
// when availability changes.
void availableEntries(GenApi::IEnumeration& enumeration, GenApi::NodeList_t& entries) {
    entries.clear();
    enumeration.GetEntries(entries);
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [](GenApi::INode* e) { return e == nullptr || !GenApi::IsAvailable(e); }),
                  entries.end());
}

// Fills entries with the available entries of an enumeration. The list is replaced only once the
// node has been found, and on the earlier returns it keeps its old content.
vyxErr getEnumEntriesForFeature(vyxHandle handle, const char* featureName, GenApi::NodeList_t& entries,
                                vyxModuleLevel level) {
    if (!isInitialized()) return NotInitialized;
    if (featureName == nullptr) return InvalidParameter;
    const char* tag = "getEnumEntriesForFeature";
    try {
        GenApi::CEnumerationPtr enumeration;
        vyxErr code = genGetNode(handle, featureName, enumeration, level);
        // The pointer decides, not the code: without a valid enumeration the answer is NotFound,
        // whatever genGetNode returned.
        if (!enumeration.IsValid()) {
            VYX_LOG_WARNING(tag) << "Failed to get feature node for parameter: " << featureName << ". Node was empty.";
            return NotFound;
        }
        availableEntries(*enumeration, entries);
        return code;
    } catch (const GenTLCpp::GenTLException& e) {
        logExportFailure(tag, "GenTL exception has been thrown: ", e.what());
    } catch (const std::exception& e) {
        if (isGenICamException(e))
            logExportFailure(tag, "Failed to get enumeration entry value! Error: ", e.what());
        else
            logExportFailure(tag, "Unknown exception has been thrown", "");
    }
    // Both handlers only log, so any exception ends up as Unknown here, including GenTL errors
    // that other functions map to their own codes.
    return Unknown;
}

// Finds an entry by identity, not by name or value, so the list must come from the same node map
// as the entry. A null entry or one not in the list gives -1.
std::int32_t getEnumEntryIndex(GenApi::IEnumEntry* entry, const GenApi::NodeList_t& entries) {
    if (entry == nullptr) return -1;
    // The second bound keeps the index within what the signed 32-bit result can hold.
    for (std::size_t i = 0; i < entries.size() && i < static_cast<std::size_t>(INT32_MAX); ++i) {
        // The list holds INode pointers, so each one is converted to the entry interface before it
        // can be compared with the pointer passed in.
        GenApi::CEnumEntryPtr candidate = entries[i];
        if (candidate.get() == entry) return static_cast<std::int32_t>(i);
    }
    return -1;
}

// Describes one enumeration entry as if it were a feature and adds its position. The index is
// stored as given, so it is up to the caller to take it from the right list. featureName serves
// the log message only.
vyxErr enumEntryNodeToFeatureParameter(vyxHandle handle, GenApi::INode* entry, const char* featureName,
                                       vyxFeatureParameter* parameter, std::int32_t index, vyxModuleLevel level) {
    if (entry == nullptr) return InvalidParameter;
    if (!GenApi::IsAvailable(entry)) {
        VYX_LOG_DEBUG("enumEntryNodeToFeatureParameter")
            << "Enum entry not available! Feature: " << (featureName ? featureName : "")
            << " Enum name: " << entry->GetName(false);
        return NotFound;
    }
    vyxErr result = nodeToFeatureParameter(parameter, entry, handle, level);
    // A null parameter has already produced InvalidParameter in the call above, so it only has to
    // be kept from being dereferenced. The index is stored even when reading the value failed.
    if (parameter != nullptr) parameter->enumEntryIndex = index;
    return result;
}

namespace {

// Runs one read of nodeToFeatureParameter and turns an exception into a code, so that a failing
// value does not stop the fields that follow. GenTL errors keep their mapped code, and other
// exceptions become Unknown.
template <class Body>
vyxErr valueStep(const char* errorText, Body&& body) {
    const char* tag = "nodeToFeatureParameter";
    try {
        body();
        return Success;
    } catch (const GenTLCpp::GenTLException& e) {
        logExportFailure(tag, errorText, e.what());
        return mapGenTLError(e.getErrorCode());
    } catch (const std::exception& e) {
        logExportFailure(tag, errorText, e.what());
        return Unknown;
    }
}

// Picks the first error in the order of the arguments, so the call site sets the priority. The
// steps have all run by then.
vyxErr firstFailure(std::initializer_list<vyxErr> codes) {
    for (vyxErr c : codes)
        if (c != Success) return c;
    return Success;
}

}  // namespace

// GenICam's display precision of a float whose description gives none.
constexpr std::uint8_t kDefaultFloatPrecision = 6;

// Fills the description in stages: identity, byte order, value and limits, enumeration data, then
// display hints. It does not clear the struct, and fields that do not apply keep their content, so
// callers should pass a zeroed one. A failed value read is remembered while the later stages still
// run, so an error can come with a partly filled description. Exceptions from the identity calls
// pass through to the caller.
vyxErr nodeToFeatureParameter(vyxFeatureParameter* p, GenApi::INode* node, vyxHandle handle, vyxModuleLevel level) {
    if (p == nullptr || node == nullptr) return InvalidParameter;
    const char* tag = "nodeToFeatureParameter";
    // The principal type selects the value branch below, and it is kept in GenApi's terms because
    // the public type codes are coarser.
    const GenApi::EInterfaceType principal = node->GetPrincipalInterfaceType();
    p->isFeature = node->IsFeature() ? 1 : 0;
    p->featureType = toFeatureType(principal);
    p->visibility = toVisibility(node->GetVisibility());
    p->accessMode = toAccessMode(node->GetAccessMode());
    const std::string name = node->GetName(false);
    copyText(name, p->name, sizeof p->name);
    std::string displayName = node->GetDisplayName();
    if (principal == GenApi::intfIEnumEntry) {
        // An entry's node name ("EnumEntry_PixelFormat_Mono8") is no text for a user: without
        // a display name of its own an entry is shown by its symbolic value.
        GenICam::gcstring given, attribute;
        if (!node->GetProperty("DisplayName", given, attribute) || given.empty())
            displayName = GenApi::CEnumEntryPtr(node)->GetSymbolic();
    }
    // A node with neither a display name nor a symbolic value to show falls back to its node name.
    copyText(displayName.empty() ? name : displayName, p->displayName, sizeof p->displayName);
    copyText(node->GetToolTip(), p->toolTip, sizeof p->toolTip);

    bool littleEndian = false;
    // Byte order is optional information: when the lookup fails, the field stays as it was and the
    // result is not affected.
    if (vyxIsModuleLittleEndian(handle, level, &littleEndian) == Success) p->isLittleEndian = littleEndian ? 1 : 0;

    // An unavailable node is still described successfully, but only by its identity, since its
    // value cannot be read. The test relies on the numeric order of the access codes.
    if (p->accessMode < VYX_ACCESS_READ_ONLY) return Success;
    // Nodes that are not features stop here. Enumeration entries go on regardless, because their
    // value and symbolic text are wanted too.
    if (p->isFeature == 0 && p->featureType != VYX_FT_ENUM_ENTRY) return Success;

    vyxErr result = Success;
    const bool writeOnly = p->accessMode == VYX_ACCESS_WRITE_ONLY;
    // Reading a write-only node would fail, so the whole switch is skipped, including the limits.
    // The enumeration part and the display hints further down are still reached.
    if (!writeOnly) {
        switch (principal) {
            case GenApi::intfIInteger: {
                GenApi::CIntegerPtr r = node;
                // All four reads are made before any code is looked at, so one failure does not
                // cost the caller the other three fields.
                vyxErr minCode = getFeatureMin(r, &p->intMin);
                vyxErr maxCode = getFeatureMax(r, &p->intMax);
                vyxErr incCode = getFeatureInc(r, &p->intIncrement);
                vyxErr valueCode = getFeatureVal(r, &p->intValue);
                vyxErr setCode = Success;
                // The set of valid values is fetched only when value and limits were all readable,
                // so setCode can be an error only if the other four are not.
                if (firstFailure({minCode, maxCode, incCode, valueCode}) == Success)
                    setCode = getValidValueSet(r, &p->validValueCount, p->validValues);
                // The value's error comes first. If both minimum and value fail, the caller gets
                // the value's code.
                result = firstFailure({valueCode, incCode, maxCode, minCode, setCode});
                break;
            }
            case GenApi::intfIBoolean: {
                // The boolean is read into a local integer because the struct has no boolean value
                // field, and it is stored only on success.
                std::int64_t v = 0;
                result = getFeatureVal(GenApi::CBooleanPtr(node), &v);
                if (result == Success) p->intValue = v;
                break;
            }
            case GenApi::intfIFloat: {
                GenApi::CFloatPtr r = node;
                vyxErr minCode = getFeatureMin(r, &p->floatMin);
                vyxErr maxCode = getFeatureMax(r, &p->floatMax);
                vyxErr incCode = getFeatureInc(r, &p->floatIncrement);
                vyxErr valueCode = getFeatureVal(r, &p->floatValue);
                // Same priority as for integers, but without a set of valid values.
                result = firstFailure({valueCode, incCode, maxCode, minCode});
                break;
            }
            case GenApi::intfIString: {
                GenApi::CStringPtr r = node;
                vyxErr valueCode = valueStep("Failed to get feature value! Error: ", [&] {
                    // Neither verification nor a forced device read is requested, so the text may
                    // come from the cache. It is cut to the size of the struct's field.
                    copyText(r->GetValue(false, false), p->stringValue, sizeof p->stringValue);
                });
                vyxErr lengthCode = Success;
                try {
                    p->maxStringLength = r->GetMaxLength();
                } catch (const std::exception& e) {
                    // Logging may itself throw, and an exception leaving this handler would skip
                    // the remaining stages.
                    try {
                        VYX_LOG_WARNING(tag) << "Failed to get max string length! Error: " << e.what();
                    } catch (...) {}
                    lengthCode = Unknown;
                }
                // Unlike the numeric types, a failure to get the length outranks a failure to get
                // the value.
                result = lengthCode != Success ? lengthCode : valueCode;
                break;
            }
            case GenApi::intfIEnumEntry: {
                GenApi::CEnumEntryPtr r = node;
                result = valueStep("Failed to get feature value! Error: ", [&] {
                    p->intValue = r->GetValue();
                    copyText(r->GetSymbolic(), p->stringValue, sizeof p->stringValue);
                });
                break;
            }
            case GenApi::intfIRegister: {
                GenApi::CRegisterPtr r = node;
                result = valueStep("Failed to get feature value! Error: ", [&] {
                    // Only the location and length of a register are reported, and its content is
                    // not read.
                    p->registerAddress = r->GetAddress();
                    p->registerLength = r->GetLength();
                });
                break;
            }
            // Categories and commands have no value to report, and enumerations are handled after
            // the switch.
            default: break;
        }
    }

    // Kept outside the switch so that a write-only enumeration still gets its entry count, while
    // its integer value is skipped.
    if (principal == GenApi::intfIEnumeration) {
        GenApi::CEnumerationPtr e = node;
        if (!writeOnly) {
            vyxErr c =
                valueStep("Failed to get feature value! Error: ", [&] { p->intValue = e->GetIntValue(false, false); });
            if (c != Success) result = c;
        }
        vyxErr c = Success;
        try {
            GenApi::NodeList_t entries;
            availableEntries(*e, entries);
            // Only available entries are counted: three entries with one unavailable give 2. The
            // count is stored before the current entry is looked up, so it survives a failure
            // there.
            p->enumEntryCount = static_cast<std::uint32_t>(entries.size());
            GenApi::IEnumEntry* current = e->GetCurrentEntry(false, false);
            // An enumeration whose value matches no entry has no symbolic text. That is reported
            // as an error, but the description still continues.
            if (current == nullptr) {
                VYX_LOG_ERROR(tag) << "Could not get current enum entry for enumeration! Possibly an error in the "
                                      "XML feature node.";
                c = InvalidParameter;
            } else {
                copyText(current->GetSymbolic(), p->stringValue, sizeof p->stringValue);
            }
        } catch (const GenTLCpp::GenTLException& ex) {
            logExportFailure(tag, "Failed to get current enum feature entry! Error: ", ex.what());
            c = mapGenTLError(ex.getErrorCode());
        } catch (const std::exception& ex) {
            logExportFailure(tag, "Failed to get current enum feature entry! Error: ", ex.what());
            c = Unknown;
        }
        // A failure of the entry step replaces an earlier one from the integer value, and a
        // success leaves the earlier code in place.
        if (c != Success) result = c;
    }

    // Display hints come from the module's feature list and not from the GenApi node. They are
    // optional: when the feature is not found there, the fields stay as they were and the result
    // does not change.
    std::shared_ptr<GenTLCpp::Feature> feature;
    if (getFeatureFromModule(handle, name.c_str(), level, feature) == Success && feature) {
        std::string notation = feature->getDisplayNotation();
        // Empty text leaves the field alone, while text other than the two known names means
        // automatic.
        if (!notation.empty())
            p->displayNotation = notation == "Fixed"        ? VYX_NOTATION_FIXED
                                 : notation == "Scientific" ? VYX_NOTATION_SCIENTIFIC
                                                            : VYX_NOTATION_AUTOMATIC;
        // A stated precision is parsed from text, so "3" becomes 3. Without one, a float gets the
        // default of 6, and other types keep what the field held.
        std::string precision = feature->getDisplayPrecision();
        if (!precision.empty())
            p->displayPrecision = static_cast<std::uint8_t>(std::atoi(precision.c_str()));
        else if (principal == GenApi::intfIFloat)
            p->displayPrecision = kDefaultFloatPrecision;
        std::string unit = feature->getUnit();
        if (!unit.empty()) copyText(unit, p->unit, sizeof p->unit);
        std::string representation = feature->getRepresentation();
        // The check for empty text matters, because toRepresentation would turn it into linear and
        // overwrite the field.
        if (!representation.empty()) p->representation = toRepresentation(representation);
    }
    return result;
}

// Replaces the content of values on success. If the GenApi call throws, the vector keeps what it
// held and the caller gets Unknown.
vyxErr getFeatureListOfValidValues(const GenApi::CIntegerPtr& reference, std::vector<std::int64_t>& values) {
    if (!reference.IsValid()) return InvalidParameter;
    try {
        GenApi::int64_autovector_t list = reference->GetListOfValidValues(true);
        values.assign(list.begin(), list.end());
        return Success;
    } catch (const std::exception& e) {
        logExportFailure("getFeatureListOfValidValues",
                         "Failed to get feature list of valid values! Error: ", e.what());
        return Unknown;
    }
}

// Copies the valid values into an array that must have room for VYX_MAX_VALID_VALUES elements,
// since its length is not passed. A node without such a list gives a count of zero and Success.
vyxErr getValidValueSet(const GenApi::CIntegerPtr& reference, std::uint64_t* count, std::int64_t* values) {
    std::vector<std::int64_t> list;
    vyxErr code = getFeatureListOfValidValues(reference, list);
    if (code != Success) return code;
    // A set that is too large is refused whole and not cut, because a shortened list would pass
    // for the complete one. Exactly VYX_MAX_VALID_VALUES values still fit. The NotImplemented code
    // becomes the result of nodeToFeatureParameter for that integer.
    if (list.size() > VYX_MAX_VALID_VALUES) {
        VYX_LOG_ERROR("getValidValueSet")
            << "Failed to map feature valid value set, the size provided is too large, and is not supported!";
        *count = 0;
        return NotImplemented;
    }
    *count = list.size();
    std::copy(list.begin(), list.end(), values);
    return Success;
}

}  // namespace VYX

using namespace VYX;

extern "C" {

// Public entry to nodeToFeatureParameter. It supplies the zeroed struct and catches the exceptions
// that function lets through.
vyxErr vyxGetFeatureParameter(vyxHandle handle, const char* featureName, vyxFeatureParameter* parameter,
                              vyxModuleLevel level) {
    if (!isInitialized()) return NotInitialized;
    if (featureName == nullptr || parameter == nullptr) return InvalidParameter;
    // Fields that do not apply to the node's type are never written, so clearing makes them read
    // as zero instead of leftovers from an earlier call. The content is already gone when the node
    // lookup fails.
    std::memset(parameter, 0, sizeof *parameter);
    const char* tag = "VYX::vyxGetFeatureParameter";
    try {
        GenApi::INode* node = nullptr;
        vyxErr code = getBaseNode(handle, featureName, node, level);
        if (code != Success) return code;
        parameter->isFeature = node->IsFeature() ? 1 : 0;
        return nodeToFeatureParameter(parameter, node, handle, level);
    } catch (const GenTLCpp::GenTLException& e) {
        logExportFailure(tag, "Caught GenTL exception. Failed to get feature parameter! Error: ", e.what());
        return mapGenTLError(e.getErrorCode());
    } catch (const std::exception& e) {
        logExportFailure(tag, "Caught GeniCam exception. Failed to get feature parameter! Error: ", e.what());
        return Unknown;
    }
}

// Gives the name and type of one node below a feature, chosen by index. The index runs over the
// reading children first and then over a second group: the selected features of a selector, or
// else the entries of an enumeration. With 3 children, index 4 means the second element of that
// second group.
vyxErr vyxIterateFeatureTree(vyxHandle handle, const char* featureName, std::uint32_t index, char* childName,
                             std::uint64_t childNameSize, std::uint32_t* childType, vyxModuleLevel level) {
    if (!isInitialized()) return NotInitialized;
    // A childNameSize of zero is refused, since not even the terminator would fit.
    if (featureName == nullptr || childName == nullptr || childType == nullptr || childNameSize == 0)
        return InvalidParameter;
    const char* tag = "VYX::vyxIterateFeatureTree";
    try {
        GenApi::INode* node = nullptr;
        if (getBaseNode(handle, featureName, node, level) != Success || node == nullptr) {
            VYX_LOG_WARNING(tag) << "Failed to get feature node for parameter: " << featureName << ". Node was empty.";
            return NotFound;
        }
        GenApi::NodeList_t children;
        node->GetChildren(children, GenApi::ctReadingChildren);
        const std::size_t n = children.size();
        GenApi::INode* child = nullptr;
        if (index < n) {
            child = children[index];
        } else {
            // This branch is reached only when index is at least n, so the difference cannot wrap.
            const std::size_t k = index - n;
            GenApi::CSelectorPtr selector = node;
            GenApi::CEnumerationPtr enumeration = node;
            // The selector test comes before the enumeration test because a node can be both. Such
            // a node lists the features it selects and not its entries.
            if (selector.IsValid() && selector->IsSelector()) {
                GenApi::FeatureList_t selected;
                selector->GetSelectedFeatures(selected);
                if (k < selected.size() && selected[k] != nullptr) {
                    GenApi::INode* candidate = selected[k]->GetNode();
                    // A selected node that is not a feature is not reported. child stays null and
                    // the call ends in NotFound.
                    if (candidate != nullptr && candidate->IsFeature()) child = candidate;
                }
            } else if (enumeration.IsValid()) {
                GenApi::NodeList_t entries;
                // The entries are taken unfiltered, so unavailable ones are listed too, and a
                // position here can differ from the one in a list made by availableEntries.
                enumeration->GetEntries(entries);
                if (k < entries.size()) child = entries[k];
            } else {
                return NotFound;
            }
        }
        if (child == nullptr) return NotFound;
        // A name that is too long is cut and the call still succeeds: with 8 bytes, "ExposureTime"
        // arrives as "Exposur". The caller has to provide enough room if the name is to be looked
        // up again.
        copyText(child->GetName(false), childName, static_cast<std::size_t>(childNameSize));
        *childType = static_cast<std::uint32_t>(toFeatureType(child->GetPrincipalInterfaceType()));
        return Success;
    } catch (const GenTLCpp::GenTLException& e) {
        logExportFailure(
            tag, std::string("Failed to get data for feature with name: ") + featureName + " Error: ", e.what());
        return mapGenTLError(e.getErrorCode());
    } catch (const std::exception& e) {
        logExportFailure(tag, "Failed to iterate feature tree! Error: ", e.what());
        return Unknown;
    }
}

// Registers the callback with the feature list of the module that handle and level select. The
// context pointer is handed on as it is, and nothing here takes ownership of it.
vyxErr vyxRegisterInvalidateCB(vyxHandle handle, const char* featureName, void* context, vyxInvalidateCallback callback,
                               vyxModuleLevel level) {
    if (featureName == nullptr) return InvalidParameter;
    const char* tag = "VYX::vyxRegisterInvalidateCB";
    std::shared_ptr<GenTLCpp::FeatureList> list;
    vyxErr code = getFeatureListForModule(handle, level, list);
    if (code != Success) {
        VYX_LOG_WARNING(tag) << "Could not register invalidation callback for feature: " << featureName;
        return code;
    }
    // Success with an empty list is possible as far as this function is concerned, so the pointer
    // is tested separately before the call through it.
    if (!list) {
        VYX_LOG_WARNING(tag)
            << "Could not register invalidation callback! Failed to get featureList for module. Received null ptr.";
        return NotFound;
    }
    return guardExport(tag, "Could not register invalidation callback! Error: ", [&]() -> vyxErr {
        list->registerInvalidateCallback(featureName, context, callback);
        return Success;
    });
}

// Removes by feature name alone, without naming a callback or context. Handle, level and name must
// therefore be those used for registering, or a different list or feature is addressed.
vyxErr vyxUnRegisterInvalidateCB(vyxHandle handle, const char* featureName, vyxModuleLevel level) {
    if (featureName == nullptr) return InvalidParameter;
    const char* tag = "VYX::vyxUnRegisterInvalidateCB";
    std::shared_ptr<GenTLCpp::FeatureList> list;
    vyxErr code = getFeatureListForModule(handle, level, list);
    if (code != Success) {
        VYX_LOG_WARNING(tag) << "Could not unregister invalidation callback from feature: " << featureName;
        return code;
    }
    if (!list) {
        VYX_LOG_WARNING(tag)
            << "Could not unregister invalidation callback! Failed to get featureList for module. Received null ptr.";
        return NotFound;
    }
    // The list is held by a shared pointer for the duration of the call, so it stays alive until
    // the removal has returned.
    return guardExport(tag, "Could not unregister invalidation callback! Error: ", [&]() -> vyxErr {
        list->unregisterInvalidateCallback(featureName);
        return Success;
    });
}

}  // extern "C"
