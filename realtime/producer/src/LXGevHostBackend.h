// The back end the library uses until the real-time kit back end takes its place: the
// host's own network adapters and GigE Vision discovery over ordinary sockets.
#pragma once

#include "LXGevBackend.h"

// Makes the host back end; the module directory is not needed by it.
std::unique_ptr<LXKitBackend> LXMakeHostBackend(const LXString& moduleDirectory);
