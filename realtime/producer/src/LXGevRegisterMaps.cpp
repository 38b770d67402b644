/*
 * Answers register reads and writes on the ports of the producer's own modules, with a base class
 * and one map for each of four module kinds. Read and Write test the arguments and handle the
 * description address, then pass other addresses to the map's ReadRegister or WriteRegister. The
 * maps get live data from their source object and keep just selectors, update flags and a path,
 * which are touched under the module lock. A client typically writes an index to a selector
 * register first and then reads the registers that describe the chosen interface, device or
 * stream. Results go out through the small text and number helpers, so the buffer and size rules
 * are the same as for info queries.
 */
#include "LXGevRegisterMaps.h"

#include <cstring>

#include "LXInfo.h"
#include "LXLogger.h"
#include "LXResources.h"

using namespace GenTL;

// Register reads answer with the info copy rules, without a type.
namespace {

GC_ERROR text(const LXString& value, void* buffer, size_t* size) { return LXInfo::Text(value, nullptr, buffer, size); }

GC_ERROR u32(uint32_t value, void* buffer, size_t* size) { return LXInfo::UInt32(value, nullptr, buffer, size); }

GC_ERROR u64(uint64_t value, void* buffer, size_t* size) { return LXInfo::UInt64(value, nullptr, buffer, size); }

}  // namespace

// Both log names are built once here, so a failing call only has to print them: "LXGevSystem"
// gives "LXGevSystem::ReadPort" and "LXGevSystem::WritePort".
LXGevRegisterMap::LXGevRegisterMap(LXGenTLModuleBase& module, const char* logClass)
    : m_module(module),
      m_readName(LXString(logClass) + "::ReadPort"),
      m_writeName(LXString(logClass) + "::WritePort") {}

// The null test here covers the derived maps too, which use buffer and size without testing them
// again. Call the maps through Read, not through ReadRegister.
GC_ERROR LXGevRegisterMap::Read(uint64_t address, void* buffer, size_t* size) {
    if (buffer == nullptr || size == nullptr) {
        LXLOG(LX_LOG_ERROR, m_readName.c_str(), "%s failed! GC_ERR_INVALID_PARAMETER", m_readName.c_str());
        return GC_ERR_INVALID_PARAMETER;
    }
    // The description is answered before the virtual call, so a derived map can't give this
    // address another meaning.
    if (address == kLXDescriptionAddress) return m_module.ReadDescription(buffer, size);
    return ReadRegister(address, buffer, size);
}

GC_ERROR LXGevRegisterMap::Write(uint64_t address, const void* buffer, size_t* size) {
    if (buffer == nullptr || size == nullptr) {
        LXLOG(LX_LOG_ERROR, m_writeName.c_str(), "%s failed! GC_ERR_INVALID_PARAMETER", m_writeName.c_str());
        return GC_ERR_INVALID_PARAMETER;
    }
    // The description can be read but not written, and the derived map never sees the attempt.
    if (address == kLXDescriptionAddress) return GC_ERR_NOT_IMPLEMENTED;
    return WriteRegister(address, buffer, size);
}

// Shared size check for 32-bit writes. A buffer of 3 bytes is refused and leaves *value untouched;
// one of 8 bytes is accepted and its last four bytes are ignored. The bytes are taken in host
// order, and memcpy lets the caller's buffer have any alignment. Size must not be null, which
// Write has already ensured.
bool LXGevRegisterMap::WrittenValue(const void* buffer, const size_t* size, uint32_t* value) {
    if (*size < sizeof(uint32_t)) return false;
    std::memcpy(value, buffer, sizeof(uint32_t));
    return true;
}

// ---- transport layer ------------------------------------------------------------------

LXGevTLRegisterMap::LXGevTLRegisterMap(LXGenTLModuleBase& module, LXGevTLRegisterSource& source)
    : LXGevRegisterMap(module, "LXGevSystem"), m_source(source) {}

// Looks up the interface that the selector points at. The lock is held across the call to the
// source, so the selector can't change in the middle of the lookup. False means that no interface
// has this index, and the caller then answers with empty text or zero.
bool LXGevTLRegisterMap::selected(InterfaceEntry* entry) {
    std::lock_guard<std::recursive_mutex> lock(m_module.Lock());
    return m_source.InterfaceAt(m_selector, entry);
}

GC_ERROR LXGevTLRegisterMap::ReadRegister(uint64_t address, void* buffer, size_t* size) {
    // These addresses hold the fixed texts and the two version-like numbers up to 0x50508.
    // Clearing first keeps bytes of the caller's old content from standing behind a shorter text.
    if (address >= 0x50000 && address <= 0x50508) LXInfo::ClearBuffer(buffer, size);
    switch (address) {
        case 0x50000: return text("NRV Vision", buffer, size);
        case 0x50100: return text("GEVTLKITH", buffer, size);
        case 0x50200: return text("NRVGenTLGevKithara", buffer, size);
        case 0x50300: return text(GetModuleVersionText(), buffer, size);
        case 0x50400: return text(GetModuleFilePath(), buffer, size);
        case 0x50504: return u32(1, buffer, size);
        case 0x50508: return u32(5, buffer, size);
        // Reads 1 while another thread is inside UpdateInterfaceList, and 0 otherwise.
        case 0x5050C: {
            std::lock_guard<std::recursive_mutex> lock(m_module.Lock());
            return u32(m_updating ? 1 : 0, buffer, size);
        }
        case 0x50510: {
            std::lock_guard<std::recursive_mutex> lock(m_module.Lock());
            return u32(m_selector, buffer, size);
        }
        case 0x50614: return u32(m_source.InterfaceCount(), buffer, size);
        // The source returns false while it has no back end, and that becomes an invalid handle
        // instead of a misleading "off".
        case 0x5062C: {
            bool on = false;
            if (!m_source.GetIncreasedInterruptInterval(&on)) return GC_ERR_INVALID_HANDLE;
            return u32(on ? 1 : 0, buffer, size);
        }
        default: break;
    }

    // What remains depends on the selected interface, so it is fetched once for the second switch.
    // Unknown addresses also come through here before they are refused.
    InterfaceEntry entry;
    const bool any = selected(&entry);
    switch (address) {
        case 0x50514: return text(any ? entry.id : LXString(), buffer, size);
        // Addresses are kept as text in the entry and turned into numbers here. The MAC address
        // takes eight bytes, which is why the next register follows at 0x50620.
        case 0x50618: return u64(any ? ParseMacText(entry.macAddress) : 0, buffer, size);
        case 0x50620: return u32(any ? ParseIPv4Text(entry.ipAddress) : 0, buffer, size);
        case 0x50624: return u32(any ? ParseIPv4Text(entry.subnetMask) : 0, buffer, size);
        case 0x50628: return u32(any ? ParseIPv4Text(entry.gateway) : 0, buffer, size);
        default: return GC_ERR_NOT_IMPLEMENTED;
    }
}

GC_ERROR LXGevTLRegisterMap::WriteRegister(uint64_t address, const void* buffer, size_t* size) {
    uint32_t value = 0;
    switch (address) {
        // A command register: any value starts the update, even 0, as long as four bytes are
        // given. The flag is set and cleared in two short locked blocks, and the lock is free
        // between them, so other threads can poll 0x5050C during an update that may take up to
        // 5000 ms.
        case 0x5050C:
            if (!WrittenValue(buffer, size, &value)) return GC_ERR_INVALID_PARAMETER;
            {
                std::lock_guard<std::recursive_mutex> lock(m_module.Lock());
                m_updating = true;
            }
            // The update logs its own time-out; the write succeeds either way.
            m_source.UpdateInterfaceList(nullptr, 5000);
            {
                std::lock_guard<std::recursive_mutex> lock(m_module.Lock());
                m_updating = false;
            }
            return GC_ERR_SUCCESS;
        // The index is stored without a range test. With two interfaces, writing 7 succeeds, and
        // the selected registers then read as empty or zero until a valid index is written.
        case 0x50510: {
            if (!WrittenValue(buffer, size, &value)) return GC_ERR_INVALID_PARAMETER;
            std::lock_guard<std::recursive_mutex> lock(m_module.Lock());
            m_selector = value;
            return GC_ERR_SUCCESS;
        }
        case 0x5062C:
            if (!WrittenValue(buffer, size, &value)) return GC_ERR_INVALID_PARAMETER;
            return m_source.SetIncreasedInterruptInterval(value != 0) ? GC_ERR_SUCCESS : GC_ERR_INVALID_HANDLE;
        default: return GC_ERR_NOT_IMPLEMENTED;
    }
}

// ---- interface ------------------------------------------------------------------------

LXGevIFRegisterMap::LXGevIFRegisterMap(LXGenTLModuleBase& module, LXGevIFRegisterSource& source)
    : LXGevRegisterMap(module, "LXGevInterface"), m_source(source) {}

// Same lookup as in the transport layer map, with the selector choosing a device of this
// interface.
bool LXGevIFRegisterMap::selected(DeviceEntry* entry) {
    std::lock_guard<std::recursive_mutex> lock(m_module.Lock());
    return m_source.DeviceAt(m_selector, entry);
}

GC_ERROR LXGevIFRegisterMap::ReadRegister(uint64_t address, void* buffer, size_t* size) {
    switch (address) {
        // The buffer is cleared first, so no old bytes remain behind a short ID.
        case 0x60000: LXInfo::ClearBuffer(buffer, size); return text(m_source.Entry().id, buffer, size);
        case 0x60104: {
            std::lock_guard<std::recursive_mutex> lock(m_module.Lock());
            return u32(m_updating ? 1 : 0, buffer, size);
        }
        case 0x60108: {
            std::lock_guard<std::recursive_mutex> lock(m_module.Lock());
            return u32(m_selector, buffer, size);
        }
        case 0x60410: return u32(m_source.DeviceCount(), buffer, size);
        case 0x60414: return u32(0, buffer, size);
        case 0x60418: return u32(1, buffer, size);
        // The interface's own addresses come from the source's entry and don't depend on the
        // device selector. Each case asks for a fresh copy of the entry.
        case 0x6041C: return u32(ParseIPv4Text(m_source.Entry().gateway), buffer, size);
        case 0x60420: return u64(ParseMacText(m_source.Entry().macAddress), buffer, size);
        case 0x60428: return u32(0, buffer, size);
        case 0x60430: return u32(1, buffer, size);
        case 0x60434: return u32(ParseIPv4Text(m_source.Entry().ipAddress), buffer, size);
        case 0x60438: return u32(ParseIPv4Text(m_source.Entry().subnetMask), buffer, size);
        default: break;
    }

    // From here on the answer describes the selected device. An index without a device gives empty
    // text or zero, not an error, so a client can tell "none selected" from "unknown register".
    DeviceEntry device;
    const bool any = selected(&device);
    switch (address) {
        case 0x6010C: return text(any ? device.id : LXString(), buffer, size);
        case 0x6020C: return text(any ? device.vendor : LXString(), buffer, size);
        case 0x6030C: return text(any ? device.model : LXString(), buffer, size);
        case 0x6040C: return u32(any ? device.accessStatus : 0, buffer, size);
        // Device addresses are already numbers in the entry's word table, so unlike the interface
        // addresses above they need no parsing.
        case 0x6043C: return u32(any ? device.gevWords[DeviceEntry::kCurrentIp] : 0, buffer, size);
        case 0x60440: return u32(any ? device.gevWords[DeviceEntry::kCurrentSubnet] : 0, buffer, size);
        case 0x60444: return u64(any ? device.MacAddress() : 0, buffer, size);
        default: return GC_ERR_NOT_IMPLEMENTED;
    }
}

GC_ERROR LXGevIFRegisterMap::WriteRegister(uint64_t address, const void* buffer, size_t* size) {
    uint32_t value = 0;
    switch (address) {
        // Works like the transport layer's update register: the value is ignored, and the lock is
        // released while the source searches for devices, so that 0x60104 can be read as 1
        // meanwhile.
        case 0x60104:
            if (!WrittenValue(buffer, size, &value)) return GC_ERR_INVALID_PARAMETER;
            {
                std::lock_guard<std::recursive_mutex> lock(m_module.Lock());
                m_updating = true;
            }
            m_source.UpdateDeviceList(nullptr, 5000);
            {
                std::lock_guard<std::recursive_mutex> lock(m_module.Lock());
                m_updating = false;
            }
            return GC_ERR_SUCCESS;
        case 0x60108: {
            if (!WrittenValue(buffer, size, &value)) return GC_ERR_INVALID_PARAMETER;
            std::lock_guard<std::recursive_mutex> lock(m_module.Lock());
            m_selector = value;
            return GC_ERR_SUCCESS;
        }
        // Writes to these registers are accepted without effect, whatever the buffer holds. The
        // first two go on reading as 0.
        case 0x60414:
        case 0x60428:
        case 0x60448: return GC_ERR_SUCCESS;
        default: return GC_ERR_NOT_IMPLEMENTED;
    }
}

// ---- device ---------------------------------------------------------------------------

LXGevDEVRegisterMap::LXGevDEVRegisterMap(LXGenTLModuleBase& module, LXGevDEVRegisterSource& source)
    : LXGevRegisterMap(module, "LXGevDevice"), m_source(source) {}

// Returns a copy made under the lock, so a path write on another thread can't tear it. The limit
// of 511 holds even when all 512 bytes were written without a zero.
LXString LXGevDEVRegisterMap::RemoteDescriptionPath() const {
    std::lock_guard<std::recursive_mutex> lock(m_module.Lock());
    return LXString(m_path, strnlen(m_path, kPathSize - 1));
}

GC_ERROR LXGevDEVRegisterMap::ReadRegister(uint64_t address, void* buffer, size_t* size) {
    // GetInfo also reports a data type, which a register read has no way to return, so it is
    // dropped.
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    switch (address) {
        case 0x70000: return m_source.GetInfo(DEVICE_INFO_ID, &type, buffer, size);
        case 0x70100: return m_source.GetInfo(DEVICE_INFO_VENDOR, &type, buffer, size);
        case 0x70200: return m_source.GetInfo(DEVICE_INFO_MODEL, &type, buffer, size);
        case 0x70300: return m_source.GetInfo(DEVICE_INFO_ACCESS_STATUS, &type, buffer, size);
        case 0x70304: {
            std::lock_guard<std::recursive_mutex> lock(m_module.Lock());
            return u32(m_selector, buffer, size);
        }
        // The selector is copied under the lock and the source is asked after the lock is
        // released. Unlike the lookups of interfaces and devices, an index without a stream is an
        // error here.
        case 0x70308: {
            uint32_t selector;
            {
                std::lock_guard<std::recursive_mutex> lock(m_module.Lock());
                selector = m_selector;
            }
            LXString name;
            if (!m_source.StreamName(selector, &name)) return GC_ERR_INVALID_INDEX;
            return text(name, buffer, size);
        }
        case 0x70408: return u32(m_source.StreamCount(), buffer, size);
        case 0x7040C: return u64(m_source.Entry().MacAddress(), buffer, size);
        case 0x70410: return u32(m_source.Entry().gevWords[DeviceEntry::kCurrentIp], buffer, size);
        case 0x70414: return u32(m_source.Entry().gevWords[DeviceEntry::kCurrentSubnet], buffer, size);
        case 0x70418: return u32(m_source.Entry().gevWords[DeviceEntry::kDefaultGateway], buffer, size);
        case 0x7041C: return text(RemoteDescriptionPath(), buffer, size);
        case 0x7052C: return u32(0, buffer, size);
        // The three addresses lie one apart and serve as indexes: 0, 1 and 2 select acknowledge
        // time-out, retry count and heartbeat time-out. Reading 0x70602 thus returns values[1],
        // the retry count.
        case 0x70601:
        case 0x70602:
        case 0x70603: {
            if (!m_source.HasGvcpSettings()) return GC_ERR_NOT_IMPLEMENTED;
            uint32_t values[3] = {};
            const GC_ERROR result = m_source.GetGvcpConfig(&values[0], &values[1], &values[2]);
            if (result != GC_ERR_SUCCESS) return result;
            return u32(values[address - 0x70601], buffer, size);
        }
        default: return GC_ERR_NOT_IMPLEMENTED;
    }
}

GC_ERROR LXGevDEVRegisterMap::WriteRegister(uint64_t address, const void* buffer, size_t* size) {
    uint32_t value = 0;
    switch (address) {
        case 0x70304: {
            if (!WrittenValue(buffer, size, &value)) return GC_ERR_INVALID_PARAMETER;
            std::lock_guard<std::recursive_mutex> lock(m_module.Lock());
            m_selector = value;
            return GC_ERR_SUCCESS;
        }
        // Clearing the whole array first removes the tail of a longer earlier path. Input beyond
        // 512 bytes is cut off, and a size of 0 simply empties the path.
        case 0x7041C: {
            std::lock_guard<std::recursive_mutex> lock(m_module.Lock());
            std::memset(m_path, 0, sizeof m_path);
            std::memcpy(m_path, buffer, std::min(*size, sizeof m_path));
            return GC_ERR_SUCCESS;
        }
        // Applies the path stored at 0x7041C, so that register must be written first. The written
        // value isn't looked at, and with an empty path the write succeeds without effect.
        case 0x7052C: {
            const LXString path = RemoteDescriptionPath();
            if (!path.empty()) m_source.SetRemoteXmlFile(path);
            return GC_ERR_SUCCESS;
        }
        case 0x70601:
        case 0x70602:
        case 0x70603: {
            if (!m_source.HasGvcpSettings()) return GC_ERR_NOT_IMPLEMENTED;
            {
                std::lock_guard<std::recursive_mutex> lock(m_module.Lock());
                if (!WrittenValue(buffer, size, &value)) return GC_ERR_INVALID_PARAMETER;
            }
            // Just the addressed setting is filled in, because zero tells the source to keep the
            // others. Writing 5 to 0x70602 calls SetGvcpConfig(0, 5, 0); writing 0 changes
            // nothing.
            uint32_t values[3] = {};
            values[address - 0x70601] = value;
            return m_source.SetGvcpConfig(values[0], values[1], values[2]);
        }
        default: return GC_ERR_NOT_IMPLEMENTED;
    }
}

// ---- data stream ----------------------------------------------------------------------

LXGevDSRegisterMap::LXGevDSRegisterMap(LXGenTLModuleBase& module, LXGevDSRegisterSource& source)
    : LXGevRegisterMap(module, "LXGevDataStream"), m_source(source) {}

GC_ERROR LXGevDSRegisterMap::ReadRegister(uint64_t address, void* buffer, size_t* size) {
    switch (address) {
        case 0x80000: LXInfo::ClearBuffer(buffer, size); return text(m_source.StreamID(), buffer, size);
        case 0x80100: return u32(m_source.AnnouncedBufferCount(), buffer, size);
        case 0x80104: return u32(0, buffer, size);
        case 0x80108: return u32(4, buffer, size);
        // The source counts in 64 bits, but these three registers carry the low 32 bits: a count
        // of 4294967297 reads as 1. Each read takes a new snapshot, so values read one after
        // another may belong to different moments.
        case 0x80110: return u32(static_cast<uint32_t>(m_source.Counters().frameLoss), buffer, size);
        case 0x80114: return u32(static_cast<uint32_t>(m_source.Counters().framesReceived), buffer, size);
        case 0x80118: return u32(static_cast<uint32_t>(m_source.Counters().packetLoss), buffer, size);
        case 0x80122: return u64(m_source.Counters().packetsReceived, buffer, size);
        default: return GC_ERR_NOT_IMPLEMENTED;
    }
}

GC_ERROR LXGevDSRegisterMap::WriteRegister(uint64_t address, const void* /*buffer*/, size_t* /*size*/) {
    // Only the buffer handling mode is writable, and it stays OldestFirst.
    return address == 0x80104 ? GC_ERR_SUCCESS : GC_ERR_NOT_IMPLEMENTED;
}
