// The VYX exception family: every negative result of the camera interface library
// becomes one of these above the flat interface.
#pragma once

#include <exception>
#include <string>

#include "vyx/vyxTypes.h"

namespace VYX {

class GenericException : public std::exception {
public:
    GenericException(vyxErr code, const std::string& message);
    GenericException(const GenericException&) = default;
    GenericException& operator=(const GenericException&) = default;
    ~GenericException() override;

    const char* what() const noexcept override;
    vyxErr getErrorCode() const noexcept { return m_code; }

private:
    std::string m_message;
    vyxErr m_code;
};

#define VYX_DECLARE_EXCEPTION(Name, Code)                                              \
    class Name : public GenericException {                                             \
    public:                                                                            \
        static constexpr vyxErr kCode = Code;                                          \
        explicit Name(const std::string& message) : GenericException(Code, message) {} \
    };

VYX_DECLARE_EXCEPTION(NotInitializedException, -100)
VYX_DECLARE_EXCEPTION(InvalidStateException, -101)
VYX_DECLARE_EXCEPTION(NotOpenedException, -102)
VYX_DECLARE_EXCEPTION(NoImageDataAvailableException, -103)
VYX_DECLARE_EXCEPTION(NotFoundException, -104)
VYX_DECLARE_EXCEPTION(InvalidParameterException, -105)
VYX_DECLARE_EXCEPTION(NotAvailableException, -106)
VYX_DECLARE_EXCEPTION(FunctionNotAvailableException, -107)
VYX_DECLARE_EXCEPTION(TimeoutException, -108)
VYX_DECLARE_EXCEPTION(AbortedException, -109)
VYX_DECLARE_EXCEPTION(FileOperationFailureException, -110)
VYX_DECLARE_EXCEPTION(FileOperationFatalErrorException, -111)
VYX_DECLARE_EXCEPTION(NoAccessException, -112)
VYX_DECLARE_EXCEPTION(WrongBufferSizeException, -113)
VYX_DECLARE_EXCEPTION(InvalidBufferException, -114)
VYX_DECLARE_EXCEPTION(ResourceInUseException, -115)
VYX_DECLARE_EXCEPTION(NotImplementedException, -116)
VYX_DECLARE_EXCEPTION(InvalidHandleException, -117)
VYX_DECLARE_EXCEPTION(IOErrorException, -118)
VYX_DECLARE_EXCEPTION(ParsingErrorException, -119)
VYX_DECLARE_EXCEPTION(InvalidValueException, -120)
VYX_DECLARE_EXCEPTION(ResourceExhaustedException, -121)
VYX_DECLARE_EXCEPTION(OutOfMemoryException, -122)
VYX_DECLARE_EXCEPTION(BusyException, -123)
VYX_DECLARE_EXCEPTION(RuntimeError, -200)

#undef VYX_DECLARE_EXCEPTION

// "Code: [<code>] - Error description: <library text>".
std::string buildErrorMessage(vyxErr code);

// Returns for 0; throws the class of the code for -123..-100 and GenericException
// for any other code (-200 included).
void throwOnError(vyxErr code);

// Text of the logic_error thrown by operations a class declares but does not support.
inline constexpr const char* kNotImplementedText = "The method or operation is not implemented.";
[[noreturn]] void throwNotImplemented();

}  // namespace VYX
