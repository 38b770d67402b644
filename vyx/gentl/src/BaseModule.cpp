/*
 * Builds a module's feature access in stages: the port's XML becomes a node map, and the node map
 * becomes a FeatureList. getFeatureList() starts the chain on first use and keeps the result, and
 * getNodeMap() and getNode() both go through it. The port is kept as well, so later stages share
 * one port until release() drops both or getPort(true) replaces it. Failure to build a map travels
 * up as an empty pointer, not as an exception.
 */
#include "vyx/gentl/BaseModule.h"

#include "vyx/gentl/Utils.h"

namespace GenTLCpp {

const char* moduleKindName(int32_t kind) {
    switch (kind) {
        case kTransportLayerModule: return "Transportlayer";
        case kInterfaceModule: return "Interface";
        case kDeviceModule: return "Device";
        case kDataStreamModule: return "Data stream";
        case kBufferModule: return "Buffer";
        case kEventModule: return "Event";
        default: return "Unknown";
    }
}

BaseModule::~BaseModule() = default;

// The feature list goes before the port because its node map reads and writes through that port.
void BaseModule::release() {
    close();
    m_featureList.reset();
    m_port.reset();
}

NodeMapPtr BaseModule::createNodeMap(const std::shared_ptr<Port>& port, const std::string& portName) {
    std::string text = retrieveXml(*port);
    GenApi::INodeMap* created = nullptr;
    {
        GenApi::CNodeMapFactory factory(text, GenApi::CacheUsage_Automatic, false);
        created = factory.CreateNodeMap("Device", true);
    }
    if (!created) return {};
    // The map refers to the port by a plain pointer: the map's owner keeps the
    // port alive until the map is gone.
    NodeMapPtr nodeMap(created, [port](GenApi::INodeMap* map) { delete map; });
    // On a failed connect the local pointer is the map's last owner, so returning here deletes the
    // map. The deleter's captured port outlives that deletion.
    if (!nodeMap->Connect(port.get(), portName)) return {};
    return nodeMap;
}

NodeMapPtr BaseModule::createNodeMapFromPort(const std::shared_ptr<Port>& port) {
    return createNodeMap(port, port->getPortName());
}

NodeMapPtr BaseModule::createOwnNodeMap() { return createNodeMapFromPort(getPort(false)); }

std::shared_ptr<ConcretePort> BaseModule::getPort(bool renew) {
    // With renew set, a new port replaces the kept one; holders of the old port keep it alive
    // through their own pointers.
    if (!renew && m_port) return m_port;
    void* handle = getModuleHandle();
    auto port = std::make_shared<ConcretePort>(getSharedModule(), handle);
    m_port = port;
    return port;
}

NodeMapPtr BaseModule::getNodeMap() {
    std::shared_ptr<FeatureList> list = getFeatureList();
    return list ? list->getNodeMap() : NodeMapPtr();
}

std::shared_ptr<FeatureList> BaseModule::createOwnFeatureList(const std::string& kindName) {
    return createFeatureList(createOwnNodeMap(), kindName);
}

std::shared_ptr<FeatureList> BaseModule::createFeatureList(const NodeMapPtr& nodeMap, const std::string& kindName) {
    if (!nodeMap) return {};
    return std::make_shared<FeatureList>(nodeMap, kindName);
}

std::shared_ptr<FeatureList> BaseModule::getFeatureList() {
    // Only success is kept. After a failure the member stays empty, so the next call fetches and
    // parses the XML again.
    if (!m_featureList) {
        m_featureList = createOwnFeatureList(getModuleKindName());
        if (!m_featureList)
            traceMessage("ERROR:Failed to get XML node map for module%s! Node map was NULL!",
                         getModuleKindName().c_str());
    }
    return m_featureList;
}

// Leaves out untouched whenever it returns false.
bool BaseModule::getNode(const char* name, GenApi::CNodePtr& out) {
    if (!name) {
        traceMessage("ERROR: Parameter-Name is empty.");
        return false;
    }
    NodeMapPtr nodeMap = getNodeMap();
    if (!nodeMap) {
        traceMessage("ERROR:Failed to get XML node map for remote device! Node map was NULL!");
        return false;
    }
    GenApi::CNodePtr node = nodeMap->GetNode(name);
    if (!node.IsValid()) {
        traceMessage("ERROR:No Node is found for the given Parameter Name.");
        return false;
    }
    out = node;
    return true;
}

}  // namespace GenTLCpp
