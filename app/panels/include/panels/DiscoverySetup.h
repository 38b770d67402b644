// One-time set-up of the discovery dialogs: their pictures and the meta-types their
// queued reports travel in. The dialogs call it themselves.
#pragma once

namespace brindle::panels {

void initializeDiscovery();

}  // namespace brindle::panels
