// Per-producer adjustments around vyxOpenDevice. Their results never make an
// open fail.
#include "DeviceHooks.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include <genapi/GenApi.h>
#include <vyx/gentl/Modules.h>

#include "ApiFrame.h"
#include "Logger.h"
#include "Presets.h"
#include "ProducerKinds.h"
#include "TLDiscovery.h"
#include "vyx/vyx.h"

namespace VYX {
namespace {

// Both sides are lowered into copies before the search, so "KITHARA GmbH" matches the fragment
// "kithara" and the caller's text stays unchanged.
bool containsIgnoringCase(std::string_view text, std::string_view fragment) {
    auto lower = [](std::string_view in) {
        std::string out(in);
        // The lambda takes unsigned char because std::tolower is undefined for negative values,
        // which a plain char can hold for bytes from 0x80 up.
        std::transform(out.begin(), out.end(), out.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return out;
    };
    return lower(text).find(lower(fragment)) != std::string::npos;
}

}  // namespace

vyxErr beforeDeviceOpen(const vyxDeviceInfo& info) {
    constexpr std::string_view kTag = "VYX::beforeDeviceOpen";
    TransportLayerPtr transportLayer;
    vyxErr found = Unknown;
    try {
        found = TLDiscovery::getInstance().getTransportLayerById(info.tlID, transportLayer);
    } catch (const std::exception& e) {
        VYX_LOG_WARNING(kTag) << e.what();
        return Unknown;
    }
    // An empty pointer is refused even when the lookup reports Success; that case becomes
    // NotFound, and other failures keep their own code.
    if (found != Success || !transportLayer) return found != Success ? found : NotFound;
    // strnlen stops at the end of the array, so a vendor name that fills the field without a
    // terminator is not read past.
    const std::string vendor(info.vendor, strnlen(info.vendor, sizeof(info.vendor)));
    if (!containsIgnoringCase(vendor, kInterruptIntervalVendorFragment)) return Success;
    try {
        GenApi::CNodePtr node;
        if (!transportLayer->getNode("EnableKitharaIncreasedInterruptInterval", node)) {
            return Success;
        }
        GenApi::CBooleanPtr flag(node.get());
        if (flag.IsValid() && GenApi::IsWritable(flag)) flag->SetValue(false, true);
    } catch (const std::exception& e) {
        // A node that cannot be read or written is only logged. Error codes come solely from the
        // transport layer lookup above.
        VYX_LOG_WARNING(kTag) << e.what();
    }
    return Success;
}

vyxErr afterDeviceOpen(vyxHandle device) {
    if (isUsingSpecialTL(device, S2iProducer)) {
        vyxSetFeatureInt(device, "GVCPAckTimeout", 2000, VYX_LOCAL_DEVICE_MODULE);
    }
    if (isUsingSpecialTL(device, TavrinProducer)) vyxTavrinSetFrameRate(device, 30);
    return Success;
}

}  // namespace VYX
