// What the system and interface modules need of the real-time back end: the adapters it
// can drive, a network adapter object per interface and the cameras behind it. The
// modules talk to the back end only through these classes, so that the kit back end and
// the test doubles plug in the same way.
#pragma once

#include <gentl/gentl.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "LXString.h"

namespace VYX {
class CameraInterface;
}

// A back-end failure with the GenTL code it stands for.
class LXKitError : public std::runtime_error {
public:
    LXKitError(GenTL::GC_ERROR code, const std::string& what) : std::runtime_error(what), m_code(code) {}
    GenTL::GC_ERROR Code() const { return m_code; }

private:
    GenTL::GC_ERROR m_code;
};

// One camera found behind an adapter, as the device discovery reports it.
struct LXKitCameraInfo {
    LXString id;
    LXString vendor;
    LXString displayName;
    LXString userDefinedName;
    LXString serialNumber;
    LXString version;
    uint32_t deviceMode = 0;
    uint32_t macHigh = 0;
    uint32_t macLow = 0;
    uint32_t ip = 0;  // first octet most significant
    uint32_t subnetMask = 0;
    uint32_t gateway = 0;
    // The back end's camera object, from which the interface makes the device.
    std::shared_ptr<VYX::CameraInterface> camera;
};

// One network adapter, or two joined into one virtual adapter.
class LXKitNetworkAdapter {
public:
    virtual ~LXKitNetworkAdapter() = default;
    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() = 0;
    // Runs the adapter's camera discovery, ending within `timeoutMs` (all ones: the
    // back end's own limit); Cameras then lists what it found.
    virtual void UpdateCameraList(uint64_t timeoutMs) = 0;
    virtual std::vector<LXKitCameraInfo> Cameras() = 0;
};

class LXKitBackend {
public:
    virtual ~LXKitBackend() = default;
    virtual void Open() = 0;
    // Refreshes the adapter list that AdapterNames answers.
    virtual void DiscoverAdapters() = 0;
    virtual std::vector<LXString> AdapterNames() = 0;
    // The adapter object for these adapters (a virtual adapter for two of them).
    virtual std::shared_ptr<LXKitNetworkAdapter> CreateNetworkInterfaces(const std::vector<LXString>& names) = 0;
    virtual bool IncreasedInterruptInterval() = 0;
    virtual void SetIncreasedInterruptInterval(bool on) = 0;
};

// Makes the back end of an opening system; `moduleDirectory` is the folder of the
// producer file (with a trailing separator), where the kernel-side module lives.
using LXKitBackendFactory = std::unique_ptr<LXKitBackend> (*)(const LXString& moduleDirectory);
