// Result-code texts, the GenTL translation and the message builder.
#include <gtest/gtest.h>

#include <gentl/gentl.h>

#include <cstring>
#include <string>
#include <vector>

#include "Errors.h"
#include "vyx/vyx.h"

namespace {

// Checks the texts and the number translation behind the library's result codes. One table drives
// both text functions, so a code's description, its error string and the string function's return
// value are compared side by side. Further tests cover rejected arguments, cut texts, the two
// vendor-specific description functions and the composed message. The GenTL tests push producer
// codes through the translation and then hand the results to get_error_string, which ties the two
// halves together.
struct CodeRow {
    std::int32_t code;
    const char* description;
    const char* errorString;
    // get_error_string returns 0 when it knows the code and -200 when it does not, yet it writes a
    // text in both cases.
    std::int32_t errorStringResult;
};

// The two text columns do not cover the same codes, so a new code may need a different entry in
// each. Codes -114 to -123 have an error string but no description yet, and 0 is "Success" as a
// description while the string function treats it as undefined and returns -200.
const CodeRow kCodeRows[] = {
    {0, "Success", "NOK: Undefined Error", -200},
    {-100, "NotInitialized", "NOK: Not initialized error", 0},
    {-101, "InvalidState", "NOK: State is not valid", 0},
    {-102, "NotOpened", "NOK: Not opened error", 0},
    {-103, "NoImageDataAvailable", "NOK: No image data available", 0},
    {-104, "NotFound", "NOK: Not found error", 0},
    {-105, "InvalidParameter", "NOK: Parameter is not valid", 0},
    {-106, "SystemNotAvailable", "NOK: Not available error", 0},
    {-107, "FunctionNotAvailable", "NOK: Function not available", 0},
    {-108, "Timeout", "NOK: Timeout", 0},
    {-109, "Aborted", "NOK: Aborted", 0},
    {-110, "FileOperationFailure", "NOK: File operation failure", 0},
    {-111, "FileOperationFatalError", "NOK: Fatal file operation error", 0},
    {-112, "NoAccess", "NOK: No Access", 0},
    {-113, "WrongBufferSize", "NOK: Wrong buffer size", 0},
    {-114, "ErrorNumber not yet defined", "NOK: Buffer is not valid", 0},
    {-115, "ErrorNumber not yet defined", "NOK: Resource in use", 0},
    {-116, "ErrorNumber not yet defined", "NOK: Not implemented error", 0},
    {-117, "ErrorNumber not yet defined", "NOK: Handle is not valid", 0},
    {-118, "ErrorNumber not yet defined", "NOK: IO-Error", 0},
    {-119, "ErrorNumber not yet defined", "NOK: Parsing error", 0},
    {-120, "ErrorNumber not yet defined", "NOK: Value is not valid", 0},
    {-121, "ErrorNumber not yet defined", "NOK: Resource exhausted", 0},
    {-122, "ErrorNumber not yet defined", "NOK: Out of memory", 0},
    {-123, "ErrorNumber not yet defined", "NOK: Busy", 0},
    {-200, "Unknown", "NOK: Undefined Error", -200},
    {static_cast<std::int32_t>(0xF1000000u), "ErrorNumber not yet defined", "NOK: Custom Error", 0},
    // Codes outside the table.
    {5, "ErrorNumber not yet defined", "NOK: Undefined Error", -200},
    {-99, "ErrorNumber not yet defined", "NOK: Undefined Error", -200},
    {-124, "ErrorNumber not yet defined", "NOK: Undefined Error", -200},
    {-10002, "ErrorNumber not yet defined", "NOK: Undefined Error", -200},
    {static_cast<std::int32_t>(0xF0FFFFFBu), "ErrorNumber not yet defined", "NOK: Undefined Error", -200},
};

TEST(ErrorTexts, EveryCodeHasItsDescriptionAndErrorString) {
    for (const auto& row : kCodeRows) {
        SCOPED_TRACE(row.code);
        char text[512];
        // The fill makes untouched bytes visible. On a zeroed buffer the checks for the terminator
        // and the cleared tail would pass even if nothing had been written.
        std::memset(text, 'x', sizeof(text));
        EXPECT_EQ(vyxGetErrorDescription(row.code, text, sizeof(text)), 0);
        EXPECT_STREQ(text, row.description);
        // The whole buffer is cleared, not only the text.
        for (std::size_t i = std::strlen(row.description); i < sizeof(text); ++i) {
            // For "Success" this runs from index 7, the terminator, to 511. ASSERT stops at the
            // first bad byte instead of reporting hundreds of them.
            ASSERT_EQ(text[i], '\0') << "at " << i;
        }

        // get_error_string takes no size, so the caller has to bring a buffer large enough for the
        // longest text.
        char legacy[300];
        std::memset(legacy, 'x', sizeof(legacy));
        EXPECT_EQ(get_error_string(row.code, legacy), row.errorStringResult);
        EXPECT_STREQ(legacy, row.errorString);
    }
}

TEST(ErrorTexts, NullOrEmptyBuffersAreRejected) {
    // The content acts as a marker: a rejected call must leave it as it was, even when the pointer
    // is valid and only the size is 0.
    char text[8] = "keep";
    EXPECT_EQ(vyxGetErrorDescription(-104, nullptr, 512), -105);
    EXPECT_EQ(vyxGetErrorDescription(-104, text, 0), -105);
    EXPECT_STREQ(text, "keep");
    // This function reports a null buffer as -1, not as the -105 the vyx functions use.
    EXPECT_EQ(get_error_string(-104, nullptr), -1);
    EXPECT_EQ(vyxGetKitharaErrDescription(0, nullptr, 10), -105);
    EXPECT_EQ(vyxGetKitharaErrDescription(0, text, 0), -105);
    EXPECT_EQ(vyxGetEuresysErrDescription(0, nullptr, 10), -105);
    EXPECT_EQ(vyxGetEuresysErrDescription(0, text, 0), -105);
    EXPECT_STREQ(text, "keep");
}

TEST(ErrorTexts, ShortBufferIsCutAndNeverOverrun) {
    // Size 4 holds three characters and the terminator; byte 4 stays the caller's.
    char text[8];
    std::memset(text, 'x', sizeof(text));
    // "NotFound" is cut to "Not" and the call still returns 0, so a caller cannot tell from the
    // result that text was lost.
    EXPECT_EQ(vyxGetErrorDescription(-104, text, 4), 0);
    EXPECT_STREQ(text, "Not");
    EXPECT_EQ(text[4], 'x');

    std::memset(text, 'x', sizeof(text));
    // With size 1 there is room for the terminator only, which gives an empty text and still
    // counts as success.
    EXPECT_EQ(vyxGetErrorDescription(-104, text, 1), 0);
    EXPECT_EQ(text[0], '\0');
    EXPECT_EQ(text[1], 'x');
}

TEST(ErrorTexts, KitharaDescriptions) {
    struct Row {
        std::uint32_t code;
        const char* text;
    };
    const Row rows[] = {
        {0xF0FFFC17u, "No Kithara CPUs"},
        {0xF0FFFC18u, "Hyper-v not disabled"},
        {0xF0FFFC19u, "ErrorNumber not yet defined"},
        {0u, "ErrorNumber not yet defined"},
    };
    for (const auto& row : rows) {
        char text[64];
        std::memset(text, 'x', sizeof(text));
        EXPECT_EQ(vyxGetKitharaErrDescription(static_cast<std::int32_t>(row.code), text, sizeof(text)), 0);
        EXPECT_STREQ(text, row.text);
        EXPECT_EQ(text[sizeof(text) - 1], '\0');
    }
}

TEST(ErrorTexts, EuresysDescriptionsAreNotYetDefined) {
    // 0xF0FFFC17 has a Kithara text, so this also shows that the two functions do not share their
    // tables.
    for (std::uint32_t code : {0u, 0xF0FFFC17u, 0x80000001u}) {
        char text[64];
        std::memset(text, 'x', sizeof(text));
        EXPECT_EQ(vyxGetEuresysErrDescription(static_cast<std::int32_t>(code), text, sizeof(text)), 0);
        EXPECT_STREQ(text, "ErrorNumber not yet defined");
        EXPECT_EQ(text[sizeof(text) - 1], '\0');
    }
}

TEST(ErrorTexts, BuildErrorMessage) {
    EXPECT_EQ(VYX::buildErrorMessage(-200), "Code: [-200] - Error description: Unknown");
    EXPECT_EQ(VYX::buildErrorMessage(-104), "Code: [-104] - Error description: NotFound");
    EXPECT_EQ(VYX::buildErrorMessage(0), "Code: [0] - Error description: Success");
    // The message uses the description and not the error string: get_error_string has "Resource in
    // use" for -115, but the message shows the default text.
    EXPECT_EQ(VYX::buildErrorMessage(-115), "Code: [-115] - Error description: ErrorNumber not yet defined");
}

TEST(GenTLErrorMapping, EveryGenTLCodeMapsToItsResult) {
    using namespace GenTL;
    struct Row {
        std::int32_t gentl;
        std::int32_t expected;
    };
    // The translation cannot be reversed, because four GenTL codes (invalid id, parameter, address
    // and index) all become -105. GC_ERR_CUSTOM_ID becomes -251658240, which is 0xF1000000 as a
    // signed number, the "Custom Error" row above.
    const Row rows[] = {
        {GC_ERR_SUCCESS, 0},
        {GC_ERR_ERROR, -200},
        {GC_ERR_NOT_INITIALIZED, -100},
        {GC_ERR_NOT_IMPLEMENTED, -116},
        {GC_ERR_RESOURCE_IN_USE, -115},
        {GC_ERR_ACCESS_DENIED, -112},
        {GC_ERR_INVALID_HANDLE, -117},
        {GC_ERR_INVALID_ID, -105},
        {GC_ERR_NO_DATA, -104},
        {GC_ERR_INVALID_PARAMETER, -105},
        {GC_ERR_IO, -118},
        {GC_ERR_TIMEOUT, -108},
        {GC_ERR_ABORT, -109},
        {GC_ERR_INVALID_BUFFER, -114},
        {GC_ERR_NOT_AVAILABLE, -106},
        {GC_ERR_INVALID_ADDRESS, -105},
        {GC_ERR_BUFFER_TOO_SMALL, -113},
        {GC_ERR_INVALID_INDEX, -105},
        {GC_ERR_PARSING_CHUNK_DATA, -119},
        {GC_ERR_INVALID_VALUE, -120},
        {GC_ERR_RESOURCE_EXHAUSTED, -121},
        {GC_ERR_OUT_OF_MEMORY, -122},
        {GC_ERR_BUSY, -123},
        {GC_ERR_CUSTOM_ID, -251658240},
        // Everything else passes unchanged.
        {GC_ERR_AMBIGUOUS, -1023},
        {-1000, -1000},
        {-999, -999},
        {-1, -1},
        {7, 7},
        {-10001, -10001},
        {-10002, -10002},
        {-10003, -10003},
        {static_cast<std::int32_t>(0x80000000u), static_cast<std::int32_t>(0x80000000u)},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(VYX::mapGenTLError(row.gentl), row.expected) << "GenTL code " << row.gentl;
    }
}

TEST(GenTLErrorMapping, EveryMappedCodeHasAnErrorString) {
    // A mapped GenTL failure must be something the text functions know; the
    // unspecified -1001 becomes the generic -200.
    for (std::int32_t gentl = -1022; gentl <= -1002; ++gentl) {
        char text[300];
        // The return value has to be checked, since unknown codes get a text too. For example,
        // -1011 maps to -108, which is known and gives 0.
        EXPECT_EQ(get_error_string(VYX::mapGenTLError(gentl), text), 0) << gentl;
    }
}

}  // namespace
