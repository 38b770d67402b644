// The plug-in's own log: error records under the operation's name in a logger of the
// shared logging library. The plug-in installs no sink for it.
#pragma once

namespace brindle::linetrigger {

void logOwnError(const char* operation, const char* text);

}  // namespace brindle::linetrigger
