/*
 * Answers each request as if no X11 display could be opened.
 */
#include "x11close.h"

namespace brindle::os::detail {

std::optional<CloseRequest> closeX11Window(std::string_view, std::string_view) { return std::nullopt; }

} // namespace brindle::os::detail
