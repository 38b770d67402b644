/*
 * Turns GenTL error codes into typed exceptions. checkGenTLError() is the entry: it adds the
 * current producer's own error text to the standard text and throws the class that belongs to the
 * code. The current producer is one process-wide pointer, set and cleared by the producer itself
 * and read under a lock.
 */
#include "vyx/gentl/GenTLException.h"

#include <mutex>

namespace GenTLCpp {

namespace {

constexpr int32_t kFirstCode = -1001;
constexpr int32_t kLastCode = -1022;

// Indexed by -1001 - code.
constexpr const char* kStandardTexts[] = {
    "Unspecified runtime exception.",
    "Module or resource not initialized.",
    "Requested operation not implemented.",
    "Requested resource is already in use.",
    "Requested operation is not allowed.",
    "Given handle does not support the operation.",
    "ID could not be connected to a resource.",
    "Function has no data to work on.",
    "Parameter not valid or out of range.",
    "Communication error, read or write to remote device failed.",
    "Operation timed out before completion.",
    "Operation aborted.",
    "Insufficient amount of announced buffers to start acquisition.",
    "Resource or information is not available.",
    "Address is out of range or invalid.",
    "Buffer used is too small for operation.",
    "Provided index is out of range.",
    "Error parsing chunk data buffer.",
    "Attempting to write an invalid register value.",
    "The requested resource is exhausted.",
    "System and/or hardware has run out of memory.",
    "Operation cannot be performed. Responsible module is busy.",
};
// The range holds -1001 + 1022 + 1 = 22 codes, so adding or dropping a text without changing the
// bounds fails to compile.
static_assert(std::size(kStandardTexts) == kFirstCode - kLastCode + 1);

// Guarded so that a producer being destroyed on one thread is never asked
// for its last error by a check on another.
std::mutex g_currentLock;
// Not owned: whoever sets it must clear it before the object dies.
LastErrorSource* g_currentProducer = nullptr;

std::string composeMessage(const std::string& message, int32_t code) {
    // The code -1 stands for "no code" and leaves the message as it is; -1011 would add " (ID:
    // -1011)".
    if (code == -1) return message;
    return message + " (ID: " + std::to_string(code) + ")";
}

// Callers must pass a code within the standard range, because anything else would come out as
// BusyException.
[[noreturn]] void raise(int32_t code, const std::string& message) {
    switch (code) {
        case -1001: throw ErrorException(message);
        case -1002: throw NotInitializedException(message);
        case -1003: throw NotImplementedException(message);
        case -1004: throw ResourceInUseException(message);
        case -1005: throw AccessDeniedException(message);
        case -1006: throw InvalidHandleException(message);
        case -1007: throw InvalidIdException(message);
        case -1008: throw NoDataException(message);
        case -1009: throw InvalidParameterException(message);
        case -1010: throw IoException(message);
        case -1011: throw TimeoutException(message);
        case -1012: throw AbortException(message);
        case -1013: throw InvalidBufferException(message);
        case -1014: throw NotAvailableException(message);
        case -1015: throw InvalidAddressException(message);
        case -1016: throw BufferTooSmallException(message);
        case -1017: throw InvalidIndexException(message);
        case -1018: throw ParsingChunkDataException(message);
        case -1019: throw InvalidValueException(message);
        case -1020: throw ResourceExhaustedException(message);
        case -1021: throw OutOfMemoryException(message);
        default: throw BusyException(message);  // -1022, the last of the range
    }
}

}  // namespace

GenTLException::GenTLException(const std::string& message, int32_t errorCode)
    : m_message(composeMessage(message, errorCode)), m_errorCode(errorCode) {}

GenTLException::~GenTLException() = default;

// The returned text belongs to the exception and is valid only as long as it lives.
const char* GenTLException::what() const noexcept { return m_message.c_str(); }

const char* standardErrorText(int32_t code) noexcept {
    if (code > kFirstCode || code < kLastCode) return nullptr;
    // For -1011 the index is -1001 + 1011 = 10, the timeout text.
    return kStandardTexts[kFirstCode - code];
}

// Waits for a running getLastErrorText() to finish, so once setCurrentProducer(nullptr) returns,
// no check is still inside the producer.
void setCurrentProducer(LastErrorSource* producer) noexcept {
    std::lock_guard<std::mutex> lock(g_currentLock);
    g_currentProducer = producer;
}

LastErrorSource* currentProducer() noexcept {
    std::lock_guard<std::mutex> lock(g_currentLock);
    return g_currentProducer;
}

void checkGenTLError(int32_t code, bool withSourceMessage) {
    if (code == 0) return;
    std::string source;
    if (withSourceMessage) {
        // Held while the producer is asked, so getLastErrorText() must not come back here for its
        // own errors: the mutex is not recursive. The lock is released before the throw.
        std::lock_guard<std::mutex> lock(g_currentLock);
        if (g_currentProducer) source = g_currentProducer->getLastErrorText();
    }
    const char* text = standardErrorText(code);
    // Codes outside -1001 to -1022, such as -1023 or a positive value, have no standard text and
    // return without an exception.
    if (!text) return;
    raise(code, std::string(text) + " (Message from the source: " + source + ")");
}

}  // namespace GenTLCpp
