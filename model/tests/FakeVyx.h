// A scripted stand-in for the flat VYX functions the model calls.
//
// Install one per test (it swaps the call table for its lifetime). Features live
// in `nodes`; every call is appended to `calls` so tests can check order. The model's
// tests and the performance test's (FakeCamera.h) share it.
#pragma once

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "model/ScopedVyxCalls.h"
#include "model/VyxCalls.h"

namespace fake {

// Answers camera calls from memory: constructing a FakeVyx builds a table of lambdas, installs it
// through ScopedVyxCalls, and the lambdas reach the instance through F(). A test fills nodes and
// the result fields first, runs the code under test, then inspects calls, callbacks and the
// released lists. Feature reads and writes share the same nodes, so a value set through the table
// is what a later read returns. The mutex covers the call log and the released lists, not nodes or
// the scripted results, so those belong in place before other threads call in.
struct Node {
    vyxFeatureParameter parameter{};
    std::vector<std::pair<std::string, std::uint32_t>> children;  // name, type
    std::vector<vyxFeatureParameter> entries;                     // enumeration entries
    std::int64_t intValue = 0;
    std::string stringValue;
};

// The name also becomes stringValue, which getFeatureEnumEntryByName matches on, so the result can
// serve as a feature or as an enumeration entry. An entry built with access 0 is reported as
// unavailable when read by index.
inline vyxFeatureParameter param(const std::string& name, std::int32_t type, std::int32_t access = 3,
                                 bool isFeature = true, std::int32_t visibility = 1) {
    // Zero-filling and copying at most size - 1 characters keeps each string terminated even when
    // the name is too long for its field.
    vyxFeatureParameter p{};
    std::strncpy(p.name, name.c_str(), sizeof(p.name) - 1);
    std::strncpy(p.displayName, (name + " display").c_str(), sizeof(p.displayName) - 1);
    std::strncpy(p.toolTip, (name + " tip").c_str(), sizeof(p.toolTip) - 1);
    std::strncpy(p.stringValue, name.c_str(), sizeof(p.stringValue) - 1);
    p.featureType = type;
    p.accessMode = access;
    p.isFeature = isFeature ? 1 : 0;
    p.visibility = visibility;
    return p;
}

class FakeVyx {
public:
    FakeVyx() : FakeVyx(nullptr) {}
    // The body runs before m_scope is destroyed, so current() already names the previous fake by
    // then. Nested fakes must therefore end in reverse order of construction.
    virtual ~FakeVyx() { current() = m_previous; }
    // current() holds the address of this object, and destroying a copy would reset it while the
    // original is still in use.
    FakeVyx(const FakeVyx&) = delete;
    FakeVyx& operator=(const FakeVyx&) = delete;

    static FakeVyx*& current() {
        static FakeVyx* instance = nullptr;
        return instance;
    }

    // The mutex is not recursive, so a caller must not hold it here.
    void log(const std::string& call) {
        std::lock_guard lock(mutex);
        calls.push_back(call);
    }
    // Compares the whole entry, arguments included: "setInt Width 64" is counted, while "setInt
    // Width" finds nothing.
    int count(const std::string& call) {
        std::lock_guard lock(mutex);
        int n = 0;
        for (const auto& c : calls) n += c == call;
        return n;
    }
    // A null name is looked up as an empty one. The returned pointer survives later additions,
    // because std::map does not move its elements.
    Node* find(const char* name) {
        auto it = nodes.find(name ? name : "");
        return it == nodes.end() ? nullptr : &it->second;
    }
    // Replaces only the parameter of an existing node; its values, entries and children stay. A
    // missing parent is created on the spot, so children may be added first, and adding the same
    // child twice lists it twice.
    void addNode(const std::string& parent, const vyxFeatureParameter& p) {
        nodes[p.name].parameter = p;
        if (!parent.empty()) nodes[parent].children.emplace_back(p.name, p.featureType);
    }

    std::mutex mutex;
    std::vector<std::string> calls;
    std::map<std::string, Node> nodes;
    vyxHandle openHandle = 0x1234;
    // 0 means success. Any other value is returned as it stands, and calls with an output leave
    // that output unwritten.
    vyxErr openResult = 0, closeResult = 0, startResult = 0, stopResult = 0, abortResult = 0;
    vyxErr releaseResult = 0, createStreamResult = 0, closeStreamResult = 0;
    vyxErr registerCallbackResult = 0;
    bool commandStaysActive = false;
    std::int64_t deviceErrorCode = 0;
    std::uint32_t streamCount = 0;
    vyxErr streamCountResult = 0;
    // Both lists grow together in releaseImage, so the same index describes the same release. A
    // null record is listed with an id of all ones, which keeps it apart from frame 0.
    std::vector<std::uint64_t> releasedFrameIds;
    std::vector<const vyxNewBufferEventData*> releasedRecords;
    std::map<std::string, vyxInvalidateCallback> callbacks;
    std::map<std::string, void*> contexts;

protected:
    // A fake of another kind of camera: `script` replaces the calls it answers differently.
    using Script = void (*)(VYX::VyxCalls&);
    // The table is built before current() is set, so a script may only assign entries; calling F()
    // while it runs would not reach this fake.
    explicit FakeVyx(Script script) : m_previous(current()), m_scope(makeCalls(script)) { current() = this; }

private:
    static VYX::VyxCalls makeCalls(Script script);
    FakeVyx* m_previous;
    VYX::ScopedVyxCalls m_scope;
};

// Dereferences without a check: a FakeVyx must be alive whenever one of the lambdas runs.
inline FakeVyx& F() { return *FakeVyx::current(); }

inline VYX::VyxCalls FakeVyx::makeCalls(Script script) {
    // Starting from the library's table means that an entry not replaced below, or by the script,
    // still leads to the real library.
    VYX::VyxCalls c = VYX::libraryVyxCalls();
    c.openDevice = [](const char*, const char*, vyxHandle* h, std::uint64_t, std::int32_t) -> vyxErr {
        F().log("open");
        if (F().openResult == 0) *h = F().openHandle;
        return F().openResult;
    };
    c.closeDevice = [](vyxHandle) -> vyxErr {
        F().log("close");
        return F().closeResult;
    };
    c.getNumberOfDataStreams = [](vyxHandle, std::uint32_t* n) -> vyxErr {
        if (F().streamCountResult == 0) *n = F().streamCount;
        return F().streamCountResult;
    };
    c.getDeviceDataStreamInfo = [](vyxHandle, std::uint32_t i, vyxDataStreamInfo* info) -> vyxErr {
        if (i == 1) return VYX::NotFound;  // index 1 is scripted to fail
        std::snprintf(info->streamId, sizeof(info->streamId), "DS%u", i);
        info->streamIndex = i;
        return 0;
    };
    c.getFeatureInt = [](vyxHandle, const char* name, std::int64_t* v, vyxModuleLevel) -> vyxErr {
        F().log(std::string("getInt ") + name);
        // Answered from its own field before the node lookup, so it works without a node of that
        // name.
        if (std::string(name) == "DeviceErrorCode") {
            *v = F().deviceErrorCode;
            return 0;
        }
        Node* n = F().find(name);
        if (!n) return VYX::NotFound;
        *v = n->intValue;
        return 0;
    };
    c.setFeatureInt = [](vyxHandle, const char* name, std::int64_t v, vyxModuleLevel) -> vyxErr {
        // Logged before the lookup, so an attempt on an unknown feature shows up too.
        F().log(std::string("setInt ") + name + " " + std::to_string(v));
        Node* n = F().find(name);
        if (!n) return VYX::NotFound;
        n->intValue = v;
        return 0;
    };
    c.getFeatureString = [](vyxHandle, const char* name, char* buf, std::uint64_t* size, vyxModuleLevel) -> vyxErr {
        Node* n = F().find(name);
        if (!n) return VYX::NotFound;
        // The size includes the terminator: "Mono8" needs 6. An empty value reports 0.
        const std::uint64_t needed = n->stringValue.empty() ? 0 : n->stringValue.size() + 1;
        // Callers ask twice: first without a buffer to learn the size, then with one to get the
        // text.
        if (buf == nullptr || *size == 0) {
            *size = needed;
            return 0;
        }
        if (*size < needed) return VYX::WrongBufferSize;
        std::memcpy(buf, n->stringValue.c_str(), needed);
        return 0;
    };
    c.setFeatureString = [](vyxHandle, const char* name, const char* value, vyxModuleLevel) -> vyxErr {
        F().log(std::string("setString ") + name + " " + value);
        Node* n = F().find(name);
        if (!n) return VYX::NotFound;
        n->stringValue = value;
        return 0;
    };
    c.getFeatureParameter = [](vyxHandle h, const char* name, vyxFeatureParameter* p, vyxModuleLevel) -> vyxErr {
        F().log(std::string("getParameter ") + name);
        Node* n = F().find(name);
        // A zero handle is refused even when the node exists, so reading a parameter before
        // opening the device fails.
        if (h == 0 || !n) return VYX::NotFound;
        *p = n->parameter;
        return 0;
    };
    c.getFeatureAccessMode = [](vyxHandle, const char* name, std::uint32_t* mode, vyxModuleLevel) -> vyxErr {
        Node* n = F().find(name);
        if (!n) return VYX::NotFound;
        *mode = static_cast<std::uint32_t>(n->parameter.accessMode);
        return 0;
    };
    c.iterateFeatureTree = [](vyxHandle, const char* name, std::uint32_t index, char* child, std::uint64_t size,
                              std::uint32_t* type, vyxModuleLevel) -> vyxErr {
        Node* n = F().find(name);
        // The end of the children is reported as NotFound, which ends a caller's loop: with two
        // children, indexes 0 and 1 succeed and 2 fails.
        if (!n || index >= n->children.size()) return VYX::NotFound;
        std::snprintf(child, size, "%s", n->children[index].first.c_str());
        *type = n->children[index].second;
        return 0;
    };
    c.getFeatureEnumEntryCount = [](vyxHandle, const char* name, std::uint32_t* count, vyxModuleLevel) -> vyxErr {
        // The count includes entries scripted as unreadable, so a caller walking the indexes has
        // to step over a failing one to reach the rest.
        Node* n = F().find(name);
        if (!n) return VYX::NotFound;
        *count = static_cast<std::uint32_t>(n->entries.size());
        return 0;
    };
    c.getFeatureEnumEntryByIndex = [](vyxHandle, const char* name, std::int32_t index, vyxFeatureParameter* p,
                                      vyxModuleLevel) -> vyxErr {
        Node* n = F().find(name);
        if (!n || index < 0 || static_cast<std::size_t>(index) >= n->entries.size()) return VYX::NotFound;
        if (n->entries[index].accessMode == 0) return VYX::SystemNotAvailable;  // scripted unreadable
        *p = n->entries[index];
        return 0;
    };
    c.getFeatureEnumEntryByName = [](vyxHandle, const char* name, const char* entry, vyxFeatureParameter* p,
                                     vyxModuleLevel) -> vyxErr {
        F().log(std::string("getEntry ") + name + " " + entry);
        Node* n = F().find(name);
        if (!n) return VYX::NotFound;
        for (const auto& e : n->entries) {
            if (std::string(e.stringValue) == entry) {
                *p = e;
                return 0;
            }
        }
        return VYX::NotFound;
    };
    c.getFeatureEnum = [](vyxHandle, const char* name, vyxFeatureParameter* p, vyxModuleLevel) -> vyxErr {
        Node* n = F().find(name);
        // The current entry is the first in the list. Setting the feature's string or integer does
        // not change it.
        if (!n || n->entries.empty()) return VYX::NotFound;
        *p = n->entries.front();
        return 0;
    };
    c.executeCommand = [](vyxHandle, const char* name, vyxModuleLevel) -> vyxErr {
        F().log(std::string("execute ") + name);
        return 0;
    };
    c.isCommandActive = [](vyxHandle, const char* name, bool* active, vyxModuleLevel) -> vyxErr {
        // Logging comes first because the count below includes this call: a stuck AcquisitionStart
        // reads active 999 times and inactive on the 1000th.
        F().log(std::string("isActive ") + name);
        // A stuck camera: active for a long but finite time, so a loop without a
        // bound of its own ends here instead of hanging the test.
        *active = F().commandStaysActive && F().count("isActive AcquisitionStart") < 1000;
        return 0;
    };
    c.registerInvalidateCB = [](vyxHandle, const char* name, void* context, vyxInvalidateCallback cb,
                                vyxModuleLevel) -> vyxErr {
        F().log(std::string("registerCB ") + name);
        if (F().registerCallbackResult == 0) {
            F().callbacks[name] = cb;
            F().contexts[name] = context;
        }
        return F().registerCallbackResult;
    };
    c.unRegisterInvalidateCB = [](vyxHandle, const char* name, vyxModuleLevel) -> vyxErr {
        // Only logs. The callback and context stay in their maps, so a test can still look them up
        // after unregistration.
        F().log(std::string("unregisterCB ") + name);
        return 0;
    };
    c.checkAndReallocBuffers = [](vyxHandle) -> vyxErr {
        F().log("realloc");
        return 0;
    };
    c.startAcquisition = [](vyxHandle, std::uint32_t count) -> vyxErr {
        // The cast to signed makes a count of 0xFFFFFFFF appear as "start -1".
        F().log("start " + std::to_string(static_cast<std::int32_t>(count)));
        return F().startResult;
    };
    c.stopAcquisition = [](vyxHandle) -> vyxErr {
        F().log("stop");
        return F().stopResult;
    };
    c.abortAcquisition = [](vyxHandle) -> vyxErr {
        F().log("abort");
        return F().abortResult;
    };
    c.createDataStream = [](vyxHandle, std::uint32_t index, vyxHandle* stream, std::uint32_t count,
                            std::uint64_t size) -> vyxErr {
        F().log("createStream " + std::to_string(index) + " " + std::to_string(count) + " " + std::to_string(size));
        if (F().createStreamResult == 0) *stream = 0x5000 + index;
        return F().createStreamResult;
    };
    c.closeDataStream = [](vyxHandle) -> vyxErr {
        F().log("closeStream");
        return F().closeStreamResult;
    };
    c.releaseImage = [](vyxHandle, VYX::vyxNewBufferEventData* record) -> vyxErr {
        std::lock_guard lock(F().mutex);
        F().releasedRecords.push_back(record);
        F().releasedFrameIds.push_back(record ? record->frameId : ~0ull);
        return F().releaseResult;
    };
    // Runs last so that its replacements win over the defaults above.
    if (script != nullptr) script(c);
    return c;
}

}  // namespace fake
