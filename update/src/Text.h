#pragma once
// Text helpers: ASCII case folding, UTF-16 ordering of UTF-8 texts and
// copying into fixed-size fields.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pendlecroft {

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

// Decodes UTF-8; bytes that do not form a character become U+FFFD.
std::u16string toUtf16(std::string_view utf8);
std::string toUtf8(std::u16string_view utf16);

// a < b in the order of UTF-16 code units (a prefix is lower).
bool lessAsUtf16(std::string_view a, std::string_view b);

// Copies at most size-1 bytes, cut before an incomplete UTF-8 character, and
// terminates with NUL.
void copyField(char* dst, std::size_t size, std::string_view src);

// Like the C library's strtol into a signed 32-bit value: leading blanks and
// a sign allowed, stops at the first non-digit, saturates outside the range,
// 0 when no digit follows.
std::int32_t parseInt32(std::string_view s);

}  // namespace pendlecroft
