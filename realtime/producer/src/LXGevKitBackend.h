// The library's back end: the real-time kit through VYX::GEVBackendKithara, its network
// adapter objects and the cameras behind them.
#pragma once

#include <vector>

#include "LXGevBackend.h"

namespace VYX {
struct AdapterInfo;
}

// Makes the kit back end; the kernel-side module is loaded from `moduleDirectory`.
std::unique_ptr<LXKitBackend> LXMakeKitBackend(const LXString& moduleDirectory);

// Seconds of one camera discovery run that must end within `timeoutMs`: one second less
// than the caller waits, at least one, at most the back end's own limit.
uint32_t LXKitDiscoverySeconds(uint64_t timeoutMs);

// Reads a MAC address text in the kit's form "00:11:22:33:44:55" (or with '-') into its
// high 16 and low 32 bits; false when it is no MAC address.
bool LXParseKitMac(const LXString& text, uint32_t* high, uint32_t* low);

// The adapter names of the kit's records, each adapter once: the kit lists an adapter once
// per address, further addresses under an alias ("lo:9").
std::vector<LXString> AdapterNamesOf(const std::vector<VYX::AdapterInfo>& adapters);
