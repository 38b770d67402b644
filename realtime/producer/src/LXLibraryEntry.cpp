// Load and unload of rookwell.cti: the controller is made before the first export runs
// and torn down when the library goes; the system module and its back end are installed.
#include "LXGenTLController.h"
#include "LXGevKitBackend.h"
#include "LXGevSystem.h"

namespace {

std::unique_ptr<LXGenTLSystemModule> MakeSystem() { return std::make_unique<LXGevSystem>(); }

__attribute__((constructor)) void rookwellLoaded() {
    LXGevController::Instance();
    LXGevSystem::SetDefaultBackendFactory(&LXMakeKitBackend);
    LXGevController::SetSystemFactory(&MakeSystem);
}

}  // namespace
