/*
 * Checks how library error codes turn into exceptions. A nonzero code goes through one throwing
 * function, which picks a class by code and builds a message from the number and the library's own
 * description; zero returns quietly. Codes outside the mapped range must give the plain base
 * class. One further exception stands apart from this family and is caught as std::logic_error.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <typeinfo>

#include "model/Exceptions.h"
#include "vyx/vyx.h"

namespace {

// Asks the library for the description, so the expected text follows its wording. The zeroed array
// leaves a valid empty string if nothing is written.
std::string libraryText(vyxErr code) {
    char text[512] = {};
    vyxGetErrorDescription(code, text, sizeof(text));
    return text;
}

struct Case {
    vyxErr code;
    // std::type_info cannot be copied, but its objects live until the program ends, so a reference
    // is enough.
    const std::type_info& type;
};

// Every code the library knows, and some it does not.
const Case kCases[] = {
    {-100, typeid(VYX::NotInitializedException)},
    {-101, typeid(VYX::InvalidStateException)},
    {-102, typeid(VYX::NotOpenedException)},
    {-103, typeid(VYX::NoImageDataAvailableException)},
    {-104, typeid(VYX::NotFoundException)},
    {-105, typeid(VYX::InvalidParameterException)},
    {-106, typeid(VYX::NotAvailableException)},
    {-107, typeid(VYX::FunctionNotAvailableException)},
    {-108, typeid(VYX::TimeoutException)},
    {-109, typeid(VYX::AbortedException)},
    {-110, typeid(VYX::FileOperationFailureException)},
    {-111, typeid(VYX::FileOperationFatalErrorException)},
    {-112, typeid(VYX::NoAccessException)},
    {-113, typeid(VYX::WrongBufferSizeException)},
    {-114, typeid(VYX::InvalidBufferException)},
    {-115, typeid(VYX::ResourceInUseException)},
    {-116, typeid(VYX::NotImplementedException)},
    {-117, typeid(VYX::InvalidHandleException)},
    {-118, typeid(VYX::IOErrorException)},
    {-119, typeid(VYX::ParsingErrorException)},
    {-120, typeid(VYX::InvalidValueException)},
    {-121, typeid(VYX::ResourceExhaustedException)},
    {-122, typeid(VYX::OutOfMemoryException)},
    {-123, typeid(VYX::BusyException)},
    // Outside the table: the base class, never RuntimeError.
    {-200, typeid(VYX::GenericException)},
    {-99, typeid(VYX::GenericException)},
    {-124, typeid(VYX::GenericException)},
    {5, typeid(VYX::GenericException)},
    {static_cast<vyxErr>(0xF1000000u), typeid(VYX::GenericException)},
};

TEST(ThrowOnError, EveryCodeMapsToItsClassCodeAndText) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.code);
        const std::string expected =
            "Code: [" + std::to_string(c.code) + "] - Error description: " + libraryText(c.code);
        try {
            VYX::throwOnError(c.code);
            ADD_FAILURE() << "no exception";
        } catch (const VYX::GenericException& e) {
            // typeid on a reference yields the class that was really thrown, so this is an exact
            // match: a mapped code that falls back to the base class fails here although the
            // handler caught it.
            EXPECT_EQ(typeid(e), c.type);
            EXPECT_EQ(e.getErrorCode(), c.code);
            EXPECT_EQ(std::string(e.what()), expected);
            // The same text through the standard base.
            const std::exception& base = e;
            EXPECT_STREQ(base.what(), e.what());
        }
    }
}

TEST(ThrowOnError, ZeroReturns) { EXPECT_NO_THROW(VYX::throwOnError(0)); }

TEST(ThrowOnError, KnownTextsOfTheLibrary) {
    // The wording is fixed here, unlike in the test above, so a change in the library's own
    // descriptions is noticed.
    const struct {
        vyxErr code;
        const char* message;
    } cases[] = {
        {-108, "Code: [-108] - Error description: Timeout"},
        {-116, "Code: [-116] - Error description: ErrorNumber not yet defined"},
    };
    for (const auto& c : cases) {
        try {
            VYX::throwOnError(c.code);
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(Exceptions, DirectConstructionAndCopies) {
    VYX::RuntimeError error("x");
    // RuntimeError carries -200 when built directly, yet throwOnError(-200) throws the base class,
    // as the table above states.
    EXPECT_EQ(error.getErrorCode(), -200);
    EXPECT_STREQ(error.what(), "x");
    VYX::NotFoundException original("gone");
    VYX::NotFoundException copy = original;
    EXPECT_EQ(copy.getErrorCode(), -104);
    EXPECT_STREQ(copy.what(), "gone");
}

TEST(Exceptions, NotImplementedIsALogicErrorOutsideTheFamily) {
    try {
        VYX::throwNotImplemented();
        // This handler comes first so that an exception belonging to both families would be caught
        // here and fail the test.
        FAIL();
    } catch (const VYX::GenericException&) {
        FAIL() << "caught as a VYX exception";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "The method or operation is not implemented.");
    }
}

}  // namespace
