// The process-wide discovery object: finds producer files, keeps the loaded
// producers' transport layers, discovers the interfaces and cameras behind
// them and keeps the camera records of the last device discovery.
//
// Lock order: the discovery lock, then the producer-loading lock, then the
// transport-layer lock (recursive), then (briefly) the module registry's lock.
// No producer is called while the transport-layer lock is held: a call that
// never returns would stop every caller behind it (the window among them).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <brindle/os/childcheck.h>
#include <vyx/gentl/GenTLProducer.h>
#include <vyx/gentl/Modules.h>

#include "ModuleRegistry.h"
#include "vyx/vyxTypes.h"

namespace VYX {

// Pieces between separators; empty pieces are kept, except after a separator
// at the very end. An empty text gives no piece.
std::vector<std::string> splitString(std::string_view text, char separator);

// Compares two texts as file-system paths: '/' and '\' are one separator and
// a run of them counts as one; everything else compares byte for byte.
bool pathsEqual(std::string_view a, std::string_view b);

// Settings that admit further camera vendors: a text of fragments separated
// by ';', from the environment variable and from the value of the settings
// store, both empty by default.
inline constexpr const char* kSupportedVendorsEnv = "VYX_SUPPORTED_VENDORS";
inline constexpr const char* kSettingsKey = "HKLM\\SOFTWARE\\Brindlemar\\VYX";
inline constexpr const char* kSupportedVendorsValue = "SupportedVendors";

// What one producer may bring into a discovery: interfaces it lists, and cameras
// over all its interfaces. Beyond that the rest is left out, with a log line.
inline constexpr std::size_t kMaxInterfacesPerProducer = 64;
inline constexpr std::size_t kMaxDevicesPerProducer = 256;

// The built-in fragments followed by the non-empty fragments of `extra`
// (split at ';'), without repeats.
std::vector<std::string> buildSupportedVendors(std::string_view extra);
// The vendor fragments a camera's vendor text must contain one of; built on
// first use from the built-in fragments and the two settings, then fixed.
const std::vector<std::string>& supportedVendors();

class TLDiscovery {
public:
    static TLDiscovery& getInstance();

    // --- producer search and loading -----------------------------------------

    // Replaces the search settings from a ';'-separated text of folders and
    // ".cti" files; nothing is loaded here.
    void addProducerPath(const std::string& paths, bool ignoreEnvironmentPath);
    void setSelectedProducerFiles(std::vector<std::string> files);
    // Producer files on the search path (GENICAM_GENTL64_PATH split at ':'
    // and ';', then the extra folders), each once, nothing loaded.
    std::vector<std::string> getTLLocations();
    // ".cti" files below one folder, walked recursively in name order.
    std::vector<std::string> findCTIFiles(const std::string& directory);
    std::vector<std::string> getSelectedTLLocations();
    bool isTransportLayerLoaded(const std::string& path);
    // Loads the producers not loaded yet, each first tried in a check process (once per
    // file as it is on disk); one that fails there is never loaded. Always 0.
    vyxErr discoverTransportLayers();
    // update: first release the producers no open module uses, then load.
    vyxErr refresh(bool update, std::vector<TransportLayerPtr>& out);
    vyxErr releaseTransportLayers(const std::vector<TransportLayerPtr>& keep);
    vyxErr closeAllInterfaces();
    vyxErr getTransportLayerById(const char* tlId, TransportLayerPtr& out);
    vyxErr getTransportLayerInfoByFilePath(const std::string& path, vyxTLProducerInfos& out);
    // The producer's own words (exception text, loader message) from the last failed
    // attempt to describe `path`; empty once it loaded.
    std::string loadFailure(const std::string& path);
    void reportProgress(std::int32_t stage, double fraction);
    static bool isExcludedProducerFile(std::string_view fileName);

    // --- interface and device discovery ---------------------------------------

    vyxErr getIFList(bool update, std::vector<vyxInterfaceInfo>& out, std::uint64_t timeoutMs);
    // update: a new device discovery; otherwise a copy of the last records.
    vyxErr getDeviceList(bool update, std::vector<vyxDeviceInfo>& out, std::uint64_t timeoutMs);
    void setDeviceDiscoveryCallback(vyxDiscoveryCallback callback);
    void setInterfaceDiscoveryCallback(vyxInterfaceDiscoveryCallback callback);
    void reportDeviceProgress(std::int32_t stage, double fraction, const std::vector<vyxDeviceInfo>& devices);
    static bool isSupportedDevice(const vyxDeviceInfo& record);
    static bool isSupportedVendor(std::string_view vendor);
    // Why the camera is not offered for opening; empty for a supported one.
    static std::string unsupportedReason(const vyxDeviceInfo& record);
    // The cameras of the last device discovery that are not offered for opening, with
    // the reason. Reads only the stored records (never waits for a discovery).
    vyxErr getUnsupportedDeviceByIndex(std::uint32_t index, vyxDeviceInfo& out, std::string& reason);
    vyxErr findDeviceInfo(const char* deviceId, const char* interfaceId, vyxDeviceInfo& out);
    vyxErr getDeviceInfoByIndex(std::uint32_t index, vyxDeviceInfo& out);
    // Reads only the stored records (never waits for a discovery).
    vyxErr getSerialNumberById(const std::string& deviceId, std::string& out);

    // Percent of a stage at a fraction; stages 0 to 3.
    static double stagePercent(std::int32_t stage, double fraction);

    TLDiscovery(const TLDiscovery&) = delete;
    TLDiscovery& operator=(const TLDiscovery&) = delete;

private:
    TLDiscovery() = default;

    struct SearchSettings {
        std::vector<std::string> directories;
        bool ignoreEnvironmentPath = false;
        std::vector<std::string> selectedFiles;
    };
    SearchSettings searchSettings();
    void walk(const std::string& root, const std::string& relative, std::vector<std::string>& out);
    // Interfaces of the registry opened before the discovery, offered to the
    // scan of their own transport layer.
    void addOpenInterfaces(const TransportLayerPtr& transportLayer, std::vector<InterfacePtr>& scanList,
                           const std::vector<InterfacePtr>& preOpen);
    // `deviceBudget`: cameras this producer may still add; lowered by those added.
    void scanInterface(const TransportLayerPtr& transportLayer, const std::string& tlName,
                       const InterfacePtr& interface, std::uint64_t timeoutMs, const std::vector<InterfacePtr>& preOpen,
                       std::size_t& deviceBudget);
    // The first interfaces of a transport layer whose list was just updated, at most
    // kMaxInterfacesPerProducer of them (a log line names the producer when there are more).
    std::vector<std::shared_ptr<GenTLCpp::InterfaceInfo>> boundedInterfaces(const TransportLayerPtr& transportLayer,
                                                                            const std::string& tlName);

    // The file a loaded transport layer's producer came from.
    std::string loadedFile(const TransportLayerPtr& transportLayer);

    struct Screening {
        bool good = false;
        vyxErr code = Success;  // for a refusal
        std::string reason;
    };
    // The check's verdict on a producer file (the check runs when the file has none as it
    // is now); a refusal is kept as the file's load failure. Call without m_tlMutex.
    Screening screenProducer(const std::string& file);
    // Under m_tlMutex: the loaded producer of `path` (the file it was loaded from, or the
    // path it reports), asking no producer.
    std::shared_ptr<GenTLCpp::GenTLProducer> loadedProducer(const std::string& path);

    // Progress callback of the running discovery export.
    std::mutex m_callbackLock;
    void* m_progressCallback = nullptr;
    std::int8_t m_progressKind = 0;

    std::mutex m_settingsLock;
    std::vector<std::string> m_searchDirectories;
    bool m_ignoreEnvironmentPath = false;
    std::vector<std::string> m_selectedProducerFiles;

    // In-process loading of a producer (its GCInitLib and TLOpen), one at a time.
    std::mutex m_loadMutex;
    std::recursive_mutex m_tlMutex;
    std::vector<TransportLayerPtr> m_transportLayers;
    // What each loaded producer said of itself when it was loaded, so that finding one
    // asks no producer; under m_tlMutex.
    struct LoadedNames {
        std::string file;          // loaded from
        std::string reportedPath;  // TL_INFO_PATHNAME
        std::string id;            // TL_INFO_ID
    };
    std::map<const GenTLCpp::TransportLayer*, LoadedNames> m_loadedNames;
    std::map<std::string, std::string> m_loadFailures;  // under m_tlMutex
    brindle::os::FileVerdicts m_verdicts;

    std::mutex m_discoveryMutex;
    // Guards m_devices alone, so that device log records can read serial
    // numbers while a discovery runs.
    std::mutex m_devicesLock;
    std::vector<vyxDeviceInfo> m_devices;
    struct UnsupportedDevice {
        vyxDeviceInfo record;
        std::string reason;
    };
    std::vector<UnsupportedDevice> m_unsupported;
};

}  // namespace VYX
