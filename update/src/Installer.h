#pragma once

namespace pendlecroft {

// Starts `path` (no arguments, no shell) and waits up to timeoutMs (negative:
// without limit): 0 when the wait ended, -6 missing file, -7 cannot start.
int runProcessAndWait(const char* path, int timeoutMs);

// A copy of what `fd` reads to its end, in memory sealed against any change
// (memfd_create with write, grow, shrink and seal seals), read from its start;
// -1 when it cannot be made. The caller closes it.
int sealedCopy(int fd);

int installSoftware(bool& succeeded, int entry, const char* indexPath, const char* installerPath, int timeoutMs);

}  // namespace pendlecroft
