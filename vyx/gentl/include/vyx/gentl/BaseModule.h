// Base of every wrapped GenTL module: its handle, its own port and its node
// map (kept in a FeatureList). Modules are always owned by shared_ptr.
#pragma once

#include "vyx/gentl/FeatureList.h"
#include "vyx/gentl/Port.h"

#include <gentl/gentl.h>

#include <cstdint>
#include <memory>
#include <string>

namespace GenTLCpp {

class Event;

enum ModuleKind : int32_t {
    kTransportLayerModule = 0,
    kInterfaceModule = 1,
    kDeviceModule = 2,
    kDataStreamModule = 3,
    kBufferModule = 4,
    kEventModule = 5,
};

// "Transportlayer", "Interface", "Device", "Data stream", "Buffer", "Event",
// "Unknown" for any other kind.
const char* moduleKindName(int32_t kind);

class BaseModule {
public:
    explicit BaseModule(void* moduleHandle) : m_moduleHandle(moduleHandle) {}
    virtual ~BaseModule();
    BaseModule(const BaseModule&) = delete;
    BaseModule& operator=(const BaseModule&) = delete;

    // close(), then lets the feature list and the port go.
    virtual void release();
    // Closes the GenTL module once; the producer's status, unchecked.
    virtual GenTL::GC_ERROR close() = 0;
    virtual bool isClosed() const = 0;
    virtual bool isOpen() const = 0;
    // ClosedException when a parent is closed; else whether this module is open.
    virtual bool checkOpen() const = 0;
    virtual int32_t getModuleKind() const = 0;
    virtual std::shared_ptr<Event> registerEvent(GenTL::EVENT_TYPE eventType) = 0;
    virtual void* getModuleHandle() const { return m_moduleHandle; }
    virtual void* getLibraryHandle() const = 0;
    // Node map from the port's description, connected to the port under
    // portName; empty when none results.
    virtual NodeMapPtr createNodeMap(const std::shared_ptr<Port>& port, const std::string& portName);
    virtual NodeMapPtr createNodeMapFromPort(const std::shared_ptr<Port>& port);
    virtual NodeMapPtr createOwnNodeMap();
    // The module's own port, made on first use or when renew is true.
    virtual std::shared_ptr<ConcretePort> getPort(bool renew = false);
    virtual NodeMapPtr getNodeMap();
    virtual std::shared_ptr<FeatureList> createOwnFeatureList(const std::string& kindName);
    virtual std::shared_ptr<FeatureList> createFeatureList(const NodeMapPtr& nodeMap, const std::string& kindName);
    virtual std::shared_ptr<BaseModule> getSharedModule() = 0;

    // Built on first use and kept; empty when the module has no node map.
    std::shared_ptr<FeatureList> getFeatureList();
    // False for a null name, a missing node map or an unknown node.
    bool getNode(const char* name, GenApi::CNodePtr& out);
    std::string getModuleKindName() const { return moduleKindName(getModuleKind()); }

protected:
    std::shared_ptr<FeatureList> m_featureList;
    std::shared_ptr<ConcretePort> m_port;
    void* m_moduleHandle;
};

template <class T>
class BaseModuleReflected : public BaseModule, public std::enable_shared_from_this<T> {
public:
    using BaseModule::BaseModule;
    // std::bad_weak_ptr when no shared_ptr owns the module.
    std::shared_ptr<BaseModule> getSharedModule() override { return this->shared_from_this(); }
};

}  // namespace GenTLCpp
