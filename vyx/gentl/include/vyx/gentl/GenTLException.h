// Failure channel of the GenTL wrapper: one exception class per GenTL status
// code, two for the wrapper's own failures, and the checker every producer
// status passes through.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace GenTLCpp {

class GenTLException : public std::exception {
public:
    // Stores message + " (ID: " + code + ")"; a code of -1 keeps the message as given.
    GenTLException(const std::string& message, int32_t errorCode);
    GenTLException(const GenTLException&) = default;
    GenTLException& operator=(const GenTLException&) = default;
    ~GenTLException() override;

    const char* what() const noexcept override;
    int32_t getErrorCode() const noexcept { return m_errorCode; }

private:
    std::string m_message;
    int32_t m_errorCode;
};

#define GENTLCPP_DECLARE_EXCEPTION(Name, code)                                       \
    class Name : public GenTLException {                                             \
    public:                                                                          \
        static constexpr int32_t kErrorCode = code;                                  \
        explicit Name(const std::string& message) : GenTLException(message, code) {} \
    };

// GenTL status codes
GENTLCPP_DECLARE_EXCEPTION(ErrorException, -1001)
GENTLCPP_DECLARE_EXCEPTION(NotInitializedException, -1002)
GENTLCPP_DECLARE_EXCEPTION(NotImplementedException, -1003)
GENTLCPP_DECLARE_EXCEPTION(ResourceInUseException, -1004)
GENTLCPP_DECLARE_EXCEPTION(AccessDeniedException, -1005)
GENTLCPP_DECLARE_EXCEPTION(InvalidHandleException, -1006)
GENTLCPP_DECLARE_EXCEPTION(InvalidIdException, -1007)
GENTLCPP_DECLARE_EXCEPTION(NoDataException, -1008)
GENTLCPP_DECLARE_EXCEPTION(InvalidParameterException, -1009)
GENTLCPP_DECLARE_EXCEPTION(IoException, -1010)
GENTLCPP_DECLARE_EXCEPTION(TimeoutException, -1011)
GENTLCPP_DECLARE_EXCEPTION(AbortException, -1012)
GENTLCPP_DECLARE_EXCEPTION(InvalidBufferException, -1013)
GENTLCPP_DECLARE_EXCEPTION(NotAvailableException, -1014)
GENTLCPP_DECLARE_EXCEPTION(InvalidAddressException, -1015)
GENTLCPP_DECLARE_EXCEPTION(BufferTooSmallException, -1016)
GENTLCPP_DECLARE_EXCEPTION(InvalidIndexException, -1017)
GENTLCPP_DECLARE_EXCEPTION(ParsingChunkDataException, -1018)
GENTLCPP_DECLARE_EXCEPTION(InvalidValueException, -1019)
GENTLCPP_DECLARE_EXCEPTION(ResourceExhaustedException, -1020)
GENTLCPP_DECLARE_EXCEPTION(OutOfMemoryException, -1021)
GENTLCPP_DECLARE_EXCEPTION(BusyException, -1022)

// The wrapper's own failures
GENTLCPP_DECLARE_EXCEPTION(LoadLibraryException, -10001)  // producer library not loadable
GENTLCPP_DECLARE_EXCEPTION(ClosedException, -10002)       // module or a parent closed

#undef GENTLCPP_DECLARE_EXCEPTION

// The standard text of a GenTL status code in -1022..-1001 ("Operation timed
// out before completion."), nullptr for any other code.
const char* standardErrorText(int32_t code) noexcept;

// Whatever can tell the text of the last GenTL error on the calling thread:
// the producer object (its GCGetLastError).
class LastErrorSource {
public:
    virtual std::string getLastErrorText() = 0;

protected:
    ~LastErrorSource() = default;
};

// The process-wide current producer (non-owning), or nullptr. The producer
// object sets itself after construction and clears it when destroyed.
void setCurrentProducer(LastErrorSource* producer) noexcept;
LastErrorSource* currentProducer() noexcept;

// Returns for 0 and for every code outside -1022..-1001; raises the class of
// the code otherwise, with the standard text and the source's text:
// "<text> (Message from the source: <source>) (ID: <code>)". The current
// producer's last error is read for every non-zero code when
// withSourceMessage is true.
void checkGenTLError(int32_t code, bool withSourceMessage = true);

}  // namespace GenTLCpp
