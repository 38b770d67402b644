// Load and unload of rookwell.cti: the controller is made before the first export runs
// and torn down when the library goes.
#include "LXGenTLController.h"

namespace {

__attribute__((constructor)) void rookwellLoaded()
{
    LXGevController::Instance();
}

} // namespace
