// Result codes: their texts and the translation of GenTL status codes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vyx/vyxTypes.h"

namespace VYX {

// Text that vyxGetErrorDescription gives for a code ("ErrorNumber not yet defined"
// for codes without a name of their own).
std::string_view errorDescription(std::int32_t code) noexcept;

// Text of get_error_string; `known` tells whether the code is one of the table.
std::string_view errorString(std::int32_t code, bool& known) noexcept;

// GenTL status code to vyxErr. Codes outside the GenTL error range pass unchanged.
std::int32_t mapGenTLError(std::int32_t gentlCode) noexcept;

// "Code: [<code>] - Error description: <text>".
std::string buildErrorMessage(std::int32_t code);

// Copies `text` into `out` (capacity `size` bytes, all of which are written): the
// text cut to size - 1 characters, then zeros.
void copyTextZeroFilled(std::string_view text, char* out, std::uint64_t size) noexcept;

}  // namespace VYX
