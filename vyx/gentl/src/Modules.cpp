/*
 * Wraps the GenTL C handles of a producer as a chain of shared objects: transport layer,
 * interface, device. Info objects name a child by its id, and their open() turns it into a live
 * module that takes over the raw handle its parent has just opened. A child shares ownership of
 * its parent, so the parent outlives it, and a closed parent makes its children count as closed.
 * Producer functions are bound from the library handle, and getHandle() rejects a closed module
 * before a query uses its handle. Device also caches a remote port and a remote feature list under
 * m_remoteLock.
 */
#include "vyx/gentl/Modules.h"

#include "InfoQuery.h"
#include "vyx/gentl/DataStream.h"
#include "vyx/gentl/GenTLException.h"
#include "vyx/gentl/GenTLProducer.h"
#include "vyx/gentl/Utils.h"

#include <fstream>
#include <sstream>

namespace GenTLCpp {

namespace {

// Common body of the three registerEvent() methods. They pass in the result of getHandle(), so a
// closed module has already thrown before the producer is asked to register anything.
template <class Self>
std::shared_ptr<Event> registerOn(Self& self, EventFunctions& functions, void* handle, GenTL::EVENT_TYPE eventType) {
    // Fetched before the registration, so that a failure here leaves no event registered with the
    // producer.
    std::shared_ptr<BaseModule> shared = self.getSharedModule();
    GenTL::EVENT_HANDLE event = nullptr;
    checkGenTLError(callBound(functions.GCRegisterEvent, handle, eventType, &event));
    // GenTL unregisters an event by its source handle and type, so the Event needs these two
    // besides the event handle itself.
    return std::make_shared<Event>(shared, eventType, event, handle, self.getLibraryHandle());
}

// Destructors release the module; nothing may escape them.
void releaseQuietly(BaseModule& module) {
    try {
        module.release();
    } catch (...) {}
}

}  // namespace

// ---------------------------------------------------------------- transport layer

TransportLayer::TransportLayer(std::shared_ptr<GenTLProducer> producer, void* libraryHandle)
    : BaseModuleReflected(nullptr),
      m_parent(std::move(producer)),
      m_functions(TransportLayerFunctions::bind(libraryHandle)),
      m_eventFunctions(EventFunctions::bind(libraryHandle)) {
    // A failed open throws out of the constructor. The destructor then does not run, and TLClose
    // is not called for a handle that was never obtained.
    checkGenTLError(callBound(m_functions->TLOpen, &m_handle));
    // The base was built with nullptr because the handle did not exist yet. Interfaces and devices
    // receive an open handle and pass it straight to the base.
    m_moduleHandle = m_handle;
    traceMessage("TransportLayer()");
}

TransportLayer::~TransportLayer() {
    traceMessage("~TransportLayer()");
    // Done here and not left to a base destructor, because by then the members and overrides of
    // this class that closing depends on would be gone.
    releaseQuietly(*this);
}

GenTL::GC_ERROR TransportLayer::close() {
    // A closed producer counts too: TLClose is then skipped and the caller gets success.
    if (isClosed()) return GenTL::GC_ERR_SUCCESS;
    // Has to be read before m_closed is set, since getHandle() throws on a closed layer.
    GenTL::TL_HANDLE handle = getHandle();
    GenTL::GC_ERROR status = callBound(m_functions->TLClose, handle);
    // Set even when TLClose reported an error. The caller sees that status once; a second close()
    // returns success without calling the producer.
    m_closed = true;
    m_handle = nullptr;
    return status;
}

bool TransportLayer::isClosed() const { return m_closed || m_parent->isClosed(); }

bool TransportLayer::isOpen() const { return !m_closed && m_parent->isOpen(); }

// Has three outcomes: it throws if the producer is closed, returns false if only this layer was
// closed, and returns true otherwise. getHandle() and TLInterface::checkOpen() each turn the false
// into an exception with their own message.
bool TransportLayer::checkOpen() const {
    if (m_parent->isClosed())
        throw ClosedException(
            "The parent GenTL Producer object has been closed. Cannot access "
            "anything the TransportLayer object provides us.");
    return !m_closed;
}

GenTL::TL_HANDLE TransportLayer::getHandle() const {
    if (!checkOpen()) throw ClosedException("TransportLayer is closed, cannot return handle");
    return m_handle;
}

std::shared_ptr<Event> TransportLayer::registerEvent(GenTL::EVENT_TYPE eventType) {
    return registerOn(*this, *m_eventFunctions, getHandle(), eventType);
}

// The listing methods below do not call this themselves, so ids and counts show the state of the
// last update, and a caller who wants newly attached interfaces must call it first. The result
// tells whether the list changed, not whether it has entries.
bool TransportLayer::updateInterfaceList(uint64_t timeoutMs) {
    GenTL::bool8_t changed = 0;
    checkGenTLError(callBound(m_functions->TLUpdateInterfaceList, getHandle(), &changed, timeoutMs));
    return changed != 0;
}

std::vector<std::string> TransportLayer::getInterfaceIds(std::size_t limit) {
    // Checked once for the whole listing; both lambdas reuse this handle for the count and the
    // ids.
    GenTL::TL_HANDLE handle = getHandle();
    return detail::queryList([&](uint32_t* n) { return callBound(m_functions->TLGetNumInterfaces, handle, n); },
                             [&](uint32_t i, char* id, size_t* size) {
                                 return callBound(m_functions->TLGetInterfaceID, handle, i, id, size);
                             },
                             limit);
}

uint32_t TransportLayer::getNumInterfaces() {
    uint32_t n = 0;
    checkGenTLError(callBound(m_functions->TLGetNumInterfaces, getHandle(), &n));
    return n;
}

// Goes through the layer's handle plus the interface id, so the interface itself need not be open.
// getInterfaceInfos() relies on that.
std::string TransportLayer::getInterfaceInfoString(const std::string& id, GenTL::INTERFACE_INFO_CMD command) {
    GenTL::TL_HANDLE handle = getHandle();
    return detail::queryText([&](GenTL::INFO_DATATYPE* type, void* buffer, size_t* size) {
        return callBound(m_functions->TLGetInterfaceInfo, handle, id.c_str(), command, type, buffer, size);
    });
}

// Takes a snapshot: display name and type are queried now and stored, so later changes in the
// producer do not show in the returned objects. An error on one interface throws and drops the
// infos gathered so far.
std::vector<std::shared_ptr<InterfaceInfo>> TransportLayer::getInterfaceInfos(std::size_t limit) {
    // Each info shares ownership of the layer, which requires that the layer itself is held by a
    // shared_ptr.
    auto self = shared_from_this();
    std::vector<std::shared_ptr<InterfaceInfo>> infos;
    for (const std::string& id : getInterfaceIds(limit)) {
        std::string tlType = getInterfaceInfoString(id, GenTL::INTERFACE_INFO_TLTYPE);
        std::string displayName = getInterfaceInfoString(id, GenTL::INTERFACE_INFO_DISPLAYNAME);
        infos.push_back(std::make_shared<InterfaceInfo>(self, id, displayName, tlType));
    }
    return infos;
}

// Builds the complete result of getInterfaceInfos() before comparing, so even a match on the first
// id costs the text queries of the others. An unknown id gives an empty pointer, not an exception.
std::shared_ptr<InterfaceInfo> TransportLayer::getInterfaceInfoById(const std::string& id) {
    for (auto& info : getInterfaceInfos())
        if (info->getId() == id) return info;
    return {};
}

// Returns a raw handle that has no owner yet. InterfaceInfo::open() wraps it in a TLInterface,
// whose close() gives it back to the producer.
GenTL::IF_HANDLE TransportLayer::openInterfaceHandle(const std::string& id) {
    traceMessage("TLOpenInterface()");
    GenTL::IF_HANDLE handle = nullptr;
    checkGenTLError(callBound(m_functions->TLOpenInterface, getHandle(), id.c_str(), &handle));
    return handle;
}

// ---------------------------------------------------------------- interface

InterfaceInfo::InterfaceInfo(std::shared_ptr<TransportLayer> transportLayer, std::string id, std::string displayName,
                             std::string tlType)
    : m_transportLayer(std::move(transportLayer)),
      m_id(std::move(id)),
      m_displayName(std::move(displayName)),
      m_tlType(std::move(tlType)) {
    traceMessage("InterfaceInfo(%s)", m_id.c_str());
}

InterfaceInfo::~InterfaceInfo() { traceMessage("~InterfaceInfo(%s)", m_id.c_str()); }

// Nothing is cached here: a second call asks the producer to open the interface again, and an
// error from that reaches the caller.
std::shared_ptr<TLInterface> InterfaceInfo::open() {
    GenTL::IF_HANDLE handle = m_transportLayer->openInterfaceHandle(m_id);
    return std::make_shared<TLInterface>(m_transportLayer, m_transportLayer->getLibraryHandle(), handle);
}

TLInterface::TLInterface(std::shared_ptr<TransportLayer> transportLayer, void* libraryHandle, GenTL::IF_HANDLE handle)
    : BaseModuleReflected(handle),
      m_parent(std::move(transportLayer)),
      m_handle(handle),
      m_functions(InterfaceFunctions::bind(libraryHandle)),
      m_eventFunctions(EventFunctions::bind(libraryHandle)) {
    traceMessage("TLInterface()");
}

TLInterface::~TLInterface() {
    traceMessage("~TLInterface()");
    releaseQuietly(*this);
}

GenTL::GC_ERROR TLInterface::close() {
    if (isClosed()) return GenTL::GC_ERR_SUCCESS;
    // The member is used directly because isClosed() has just ruled out a closed interface, layer
    // or producer. It keeps its value afterwards; m_closed is what stops getHandle() from
    // returning it.
    GenTL::GC_ERROR status = callBound(m_functions->IFClose, m_handle);
    m_closed = true;
    return status;
}

bool TLInterface::isClosed() const { return m_closed || m_parent->isClosed(); }

bool TLInterface::isOpen() const { return !m_closed && m_parent->isOpen(); }

// Looks up the chain first. A closed producer throws inside the layer's checkOpen() and a closed
// layer throws here, so false means that the interface alone was closed.
bool TLInterface::checkOpen() const {
    if (!m_parent->checkOpen()) throw ClosedException("TransportLayer is closed, cannot access TLInterface");
    return !m_closed;
}

GenTL::IF_HANDLE TLInterface::getHandle() const {
    if (!checkOpen()) throw ClosedException("Interface is closed, cannot return handle");
    return m_handle;
}

std::shared_ptr<Event> TLInterface::registerEvent(GenTL::EVENT_TYPE eventType) {
    return registerOn(*this, *m_eventFunctions, getHandle(), eventType);
}

std::string TLInterface::getInfoString(GenTL::INTERFACE_INFO_CMD command) {
    GenTL::IF_HANDLE handle = getHandle();
    return detail::queryText([&](GenTL::INFO_DATATYPE* type, void* buffer, size_t* size) {
        return callBound(m_functions->IFGetInfo, handle, command, type, buffer, size);
    });
}

// As with interfaces, the device ids and the device count are only as fresh as the last call of
// this method.
bool TLInterface::updateDeviceList(uint64_t timeoutMs) {
    GenTL::bool8_t changed = 0;
    checkGenTLError(callBound(m_functions->IFUpdateDeviceList, getHandle(), &changed, timeoutMs));
    return changed != 0;
}

std::vector<std::string> TLInterface::getDeviceIds(std::size_t limit) {
    GenTL::IF_HANDLE handle = getHandle();
    return detail::queryList(
        [&](uint32_t* n) { return callBound(m_functions->IFGetNumDevices, handle, n); },
        [&](uint32_t i, char* id, size_t* size) { return callBound(m_functions->IFGetDeviceID, handle, i, id, size); },
        limit);
}

uint32_t TLInterface::getNumDevices() {
    uint32_t n = 0;
    checkGenTLError(callBound(m_functions->IFGetNumDevices, getHandle(), &n));
    return n;
}

// These infos store just the id, unlike the interface infos. Texts and access status are queried
// when asked for, so they show the state at that moment.
std::vector<std::shared_ptr<DeviceInfo>> TLInterface::getDeviceInfos(std::size_t limit) {
    auto self = shared_from_this();
    std::vector<std::shared_ptr<DeviceInfo>> infos;
    for (const std::string& id : getDeviceIds(limit)) infos.push_back(std::make_shared<DeviceInfo>(self, id));
    return infos;
}

std::shared_ptr<DeviceInfo> TLInterface::getDeviceInfoById(const std::string& id) {
    for (auto& info : getDeviceInfos())
        if (info->getId() == id) return info;
    return {};
}

GenTL::DEV_HANDLE TLInterface::openDeviceHandle(const std::string& id, GenTL::DEVICE_ACCESS_FLAGS flags) {
    traceMessage("IFOpenDevice()");
    GenTL::DEV_HANDLE handle = nullptr;
    checkGenTLError(callBound(m_functions->IFOpenDevice, getHandle(), id.c_str(), flags, &handle));
    return handle;
}

// Names the device by id through the interface handle, so it works without opening the device.
// Device::getInfoString() asks through the device's own handle instead.
std::string TLInterface::getDeviceInfoString(const std::string& id, GenTL::DEVICE_INFO_CMD command) {
    GenTL::IF_HANDLE handle = getHandle();
    return detail::queryText([&](GenTL::INFO_DATATYPE* type, void* buffer, size_t* size) {
        return callBound(m_functions->IFGetDeviceInfo, handle, id.c_str(), command, type, buffer, size);
    });
}

// Makes the same producer call as getDeviceInfoString(), but reads the answer as a four-byte
// integer, so the command must be one that yields such a value.
int32_t TLInterface::getDeviceInfoInt32(const std::string& id, GenTL::DEVICE_INFO_CMD command) {
    GenTL::IF_HANDLE handle = getHandle();
    return detail::queryValue<int32_t>([&](GenTL::INFO_DATATYPE* type, void* buffer, size_t* size) {
        return callBound(m_functions->IFGetDeviceInfo, handle, id.c_str(), command, type, buffer, size);
    });
}

// ---------------------------------------------------------------- device

DeviceInfo::DeviceInfo(std::shared_ptr<TLInterface> interface, std::string id)
    : m_interface(std::move(interface)), m_id(std::move(id)) {
    traceMessage("DeviceInfo(%s)", m_id.c_str());
}

DeviceInfo::~DeviceInfo() { traceMessage("~DeviceInfo(%s)", m_id.c_str()); }

std::string DeviceInfo::getInfoString(GenTL::DEVICE_INFO_CMD command) {
    return m_interface->getDeviceInfoString(m_id, command);
}

int32_t DeviceInfo::getAccessStatus() {
    return m_interface->getDeviceInfoInt32(m_id, GenTL::DEVICE_INFO_ACCESS_STATUS);
}

std::shared_ptr<Device> DeviceInfo::open(GenTL::DEVICE_ACCESS_FLAGS flags) {
    GenTL::DEV_HANDLE handle = m_interface->openDeviceHandle(m_id, flags);
    // The device shares ownership of the interface, so this DeviceInfo may be dropped while the
    // device is in use.
    return std::make_shared<Device>(m_interface, handle);
}

Device::Device(std::shared_ptr<TLInterface> interface, GenTL::DEV_HANDLE handle)
    : BaseModuleReflected(handle), m_parent(std::move(interface)), m_handle(handle) {
    traceMessage("Device()");
    // The constructor argument has been moved from by now, so the library handle must be reached
    // through m_parent.
    void* library = m_parent->getLibraryHandle();
    m_functions = DeviceFunctions::bind(library);
    m_eventFunctions = EventFunctions::bind(library);
}

Device::~Device() {
    traceMessage("~Device()");
    releaseQuietly(*this);
}

// Adds the cached remote objects to what the base releases. The port owns this device in turn
// through its m_module, so dropping it here is what breaks that cycle.
void Device::release() {
    BaseModule::release();
    std::shared_ptr<FeatureList> list;
    std::vector<std::shared_ptr<FeatureList>> retired;
    std::shared_ptr<ConcretePort> port;
    {
        // Only the swaps run under the lock; the objects die with the locals, after it is
        // released. Destroying a feature list waits for a poll in progress, and a callback in that
        // poll may itself ask for the remote port or list and need this lock.
        std::lock_guard<std::mutex> lock(m_remoteLock);
        list.swap(m_remoteFeatureList);
        retired.swap(m_retiredRemoteLists);
        port.swap(m_remotePort);
    }
}

GenTL::GC_ERROR Device::close() {
    if (isClosed()) return GenTL::GC_ERR_SUCCESS;
    traceMessage("DevClose()");
    GenTL::GC_ERROR status = callBound(m_functions->DevClose, getHandle());
    m_closed = true;
    return status;
}

bool Device::isClosed() const { return m_closed || m_parent->isClosed(); }

bool Device::isOpen() const { return !m_closed && m_parent->isOpen(); }

bool Device::checkOpen() const {
    if (!m_parent->checkOpen()) throw ClosedException("Interface is closed, cannot access device");
    return !m_closed;
}

GenTL::DEV_HANDLE Device::getHandle() const {
    if (!checkOpen()) throw ClosedException("Device is closed, cannot return handle");
    return m_handle;
}

std::shared_ptr<Event> Device::registerEvent(GenTL::EVENT_TYPE eventType) {
    return registerOn(*this, *m_eventFunctions, getHandle(), eventType);
}

std::string Device::getInfoString(GenTL::DEVICE_INFO_CMD command) {
    GenTL::DEV_HANDLE handle = getHandle();
    return detail::queryText([&](GenTL::INFO_DATATYPE* type, void* buffer, size_t* size) {
        return callBound(m_functions->DevGetInfo, handle, command, type, buffer, size);
    });
}

std::vector<std::string> Device::getDataStreamIds() {
    GenTL::DEV_HANDLE handle = getHandle();
    return detail::queryList([&](uint32_t* n) { return callBound(m_functions->DevGetNumDataStreams, handle, n); },
                             [&](uint32_t i, char* id, size_t* size) {
                                 return callBound(m_functions->DevGetDataStreamID, handle, i, id, size);
                             });
}

std::shared_ptr<DataStream> Device::openDataStream(const std::string& streamId) {
    // Taken before the stream is opened, so that a failure here leaves no stream handle to close.
    auto self = shared_from_this();
    traceMessage("DevOpenDataStream()");
    GenTL::DS_HANDLE stream = nullptr;
    checkGenTLError(callBound(m_functions->DevOpenDataStream, getHandle(), streamId.c_str(), &stream));
    return std::make_shared<DataStream>(self, stream);
}

std::shared_ptr<DataStream> Device::openDataStreamByIndex(uint32_t index) {
    std::vector<std::string> ids = getDataStreamIds();
    // With two streams, index 1 opens the second one and index 2 gives an empty pointer without
    // asking the producer to open anything.
    if (index >= ids.size()) return {};
    return openDataStream(ids[index]);
}

// Returns the cached port, or makes one if there is none or renew is set. Renewing replaces only
// the cached pointer: holders of the former port, such as an existing node map, go on using it.
std::shared_ptr<ConcretePort> Device::getRemotePort(bool renew) {
    {
        std::lock_guard<std::mutex> lock(m_remoteLock);
        if (!renew && m_remotePort) return m_remotePort;
    }
    auto self = shared_from_this();
    GenTL::PORT_HANDLE port = nullptr;
    // Runs without the lock, so a slow producer does not hold up threads that only want the cached
    // port.
    checkGenTLError(callBound(m_functions->DevGetPort, getHandle(), &port));
    auto made = std::make_shared<ConcretePort>(self, port);
    std::lock_guard<std::mutex> lock(m_remoteLock);
    // Another thread may have made one meanwhile: one port serves everybody.
    if (renew || !m_remotePort) m_remotePort = made;
    // Read back from the member: without renew, a thread that lost the race returns the winner's
    // port and its own is dropped.
    return m_remotePort;
}

// Builds the list on first use and then returns the same one until loadRemoteXmlFile() replaces it
// or release() drops it. Reading the description can be slow, so it happens outside the lock.
std::shared_ptr<FeatureList> Device::getRemoteFeatureList() {
    {
        std::lock_guard<std::mutex> lock(m_remoteLock);
        if (m_remoteFeatureList) return m_remoteFeatureList;
    }
    std::shared_ptr<ConcretePort> port = getRemotePort(false);
    auto made = createFeatureList(createNodeMap(port, port->getPortName()), "Device");
    // Nothing is cached in this case, so the next call tries again from the start.
    if (!made) {
        traceMessage("ERROR:Failed to get XML node map for local device! Node map was NULL!");
        return {};
    }
    // The lock is declared after the new list and therefore released first. A list that lost the
    // race is destroyed outside the lock, where waiting for its polling thread cannot block
    // others.
    std::lock_guard<std::mutex> lock(m_remoteLock);
    if (!m_remoteFeatureList) m_remoteFeatureList = made;
    return m_remoteFeatureList;
}

NodeMapPtr Device::getRemoteNodeMap() {
    std::shared_ptr<FeatureList> list = getRemoteFeatureList();
    return list ? list->getNodeMap() : NodeMapPtr();
}

// Replaces the device's own description by one from a file. The new node map is built, connected
// and wrapped in a list before the current one is touched, so a failure up to that point leaves
// the old list in place.
void Device::loadRemoteXmlFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    if (in) text << in.rdbuf();
    NodeMapPtr nodeMap;
    std::shared_ptr<ConcretePort> port;
    if (in) {
        GenApi::INodeMap* created = nullptr;
        {
            GenApi::CNodeMapFactory factory(text.str(), GenApi::CacheUsage_Automatic, false);
            created = factory.CreateNodeMap("Device", true);
        }
        port = getRemotePort(false);
        // The deleter captures the port only to keep it alive: the connected map uses it through a
        // raw pointer, so the port must not die before the map.
        if (created) nodeMap = NodeMapPtr(created, [port](GenApi::INodeMap* map) { delete map; });
    }
    if (nodeMap && nodeMap->Connect(port.get(), "Device")) {
        if (auto list = createFeatureList(nodeMap, getModuleKindName())) {
            // Callers still holding the old list keep its node map alive until they let it go;
            // its invalidation callbacks move to the new one, so the old one calls nobody.
            std::shared_ptr<FeatureList> old;
            {
                std::lock_guard<std::mutex> lock(m_remoteLock);
                // Copied out so that the two calls on the old list run without the lock; stopping
                // its polling may have to wait for callbacks.
                old = m_remoteFeatureList;
            }
            if (old) {
                list->takeInvalidateCallbacks(*old);
                old->stopPolling();
            }
            std::lock_guard<std::mutex> lock(m_remoteLock);
            // The member is read again because it may have changed since the copy above. The
            // retired list stays with the device until release(), so nodes taken from it remain
            // valid that long.
            if (m_remoteFeatureList) m_retiredRemoteLists.push_back(m_remoteFeatureList);
            m_remoteFeatureList = list;
            return;
        }
    }
    // Reached when the file could not be read, no map was made, the connection failed or no list
    // came out of it. They share one generic error code.
    checkGenTLError(GenTL::GC_ERR_ERROR);
}

}  // namespace GenTLCpp
