// Kit result codes: console reports and their translation into the VYX family.
#pragma once

#include <cstdint>
#include <string>

#include <corsivane/corsivane.h>

#include "vyx/vyxTypes.h"

namespace VYX {

// 0 for 0; the VYX code of a known kit failure; kit errors without a VYX class
// pass on as -(number << 16) | 0xF1000000; -200 for everything else.
vyxErr kitharaErrorToVyxError(KSError code);

// "Code: [<code>] - Error description: ErrCode: <code>".
std::string makeVyxErrorMessage(vyxErr code);

// Returns for 0, otherwise throws the exception class of the code (GenericException
// for codes without a class of their own).
void throwVyxException(vyxErr code);

// Prints a failing kit call on standard output (nothing for code 0).
void printKitharaError(KSError code, const std::string& callText, const std::string& message);

void printText(const std::string& text, bool newline);
void printNumber(const char* prefix, std::int64_t number, const char* suffix, bool newline);

// Prints, maps and throws a failing kit call; returns for 0.
void checkKithara(KSError code, const std::string& callText, const std::string& message);

// The common message form of a failing call: "<lead>: Error running command <call>",
// or "Error running command <call>" without a lead.
std::string runningCommandMessage(const std::string& lead, const std::string& callText);

}  // namespace VYX
