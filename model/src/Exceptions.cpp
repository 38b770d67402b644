/*
 * Turns native result codes into C++ exceptions. throwOnError first builds the message from the
 * library's description, then uses the code as an index into a table of throwing functions; codes
 * outside the table become a GenericException.
 */
#include "model/Exceptions.h"

#include <stdexcept>

#include "model/VyxCalls.h"

namespace VYX {

GenericException::GenericException(vyxErr code, const std::string& message) : m_message(message), m_code(code) {}

GenericException::~GenericException() = default;

const char* GenericException::what() const noexcept { return m_message.c_str(); }

std::string buildErrorMessage(vyxErr code) {
    char text[512] = {};
    // The result is not looked at: the frame of the message stays even without a text.
    vyx().getErrorDescription(code, text, sizeof(text));
    // Ends the text even if the call filled the whole buffer, so the append below stops inside it.
    text[sizeof(text) - 1] = '\0';
    return "Code: [" + std::to_string(code) + "] - Error description: " + text;
}

namespace {

// Gives every exception type a plain function of the same signature, which is what lets them share
// one array.
template <typename E>
[[noreturn]] void raise(const std::string& message) {
    throw E(message);
}

using Raiser = void (*)(const std::string&);

// Indexed by -(code + 100).
constexpr Raiser kRaisers[] = {
    raise<NotInitializedException>,
    raise<InvalidStateException>,
    raise<NotOpenedException>,
    raise<NoImageDataAvailableException>,
    raise<NotFoundException>,
    raise<InvalidParameterException>,
    raise<NotAvailableException>,
    raise<FunctionNotAvailableException>,
    raise<TimeoutException>,
    raise<AbortedException>,
    raise<FileOperationFailureException>,
    raise<FileOperationFatalErrorException>,
    raise<NoAccessException>,
    raise<WrongBufferSizeException>,
    raise<InvalidBufferException>,
    raise<ResourceInUseException>,
    raise<NotImplementedException>,
    raise<InvalidHandleException>,
    raise<IOErrorException>,
    raise<ParsingErrorException>,
    raise<InvalidValueException>,
    raise<ResourceExhaustedException>,
    raise<OutOfMemoryException>,
    raise<BusyException>,
};
// The range test in throwOnError relies on this size: codes -100 to -123 map to indexes 0 to 23. A
// new entry means changing both.
static_assert(std::size(kRaisers) == 24);

}  // namespace

// Only 0 is success; a positive code throws too.
void throwOnError(vyxErr code) {
    if (code == 0) return;
    const std::string message = buildErrorMessage(code);
    if (code <= -100 && code >= -123) {
        // Code -104 gives index 4 and so a NotFoundException. The table entry does not return, so
        // the line below serves only the other codes.
        kRaisers[-(code + 100)](message);
    }
    throw GenericException(code, message);
}

// This is a std::logic_error, so handlers for GenericException do not catch it.
void throwNotImplemented() { throw std::logic_error(kNotImplementedText); }

}  // namespace VYX
