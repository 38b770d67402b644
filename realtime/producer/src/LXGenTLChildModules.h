// The life cycle a module gives the modules below it (the system its interfaces, an interface
// its devices, a device its data streams): keep a child once it opened, close one by its
// handle, close them all first to last, answer how many there are and which ID an index
// holds, and the open flag every such module keeps.
#pragma once

#include <gentl/gentl.h>

#include <memory>
#include <mutex>

#include "LXGenTLController.h"
#include "LXGenTLModuleBase.h"
#include "LXInfo.h"
#include "LXLogger.h"

// Takes every module out of `children` and out of the handle registry, first to last, and
// destroys it.
inline void LXCloseChildren(LXGenTLModuleList& children) {
    while (LXGenTLModuleBase* child = children.At(0, true)) {
        LXGevController::Instance().RemoveModule(child);
        delete child;
    }
}

// Keeps `child`, a module just made, in `children` under `*handle` once `open(*child)`
// succeeds; a child that could not be made (null) is logged as `noChildText` and answered
// with `noChild`.
template <class Child, class Handle, class Open>
GenTL::GC_ERROR LXOpenChild(LXGenTLModuleList& children, std::unique_ptr<Child> child, Handle* handle,
                            const char* logName, GenTL::GC_ERROR noChild, const char* noChildText, Open&& open) {
    if (!child) {
        LXLOG(LX_LOG_ERROR, logName, "%s %s", logName, noChildText);
        return noChild;
    }
    const GenTL::GC_ERROR result = open(*child);
    if (result != GenTL::GC_ERR_SUCCESS) return result;
    *handle = child.get();
    children.Add(child.release());
    return GenTL::GC_ERR_SUCCESS;
}

// Takes the child `handle` names out of `children`, closes and destroys it.
template <class Child>
GenTL::GC_ERROR LXCloseChild(LXGenTLModuleList& children, const void* handle, const char* logName) {
    auto* child = static_cast<Child*>(children.Find(handle, true));
    if (child == nullptr) {
        LXLOG(LX_LOG_ERROR, logName, "%s GC_ERR_INVALID_HANDLE", logName);
        return GenTL::GC_ERR_INVALID_HANDLE;
    }
    const GenTL::GC_ERROR result = child->Close();
    if (result != GenTL::GC_ERR_SUCCESS) return result;
    delete child;
    return GenTL::GC_ERR_SUCCESS;
}

// `opened` read under the module's lock.
inline bool LXIsOpen(std::recursive_mutex& lock, const bool& opened) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    return opened;
}

// Clears `opened` under the module's lock, the first step of a close; false, logged as
// "<logName> GC_ERR_ERROR", when the module was not open.
inline bool LXEndOpen(std::recursive_mutex& lock, bool& opened, const char* logName) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (!opened) {
        LXLOG(LX_LOG_ERROR, logName, "%s GC_ERR_ERROR", logName);
        return false;
    }
    opened = false;
    return true;
}

// The answer to a count query: `count()` into `*out`.
template <class Count>
GenTL::GC_ERROR LXAnswerCount(const char* logName, uint32_t* out, Count&& count) {
    if (out == nullptr) {
        LXLOG(LX_LOG_ERROR, logName, "%s GC_ERR_INVALID_PARAMETER", logName);
        return GenTL::GC_ERR_INVALID_PARAMETER;
    }
    *out = count();
    return GenTL::GC_ERR_SUCCESS;
}

// The answer to an ID query by index: `idAt(index, &id)` (false: no such index, logged at
// `missingLevel`) copied into the caller's buffer as text.
template <class IdAt>
GenTL::GC_ERROR LXAnswerId(const char* logName, uint32_t index, char* buffer, size_t* size, LXLogLevel missingLevel,
                           IdAt&& idAt) {
    if (size == nullptr) {
        LXLOG(LX_LOG_ERROR, logName, "%s GC_ERR_INVALID_PARAMETER", logName);
        return GenTL::GC_ERR_INVALID_PARAMETER;
    }
    LXString id;
    if (!idAt(index, &id)) {
        LXLOG(missingLevel, logName, "%s GC_ERR_INVALID_INDEX", logName);
        return GenTL::GC_ERR_INVALID_INDEX;
    }
    LXInfo::ClearBuffer(buffer, size);
    GenTL::INFO_DATATYPE type;
    return LXInfo::Text(id, &type, buffer, size);
}

// The same over a list of entries: `entryAt(index, &entry)` gives the entry, its `id` the text.
template <class Entry, class EntryAt>
GenTL::GC_ERROR LXAnswerEntryId(const char* logName, uint32_t index, char* buffer, size_t* size,
                                LXLogLevel missingLevel, EntryAt&& entryAt) {
    return LXAnswerId(logName, index, buffer, size, missingLevel, [&](uint32_t i, LXString* id) {
        Entry entry;
        if (!entryAt(i, &entry)) return false;
        *id = entry.id;
        return true;
    });
}
