// Interface and device discovery over the loaded transport layers, and the
// camera vendors the library accepts.
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <brindle/os/registry.h>
#include <gentl/gentl.h>
#include <vyx/gentl/GenTLException.h>

#include "Errors.h"
#include "GlobalState.h"
#include "Logger.h"
#include "ProducerKinds.h"
#include "TLDiscovery.h"

namespace VYX {
namespace {

constexpr std::string_view kTag = "VYX::TLDiscovery";

// Vendors the suite supports out of the box; further ones come from settings.
constexpr const char* kBuiltInVendors[] = {"Brindlemar", "QAR"};

// Joins the vendor text from the environment with the stored one, environment first. With "A;B" in
// the environment and "C" stored, the result is "A;B;C". Either source may be absent, and when
// both are, the text is empty and only the built-in vendors remain.
std::string readVendorSettings() {
    std::string text;
    if (const char* env = std::getenv(kSupportedVendorsEnv)) text = env;
    // A failing store is only logged, so the text already taken from the environment is still
    // returned.
    try {
        std::string stored;
        if (brindle::os::RegistryStore::openDefault().readString(kSettingsKey, kSupportedVendorsValue, stored) ==
            brindle::os::RegStatus::Ok) {
            // The separator goes in even when the environment gave nothing. The text ";C" then
            // splits into an empty piece and "C", and buildSupportedVendors drops the empty one.
            text += ";" + stored;
        }
    } catch (const std::exception& e) {
        VYX_LOG_WARNING(kTag) << "Cannot read the supported vendors setting: " << e.what();
    }
    return text;
}

// N is deduced from the array itself, so the limit passed on always matches the field. A plain
// char pointer does not compile here, which rules out passing the size of a pointer by mistake.
template <std::size_t N>
void copyField(const std::string& text, char (&field)[N]) {
    copyTextZeroFilled(text, field, N);
}

// DEVICE_INFO_TIMESTAMP_FREQUENCY of one camera, asked of its interface.
std::uint64_t readTimestampFrequency(const InterfacePtr& interface, const std::string& deviceId) {
    // The function is looked up in the library behind this very interface, since each producer
    // exports its own copy. A producer without the export yields null, which is turned into
    // GC_ERR_NOT_AVAILABLE below and so takes the same path as a failed query.
    auto query = reinterpret_cast<GenTL::PIFGetDeviceInfo>(dlsym(interface->getLibraryHandle(), "IFGetDeviceInfo"));
    std::uint64_t value = 0;
    GenTL::INFO_DATATYPE type = GenTL::INFO_DATATYPE_UNKNOWN;
    // On input this tells the producer how many bytes it may write into value.
    size_t size = sizeof(value);
    GenTL::GC_ERROR status = query == nullptr ? GenTL::GC_ERR_NOT_AVAILABLE
                                              : query(interface->getHandle(), deviceId.c_str(),
                                                      GenTL::DEVICE_INFO_TIMESTAMP_FREQUENCY, &type, &value, &size);
    GenTLCpp::checkGenTLError(status);
    return value;
}

}  // namespace

// Built-in vendors come first, then the extra ones in their given order, each name once. The
// comparison is exact and case-sensitive: ";Foo;QAR;Foo" gives Brindlemar, QAR, Foo.
std::vector<std::string> buildSupportedVendors(std::string_view extra) {
    std::vector<std::string> vendors(std::begin(kBuiltInVendors), std::end(kBuiltInVendors));
    for (std::string& piece : splitString(extra, ';')) {
        // An empty entry must not get into the list: isSupportedVendor searches for each entry as
        // a substring, and an empty string is found in every text, so a stray ";" would make every
        // vendor supported.
        if (piece.empty()) continue;
        if (std::find(vendors.begin(), vendors.end(), piece) == vendors.end()) {
            vendors.push_back(std::move(piece));
        }
    }
    return vendors;
}

// The list is built on the first call and kept for the life of the process; initialisation of a
// function-local static is thread-safe. A change to the environment or the stored setting takes
// effect only after a restart.
const std::vector<std::string>& supportedVendors() {
    static const std::vector<std::string> vendors = buildSupportedVendors(readVendorSettings());
    return vendors;
}

// An entry may match anywhere in the reported name, with case respected: "QAR" accepts "QAR
// Cameras" but not "qar cameras". Longer company names therefore need no entry of their own.
bool TLDiscovery::isSupportedVendor(std::string_view vendor) {
    for (const std::string& fragment : supportedVendors()) {
        if (vendor.find(fragment) != std::string_view::npos) return true;
    }
    return false;
}

// An empty reason is the one sign of a supported device, so this answer and the text shown to
// users come from the same checks.
bool TLDiscovery::isSupportedDevice(const vyxDeviceInfo& record) { return unsupportedReason(record).empty(); }

// Returns the first check that fails, or an empty string for a supported device. It reads only
// vendor and model, so scanInterface can call it before the optional fields are filled.
std::string TLDiscovery::unsupportedReason(const vyxDeviceInfo& record) {
    // strnlen keeps the read inside the field even if no terminating zero is present.
    const std::string vendor(record.vendor, strnlen(record.vendor, sizeof(record.vendor)));
    if (vendor.empty()) return "No vendor name reported";
    if (!isSupportedVendor(vendor)) return "Unsupported vendor \"" + vendor + "\"";
    if (record.model[0] == '\0') return "No model name reported";
    return {};
}

// The index counts within the unsupported list alone and is unrelated to the one
// getDeviceInfoByIndex takes. On NotFound both outputs stay untouched. It does not wait for a
// running discovery, so during a scan it sees the entries collected so far.
vyxErr TLDiscovery::getUnsupportedDeviceByIndex(std::uint32_t index, vyxDeviceInfo& out, std::string& reason) {
    std::lock_guard<std::mutex> guard(m_devicesLock);
    if (index >= m_unsupported.size()) return NotFound;
    out = m_unsupported[index].record;
    reason = m_unsupported[index].reason;
    return Success;
}

// Runs the callback on the scanning thread while getDeviceList still holds m_discoveryMutex, so a
// callback must not call getDeviceList or getIFList, nor the lookups built on them.
void TLDiscovery::reportDeviceProgress(std::int32_t stage, double fraction, const std::vector<vyxDeviceInfo>& devices) {
    void* callback;
    {
        // The lock covers only the copy of the pointer. It is released before the call, so user
        // code never runs under m_callbackLock.
        std::lock_guard<std::mutex> guard(m_callbackLock);
        // The callback is stored as an untyped pointer, and the kind tells which signature it has.
        // Only kind 1 may go through the cast to vyxDiscoveryCallback at the end.
        if (m_progressKind != 1) return;
        callback = m_progressCallback;
    }
    if (callback == nullptr || stage < 0 || stage > 3) return;
    // The structure embeds the whole device array, so it is placed on the heap. It is freed on
    // return, and the callback must copy whatever it wants to keep.
    auto info = std::make_unique<vyxDiscoveryInfo>();
    std::memset(info.get(), 0, sizeof(vyxDiscoveryInfo));
    info->progress = stagePercent(stage, fraction);
    // The count is capped at the size of the embedded array, and the copy below relies on that
    // cap.
    info->numDevices = static_cast<std::uint32_t>(std::min<std::size_t>(devices.size(), VYX_MAX_DISCOVERED));
    // Stage 3 is the final report; the stages before it announce that more will follow.
    info->inProgress = stage < 3 ? 1 : 0;
    std::copy_n(devices.begin(), info->numDevices, info->devices);
    reinterpret_cast<vyxDiscoveryCallback>(callback)(info.get());
}

// Appends one record per interface to out without clearing it first. A producer that fails at some
// step is logged and skipped, so the result is Success even when nothing was found. The cached
// device lists are not touched.
vyxErr TLDiscovery::getIFList(bool update, std::vector<vyxInterfaceInfo>& out, std::uint64_t timeoutMs) {
    VYX_LOG_DEBUG(kTag) << "=== Starting IF discovery ===";
    std::lock_guard<std::mutex> discovery(m_discoveryMutex);
    std::vector<TransportLayerPtr> transportLayers;
    refresh(update, transportLayers);
    for (const TransportLayerPtr& tl : transportLayers) {
        const auto& producer = tl->getParent();
        std::string name;
        try {
            name = producer->getName();
        } catch (const GenTLCpp::GenTLException& e) {
            VYX_LOG_ERROR(kTag) << "Failed to get the name of a transport layer. Error: " << e.what();
            continue;
        }
        VYX_LOG_DEBUG(kTag) << "Discovery on TL [" << name << "]...";
        VYX_LOG_VERBOSE(kTag) << "Updating interface list. TL [" << name << "]";
        try {
            tl->updateInterfaceList(timeoutMs);
        } catch (const GenTLCpp::GenTLException& e) {
            VYX_LOG_ERROR(kTag) << "Failed to update interface list for transport layer: [" << name
                                << "]. Error: " << e.what();
            continue;
        }
        VYX_LOG_VERBOSE(kTag) << "Success: Interface list update! TL [" << name << "]";
        std::vector<std::shared_ptr<GenTLCpp::InterfaceInfo>> infos;
        try {
            infos = boundedInterfaces(tl, name);
        } catch (const GenTLCpp::GenTLException& e) {
            VYX_LOG_ERROR(kTag) << "Failed to get list of interfaces in transport layer: [" << name
                                << "]. Error: " << e.what();
            continue;
        }
        for (const auto& info : infos) {
            vyxInterfaceInfo record;
            // Zeroing first leaves defined bytes in everything that is not filled below.
            std::memset(&record, 0, sizeof(record));
            copyField(info->getDisplayName(), record.displayName);
            copyField(info->getId(), record.interfaceID);
            copyField(name, record.tlName);
            // The continue in this handler belongs to the loop over interfaces: a producer that
            // cannot describe itself costs this record, never a half-filled one in out.
            try {
                copyField(producer->getDisplayName(), record.tlDisplayName);
                copyField(producer->getTLType(), record.tlType);
                copyField(producer->getPathName(), record.tlPathName);
                copyField(producer->getId(), record.tlID);
            } catch (const GenTLCpp::GenTLException& e) {
                VYX_LOG_ERROR(kTag) << "Failed to describe the producer of TL [" << name << "]. Error: " << e.what();
                continue;
            }
            out.push_back(record);
        }
        VYX_LOG_DEBUG(kTag) << "Number of interfaces for TL [" << name << "]: " << infos.size();
    }
    return Success;
}

// Adds interfaces that were open before the scan and that the producer did not list this time, so
// their cameras are still found. An interface counts as listed if the same object is present, or
// if an open one has the same ID. An exception from getId passes to getDeviceList, which goes on
// with the list as far as it got.
void TLDiscovery::addOpenInterfaces(const TransportLayerPtr& transportLayer, std::vector<InterfacePtr>& scanList,
                                    const std::vector<InterfacePtr>& preOpen) {
    for (const InterfacePtr& candidate : preOpen) {
        // Each one is scanned once, with its own producer's texts.
        if (candidate->getParent() != transportLayer || !candidate->isOpen()) continue;
        bool listed = false;
        for (const InterfacePtr& scanned : scanList) {
            if (scanned == candidate) listed = true;
        }
        if (!listed) {
            std::string id = candidate->getId();
            for (const InterfacePtr& scanned : scanList) {
                if (scanned->isOpen() && scanned->getId() == id) listed = true;
            }
        }
        if (!listed) scanList.push_back(candidate);
    }
}

// Call it after updateInterfaceList, as both callers do. The reported number serves only for the
// warning; the limit itself is enforced by the argument to getInterfaceInfos. Producer errors pass
// to the caller, which skips that producer.
std::vector<std::shared_ptr<GenTLCpp::InterfaceInfo>> TLDiscovery::boundedInterfaces(const TransportLayerPtr& tl,
                                                                                     const std::string& name) {
    const std::uint32_t reported = tl->getNumInterfaces();
    if (reported > kMaxInterfacesPerProducer) {
        VYX_LOG_WARNING(kTag) << "Producer [" << name << "] from " << loadedFile(tl) << " reports " << reported
                              << " interfaces; only the first " << kMaxInterfacesPerProducer << " are used.";
    }
    return tl->getInterfaceInfos(kMaxInterfacesPerProducer);
}

// Used for log texts only, hence a readable fallback instead of an error when the layer is not
// registered.
std::string TLDiscovery::loadedFile(const TransportLayerPtr& tl) {
    std::lock_guard<std::recursive_mutex> guard(m_tlMutex);
    const auto names = m_loadedNames.find(tl.get());
    return names == m_loadedNames.end() ? std::string("an unknown file") : names->second.file;
}

// Refreshes one interface, sorts its cameras into the supported and unsupported lists, then closes
// the interface unless it was open before the scan. deviceBudget is shared by all interfaces of a
// producer and shrinks with each call.
void TLDiscovery::scanInterface(const TransportLayerPtr& tl, const std::string& name, const InterfacePtr& interface,
                                std::uint64_t timeoutMs, const std::vector<InterfacePtr>& preOpen,
                                std::size_t& deviceBudget) {
    const auto& producer = tl->getParent();
    std::string ifId;
    try {
        ifId = interface->getId();
    } catch (const GenTLCpp::GenTLException& e) {
        VYX_LOG_ERROR(kTag) << "Error getting the Interface ID in TL [" << name << "]. Error: " << e.what();
        return;
    }
    VYX_LOG_VERBOSE(kTag) << "Updating device list in TL [" << name << "]: IF id: " << ifId;

    // This has to precede updateDeviceList so that the setting is in force when the producer
    // searches for cameras. It is optional: a missing or non-boolean node is passed over, and a
    // failure is only logged.
    if (isS2iTL(producer)) {
        try {
            auto features = interface->getFeatureList();
            if (features && !features->getFeatures().empty()) {
                if (auto feature = features->getFeature("IgnoreSubnet")) {
                    GenApi::CBooleanPtr node(feature->getNode());
                    if (node.IsValid()) {
                        node->SetValue(GlobalState::getInstance().isIgnoreSubnetEnabled(), true);
                    }
                }
            }
        } catch (const std::exception& e) {
            VYX_LOG_DEBUG(kTag) << "Could not set ignore subnet feature to interface module! Error: " << e.what();
        }
    }

    bool listUpdated = true;
    try {
        interface->updateDeviceList(timeoutMs);
        VYX_LOG_DEBUG(kTag) << "Success updating device list. TL [" << name << "]: IF id: " << ifId;
    } catch (const GenTLCpp::GenTLException& e) {
        VYX_LOG_ERROR(kTag) << "Error updating device list in TL [" << name << "]: IF id: " << ifId
                            << ". Error: " << e.what();
        // A flag rather than a return, because the interface still has to be closed at the end of
        // the method.
        listUpdated = false;
    }

    if (listUpdated) {
        std::vector<std::shared_ptr<GenTLCpp::DeviceInfo>> devices;
        try {
            const std::uint32_t reported = interface->getNumDevices();
            // With a budget of 10 and 4 cameras on the first interface, 6 remain for the next. If
            // that one reports 8, the warning appears and 6 are requested.
            if (reported > deviceBudget) {
                VYX_LOG_WARNING(kTag) << "Producer [" << name << "] from " << loadedFile(tl) << " reports " << reported
                                      << " cameras on IF id " << ifId << "; only " << deviceBudget
                                      << " more are used (at most " << kMaxDevicesPerProducer << " per producer).";
            }
            devices = interface->getDeviceInfos(deviceBudget);
            deviceBudget -= devices.size();
        } catch (const GenTLCpp::GenTLException& e) {
            VYX_LOG_ERROR(kTag) << "Error getting the list of devices in TL [" << name << "]: IF id: " << ifId
                                << ". Error: " << e.what();
        }
        const std::size_t count = devices.size();
        VYX_LOG_INFO(kTag) << "Number of acquisition devices: " << count << ". TL [" << name << "]: IF id: " << ifId;
        for (std::size_t k = 0; k < count; ++k) {
            const auto& device = devices[k];
            const std::string& deviceId = device->getId();
            VYX_LOG_DEBUG(kTag) << "\t\t>>> New acquisition device: [" << deviceId << "] on TL [" << name
                                << "] / IF id: " << ifId;
            {
                // The list is copied under the lock and reported after its release, so a callback
                // can use getSerialNumberById or getUnsupportedDeviceByIndex without deadlocking
                // on m_devicesLock.
                std::vector<vyxDeviceInfo> accepted;
                {
                    std::lock_guard<std::mutex> guard(m_devicesLock);
                    accepted = m_devices;
                }
                // Sent before the camera is examined, so the list holds only those accepted
                // earlier. With 4 cameras the fraction runs 0.25, 0.5, 0.75, 1.0, and it starts
                // over on each interface.
                reportDeviceProgress(2, static_cast<double>(k + 1) / static_cast<double>(count), accepted);
            }

            auto record = std::make_unique<vyxDeviceInfo>();
            std::memset(record.get(), 0, sizeof(vyxDeviceInfo));
            // These fields are mandatory: if one cannot be read, the camera goes into neither
            // list.
            try {
                copyField(deviceId, record->deviceID);
                copyField(ifId, record->interfaceID);
                copyField(producer->getPathName(), record->tlPathName);
                copyField(producer->getId(), record->tlID);
                copyField(device->getVendor(), record->vendor);
                copyField(device->getModel(), record->model);
                copyField(device->getDisplayName(), record->displayName);
                std::int32_t status = device->getAccessStatus();
                // Only 1 to 6 are passed on; anything else, such as -1 or 7, becomes 0.
                record->accessStatus = status >= 1 && status <= 6 ? static_cast<std::uint32_t>(status) : 0;
            } catch (const GenTLCpp::GenTLException& e) {
                VYX_LOG_ERROR(kTag) << "Failed to get full device info for device: " << deviceId
                                    << ". Error:" << e.what();
                continue;
            }
            // Kept apart with the reason, so that it is shown but never opened.
            const std::string reason = unsupportedReason(*record);
            if (!reason.empty()) {
                VYX_LOG_DEBUG(kTag) << "Found a device that is currently not supported by this "
                                       "consumer! Device will be ignored..";
            }
            // Wraps the optional fields one by one. A failed read is logged, leaves that field
            // zero and does not stop the others, so the camera is kept.
            auto fill = [&](auto&& read) {
                try {
                    read();
                } catch (const GenTLCpp::GenTLException& e) {
                    VYX_LOG_WARNING(kTag) << e.what();
                }
            };
            fill([&] { copyField(device->getUserDefinedName(), record->userDefinedName); });
            fill([&] { copyField(device->getVersion(), record->version); });
            copyField(name, record->tlName);
            fill([&] { copyField(producer->getDisplayName(), record->tlDisplayName); });
            fill([&] { copyField(interface->getDisplayName(), record->interfaceDisplayName); });
            fill([&] { copyField(device->getTLType(), record->tlType); });
            fill([&] { record->timestampFrequency = readTimestampFrequency(interface, deviceId); });
            fill([&] { copyField(device->getSerialNumber(), record->serialNumber); });
            // Taken only for the insertion, after the slow producer queries, so readers of the
            // lists are not held up by them.
            std::lock_guard<std::mutex> guard(m_devicesLock);
            if (reason.empty()) {
                m_devices.push_back(*record);
            } else {
                m_unsupported.push_back({*record, reason});
            }
        }
    }

    if (!interface->isOpen()) return;
    // Only interfaces opened by the scan are closed here. One found in preOpen is in use
    // elsewhere, and releasing it would pull it from under its user.
    bool wasOpen = std::find(preOpen.begin(), preOpen.end(), interface) != preOpen.end();
    if (wasOpen) {
        VYX_LOG_DEBUG(kTag) << "Interface in TL [" << name << "]: IF id: " << ifId
                            << "is not closed, cause it was already open.";
        return;
    }
    VYX_LOG_DEBUG(kTag) << "Interface in TL [" << name << "]: IF id: " << ifId << "will be closed.";
    try {
        interface->release();
    } catch (const GenTLCpp::GenTLException& e) {
        VYX_LOG_ERROR(kTag) << "Error closing the interface in TL [" << name << "]: IF id: " << ifId
                            << ". Error: " << e.what();
    }
}

// Without update it returns the result of the last scan, after waiting for any scan in progress.
// With update it rescans everything; failures of single producers or interfaces are logged and the
// result is still Success.
vyxErr TLDiscovery::getDeviceList(bool update, std::vector<vyxDeviceInfo>& out, std::uint64_t timeoutMs) {
    std::lock_guard<std::mutex> discovery(m_discoveryMutex);
    if (!update) {
        std::lock_guard<std::mutex> guard(m_devicesLock);
        out = m_devices;
        return Success;
    }
    VYX_LOG_DEBUG(kTag) << "=== Starting device discovery ===";
    VYX_LOG_VERBOSE(kTag) << "Discovery parameters: update: " << 1 << "; timeout: " << timeoutMs;
    {
        std::lock_guard<std::mutex> guard(m_devicesLock);
        // Both lists are emptied together so that they always describe the same scan. Readers that
        // take only m_devicesLock may see them partly filled until it ends.
        m_devices.clear();
        m_unsupported.clear();
    }
    std::vector<TransportLayerPtr> transportLayers;
    refresh(true, transportLayers);
    // This snapshot must be taken before the loop opens anything. Later, the scan's own interfaces
    // would count as already open and scanInterface would leave them open.
    std::vector<InterfacePtr> preOpen;
    ModuleRegistry::getInstance().getOpenInterfaces(preOpen);

    for (const TransportLayerPtr& tl : transportLayers) {
        std::string name;
        try {
            name = tl->getParent()->getName();
        } catch (const GenTLCpp::GenTLException& e) {
            VYX_LOG_ERROR(kTag) << "Failed to get the name of a transport layer. Error: " << e.what();
            continue;
        }
        VYX_LOG_DEBUG(kTag) << "Discovery on TL [" << name << "]...";
        VYX_LOG_VERBOSE(kTag) << "Updating interface list. TL [" << name << "]";
        std::vector<std::shared_ptr<GenTLCpp::InterfaceInfo>> infos;
        try {
            tl->updateInterfaceList(timeoutMs);
        } catch (const GenTLCpp::GenTLException& e) {
            VYX_LOG_ERROR(kTag) << "Failed to update interface list for transport layer: [" << name
                                << "]. Error: " << e.what();
            continue;
        }
        VYX_LOG_VERBOSE(kTag) << "Success: Interface list update! TL [" << name << "]";
        try {
            infos = boundedInterfaces(tl, name);
        } catch (const GenTLCpp::GenTLException& e) {
            VYX_LOG_ERROR(kTag) << "Failed to get list of interfaces in transport layer: [" << name
                                << "]. Error: " << e.what();
            continue;
        }
        VYX_LOG_DEBUG(kTag) << "Number of interfaces for TL [" << name << "]: " << infos.size();

        std::vector<InterfacePtr> scanList;
        for (const auto& info : infos) {
            const std::string& id = info->getId();
            VYX_LOG_DEBUG(kTag) << ">>> New interface on TL [" << name << "]: " << id;
            VYX_LOG_DEBUG(kTag) << "Open interface on TL [" << name << "]: with id: " << id;
            try {
                scanList.push_back(info->open());
            } catch (const GenTLCpp::GenTLException& e) {
                VYX_LOG_ERROR(kTag) << "Failed to open network interface on TL [" << name << "]: with id: " << id
                                    << ". Error: " << e.what();
                continue;
            }
            VYX_LOG_DEBUG(kTag) << "Success: Interface open! TL [" << name << "]: IF id: " << id;
        }
        try {
            addOpenInterfaces(tl, scanList, preOpen);
        } catch (const GenTLCpp::GenTLException& e) {
            VYX_LOG_ERROR(kTag) << "Failed to add the open interfaces of TL [" << name << "]. Error: " << e.what();
        }
        // Reset for each producer, so one that reports very many cameras cannot use up the share
        // of another.
        std::size_t deviceBudget = kMaxDevicesPerProducer;
        for (const InterfacePtr& interface : scanList) {
            // The wider std::exception also covers errors that do not come from GenTL, so one bad
            // interface does not end the scan.
            try {
                scanInterface(tl, name, interface, timeoutMs, preOpen, deviceBudget);
            } catch (const std::exception& e) {
                VYX_LOG_ERROR(kTag) << "Failed to scan an interface of TL [" << name << "]. Error: " << e.what();
            }
        }
    }

    {
        std::lock_guard<std::mutex> guard(m_devicesLock);
        out = m_devices;
    }
    reportDeviceProgress(3, 1.0, out);
    return Success;
}

// Searches the cached result and starts no scan. Both IDs must match, because the same camera may
// be reachable through several interfaces. If several records match, the last one wins; out is
// written only on success.
vyxErr TLDiscovery::findDeviceInfo(const char* deviceId, const char* interfaceId, vyxDeviceInfo& out) {
    if (deviceId == nullptr || interfaceId == nullptr) return InvalidParameter;
    std::vector<vyxDeviceInfo> devices;
    // With update false the timeout is not used.
    getDeviceList(false, devices, 5000);
    const vyxDeviceInfo* match = nullptr;
    for (const vyxDeviceInfo& record : devices) {
        if (std::strcmp(record.deviceID, deviceId) == 0 && std::strcmp(record.interfaceID, interfaceId) == 0) {
            match = &record;
        }
    }
    if (match == nullptr) return NotFound;
    // match points into the local vector, so the record is copied before the return.
    out = *match;
    return Success;
}

// The index follows the order of the last scan, and a new scan may assign it to another camera. An
// index past the end gives NotFound and leaves out unchanged.
vyxErr TLDiscovery::getDeviceInfoByIndex(std::uint32_t index, vyxDeviceInfo& out) {
    std::vector<vyxDeviceInfo> devices;
    getDeviceList(false, devices, 5000);
    if (index >= devices.size()) return NotFound;
    out = devices[index];
    return Success;
}

// Takes only m_devicesLock and so does not wait for a scan: while one is running, a camera not yet
// reached gives NotFound. The first record with this ID wins, whatever its interface, and
// unsupported cameras are not searched.
vyxErr TLDiscovery::getSerialNumberById(const std::string& deviceId, std::string& out) {
    std::lock_guard<std::mutex> guard(m_devicesLock);
    for (const vyxDeviceInfo& record : m_devices) {
        if (deviceId == record.deviceID) {
            out = record.serialNumber;
            return Success;
        }
    }
    return NotFound;
}

}  // namespace VYX
