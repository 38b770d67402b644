// One interface of the system's list and one device of an interface's list, copied by value.
#pragma once

#include <cstdint>

#include "LXString.h"

struct InterfaceEntry {
    LXString id;          // the adapter-list line as read
    LXString displayName; // "NRV Vision GEV TL"
    LXString tlType;      // "GEV"
    LXString macAddress;  // six hexadecimal byte values joined by "-"
    LXString ipAddress;   // dotted IPv4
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
    uint64_t heartbeatTimeout = 0; // milliseconds in the low 32 bits
    uint32_t gevWords[12] = {};
    uint8_t gevBytes[16] = {};

    uint64_t MacAddress() const { return (uint64_t{gevWords[kMacHigh]} << 32) | gevWords[kMacLow]; }
};
