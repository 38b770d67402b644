// Object names and texts of the shared widgets, used by the widgets and their tests.
#pragma once

namespace brindle::widgets::names {

// WaitDialog
inline constexpr const char* kWaitMessage = "message";
inline constexpr const char* kWaitProgressBar = "progressBar";
inline constexpr const char* kWaitDefaultText = "Opening camera in progress...";

}  // namespace brindle::widgets::names
