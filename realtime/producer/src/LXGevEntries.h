// One interface of the system's list and one device of an interface's list, copied by value.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "LXString.h"

struct InterfaceEntry {
    LXString id;           // the adapter-list line as read
    LXString displayName;  // "NRV Vision GEV TL"
    LXString tlType;       // "GEV"
    LXString macAddress;   // six hexadecimal byte values joined by "-"
    LXString ipAddress;    // dotted IPv4
    LXString subnetMask;
    LXString gateway;
};

struct DeviceEntry {
    // Numbers of the GigE Vision words that the producer uses.
    enum Word : int {
        kDeviceMode = 1,
        kMacHigh = 3,
        kMacLow = 4,
        kInfoB005 = 5,
        kInfoB004 = 6,
        kCurrentIp = 7,
        kCurrentSubnet = 8,
        kDefaultGateway = 9,
        kMessageChannel = 10,
    };

    LXString id;
    LXString vendor;
    LXString model;
    LXString displayName;
    LXString tlType;
    uint32_t accessStatus = 0;
    LXString userDefinedName;
    LXString serialNumber;
    LXString version;
    uint64_t timestampFrequency = 0;
    uint64_t heartbeatTimeout = 0;  // milliseconds in the low 32 bits
    uint32_t gevWords[12] = {};
    uint8_t gevBytes[16] = {};

    uint64_t MacAddress() const { return (uint64_t{gevWords[kMacHigh]} << 32) | gevWords[kMacLow]; }
};

// Makes `published` follow `discovered` by ID (letter case ignored): entries that are gone
// leave, new ones are appended, the others keep their place. True when anything changed.
template <class Entry>
bool LXMergeEntries(std::vector<Entry>& published, const std::vector<Entry>& discovered) {
    auto contains = [](const std::vector<Entry>& list, const LXString& id) {
        return std::any_of(list.begin(), list.end(), [&](const Entry& e) { return LXEqualsNoCase(e.id, id); });
    };
    const size_t before = published.size();
    std::erase_if(published, [&](const Entry& e) { return !contains(discovered, e.id); });
    bool changed = published.size() != before;
    for (const Entry& e : discovered) {
        if (!contains(published, e.id)) {
            published.push_back(e);
            changed = true;
        }
    }
    return changed;
}

// The entry with this ID (letter case ignored), copied into `entry`.
template <class Entry>
bool LXFindEntry(const std::vector<Entry>& list, const LXString& id, Entry* entry) {
    for (const Entry& e : list) {
        if (LXEqualsNoCase(e.id, id)) {
            *entry = e;
            return true;
        }
    }
    return false;
}
