/*
 * Compares, formats and parses texts without keeping any state between calls. The parsers report
 * bad input as 0 rather than by an error, so a text that really means zero looks the same to the
 * caller. The version readers all go through one attribute search that takes the first match in
 * the raw text, with no XML parser behind it.
 */
#include "LXString.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>

bool LXEqualsNoCase(const LXString& a, const LXString& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // tolower is undefined for negative values, which a plain char can hold for bytes of UTF-8
        // text.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

LXString LXFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    // The measuring pass uses up its argument list, so the writing pass needs an untouched one.
    va_copy(copy, args);
    const int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    LXString text;
    if (needed > 0) {
        text.resize(static_cast<size_t>(needed) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<size_t>(needed));
    }
    va_end(args);
    return text;
}

uint64_t ParseMacText(const LXString& text) {
    unsigned int bytes[6] = {};
    if (std::sscanf(text.c_str(), "%x-%x-%x-%x-%x-%x", &bytes[0], &bytes[1], &bytes[2], &bytes[3], &bytes[4],
                    &bytes[5]) != 6)
        return 0;
    uint64_t value = 0;
    for (unsigned int b : bytes) {
        if (b > 0xFF) return 0;
        // The six numbers 0-0-0-0-1-2 give 0x102.
        value = (value << 8) | b;
    }
    return value;
}

uint32_t ParseIPv4Text(const LXString& text) {
    uint32_t value = 0;
    size_t pos = 0;
    for (int octet = 0; octet < 4; ++octet) {
        if (octet > 0) {
            if (pos >= text.size() || text[pos] != '.') return 0;
            ++pos;
        }
        size_t digits = 0;
        uint32_t part = 0;
        // At most three digits are taken, so "1234" leaves a '4' that fails the next dot check or
        // the end check.
        while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])) && digits < 3) {
            part = part * 10 + static_cast<uint32_t>(text[pos] - '0');
            ++pos;
            ++digits;
        }
        if (digits == 0 || part > 255) return 0;
        value = (value << 8) | part;
    }
    return pos == text.size() ? value : 0;
}

LXString EscapeUrlSpaces(const LXString& text) {
    LXString out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == ' ')
            out += "%20";
        else
            out += c;
    }
    return out;
}

std::vector<LXString> ReadTextFileLines(const LXString& path) {
    std::vector<LXString> lines;
    std::ifstream file(path);
    if (!file.is_open()) return lines;
    // The failed read is stored too: a file with the lines "a" and "b" gives "a", "b" and "", and
    // an empty file still gives one entry.
    for (;;) {
        LXString line;
        const bool ok = static_cast<bool>(std::getline(file, line));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        if (!ok) break;
    }
    return lines;
}

int32_t ReadXmlAttributeNumber(const char* name, const LXString& xml) {
    // The leading blank keeps "MajorVersion" from matching inside "SchemaMajorVersion".
    const LXString key = LXString(" ") + name + "=";
    const size_t at = xml.find(key);
    if (at == LXString::npos) return 0;
    size_t pos = at + key.size() + 1;  // skip the opening quote
    LXString digits;
    while (pos < xml.size() && std::isalnum(static_cast<unsigned char>(xml[pos]))) digits += xml[pos++];
    if (digits.empty()) return 0;
    // A value that is no decimal number reads as far as it is one (so "1a" gives 1, "x" 0).
    return static_cast<int32_t>(std::strtol(digits.c_str(), nullptr, 10));
}

int32_t ReadXmlMajorVersion(const LXString& xml) { return ReadXmlAttributeNumber("MajorVersion", xml); }
int32_t ReadXmlMinorVersion(const LXString& xml) { return ReadXmlAttributeNumber("MinorVersion", xml); }
int32_t ReadXmlSubMinorVersion(const LXString& xml) { return ReadXmlAttributeNumber("SubMinorVersion", xml); }
int32_t ReadXmlSchemaMajorVersion(const LXString& xml) { return ReadXmlAttributeNumber("SchemaMajorVersion", xml); }
int32_t ReadXmlSchemaMinorVersion(const LXString& xml) { return ReadXmlAttributeNumber("SchemaMinorVersion", xml); }
