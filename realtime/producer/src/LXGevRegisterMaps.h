// Register maps of the producer's own modules, served through each module's port next to
// its register description at 0x10000. Each map asks its module (the source) for the data
// it does not keep itself; selectors and flags of the map are guarded by the module lock.
#pragma once

#include <gentl/gentl.h>

#include <cstdint>

#include "LXGenTLModuleBase.h"
#include "LXGevEntries.h"
#include "LXString.h"

class LXGevRegisterMap {
public:
    // `logClass` names the module class in the log records ("LXGevSystem" and so on).
    LXGevRegisterMap(LXGenTLModuleBase& module, const char* logClass);
    virtual ~LXGevRegisterMap() = default;
    LXGevRegisterMap(const LXGevRegisterMap&) = delete;
    LXGevRegisterMap& operator=(const LXGevRegisterMap&) = delete;

    // Reads the description at 0x10000 or a register; unknown addresses give
    // GC_ERR_NOT_IMPLEMENTED.
    GenTL::GC_ERROR Read(uint64_t address, void* buffer, size_t* size);
    GenTL::GC_ERROR Write(uint64_t address, const void* buffer, size_t* size);

protected:
    virtual GenTL::GC_ERROR ReadRegister(uint64_t address, void* buffer, size_t* size) = 0;
    virtual GenTL::GC_ERROR WriteRegister(uint64_t address, const void* buffer, size_t* size) = 0;

    // The written 32-bit value: the first four bytes of the buffer.
    static bool WrittenValue(const void* buffer, const size_t* size, uint32_t* value);

    LXGenTLModuleBase& m_module;

private:
    const LXString m_readName;
    const LXString m_writeName;
};

// ---- transport layer ------------------------------------------------------------------

class LXGevTLRegisterSource {
public:
    virtual ~LXGevTLRegisterSource() = default;
    virtual uint32_t InterfaceCount() = 0;
    virtual bool InterfaceAt(uint32_t index, InterfaceEntry* entry) = 0;
    virtual GenTL::GC_ERROR UpdateInterfaceList(GenTL::bool8_t* changed, uint64_t timeoutMs) = 0;
    // False while there is no back end.
    virtual bool GetIncreasedInterruptInterval(bool* on) = 0;
    virtual bool SetIncreasedInterruptInterval(bool on) = 0;
};

class LXGevTLRegisterMap : public LXGevRegisterMap {
public:
    LXGevTLRegisterMap(LXGenTLModuleBase& module, LXGevTLRegisterSource& source);

protected:
    GenTL::GC_ERROR ReadRegister(uint64_t address, void* buffer, size_t* size) override;
    GenTL::GC_ERROR WriteRegister(uint64_t address, const void* buffer, size_t* size) override;

private:
    bool selected(InterfaceEntry* entry);

    LXGevTLRegisterSource& m_source;
    uint32_t m_selector = 0;
    bool m_updating = false;
};

// ---- interface ------------------------------------------------------------------------

class LXGevIFRegisterSource {
public:
    virtual ~LXGevIFRegisterSource() = default;
    virtual InterfaceEntry Entry() = 0;
    virtual uint32_t DeviceCount() = 0;
    virtual bool DeviceAt(uint32_t index, DeviceEntry* entry) = 0;
    virtual GenTL::GC_ERROR UpdateDeviceList(GenTL::bool8_t* changed, uint64_t timeoutMs) = 0;
};

class LXGevIFRegisterMap : public LXGevRegisterMap {
public:
    LXGevIFRegisterMap(LXGenTLModuleBase& module, LXGevIFRegisterSource& source);

protected:
    GenTL::GC_ERROR ReadRegister(uint64_t address, void* buffer, size_t* size) override;
    GenTL::GC_ERROR WriteRegister(uint64_t address, const void* buffer, size_t* size) override;

private:
    bool selected(DeviceEntry* entry);

    LXGevIFRegisterSource& m_source;
    uint32_t m_selector = 0;
    bool m_updating = false;
};

// ---- device ---------------------------------------------------------------------------

class LXGevDEVRegisterSource {
public:
    virtual ~LXGevDEVRegisterSource() = default;
    virtual GenTL::GC_ERROR GetInfo(GenTL::DEVICE_INFO_CMD cmd, GenTL::INFO_DATATYPE* type, void* buffer,
                                    size_t* size) = 0;
    virtual DeviceEntry Entry() = 0;
    virtual uint32_t StreamCount() = 0;
    virtual bool StreamName(uint32_t index, LXString* name) = 0;
    virtual void SetRemoteXmlFile(const LXString& path) = 0;
    // False when the camera offers no GVCP settings.
    virtual bool HasGvcpSettings() = 0;
    virtual GenTL::GC_ERROR GetGvcpConfig(uint32_t* ackTimeout, uint32_t* retryCount, uint32_t* heartbeatTimeout) = 0;
    // Zero leaves a setting as it is.
    virtual GenTL::GC_ERROR SetGvcpConfig(uint32_t ackTimeout, uint32_t retryCount, uint32_t heartbeatTimeout) = 0;
};

class LXGevDEVRegisterMap : public LXGevRegisterMap {
public:
    static constexpr size_t kPathSize = 512;

    LXGevDEVRegisterMap(LXGenTLModuleBase& module, LXGevDEVRegisterSource& source);

    // The remote-description path written to 0x7041C: its text up to the first zero,
    // at most 511 characters.
    LXString RemoteDescriptionPath() const;

protected:
    GenTL::GC_ERROR ReadRegister(uint64_t address, void* buffer, size_t* size) override;
    GenTL::GC_ERROR WriteRegister(uint64_t address, const void* buffer, size_t* size) override;

private:
    LXGevDEVRegisterSource& m_source;
    uint32_t m_selector = 0;
    char m_path[kPathSize] = {};
};

// ---- data stream ----------------------------------------------------------------------

struct LXGevStreamCounters {
    uint64_t frameLoss = 0;
    uint64_t framesReceived = 0;
    uint64_t packetLoss = 0;
    uint64_t packetsReceived = 0;
};

class LXGevDSRegisterSource {
public:
    virtual ~LXGevDSRegisterSource() = default;
    virtual LXString StreamID() = 0;
    virtual uint32_t AnnouncedBufferCount() = 0;
    virtual LXGevStreamCounters Counters() = 0;
};

class LXGevDSRegisterMap : public LXGevRegisterMap {
public:
    LXGevDSRegisterMap(LXGenTLModuleBase& module, LXGevDSRegisterSource& source);

protected:
    GenTL::GC_ERROR ReadRegister(uint64_t address, void* buffer, size_t* size) override;
    GenTL::GC_ERROR WriteRegister(uint64_t address, const void* buffer, size_t* size) override;

private:
    LXGevDSRegisterSource& m_source;
};
