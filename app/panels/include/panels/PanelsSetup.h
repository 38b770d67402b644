// One call before the first panel: the resources of the static library and the
// meta-types that travel in item data, queued signals and string-based connections.
#pragma once

namespace brindle::panels {

void initialize();

}  // namespace brindle::panels
