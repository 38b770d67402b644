/*
 * Turns result codes into texts for C callers. A constant table holds up to two texts per code;
 * errorDescription and errorString search it and fall back to a fixed text when it has none. The
 * exported functions check the caller's buffer, choose a text and write it through
 * copyTextZeroFilled, which cuts and terminates it. Nothing here changes after start-up, so the
 * calls need neither an order nor a lock.
 */
#include "Errors.h"

#include <algorithm>
#include <cstring>

#include "vyx/vyx.h"

namespace VYX {
namespace {

constexpr std::string_view kNotDefined = "ErrorNumber not yet defined";
constexpr std::string_view kUndefinedError = "NOK: Undefined Error";

// One row of the table. A code should appear once, because findCode stops at the first match. The
// views refer to string literals and so stay valid for the whole run.
struct CodeTexts {
    std::int32_t code;
    std::string_view description;  // vyxGetErrorDescription
    std::string_view errorString;  // get_error_string; empty: not in its table
};

// The description of -114 and below is deliberately the "not yet defined" text:
// callers match on these strings.
constexpr CodeTexts kCodes[] = {
    {Success, "Success", {}},
    {NotInitialized, "NotInitialized", "NOK: Not initialized error"},
    {InvalidState, "InvalidState", "NOK: State is not valid"},
    {NotOpened, "NotOpened", "NOK: Not opened error"},
    {NoImageDataAvailable, "NoImageDataAvailable", "NOK: No image data available"},
    {NotFound, "NotFound", "NOK: Not found error"},
    {InvalidParameter, "InvalidParameter", "NOK: Parameter is not valid"},
    {SystemNotAvailable, "SystemNotAvailable", "NOK: Not available error"},
    {FunctionNotAvailable, "FunctionNotAvailable", "NOK: Function not available"},
    {Timeout, "Timeout", "NOK: Timeout"},
    {Aborted, "Aborted", "NOK: Aborted"},
    {FileOperationFailure, "FileOperationFailure", "NOK: File operation failure"},
    {FileOperationFatalError, "FileOperationFatalError", "NOK: Fatal file operation error"},
    {NoAccess, "NoAccess", "NOK: No Access"},
    {WrongBufferSize, "WrongBufferSize", "NOK: Wrong buffer size"},
    {InvalidBuffer, kNotDefined, "NOK: Buffer is not valid"},
    {ResourceInUse, kNotDefined, "NOK: Resource in use"},
    {NotImplemented, kNotDefined, "NOK: Not implemented error"},
    {InvalidHandle, kNotDefined, "NOK: Handle is not valid"},
    {IOError, kNotDefined, "NOK: IO-Error"},
    {ParsingError, kNotDefined, "NOK: Parsing error"},
    {InvalidValue, kNotDefined, "NOK: Value is not valid"},
    {ResourceExhausted, kNotDefined, "NOK: Resource exhausted"},
    {OutOfMemory, kNotDefined, "NOK: Out of memory"},
    {Busy, kNotDefined, "NOK: Busy"},
    {Unknown, "Unknown", {}},
    {CustomErrorBase, kNotDefined, "NOK: Custom Error"},
};

// Returns a pointer into the constant table, which callers may keep, or nullptr for a code without
// a row.
const CodeTexts* findCode(std::int32_t code) noexcept {
    for (const auto& row : kCodes) {
        if (row.code == code) return &row;
    }
    return nullptr;
}

}  // namespace

// The "not yet defined" text has two sources: a code without a row, and a row that carries this
// text itself.
std::string_view errorDescription(std::int32_t code) noexcept {
    const CodeTexts* row = findCode(code);
    return row ? row->description : kNotDefined;
}

std::string_view errorString(std::int32_t code, bool& known) noexcept {
    const CodeTexts* row = findCode(code);
    // A row alone is not enough: one with an empty errorString, such as that of Unknown, counts as
    // not known and gets the fallback text.
    known = row != nullptr && !row->errorString.empty();
    return known ? row->errorString : kUndefinedError;
}

void copyTextZeroFilled(std::string_view text, char* out, std::uint64_t size) noexcept {
    // Without this check a size of 0 would make size - 1 below wrap around to the largest 64-bit
    // value.
    if (out == nullptr || size == 0) return;
    std::memset(out, 0, size);
    // One byte is held back so that the last zero of the memset survives as terminator: "Timeout"
    // in 5 bytes becomes "Time" and a zero.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(text.size(), size - 1));
    std::memcpy(out, text.data(), n);
}

std::string buildErrorMessage(std::int32_t code) {
    // Larger than the texts of the table, so nothing is cut. The result of the call can be ignored
    // because the buffer is neither null nor empty.
    char text[512];
    vyxGetErrorDescription(code, text, sizeof(text));
    return "Code: [" + std::to_string(code) + "] - Error description: " + text;
}

}  // namespace VYX

extern "C" {

// The result speaks only about the buffer: a code that is not in the table still gives Success,
// with the fallback text.
vyxErr vyxGetErrorDescription(std::int32_t code, char* text, std::uint64_t size) {
    if (text == nullptr || size == 0) return VYX::InvalidParameter;
    VYX::copyTextZeroFilled(VYX::errorDescription(code), text, size);
    return VYX::Success;
}

std::int32_t get_error_string(std::int32_t code, char* text) {
    if (text == nullptr) return -1;
    bool known = false;
    // The size passed below is the text's own length plus one, so "NOK: Timeout" writes 13 bytes
    // and the rest of the caller's buffer stays untouched.
    const std::string_view s = VYX::errorString(code, known);
    // The caller provides 300 bytes; every text of the table is far shorter.
    VYX::copyTextZeroFilled(s, text, s.size() + 1);
    return known ? VYX::Success : VYX::Unknown;
}

vyxErr vyxGetKitharaErrDescription(std::int32_t code, char* text, std::uint64_t size) {
    if (text == nullptr || size == 0) return VYX::InvalidParameter;
    std::string_view s = "ErrorNumber not yet defined";
    // The literal does not fit a signed 32-bit integer, so it is converted to compare with code:
    // 0xF0FFFC17 becomes -251659241, and the next one -251659240.
    if (code == static_cast<std::int32_t>(0xF0FFFC17u)) {
        s = "No Kithara CPUs";
    } else if (code == static_cast<std::int32_t>(0xF0FFFC18u)) {
        s = "Hyper-v not disabled";
    }
    VYX::copyTextZeroFilled(s, text, size);
    return VYX::Success;
}

vyxErr vyxGetEuresysErrDescription(std::int32_t /*code*/, char* text, std::uint64_t size) {
    // No code of that producer has a text of its own yet.
    if (text == nullptr || size == 0) return VYX::InvalidParameter;
    VYX::copyTextZeroFilled(VYX::kNotDefined, text, size);
    return VYX::Success;
}

}  // extern "C"
