// Base of every producer module: GenTL port with port information and URLs, registered
// events, name, kind and parent. Each module supplies its own register access.
#pragma once

#include <gentl/gentl.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "LXGenTLEvent.h"
#include "LXString.h"

// Register address at which every producer module serves its own register description.
constexpr uint64_t kLXDescriptionAddress = 0x10000;

// The four modules of the producer that carry a built-in register description.
enum class LXGevModuleKind { System, Interface, Device, DataStream };

class LXGenTLModuleBase {
public:
    LXGenTLModuleBase(LXString name, LXGenTLModuleBase* parent);
    virtual ~LXGenTLModuleBase();
    LXGenTLModuleBase(const LXGenTLModuleBase&) = delete;
    LXGenTLModuleBase& operator=(const LXGenTLModuleBase&) = delete;

    virtual bool IsPortAvailable() { return true; }
    virtual GenTL::GC_ERROR ReadPort(uint64_t address, void* buffer, size_t* size) = 0;
    virtual GenTL::GC_ERROR WritePort(uint64_t address, const void* buffer, size_t* size) = 0;
    virtual bool IsEventSupported(GenTL::EVENT_TYPE type) const = 0;

    GenTL::GC_ERROR ReadPortStacked(GenTL::PORT_REGISTER_STACK_ENTRY* entries, const size_t* count);
    GenTL::GC_ERROR WritePortStacked(GenTL::PORT_REGISTER_STACK_ENTRY* entries, const size_t* count);
    GenTL::GC_ERROR GetPortURL(char* buffer, size_t* size);
    GenTL::GC_ERROR GetPortInfo(GenTL::PORT_INFO_CMD cmd, GenTL::INFO_DATATYPE* type, void* buffer, size_t* size);
    GenTL::GC_ERROR GetNumPortURLs(uint32_t* count);
    GenTL::GC_ERROR GetPortURLInfo(uint32_t index, GenTL::URL_INFO_CMD cmd, GenTL::INFO_DATATYPE* type, void* buffer,
                                   size_t* size);

    GenTL::GC_ERROR RegisterEvent(GenTL::EVENT_TYPE type, GenTL::EVENT_HANDLE* event);
    GenTL::GC_ERROR UnregisterEvent(GenTL::EVENT_TYPE type);
    // The registered event at this address, kept alive while the reference lives.
    LXGenTLEventRef FindEvent(const void* event);
    // The registered event of this type, kept alive while the reference lives.
    LXGenTLEventRef FindEventByType(GenTL::EVENT_TYPE type);
    // Takes the registered event of this type out of the module; the caller owns it.
    std::unique_ptr<LXGenTLEvent> TakeEventByType(GenTL::EVENT_TYPE type);

    LXString GetName() const;
    LXString GetModuleKind() const;
    LXGenTLModuleBase* GetParent() const { return m_parent; }
    void SetPortURLs(std::vector<LXString> urls);

    // The module lock: guards every field of the module and of its subclass.
    std::recursive_mutex& Lock() const { return m_lock; }

    // The register description text and its file name (empty when none is loaded).
    LXString DescriptionText() const;
    LXString DescriptionFileName() const;

    // Answers a read at the description address: the first min(description size, *size)
    // bytes; *size stays as it was.
    GenTL::GC_ERROR ReadDescription(void* buffer, const size_t* size) const;

protected:
    struct PortInfo {
        LXString id;
        LXString vendor;
        LXString model;
        LXString tlType;
        LXString moduleKind;
        bool littleEndian = false;
        bool bigEndian = true;
        bool accessRead = false;
        bool accessWrite = false;
        bool accessNotAvailable = false;
        bool accessNotImplemented = false;
        LXString version;
        LXString portName;
    };

    // Sets the port texts of a producer module, loads its built-in description, builds the
    // one "local:" URL and sets the flags little endian, read and write. The data stream
    // also takes the URL version numbers from the description's header. A missing
    // resource leaves the module without description and URL.
    void SetUpProducerModule(LXGevModuleKind kind);

    // Port texts and flags, replaced as a whole under the lock.
    void SetPortInfo(const PortInfo& info);
    PortInfo GetPortInfoBlock() const;
    void SetPortFlags(bool littleEndian, bool bigEndian, bool read, bool write);

private:
    mutable std::recursive_mutex m_lock;
    PortInfo m_port;
    LXString m_descriptionFile;
    LXString m_description;
    int32_t m_schemaMajor = 0;
    int32_t m_schemaMinor = 0;
    int32_t m_fileMajor = 0;
    int32_t m_fileMinor = 0;
    int32_t m_fileSubMinor = 0;
    LXGenTLModuleBase* const m_parent;
    std::vector<std::unique_ptr<LXGenTLEvent>> m_events;
    std::vector<LXString> m_urls;
    const LXString m_name;
};

// Locked list of modules, compared by address, kind or name and never copied.
class LXGenTLModuleList {
public:
    bool Add(LXGenTLModuleBase* module);
    LXGenTLModuleBase* Find(const void* module, bool remove);
    LXGenTLModuleBase* FindOfKind(const void* module, const LXString& kind, bool remove);
    LXGenTLModuleBase* FindByName(const LXString& name, bool remove);
    LXGenTLModuleBase* At(size_t index, bool remove);
    size_t Count() const;
    void Clear(bool destroy);

    // Runs `visit` on each module in order under the list lock until it returns true;
    // gives that module, or null.
    template <typename Visit>
    LXGenTLModuleBase* FirstWhere(Visit visit) const {
        std::lock_guard<std::mutex> lock(m_lock);
        for (LXGenTLModuleBase* m : m_modules) {
            if (visit(m)) return m;
        }
        return nullptr;
    }

private:
    mutable std::mutex m_lock;
    std::vector<LXGenTLModuleBase*> m_modules;
};
