// Closing and resetting the library.
#include "ApiFrame.h"
#include "Heartbeat.h"
#include "Logger.h"
#include "ModuleRegistry.h"
#include "TLDiscovery.h"
#include "vyx/vyx.h"

extern "C" {

// Whatever the teardown inside the guard gives, the caller gets Success: its code is dropped and
// an exception is just logged. The flag is cleared after the guard, so a second call gives
// NotInitialized.
vyxErr vyxClose() {
    if (!VYX::isInitialized()) return VYX::NotInitialized;
    VYX::guardExport(std::string_view("VYX::vyxClose"), "Closing failed: ", []() -> vyxErr {
        VYX_LOG_DEBUG("VYX::vyxClose") << "Closing Brindlemar GenTL consumer library.";
        VYX::endHeartbeats(nullptr);
        VYX::ModuleRegistry::getInstance().clear();
        VYX::TLDiscovery::getInstance().closeAllInterfaces();
        return VYX::Success;
    });
    VYX::exchangeInitialized(false);
    return VYX::Success;
}

// Unlike vyxClose, this leaves the flag set, and the code of closeAllInterfaces or of a caught
// exception reaches the caller.
vyxErr vyxReset() {
    if (!VYX::isInitialized()) return VYX::NotInitialized;
    return VYX::guardExport(std::string_view("VYX::vyxReset"), "Reset failed: ", []() -> vyxErr {
        VYX_LOG_DEBUG("VYX::vyxReset") << "Reset Brindlemar GenTL consumer library.";
        VYX::endHeartbeats(nullptr);
        VYX::ModuleRegistry::getInstance().clear();
        return VYX::TLDiscovery::getInstance().closeAllInterfaces();
    });
}

}  // extern "C"
