#pragma once

namespace pendlecroft {

// Starts `path` (no arguments, no shell) and waits up to timeoutMs (negative:
// without limit): 0 when the wait ended, -6 missing file, -7 cannot start.
int runProcessAndWait(const char* path, int timeoutMs);

int installSoftware(bool& succeeded, int entry, const char* indexPath, const char* installerPath, int timeoutMs);

} // namespace pendlecroft
