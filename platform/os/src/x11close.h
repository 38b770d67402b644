#pragma once
#include "brindle/os/process.h"

#include <optional>

namespace brindle::os::detail {

// Empty when no X11 display can be opened; otherwise the outcome of looking
// for the window and sending it WM_DELETE_WINDOW.
std::optional<CloseRequest> closeX11Window(std::string_view windowTitle, std::string_view exeName);

}  // namespace brindle::os::detail
