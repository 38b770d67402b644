/*
 * Text conversion and comparison that do not depend on the locale. Malformed input never fails:
 * broken UTF-8 and unpaired surrogates become U+FFFD, and numbers out of range are clamped.
 * Version ordering goes through toUtf16, so its treatment of bad bytes also decides how such texts
 * sort.
 */
#include "Text.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace pendlecroft {

namespace {
char foldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

// Only a to z are folded; other bytes must be identical, so an accented letter does not match its
// upper-case form.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (foldAscii(a[i]) != foldAscii(b[i])) return false;
    return true;
}

std::u16string toUtf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        // The defaults cover every malformed case: one byte is consumed and decoding resumes at
        // the next. E2 82 41 gives U+FFFD, U+FFFD, then A.
        std::uint32_t cp = 0xFFFD;
        std::size_t len = 1;
        auto cont = [&](std::size_t k) {
            return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
        };
        if (b0 < 0x80) {
            cp = b0;
        } else if (b0 >= 0xC2 && b0 < 0xE0 && cont(1)) {
            cp = ((b0 & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
            len = 2;
        } else if (b0 >= 0xE0 && b0 < 0xF0 && cont(1) && cont(2)) {
            cp = ((b0 & 0x0Fu) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6) |
                 (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
            // Refuses overlong forms, such as E0 80 80 for zero, and encoded surrogates, which are
            // not characters.
            if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))
                cp = 0xFFFD;
            else
                len = 3;
        } else if (b0 >= 0xF0 && b0 < 0xF5 && cont(1) && cont(2) && cont(3)) {
            cp = ((b0 & 0x07u) << 18) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 12) |
                 ((static_cast<unsigned char>(s[i + 2]) & 0x3Fu) << 6) | (static_cast<unsigned char>(s[i + 3]) & 0x3Fu);
            // A lead byte of F4 can still pass the Unicode limit: F4 90 80 80 would be 0x110000.
            if (cp < 0x10000 || cp > 0x10FFFF)
                cp = 0xFFFD;
            else
                len = 4;
        }
        i += len;
        if (cp >= 0x10000) {
            // Splits the remaining 20 bits into two halves: U+1F600 leaves 0xF600, giving D83D and
            // DE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string toUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        std::uint32_t cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            // Rejoins a surrogate pair, D83D DE00 becoming U+1F600; the extra increment skips the
            // second half.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

// This differs from byte order above U+FFFF: U+1F600 starts with unit D83D and sorts before
// U+FFFD, although its UTF-8 bytes are higher.
bool lessAsUtf16(std::string_view a, std::string_view b) { return toUtf16(a) < toUtf16(b); }

void copyField(char* dst, std::size_t size, std::string_view src) {
    if (size == 0) return;
    std::size_t n = std::min(src.size(), size - 1);
    // If the first byte left out is a continuation byte, the cut moves back to the start of that
    // character. With size 4 and the bytes 61 62 C3 A9, n goes from 3 to 2 and "ab" is stored.
    if (n < src.size()) {
        // Do not end inside a multi-byte character.
        while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80) --n;
    }
    src.copy(dst, n);
    dst[n] = '\0';
}

std::int32_t parseInt32(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() &&
           (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == '\v' || s[i] == '\f'))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    std::int64_t v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        v = v * 10 + (s[i] - '0');
        // Clamping at every digit keeps v from overflowing however long the input is. The limit is
        // one above the largest positive value so that -2147483648 can still be reached; without a
        // minus sign the excess is cut below.
        if (v > static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1) {
            v = static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1;
        }
    }
    if (negative) v = -v;
    if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

}  // namespace pendlecroft
