// Text type and small text helpers of the producer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The producer's text: UTF-8, owns its characters.
using LXString = std::string;

// Case-insensitive equality (ASCII letters), as every ID comparison of the producer uses.
bool LXEqualsNoCase(const LXString& a, const LXString& b);

// printf-style formatting into a text of exactly the needed length.
LXString LXFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Reads "%x-%x-%x-%x-%x-%x" into a 48-bit value, first byte most significant; 0 when
// fewer than six numbers can be read or a number does not fit a byte.
uint64_t ParseMacText(const LXString& text);

// Reads a dotted IPv4 address into a number with the first octet most significant; 0 when
// the text is no dotted IPv4 address.
uint32_t ParseIPv4Text(const LXString& text);

// Copies the text, writing every blank as "%20".
LXString EscapeUrlSpaces(const LXString& text);

// Every line of a text file without its line end (CR LF or LF), followed by one empty
// entry for the final failed read; a file that cannot be opened gives an empty list.
std::vector<LXString> ReadTextFileLines(const LXString& path);

// Number of the first attribute `name` in the XML text (" name=" preceded by a blank),
// read from the letters and digits after the opening quote; 0 when absent or empty.
int32_t ReadXmlAttributeNumber(const char* name, const LXString& xml);
int32_t ReadXmlMajorVersion(const LXString& xml);
int32_t ReadXmlMinorVersion(const LXString& xml);
int32_t ReadXmlSubMinorVersion(const LXString& xml);
int32_t ReadXmlSchemaMajorVersion(const LXString& xml);
int32_t ReadXmlSchemaMinorVersion(const LXString& xml);
