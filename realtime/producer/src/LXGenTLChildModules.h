// The life cycle a module gives the modules it opens (the system its interfaces, an interface
// its devices, a device its data streams): keep a child once it opened, close one by its
// handle, close them all first to last, and the open flag every such module keeps.
#pragma once

#include <gentl/gentl.h>

#include <memory>
#include <mutex>

#include "LXGenTLController.h"
#include "LXGenTLModuleBase.h"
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
