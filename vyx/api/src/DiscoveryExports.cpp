// Discovery of cameras, interfaces and producer files.
#include <algorithm>
#include <cstring>
#include <vector>

#include "ApiFrame.h"
#include "Errors.h"
#include "Logger.h"
#include "TLDiscovery.h"
#include "vyx/vyx.h"

namespace {

// Installs a progress callback for one discovery and removes it again, also
// when the discovery fails.
template <typename Callback, typename Setter>
class CallbackScope {
public:
    // The setter is kept because the destructor needs it again. A null callback is passed on like
    // any other value.
    CallbackScope(Setter setter, Callback callback) : m_setter(setter) { m_setter(callback); }
    // Runs on normal return and while an exception unwinds, so the callback does not stay
    // installed after the call that supplied it.
    ~CallbackScope() { m_setter(nullptr); }
    // A copy would clear the callback when it is destroyed, possibly while the discovery of the
    // original scope is still running.
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;

private:
    Setter m_setter;
};

// Callback is named at the call because it cannot be deduced reliably from a null pointer or a
// lambda; Setter is deduced, since a lambda's type has no name to write.
template <typename Callback, typename Setter>
CallbackScope<Callback, Setter> makeScope(Setter setter, Callback callback) {
    // The braces build the result directly in the caller's variable, which is what lets a type
    // without copy constructor be returned by value.
    return {setter, callback};
}

}  // namespace

extern "C" {

vyxErr vyxDiscoverDevices(vyxDiscoveryInfo* info, std::uint64_t timeoutMs, vyxDiscoveryCallback callback,
                          const char* producerPaths, std::uint8_t ignoreEnvironmentPath) {
    if (!VYX::isInitialized()) return VYX::NotInitialized;
    constexpr std::string_view tag = "VYX::vyxDiscoverDevices";
    if (info == nullptr) {
        VYX_LOG_WARNING(tag) << " discovery invalid parameter";
        return VYX::InvalidParameter;
    }
    return VYX::guardExport(tag, "Device discovery failed: ", [&]() -> vyxErr {
        // Cleared before the discovery starts, so a discovery that throws leaves the caller with a
        // count of 0 and no stale records.
        std::memset(info, 0, sizeof(vyxDiscoveryInfo));
        VYX::TLDiscovery& discovery = VYX::TLDiscovery::getInstance();
        // The path has to be added before getDeviceList runs, otherwise this search could not take
        // it into account. A null path adds nothing, and ignoreEnvironmentPath is then not used.
        if (producerPaths != nullptr) discovery.addProducerPath(producerPaths, ignoreEnvironmentPath != 0);
        auto setter = [&discovery](vyxDiscoveryCallback cb) { discovery.setDeviceDiscoveryCallback(cb); };
        // The scope must be a named variable. An unnamed temporary would be destroyed at the end
        // of this statement and remove the callback before the discovery begins.
        auto scope = makeScope<vyxDiscoveryCallback>(setter, callback);
        VYX_LOG_WARNING(tag) << "timeout discovery " << timeoutMs;
        std::vector<vyxDeviceInfo> devices;
        vyxErr result = discovery.getDeviceList(true, devices, timeoutMs);
        // The count is limited to the capacity of info->devices. With one device more than
        // VYX_MAX_DISCOVERED the count is VYX_MAX_DISCOVERED and the last device is left out,
        // without a change of the result code.
        info->numDevices = static_cast<std::uint32_t>(std::min<std::size_t>(devices.size(), VYX_MAX_DISCOVERED));
        // The copy does not depend on the result: devices that were listed before a failure reach
        // the caller together with the error code.
        std::copy_n(devices.begin(), info->numDevices, info->devices);
        return result;
    });
}

vyxErr vyxDiscoverTLInterfaces(vyxInterfaceDiscoveryInfo* info, std::uint64_t timeoutMs,
                               vyxInterfaceDiscoveryCallback callback, const char* producerPaths,
                               std::uint8_t ignoreEnvironmentPath) {
    if (!VYX::isInitialized()) return VYX::NotInitialized;
    constexpr std::string_view tag = "VYX::vyxDiscoverTLInterfaces";
    if (info == nullptr) {
        VYX_LOG_WARNING(tag) << " discovery invalid parameter";
        return VYX::InvalidParameter;
    }
    return VYX::guardExport(tag, "Interface discovery failed: ", [&]() -> vyxErr {
        std::memset(info, 0, sizeof(vyxInterfaceDiscoveryInfo));
        VYX::TLDiscovery& discovery = VYX::TLDiscovery::getInstance();
        if (producerPaths != nullptr) discovery.addProducerPath(producerPaths, ignoreEnvironmentPath != 0);
        auto setter = [&discovery](vyxInterfaceDiscoveryCallback cb) { discovery.setInterfaceDiscoveryCallback(cb); };
        // Lives until the lambda returns, so the callback is in place during getIFList and gone
        // afterwards.
        auto scope = makeScope<vyxInterfaceDiscoveryCallback>(setter, callback);
        VYX_LOG_WARNING(tag) << "timeout discovery " << timeoutMs;
        std::vector<vyxInterfaceInfo> interfaces;
        vyxErr result = discovery.getIFList(true, interfaces, timeoutMs);
        // Unlike vyxDiscoverDevices, records are copied only on Success. After an error the
        // structure stays zeroed, with a count of 0.
        if (result == VYX::Success) {
            info->numInterfaces =
                static_cast<std::uint32_t>(std::min<std::size_t>(interfaces.size(), VYX_MAX_DISCOVERED));
            std::copy_n(interfaces.begin(), info->numInterfaces, info->interfaces);
        }
        return result;
    });
}

vyxErr vyxGetDeviceInfo(std::uint32_t index, vyxDeviceInfo* info) {
    return VYX::runExport({__func__}, info != nullptr, VYX::noLookup,
                          "Failed to get the device info: ", [&]() -> vyxErr {
                              vyxDeviceInfo record;
                              vyxErr result = VYX::TLDiscovery::getInstance().getDeviceInfoByIndex(index, record);
                              // The lookup fills a local record first, so a failed lookup leaves
                              // the caller's structure as it was.
                              if (result == VYX::Success) *info = record;
                              return result;
                          });
}

vyxErr vyxGetUnsupportedDeviceInfo(std::uint32_t index, vyxDeviceInfo* info, char* reason, std::uint64_t reasonSize) {
    // A size of 0 is refused because there would be no room even for the terminator.
    return VYX::runExport({__func__}, info != nullptr && reason != nullptr && reasonSize > 0, VYX::noLookup,
                          "Failed to get the unsupported device info: ", [&]() -> vyxErr {
                              vyxDeviceInfo record;
                              std::string why;
                              vyxErr result =
                                  VYX::TLDiscovery::getInstance().getUnsupportedDeviceByIndex(index, record, why);
                              if (result != VYX::Success) return result;
                              *info = record;
                              // A reason that is too long is cut without an error: "in use" in a
                              // buffer of 4 bytes becomes "in " and a terminator.
                              VYX::copyTextZeroFilled(why, reason, reasonSize);
                              return VYX::Success;
                          });
}

vyxErr vyxGetNumberOfTLProducers(std::uint32_t* count) {
    // The count is the exclusive upper limit for the index of vyxGetTLProducerPathByIndex. Both
    // functions fetch the list anew, so an index fits only as long as the list has not changed
    // between the calls.
    return VYX::runExport(
        {__func__}, count != nullptr, VYX::noLookup, "Failed to count the producers: ", [&]() -> vyxErr {
            *count = static_cast<std::uint32_t>(VYX::TLDiscovery::getInstance().getTLLocations().size());
            return VYX::Success;
        });
}

vyxErr vyxGetTLProducerPathByIndex(char* path, std::uint64_t pathSize, std::uint32_t index) {
    return VYX::runExport({__func__}, path != nullptr, VYX::noLookup,
                          "Failed to get the producer path: ", [&]() -> vyxErr {
                              std::vector<std::string> files = VYX::TLDiscovery::getInstance().getTLLocations();
                              // Indexes start at 0: with two files 0 and 1 are valid and 2 is
                              // refused. An empty list refuses every index.
                              if (index >= files.size()) return VYX::InvalidParameter;
                              const std::string& file = files[index];
                              // A cut path would name another file: refuse instead.
                              if (pathSize < file.size() + 1) {
                                  VYX_LOG_ERROR("VYX::vyxGetTLProducerPathByIndex")
                                      << "Buffer of " << pathSize << " bytes is too small for the path " << file;
                                  return VYX::WrongBufferSize;
                              }
                              // Copies the terminator along with the text, since c_str()
                              // guarantees one after the last character.
                              std::memcpy(path, file.c_str(), file.size() + 1);
                              return VYX::Success;
                          });
}

vyxErr vyxGetTLProducerInfobyFilePath(vyxTLProducerInfos* info, const char* path) {
    return VYX::runExport({__func__}, info != nullptr && path != nullptr, VYX::noLookup,
                          "Failed to describe the producer: ", [&]() -> vyxErr {
                              // The caller's structure is handed on directly, without a local
                              // record in between as in vyxGetDeviceInfo.
                              return VYX::TLDiscovery::getInstance().getTransportLayerInfoByFilePath(path, *info);
                          });
}

vyxErr vyxGetTLProducerLoadError(const char* path, char* text, std::uint64_t size) {
    return VYX::runExport({__func__}, path != nullptr && text != nullptr && size != 0, VYX::noLookup,
                          "Failed to tell why the producer did not load: ", [&]() -> vyxErr {
                              const std::string reason = VYX::TLDiscovery::getInstance().loadFailure(path);
                              // The condition size != 0 above keeps size - 1 from wrapping around.
                              // A reason of 100 characters in a buffer of 16 bytes is cut to 15
                              // characters plus the terminator.
                              const std::size_t length = std::min<std::size_t>(reason.size(), size - 1);
                              // Only the text and its terminator are written; the bytes after them
                              // keep their old content, unlike with copyTextZeroFilled.
                              std::memcpy(text, reason.data(), length);
                              text[length] = '\0';
                              return VYX::Success;
                          });
}

}  // extern "C"
