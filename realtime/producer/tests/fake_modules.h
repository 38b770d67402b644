// Producer modules over the real register maps, with their data given by the test.
#pragma once

#include <vector>

#include "LXGenTLModuleBase.h"
#include "LXGevRegisterMaps.h"
#include "LXInfo.h"

// Port accesses go to the register map, which is built with this module as its data source. Tests
// change the public fields and then read them back through the port or the exports.
class FakeSystemModule : public LXGenTLModuleBase, public LXGevTLRegisterSource {
public:
    FakeSystemModule() : LXGenTLModuleBase("NRVGenTLGevKithara", nullptr) {
        // Called in the constructor body, when the map and the data fields have already been
        // built.
        SetUpProducerModule(LXGevModuleKind::System);
    }
    GenTL::GC_ERROR ReadPort(uint64_t a, void* b, size_t* s) override { return map.Read(a, b, s); }
    GenTL::GC_ERROR WritePort(uint64_t a, const void* b, size_t* s) override { return map.Write(a, b, s); }
    bool IsEventSupported(GenTL::EVENT_TYPE t) const override { return t == GenTL::EVENT_MODULE; }

    // Counts the published list only. Interfaces put in `discovered` stay invisible until
    // UpdateInterfaceList copies them over.
    uint32_t InterfaceCount() override { return static_cast<uint32_t>(published.size()); }
    bool InterfaceAt(uint32_t i, InterfaceEntry* e) override {
        // An index equal to the count is already refused, and the caller's entry is then left
        // untouched.
        if (i >= published.size()) return false;
        *e = published[i];
        return true;
    }
    GenTL::GC_ERROR UpdateInterfaceList(GenTL::bool8_t*, uint64_t timeoutMs) override {
        ++updates;
        lastTimeout = timeoutMs;
        // The whole list is replaced, not merged: with two entries discovered and none published,
        // the count goes from 0 to 2, and an entry missing from `discovered` disappears. The
        // changed flag is not written.
        published = discovered;
        return GenTL::GC_ERR_SUCCESS;
    }
    bool GetIncreasedInterruptInterval(bool* on) override {
        *on = interruptInterval;
        // The result tells whether a back end exists, not whether the setting is on; the setting
        // itself is written in either case.
        return hasBackEnd;
    }
    bool SetIncreasedInterruptInterval(bool on) override {
        // Without a back end the stored setting keeps its value, so a test can tell a refused
        // write from an accepted one.
        if (hasBackEnd) interruptInterval = on;
        return hasBackEnd;
    }

    std::vector<InterfaceEntry> published;
    std::vector<InterfaceEntry> discovered;
    int updates = 0;
    uint64_t lastTimeout = 0;
    bool hasBackEnd = true;
    bool interruptInterval = false;
    // Declared last, so it is built after the fields it serves and destroyed before them.
    LXGevTLRegisterMap map{*this, *this};
};

class FakeInterfaceModule : public LXGenTLModuleBase, public LXGevIFRegisterSource {
public:
    // Base classes are initialised before members, so e.id is read for the module's name before e
    // is moved into `entry`.
    explicit FakeInterfaceModule(InterfaceEntry e, LXGenTLModuleBase* parent = nullptr)
        : LXGenTLModuleBase(e.id, parent), entry(std::move(e)) {
        SetUpProducerModule(LXGevModuleKind::Interface);
    }
    GenTL::GC_ERROR ReadPort(uint64_t a, void* b, size_t* s) override { return map.Read(a, b, s); }
    GenTL::GC_ERROR WritePort(uint64_t a, const void* b, size_t* s) override { return map.Write(a, b, s); }
    bool IsEventSupported(GenTL::EVENT_TYPE t) const override {
        return t == GenTL::EVENT_ERROR || t == GenTL::EVENT_MODULE;
    }

    InterfaceEntry Entry() override { return entry; }
    uint32_t DeviceCount() override { return static_cast<uint32_t>(devices.size()); }
    bool DeviceAt(uint32_t i, DeviceEntry* e) override {
        if (i >= devices.size()) return false;
        *e = devices[i];
        return true;
    }
    // Unlike the system module's update, this only records the call and its time-out. Tests fill
    // `devices` directly, and a change there shows at once.
    GenTL::GC_ERROR UpdateDeviceList(GenTL::bool8_t*, uint64_t timeoutMs) override {
        ++updates;
        lastTimeout = timeoutMs;
        return GenTL::GC_ERR_SUCCESS;
    }

    InterfaceEntry entry;
    std::vector<DeviceEntry> devices;
    int updates = 0;
    uint64_t lastTimeout = 0;
    LXGevIFRegisterMap map{*this, *this};
};

class FakeDeviceModule : public LXGenTLModuleBase, public LXGevDEVRegisterSource {
public:
    // As with the interface module, the base takes the id before the record is moved into `entry`.
    explicit FakeDeviceModule(DeviceEntry e, LXGenTLModuleBase* parent = nullptr)
        : LXGenTLModuleBase(e.id, parent), entry(std::move(e)) {
        SetUpProducerModule(LXGevModuleKind::Device);
    }
    GenTL::GC_ERROR ReadPort(uint64_t a, void* b, size_t* s) override { return map.Read(a, b, s); }
    GenTL::GC_ERROR WritePort(uint64_t a, const void* b, size_t* s) override { return map.Write(a, b, s); }
    bool IsEventSupported(GenTL::EVENT_TYPE t) const override {
        // The plain number 4000 is an event type outside the named GenTL constants used here; the
        // exports test registers it for its blocked reader.
        return t == GenTL::EVENT_REMOTE_DEVICE || t == GenTL::EVENT_MODULE || t == 4000;
    }

    GenTL::GC_ERROR GetInfo(GenTL::DEVICE_INFO_CMD cmd, GenTL::INFO_DATATYPE* type, void* buffer,
                            size_t* size) override {
        // Text answers come from `entry`, so editing that record changes them. The access status
        // is a constant 1 and does not follow entry.accessStatus.
        switch (cmd) {
            case GenTL::DEVICE_INFO_ID: return LXInfo::Text(entry.id, type, buffer, size);
            case GenTL::DEVICE_INFO_VENDOR: return LXInfo::Text(entry.vendor, type, buffer, size);
            case GenTL::DEVICE_INFO_MODEL: return LXInfo::Text(entry.model, type, buffer, size);
            case GenTL::DEVICE_INFO_ACCESS_STATUS: return LXInfo::Int32(1, type, buffer, size);
            default: return GenTL::GC_ERR_NOT_IMPLEMENTED;
        }
    }
    DeviceEntry Entry() override { return entry; }
    uint32_t StreamCount() override { return static_cast<uint32_t>(streams.size()); }
    bool StreamName(uint32_t i, LXString* name) override {
        if (i >= streams.size()) return false;
        *name = streams[i];
        return true;
    }
    // Paths are appended rather than overwritten, so a test can check how often a file was set and
    // in which order.
    void SetRemoteXmlFile(const LXString& path) override { remoteFiles.push_back(path); }
    bool HasGvcpSettings() override { return hasCamera; }
    // Answers whatever hasCamera says; that switch affects HasGvcpSettings alone, so the caller
    // has to ask there first.
    GenTL::GC_ERROR GetGvcpConfig(uint32_t* ack, uint32_t* retry, uint32_t* heartbeat) override {
        *ack = gvcp[0];
        *retry = gvcp[1];
        *heartbeat = gvcp[2];
        return GenTL::GC_ERR_SUCCESS;
    }
    GenTL::GC_ERROR SetGvcpConfig(uint32_t ack, uint32_t retry, uint32_t heartbeat) override {
        const uint32_t given[3] = {ack, retry, heartbeat};
        for (int i = 0; i < 3; ++i) {
            // Zero means keep the current value. From {500, 3, 3000}, the call (0, 5, 0) leaves
            // {500, 5, 3000}; a setting can therefore not be set to zero this way.
            if (given[i] != 0) gvcp[i] = given[i];
        }
        return GenTL::GC_ERR_SUCCESS;
    }

    DeviceEntry entry;
    // One stream by default, under the same name that FakeStreamModule reports as its ID.
    std::vector<LXString> streams{"Stream0"};
    std::vector<LXString> remoteFiles;
    bool hasCamera = true;
    uint32_t gvcp[3] = {500, 3, 3000};
    LXGevDEVRegisterMap map{*this, *this};
};

class FakeStreamModule : public LXGenTLModuleBase, public LXGevDSRegisterSource {
public:
    // Without a parent argument the stream stands alone, which the exports test uses for a parent
    // query that must fail.
    explicit FakeStreamModule(LXGenTLModuleBase* parent = nullptr) : LXGenTLModuleBase("Stream0", parent) {
        SetUpProducerModule(LXGevModuleKind::DataStream);
    }
    GenTL::GC_ERROR ReadPort(uint64_t a, void* b, size_t* s) override { return map.Read(a, b, s); }
    GenTL::GC_ERROR WritePort(uint64_t a, const void* b, size_t* s) override { return map.Write(a, b, s); }
    bool IsEventSupported(GenTL::EVENT_TYPE t) const override {
        return t == GenTL::EVENT_NEW_BUFFER || t == GenTL::EVENT_MODULE || t == 5000;
    }

    LXString StreamID() override { return "Stream0"; }
    uint32_t AnnouncedBufferCount() override { return announced; }
    // Returned by value, so each call gives a snapshot of what the test has put in the field so
    // far.
    LXGevStreamCounters Counters() override { return counters; }

    uint32_t announced = 0;
    LXGevStreamCounters counters;
    LXGevDSRegisterMap map{*this, *this};
};

// Sample records used by several tests.
inline InterfaceEntry sampleInterface(const char* id) {
    InterfaceEntry e;
    e.id = id;
    e.displayName = "NRV Vision GEV TL";
    e.tlType = "GEV";
    return e;
}

// Only the id varies, so two sample devices share their MAC and IP words; a test that needs them
// distinct must change those itself.
inline DeviceEntry sampleDevice(const char* id) {
    DeviceEntry d;
    d.id = id;
    d.vendor = "Vendor";
    d.model = "Model";
    d.displayName = "Model";
    d.tlType = "GEV";
    d.accessStatus = 1;
    // The six MAC bytes are split over two words: the upper two in the low half of this one, the
    // other four in the next.
    d.gevWords[DeviceEntry::kMacHigh] = 0x0011;
    d.gevWords[DeviceEntry::kMacLow] = 0x22334455;
    // The IP words hold the first octet in the top byte. Under the mask 0xFFFFFF00 the device and
    // its gateway both give 0xC0A80100, so they share a subnet.
    d.gevWords[DeviceEntry::kCurrentIp] = 0xC0A80114;
    d.gevWords[DeviceEntry::kCurrentSubnet] = 0xFFFFFF00;
    d.gevWords[DeviceEntry::kDefaultGateway] = 0xC0A80101;
    return d;
}
