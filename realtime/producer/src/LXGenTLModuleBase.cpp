/*
 * Implements what the producer's modules have in common: port information, the register
 * description with its URL, the registered events, and a locked list through which modules are
 * found. A module is first given its texts and description by SetUpProducerModule, after which the
 * port queries answer from those fields. Register access itself goes to the subclass through the
 * virtual ReadPort and WritePort. Fields are read and changed under the module's recursive lock,
 * and results are often copied out so that later work runs without it. The list has a separate
 * lock and holds plain pointers, deleting modules only in Clear when asked to.
 */
#include "LXGenTLModuleBase.h"

#include <algorithm>
#include <cstring>

#include "LXInfo.h"
#include "LXResources.h"

using namespace GenTL;

namespace {

// Points at string literals only, so it can be returned by value and nothing has to be freed.
struct ProducerModuleTexts {
    const char* kind;
    const char* portName;
    const char* file;
    int32_t resource;
};

// The kind texts are also what GetModuleKind returns, and the parent queries and FindOfKind
// compare against them, so a change here must be made there too.
ProducerModuleTexts textsOf(LXGevModuleKind kind) {
    switch (kind) {
        case LXGevModuleKind::System: return {"TLSystem", "TLPort", "LXGenTLGev_TL.xml", LX_XML_TL};
        case LXGevModuleKind::Interface: return {"TLInterface", "InterfacePort", "LXGenTLGev_IF.xml", LX_XML_IF};
        case LXGevModuleKind::Device: return {"TLDevice", "DevicePort", "LXGenTLGev_DEV.xml", LX_XML_DEV};
        case LXGevModuleKind::DataStream: break;
    }
    // The data stream case leaves the switch and ends here, which gives the function a return
    // value on every path.
    return {"TLDataStream", "StreamPort", "LXGenTLGev_DS.xml", LX_XML_DS};
}

}  // namespace

// The parent is kept as a plain pointer and is not owned.
LXGenTLModuleBase::LXGenTLModuleBase(LXString name, LXGenTLModuleBase* parent)
    : m_parent(parent), m_name(std::move(name)) {}

LXGenTLModuleBase::~LXGenTLModuleBase() {
    std::vector<std::unique_ptr<LXGenTLEvent>> events;
    {
        // The events are moved out under the lock but destroyed after it is released. Waiting for
        // readers with the lock held would block for good if a reader needed it to finish.
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        events.swap(m_events);
    }
    // Each event wakes its readers and waits for them to leave.
    events.clear();
}

void LXGenTLModuleBase::SetUpProducerModule(LXGevModuleKind kind) {
    const ProducerModuleTexts texts = textsOf(kind);
    PortInfo info;
    info.id = "NRVGenTLGevKithara";
    info.vendor = "NRV Vision";
    info.model = "GEVTLKITH";
    info.tlType = "GEV";
    info.moduleKind = texts.kind;
    info.version = GetModuleVersionText();
    info.portName = texts.portName;
    info.littleEndian = true;
    info.bigEndian = false;
    info.accessRead = true;
    info.accessWrite = true;

    // Loaded before the lock is taken, so reading the resource does not hold up other threads. The
    // fields are then set together under the lock.
    const LXString description = LoadXmlResourceText(texts.resource);
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_port = info;
    // The port texts are already in place here, so a module without a description still answers
    // GetPortInfo.
    if (description.empty()) return;
    m_descriptionFile = texts.file;
    m_description = description;
    // Address and size are hexadecimal without a prefix: a system description of 5000 bytes gives
    // "local:LXGenTLGev_TL.xml;10000;1388". Assigning one element replaces any earlier URLs.
    m_urls.assign(1, LXFormat("local:%s;%llX;%zX", texts.file, static_cast<unsigned long long>(kLXDescriptionAddress),
                              description.size()));
    // The other kinds skip this and keep the initial 0 in all five fields, which is what
    // GetPortURLInfo then reports.
    if (kind == LXGevModuleKind::DataStream) {
        m_fileMajor = ReadXmlMajorVersion(description);
        m_fileMinor = ReadXmlMinorVersion(description);
        m_fileSubMinor = ReadXmlSubMinorVersion(description);
        m_schemaMajor = ReadXmlSchemaMajorVersion(description);
        m_schemaMinor = ReadXmlSchemaMinorVersion(description);
    }
}

// Replaces the module kind as well, so it also changes how FindOfKind matches this module.
void LXGenTLModuleBase::SetPortInfo(const PortInfo& info) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_port = info;
}

// Returns a copy, so callers can format the values after the lock is released.
LXGenTLModuleBase::PortInfo LXGenTLModuleBase::GetPortInfoBlock() const {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_port;
}

void LXGenTLModuleBase::SetPortFlags(bool littleEndian, bool bigEndian, bool read, bool write) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_port.littleEndian = littleEndian;
    m_port.bigEndian = bigEndian;
    m_port.accessRead = read;
    m_port.accessWrite = write;
}

LXString LXGenTLModuleBase::DescriptionText() const {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_description;
}

LXString LXGenTLModuleBase::DescriptionFileName() const {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_descriptionFile;
}

GC_ERROR LXGenTLModuleBase::ReadDescription(void* buffer, const size_t* size) const {
    if (buffer == nullptr || size == nullptr) return GC_ERR_INVALID_PARAMETER;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // With a 5000-byte description and *size 8192, 5000 bytes are copied and the other 3192 bytes
    // of the buffer are left untouched.
    std::memcpy(buffer, m_description.data(), std::min(m_description.size(), *size));
    return GC_ERR_SUCCESS;
}

GC_ERROR LXGenTLModuleBase::ReadPortStacked(PORT_REGISTER_STACK_ENTRY* entries, const size_t* count) {
    if (entries == nullptr || count == nullptr) return GC_ERR_INVALID_PARAMETER;
    for (size_t i = 0; i < *count; ++i) {
        // ReadPort gets a local copy, so a size it writes back does not change the caller's entry.
        size_t size = entries[i].Size;
        const GC_ERROR result = ReadPort(entries[i].Address, entries[i].pBuffer, &size);
        if (result != GC_ERR_SUCCESS) return result;
    }
    return GC_ERR_SUCCESS;
}

GC_ERROR LXGenTLModuleBase::WritePortStacked(PORT_REGISTER_STACK_ENTRY* entries, const size_t* count) {
    if (entries == nullptr || count == nullptr) return GC_ERR_INVALID_PARAMETER;
    for (size_t i = 0; i < *count; ++i) {
        size_t size = entries[i].Size;
        const GC_ERROR result = WritePort(entries[i].Address, entries[i].pBuffer, &size);
        // The first failure ends the loop and nothing is undone: if the second of three entries
        // fails, the first stays written and the third is not tried.
        if (result != GC_ERR_SUCCESS) return result;
    }
    return GC_ERR_SUCCESS;
}

GC_ERROR LXGenTLModuleBase::GetPortURL(char* buffer, size_t* size) {
    if (size == nullptr) return GC_ERR_INVALID_PARAMETER;
    LXString url;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        if (m_urls.empty()) return GC_ERR_INVALID_INDEX;
        url = m_urls.front();
    }
    // The URL followed by two zero bytes.
    url.push_back('\0');
    // The added zero counts in size() and c_str() supplies the second, hence the + 1: a
    // 3-character URL becomes size 4 and 5 bytes are handed over.
    return LXInfo::Block(url.c_str(), url.size() + 1, nullptr, buffer, size);
}

GC_ERROR LXGenTLModuleBase::GetPortInfo(PORT_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer, size_t* size) {
    if (type == nullptr || size == nullptr) return GC_ERR_INVALID_PARAMETER;
    // Runs before the command is checked, so an unsupported command passes through it too.
    LXInfo::ClearBuffer(buffer, size);
    if (cmd < 0 || cmd > PORT_INFO_PORTNAME) return GC_ERR_NOT_IMPLEMENTED;
    const PortInfo info = GetPortInfoBlock();
    switch (cmd) {
        case PORT_INFO_ID: return LXInfo::Text(info.id, type, buffer, size);
        case PORT_INFO_VENDOR: return LXInfo::Text(info.vendor, type, buffer, size);
        case PORT_INFO_MODEL: return LXInfo::Text(info.model, type, buffer, size);
        case PORT_INFO_TLTYPE: return LXInfo::Text(info.tlType, type, buffer, size);
        case PORT_INFO_MODULE: return LXInfo::Text(info.moduleKind, type, buffer, size);
        case PORT_INFO_LITTLE_ENDIAN: return LXInfo::Bool8(info.littleEndian, type, buffer, size);
        case PORT_INFO_BIG_ENDIAN: return LXInfo::Bool8(info.bigEndian, type, buffer, size);
        case PORT_INFO_ACCESS_READ: return LXInfo::Bool8(info.accessRead, type, buffer, size);
        case PORT_INFO_ACCESS_WRITE: return LXInfo::Bool8(info.accessWrite, type, buffer, size);
        case PORT_INFO_ACCESS_NA: return LXInfo::Bool8(info.accessNotAvailable, type, buffer, size);
        case PORT_INFO_ACCESS_NI: return LXInfo::Bool8(info.accessNotImplemented, type, buffer, size);
        case PORT_INFO_VERSION: return LXInfo::Text(info.version, type, buffer, size);
        // After the range check above, the only command left for this case is PORT_INFO_PORTNAME.
        default: return LXInfo::Text(info.portName, type, buffer, size);
    }
}

GC_ERROR LXGenTLModuleBase::GetNumPortURLs(uint32_t* count) {
    if (count == nullptr) return GC_ERR_INVALID_PARAMETER;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    *count = static_cast<uint32_t>(m_urls.size());
    return GC_ERR_SUCCESS;
}

GC_ERROR LXGenTLModuleBase::GetPortURLInfo(uint32_t index, URL_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer,
                                           size_t* size) {
    if (type == nullptr || size == nullptr) return GC_ERR_INVALID_PARAMETER;
    if (cmd < 0 || cmd > URL_INFO_FILENAME) return GC_ERR_NOT_IMPLEMENTED;
    std::unique_lock<std::recursive_mutex> lock(m_lock);
    switch (cmd) {
        case URL_INFO_URL: {
            if (index >= m_urls.size()) return GC_ERR_INVALID_INDEX;
            const LXString url = m_urls[index];
            // The URL has been copied, so the lock can be released before the caller's buffer is
            // filled.
            lock.unlock();
            return LXInfo::Text(url, type, buffer, size);
        }
        case URL_INFO_SCHEMA_VER_MAJOR: return LXInfo::Int32(m_schemaMajor, type, buffer, size);
        case URL_INFO_SCHEMA_VER_MINOR: return LXInfo::Int32(m_schemaMinor, type, buffer, size);
        case URL_INFO_FILE_VER_MAJOR: return LXInfo::Int32(m_fileMajor, type, buffer, size);
        case URL_INFO_FILE_VER_MINOR: return LXInfo::Int32(m_fileMinor, type, buffer, size);
        case URL_INFO_FILE_VER_SUBMINOR: return LXInfo::Int32(m_fileSubMinor, type, buffer, size);
        // Reached by commands that pass the range check but have no case, such as
        // URL_INFO_FILENAME.
        default: return GC_ERR_NOT_IMPLEMENTED;
    }
}

GC_ERROR LXGenTLModuleBase::RegisterEvent(EVENT_TYPE type, EVENT_HANDLE* event) {
    if (!IsEventSupported(type)) return GC_ERR_NOT_IMPLEMENTED;
    if (event == nullptr) return GC_ERR_INVALID_PARAMETER;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    for (const auto& e : m_events) {
        // One event per type is the rule that lets UnregisterEvent and FindEventByType work from
        // the type alone.
        if (e->Type() == type) return GC_ERR_RESOURCE_IN_USE;
    }
    std::unique_ptr<LXGenTLEvent> created = LXGenTLEvent::Create(type);
    if (!created) return GC_ERR_NOT_IMPLEMENTED;
    *event = created.get();
    // The handle is the event's address, which moving the unique_ptr does not change. It stays
    // valid until the event is unregistered or the module is destroyed.
    m_events.push_back(std::move(created));
    return GC_ERR_SUCCESS;
}

GC_ERROR LXGenTLModuleBase::UnregisterEvent(EVENT_TYPE type) {
    if (!IsEventSupported(type)) return GC_ERR_NOT_IMPLEMENTED;
    // Once taken out, the event can no longer be found by new callers, and the flush and
    // destruction below run without the module lock.
    std::unique_ptr<LXGenTLEvent> event = TakeEventByType(type);
    if (!event) return GC_ERR_NOT_INITIALIZED;
    // Hand queued buffers back before the event goes, so that they can be queued or
    // revoked again.
    event->Flush();
    event.reset();
    return GC_ERR_SUCCESS;
}

LXGenTLEventRef LXGenTLModuleBase::FindEvent(const void* event) {
    if (event == nullptr) return {};
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    for (const auto& e : m_events) {
        // Only addresses are compared, so an outdated handle is never dereferenced. The reference
        // is made under the lock, before another thread could take the event out.
        if (e.get() == event) return LXGenTLEventRef(e.get());
    }
    return {};
}

LXGenTLEventRef LXGenTLModuleBase::FindEventByType(EVENT_TYPE type) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    for (const auto& e : m_events) {
        if (e->Type() == type) return LXGenTLEventRef(e.get());
    }
    return {};
}

std::unique_ptr<LXGenTLEvent> LXGenTLModuleBase::TakeEventByType(EVENT_TYPE type) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    for (auto it = m_events.begin(); it != m_events.end(); ++it) {
        if ((*it)->Type() == type) {
            // Moved out before the erase, which would otherwise destroy the event while the lock
            // is held.
            std::unique_ptr<LXGenTLEvent> taken = std::move(*it);
            m_events.erase(it);
            return taken;
        }
    }
    return nullptr;
}

LXString LXGenTLModuleBase::GetName() const {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_name;
}

LXString LXGenTLModuleBase::GetModuleKind() const {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_port.moduleKind;
}

void LXGenTLModuleBase::SetPortURLs(std::vector<LXString> urls) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_urls = std::move(urls);
}

// ---- module list ----------------------------------------------------------------------

bool LXGenTLModuleList::Add(LXGenTLModuleBase* module) {
    if (module == nullptr) return false;
    std::lock_guard<std::mutex> lock(m_lock);
    // Duplicates are not filtered, and a removing search takes out only the first match.
    m_modules.push_back(module);
    return true;
}

LXGenTLModuleBase* LXGenTLModuleList::Find(const void* module, bool remove) {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = std::find(m_modules.begin(), m_modules.end(), module);
    if (module == nullptr || it == m_modules.end()) return nullptr;
    LXGenTLModuleBase* found = *it;
    // Removal only drops the pointer; the module is not deleted and the caller must see to it.
    if (remove) m_modules.erase(it);
    return found;
}

LXGenTLModuleBase* LXGenTLModuleList::FindOfKind(const void* module, const LXString& kind, bool remove) {
    std::lock_guard<std::mutex> lock(m_lock);
    for (auto it = m_modules.begin(); it != m_modules.end(); ++it) {
        if (*it != module) continue;
        // Asked only of a pointer found in the list, never of the caller's. GetModuleKind takes
        // the module lock while the list lock is held, so code holding a module lock should not
        // call in here.
        if (!LXEqualsNoCase((*it)->GetModuleKind(), kind)) return nullptr;
        LXGenTLModuleBase* found = *it;
        if (remove) m_modules.erase(it);
        return found;
    }
    return nullptr;
}

// The first module added wins if several share a name, and upper and lower case are treated alike.
LXGenTLModuleBase* LXGenTLModuleList::FindByName(const LXString& name, bool remove) {
    std::lock_guard<std::mutex> lock(m_lock);
    for (auto it = m_modules.begin(); it != m_modules.end(); ++it) {
        if (!LXEqualsNoCase((*it)->GetName(), name)) continue;
        LXGenTLModuleBase* found = *it;
        if (remove) m_modules.erase(it);
        return found;
    }
    return nullptr;
}

LXGenTLModuleBase* LXGenTLModuleList::At(size_t index, bool remove) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (index >= m_modules.size()) return nullptr;
    LXGenTLModuleBase* found = m_modules[index];
    // Later modules move down by one: after removing index 0 of three, the former index 1 is found
    // at 0.
    if (remove) m_modules.erase(m_modules.begin() + static_cast<std::ptrdiff_t>(index));
    return found;
}

size_t LXGenTLModuleList::Count() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_modules.size();
}

void LXGenTLModuleList::Clear(bool destroy) {
    std::vector<LXGenTLModuleBase*> taken;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Emptied under the lock but deleted outside it, because this mutex is not recursive and a
        // module destructor that used the list would deadlock.
        taken.swap(m_modules);
    }
    if (destroy) {
        for (LXGenTLModuleBase* m : taken) delete m;
    }
}
