/*
 * Turns kit error codes into this library's own codes, exceptions and console text. checkKithara
 * is the usual way in: for a non-zero code it prints the details, maps the code with
 * kitharaErrorToVyxError and throws the matching type through throwVyxException. Code after a
 * checkKithara call therefore runs only when the kit reported success. printText and printNumber
 * are plain console helpers that flush at once.
 */
#include "backend/KitharaErrors.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdio>

#include "model/Exceptions.h"

namespace VYX {
namespace {

// Tells which codes without a number of their own keep their identity when mapped. It looks at the
// top byte (0x10 or 0x3F) and the byte below it. Codes listed in the caller's switch never get
// here.
bool passedOn(KSError code) {
    const std::uint32_t nn = (code >> 16) & 0xFF;
    if ((code >> 24) == 0x10) {
        switch (nn) {
            case 0x07:
            case 0x08:
            case 0x0E:
            case 0x0F:
            case 0x13:
            case 0x14:
            case 0x15:
            case 0x1C:
            case 0x1D:
            case 0x20:
            case 0x21:
            case 0x24:
            case 0x25:
            case 0x26:
            case 0x27:
            case 0x29:
            case 0x38:
            case 0x44:
            case 0x45:
            case 0x47: return true;
            default: return (nn >= 0x3C && nn <= 0x42) || (nn >= 0x4D && nn <= 0x55);
        }
    }
    if ((code >> 24) == 0x3F) return nn <= 0x03 || (nn >= 0x05 && nn <= 0x0E) || (nn >= 0x10 && nn <= 0x13);
    return false;
}

}  // namespace

vyxErr kitharaErrorToVyxError(KSError code) {
    if (code == 0) return 0;
    // The table matches whole codes, so anything in the low 16 bits gives the general -200:
    // 0x10230000 is -108, but 0x10230001 is -200.
    if ((code & 0xFFFF) != 0) return -200;
    switch (code) {
        case 0x100B0000: return -100;
        case 0x100D0000:
        case 0x10170000: return -102;
        case 0x10040000:
        case 0x10050000:
        case 0x10100000:
        case 0x101E0000:
        case 0x101F0000:
        case 0x104C0000: return -104;
        case 0x10060000:
        case 0x10110000:
        case 0x10280000:
        case 0x10460000:
        case 0x10480000:
        case 0x104B0000: return -105;
        case 0x100A0000: return -106;
        case 0x10230000: return -108;
        case 0x10220000: return -109;
        case 0x10160000:
        case 0x10180000: return -112;
        case 0x10190000:
        case 0x101B0000:
        case 0x10490000: return -115;
        case 0x10120000:
        case 0x102A0000:
        case 0x10430000:
        case 0x104A0000: return -118;
        case 0x3F040000: return -121;
        case 0x100C0000:
        case 0x101A0000: return -122;
        case 0x10370000:
        case 0x10390000:
        case 0x103A0000: return -123;
        default: break;
    }
    if (passedOn(code)) {
        const std::uint32_t nn = (code >> 16) & 0xFF;
        // Negates the second byte in the upper half: 0x10070000 has 7 there and gives -458752
        // (0xFFF90000). The top byte is not kept, so 0x3F070000 gives the same. The OR matters for
        // 0x3F000000, where the byte is 0: it yields 0xF1000000 instead of 0, which would count as
        // success and throw nothing.
        return static_cast<vyxErr>(static_cast<std::uint32_t>(-static_cast<std::int64_t>(nn) * 65536) | 0xF1000000u);
    }
    return -200;
}

std::string makeVyxErrorMessage(vyxErr code) {
    char text[32];
    std::snprintf(text, sizeof text, "ErrCode: %d", code);
    return "Code: [" + std::to_string(code) + "] - Error description: " + text;
}

// Returns normally only for 0. Codes without a type of their own, such as -200 and the passed-on
// ones, become a GenericException that carries the number.
void throwVyxException(vyxErr code) {
    if (code == 0) return;
    const std::string m = makeVyxErrorMessage(code);
    switch (code) {
        case -100: throw NotInitializedException(m);
        case -101: throw InvalidStateException(m);
        case -102: throw NotOpenedException(m);
        case -103: throw NoImageDataAvailableException(m);
        case -104: throw NotFoundException(m);
        case -105: throw InvalidParameterException(m);
        case -106: throw NotAvailableException(m);
        case -107: throw FunctionNotAvailableException(m);
        case -108: throw TimeoutException(m);
        case -109: throw AbortedException(m);
        case -110: throw FileOperationFailureException(m);
        case -111: throw FileOperationFatalErrorException(m);
        case -112: throw NoAccessException(m);
        case -113: throw WrongBufferSizeException(m);
        case -114: throw InvalidBufferException(m);
        case -115: throw ResourceInUseException(m);
        case -116: throw NotImplementedException(m);
        case -117: throw InvalidHandleException(m);
        case -118: throw IOErrorException(m);
        case -119: throw ParsingErrorException(m);
        case -120: throw InvalidValueException(m);
        case -121: throw ResourceExhaustedException(m);
        case -122: throw OutOfMemoryException(m);
        case -123: throw BusyException(m);
        default: throw GenericException(code, m);
    }
}

void printKitharaError(KSError code, const std::string& callText, const std::string& message) {
    if (code == 0) return;
    // Light red only on a terminal; redirected output stays plain text.
    const bool colour = ::isatty(STDOUT_FILENO) != 0;
    // Starts out empty, so the line below still prints valid text if the kit writes nothing into
    // it.
    char shortText[256] = "";
    KS_getErrorText(code, shortText, sizeof shortText);
    if (colour) std::fputs("\033[91m", stdout);
    std::printf("ERROR (%08X = '%s') -\n  %s: %s\n", code, shortText, callText.c_str(), message.c_str());
    if (colour) std::fputs("\033[0m", stdout);
    char description[1024] = "";
    // The longer description is an extra, printed only when the kit can supply one. The main error
    // line is already out by then.
    if (KS_getErrorDescription(code, callText.c_str(), description, sizeof description) == KS_OK)
        std::printf("%s\n", description);
    // Flushed here because the caller often throws next, and buffered text would be lost if that
    // ends the process.
    std::fflush(stdout);
}

void printText(const std::string& text, bool newline) {
    if (!text.empty()) std::fputs(text.c_str(), stdout);
    if (newline) std::fputs("\n", stdout);
    std::fflush(stdout);
}

// Null prefix or suffix prints as nothing, since passing null to %s is undefined. PRId64 supplies
// the right format for a 64-bit number on each platform.
void printNumber(const char* prefix, std::int64_t number, const char* suffix, bool newline) {
    std::printf("%s%" PRId64 "%s%s", prefix ? prefix : "", number, suffix ? suffix : "", newline ? "\n" : "");
    std::fflush(stdout);
}

void checkKithara(KSError code, const std::string& callText, const std::string& message) {
    if (code == 0) return;
    // Printed before throwing, because the exception carries only the mapped code: 0x10230000
    // reaches the caller as a TimeoutException with -108, and the kit's own code appears just in
    // this output.
    printKitharaError(code, callText, message);
    throwVyxException(kitharaErrorToVyxError(code));
}

std::string runningCommandMessage(const std::string& lead, const std::string& callText) {
    return lead.empty() ? "Error running command " + callText : lead + ": Error running command " + callText;
}

}  // namespace VYX
