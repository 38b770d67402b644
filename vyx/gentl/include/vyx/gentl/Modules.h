// Transport layer, interface and device modules, and the records through
// which the level below is listed and opened.
#pragma once

#include "vyx/gentl/BaseModule.h"
#include "vyx/gentl/EntryPoints.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace GenTLCpp {

class GenTLProducer;
class TLInterface;
class Device;
class DataStream;
class InterfaceInfo;
class DeviceInfo;

class TransportLayer : public BaseModuleReflected<TransportLayer> {
public:
    // TLOpen; its failure raises and no object results.
    TransportLayer(std::shared_ptr<GenTLProducer> producer, void* libraryHandle);
    ~TransportLayer() override;

    GenTL::GC_ERROR close() override;
    bool isClosed() const override;
    bool isOpen() const override;
    bool checkOpen() const override;
    int32_t getModuleKind() const override { return kTransportLayerModule; }
    std::shared_ptr<Event> registerEvent(GenTL::EVENT_TYPE eventType) override;
    void* getLibraryHandle() const override { return m_functions->libraryHandle; }

    GenTL::TL_HANDLE getHandle() const;
    // Whether the producer reports a changed list.
    bool updateInterfaceList(uint64_t timeoutMs);
    // The first `limit` interfaces of the list (all by default).
    std::vector<std::string> getInterfaceIds(std::size_t limit = SIZE_MAX);
    std::vector<std::shared_ptr<InterfaceInfo>> getInterfaceInfos(std::size_t limit = SIZE_MAX);
    // TLGetNumInterfaces: the length the producer reports.
    uint32_t getNumInterfaces();
    // Exact (byte for byte) ID match, else empty.
    std::shared_ptr<InterfaceInfo> getInterfaceInfoById(const std::string& id);
    GenTL::IF_HANDLE openInterfaceHandle(const std::string& id);
    std::string getInterfaceInfoString(const std::string& id, GenTL::INTERFACE_INFO_CMD command);
    const std::shared_ptr<GenTLProducer>& getParent() const { return m_parent; }

private:
    std::shared_ptr<GenTLProducer> m_parent;
    GenTL::TL_HANDLE m_handle = nullptr;
    bool m_closed = false;
    std::unique_ptr<TransportLayerFunctions> m_functions;
    std::unique_ptr<EventFunctions> m_eventFunctions;
};

class InterfaceInfo {
public:
    InterfaceInfo(std::shared_ptr<TransportLayer> transportLayer, std::string id, std::string displayName,
                  std::string tlType);
    ~InterfaceInfo();
    const std::string& getId() const { return m_id; }
    const std::string& getDisplayName() const { return m_displayName; }
    const std::string& getTLType() const { return m_tlType; }
    const std::shared_ptr<TransportLayer>& getTransportLayer() const { return m_transportLayer; }
    // TLOpenInterface; a new interface module under the transport layer.
    std::shared_ptr<TLInterface> open();

private:
    std::shared_ptr<TransportLayer> m_transportLayer;
    std::string m_id;
    std::string m_displayName;
    std::string m_tlType;
};

class TLInterface : public BaseModuleReflected<TLInterface> {
public:
    TLInterface(std::shared_ptr<TransportLayer> transportLayer, void* libraryHandle, GenTL::IF_HANDLE handle);
    ~TLInterface() override;

    GenTL::GC_ERROR close() override;
    bool isClosed() const override;
    bool isOpen() const override;
    bool checkOpen() const override;
    int32_t getModuleKind() const override { return kInterfaceModule; }
    std::shared_ptr<Event> registerEvent(GenTL::EVENT_TYPE eventType) override;
    void* getLibraryHandle() const override { return m_functions->libraryHandle; }

    GenTL::IF_HANDLE getHandle() const;
    std::string getInfoString(GenTL::INTERFACE_INFO_CMD command);
    std::string getId() { return getInfoString(GenTL::INTERFACE_INFO_ID); }
    std::string getDisplayName() { return getInfoString(GenTL::INTERFACE_INFO_DISPLAYNAME); }
    bool updateDeviceList(uint64_t timeoutMs);
    // The first `limit` devices of the list (all by default).
    std::vector<std::string> getDeviceIds(std::size_t limit = SIZE_MAX);
    std::vector<std::shared_ptr<DeviceInfo>> getDeviceInfos(std::size_t limit = SIZE_MAX);
    // IFGetNumDevices: the length the producer reports.
    uint32_t getNumDevices();
    std::shared_ptr<DeviceInfo> getDeviceInfoById(const std::string& id);
    GenTL::DEV_HANDLE openDeviceHandle(const std::string& id, GenTL::DEVICE_ACCESS_FLAGS flags);
    std::string getDeviceInfoString(const std::string& id, GenTL::DEVICE_INFO_CMD command);
    int32_t getDeviceInfoInt32(const std::string& id, GenTL::DEVICE_INFO_CMD command);
    const std::shared_ptr<TransportLayer>& getParent() const { return m_parent; }

private:
    std::shared_ptr<TransportLayer> m_parent;
    GenTL::IF_HANDLE m_handle;
    bool m_closed = false;
    std::unique_ptr<InterfaceFunctions> m_functions;
    std::unique_ptr<EventFunctions> m_eventFunctions;
};

class DeviceInfo {
public:
    DeviceInfo(std::shared_ptr<TLInterface> interface, std::string id);
    ~DeviceInfo();
    const std::string& getId() const { return m_id; }
    const std::shared_ptr<TLInterface>& getInterface() const { return m_interface; }
    // Asked from the interface on every call.
    std::string getInfoString(GenTL::DEVICE_INFO_CMD command);
    std::string getVendor() { return getInfoString(GenTL::DEVICE_INFO_VENDOR); }
    std::string getModel() { return getInfoString(GenTL::DEVICE_INFO_MODEL); }
    std::string getTLType() { return getInfoString(GenTL::DEVICE_INFO_TLTYPE); }
    std::string getDisplayName() { return getInfoString(GenTL::DEVICE_INFO_DISPLAYNAME); }
    std::string getUserDefinedName() { return getInfoString(GenTL::DEVICE_INFO_USER_DEFINED_NAME); }
    std::string getSerialNumber() { return getInfoString(GenTL::DEVICE_INFO_SERIAL_NUMBER); }
    std::string getVersion() { return getInfoString(GenTL::DEVICE_INFO_VERSION); }
    int32_t getAccessStatus();
    // IFOpenDevice with the flags as given; a new device module.
    std::shared_ptr<Device> open(GenTL::DEVICE_ACCESS_FLAGS flags);

private:
    std::shared_ptr<TLInterface> m_interface;
    std::string m_id;
};

class Device : public BaseModuleReflected<Device> {
public:
    Device(std::shared_ptr<TLInterface> interface, GenTL::DEV_HANDLE handle);
    ~Device() override;

    // Also lets the remote feature list and remote port go, which would
    // otherwise keep the device (and its producer) alive for good.
    void release() override;
    GenTL::GC_ERROR close() override;
    bool isClosed() const override;
    bool isOpen() const override;
    bool checkOpen() const override;
    int32_t getModuleKind() const override { return kDeviceModule; }
    std::shared_ptr<Event> registerEvent(GenTL::EVENT_TYPE eventType) override;
    void* getLibraryHandle() const override { return m_functions->libraryHandle; }

    GenTL::DEV_HANDLE getHandle() const;
    std::string getInfoString(GenTL::DEVICE_INFO_CMD command);
    std::string getId() { return getInfoString(GenTL::DEVICE_INFO_ID); }
    std::string getDisplayName() { return getInfoString(GenTL::DEVICE_INFO_DISPLAYNAME); }
    std::vector<std::string> getDataStreamIds();
    std::shared_ptr<DataStream> openDataStream(const std::string& streamId);
    // Empty, without opening anything, when index is out of range.
    std::shared_ptr<DataStream> openDataStreamByIndex(uint32_t index);

    // The camera's port (DevGetPort), its feature list and node map.
    std::shared_ptr<ConcretePort> getRemotePort(bool renew = false);
    std::shared_ptr<FeatureList> getRemoteFeatureList();
    NodeMapPtr getRemoteNodeMap();
    // Replaces the camera's node map by one built from a description file.
    void loadRemoteXmlFile(const std::string& path);
    const std::shared_ptr<TLInterface>& getParent() const { return m_parent; }

private:
    std::shared_ptr<TLInterface> m_parent;
    GenTL::DEV_HANDLE m_handle;
    bool m_closed = false;
    std::unique_ptr<DeviceFunctions> m_functions;
    std::unique_ptr<EventFunctions> m_eventFunctions;
    std::shared_ptr<ConcretePort> m_remotePort;
    std::shared_ptr<FeatureList> m_remoteFeatureList;
    std::mutex m_remoteLock;  // the remote port and feature lists, replaced while others read them
    // Replaced remote lists: a node another thread looked up a moment ago stays valid
    // until the device is released.
    std::vector<std::shared_ptr<FeatureList>> m_retiredRemoteLists;
};

}  // namespace GenTLCpp
