// Kit codes to VYX codes and exceptions, console reports, frames and the
// feature manager on a camera that was never opened.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <typeindex>
#include <typeinfo>

#include "backend/DataStreamKithara.h"
#include "backend/FeatureManagerKithara.h"
#include "backend/KitharaErrors.h"
#include "model/Exceptions.h"

using namespace VYX;

// Holds the expected results for turning kit codes into VYX codes and exceptions, for printing kit
// failures, for deriving image layout from a pixel format, and for using features with no camera.
// The first three tests and the frame test need no driver, as they pass in plain codes and
// hand-filled records. Only the feature manager test opens the kit, so that a refusal can come
// from the kit itself. The tables tie in with each other: a kit code maps to a VYX code in the
// first, and the second fixes which exception class that code throws.
TEST(KitErrorMapping, KnownCodesPassedOnCodesAndEverythingElse) {
    struct Case {
        KSError kit;
        vyxErr vyx;
    } cases[] = {
        {0, 0},
        {0x100B0000, -100},
        {0x100D0000, -102},
        {0x10170000, -102},
        {0x10040000, -104},
        {0x101F0000, -104},
        {0x104C0000, -104},
        {0x10060000, -105},
        {0x104B0000, -105},
        {0x100A0000, -106},
        {0x10230000, -108},
        {0x10220000, -109},
        {0x10180000, -112},
        {0x10490000, -115},
        {0x104A0000, -118},
        {0x3F040000, -121},
        {0x101A0000, -122},
        {0x103A0000, -123},
        // Kit errors without a class of their own keep their number.
        {0x10070000, -458752},
        {0x3F000000, static_cast<vyxErr>(0xF1000000u)},
        {0x10550000, static_cast<vyxErr>(0xFFAB0000u)},
        {0x103C0000, static_cast<vyxErr>(0xFFC40000u)},
        {0x3F130000, static_cast<vyxErr>(0xFFED0000u)},
        // Anything else is a generic failure, also a known code with low bits set.
        {0x101F0001, -200},
        {0x10040010, -200},
        {0x10560000, -200},
        {0x3F040001, -200},
        {0x3F140000, -200},
        {0x10090000, -200},
        {0x27810000, -200},
        {0xFFFFFFFF, -200},
    };
    // For kit errors that keep their number, the result is a negated part of the code: 0x10070000
    // less 0x10000000 is 0x70000, and -0x70000 is -458752. Likewise 0x10550000 gives -0x550000,
    // which is 0xFFAB0000 as 32 bits. On a mismatch the kit code is printed in hex, as the table
    // writes it.
    for (const auto& c : cases) EXPECT_EQ(kitharaErrorToVyxError(c.kit), c.vyx) << std::hex << c.kit;
}

// The expected class is kept as std::type_index because std::type_info cannot be copied into a
// table. Codes without a class, such as -99 and -458752, must still throw, as plain
// GenericException carrying their own number.
TEST(KitErrorMapping, EveryCodeThrowsItsClassWithTheCodedMessage) {
    struct Case {
        vyxErr code;
        std::type_index type;
    } cases[] = {
        {-100, typeid(NotInitializedException)},
        {-101, typeid(InvalidStateException)},
        {-102, typeid(NotOpenedException)},
        {-103, typeid(NoImageDataAvailableException)},
        {-104, typeid(NotFoundException)},
        {-105, typeid(InvalidParameterException)},
        {-106, typeid(NotAvailableException)},
        {-107, typeid(FunctionNotAvailableException)},
        {-108, typeid(TimeoutException)},
        {-109, typeid(AbortedException)},
        {-110, typeid(FileOperationFailureException)},
        {-111, typeid(FileOperationFatalErrorException)},
        {-112, typeid(NoAccessException)},
        {-113, typeid(WrongBufferSizeException)},
        {-114, typeid(InvalidBufferException)},
        {-115, typeid(ResourceInUseException)},
        {-116, typeid(NotImplementedException)},
        {-117, typeid(InvalidHandleException)},
        {-118, typeid(IOErrorException)},
        {-119, typeid(ParsingErrorException)},
        {-120, typeid(InvalidValueException)},
        {-121, typeid(ResourceExhaustedException)},
        {-122, typeid(OutOfMemoryException)},
        {-123, typeid(BusyException)},
        {-200, typeid(GenericException)},
        {-458752, typeid(GenericException)},
        {-99, typeid(GenericException)},
    };
    // Zero means success, so callers may pass a result straight in without testing it first.
    EXPECT_NO_THROW(throwVyxException(0));
    for (const auto& c : cases) {
        try {
            throwVyxException(c.code);
            // Reached only if the call returned. An exception outside the GenericException family
            // would not be caught below and would end the test, leaving the remaining codes
            // unchecked.
            ADD_FAILURE() << "no exception for " << c.code;
        } catch (const GenericException& e) {
            // Catching by reference to the base keeps the dynamic type, so typeid tells a
            // TimeoutException for -108 from a bare GenericException. Catching by value would
            // slice it and make the classes look alike.
            EXPECT_EQ(std::type_index(typeid(e)), c.type) << c.code;
            EXPECT_EQ(e.getErrorCode(), c.code);
            EXPECT_EQ(std::string(e.what()), makeVyxErrorMessage(c.code));
        }
    }
    EXPECT_EQ(makeVyxErrorMessage(-200), "Code: [-200] - Error description: ErrCode: -200");
}

TEST(KitErrorReport, PrintsCallAndMessageOnlyForFailures) {
    testing::internal::CaptureStdout();
    // Code 0 must print nothing at all, so call sites can report unconditionally.
    printKitharaError(0, "KS_openDriver", "never shown");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    testing::internal::CaptureStdout();
    printKitharaError(KSERROR_TIMEOUT, "KS_waitForEvent(h, 0, 0)", "Waiting failed");
    const std::string out = testing::internal::GetCapturedStdout();
    // The code appears in hex without a 0x prefix, followed by its symbolic name. Searching
    // instead of comparing leaves room for other text around this part.
    EXPECT_NE(out.find("ERROR (10230000 = 'KSERROR_TIMEOUT') -\n  KS_waitForEvent(h, 0, 0): Waiting failed\n"),
              std::string::npos)
        << out;

    testing::internal::CaptureStdout();
    printNumber("a", -5, "b", true);
    // A null prefix or suffix prints nothing. The flag decides the line end: this call leaves "7"
    // open, and the empty text after it supplies only the newline.
    printNumber(nullptr, 7, nullptr, false);
    printText("", true);
    printText("x", false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "a-5b\n7\nx");
}

// Line size is width times bits per pixel divided by 8, with the bits taken from the third-lowest
// byte of the format. For 0x02180014 that byte is 0x18, or 24 bits, so 100 pixels take 300 bytes.
// For 0x010A0046 it is 10 bits, and 3 pixels give 30 / 8 = 3, the remainder being cut off.
TEST(KitFrame, LineSizeAndChannelsFollowThePixelFormat) {
    struct Case {
        std::uint32_t format;
        std::uint32_t width;
        std::uint32_t lineSize;
        std::uint32_t channels;
    } cases[] = {
        {0x01080001, 4096, 4096, 1},  // Mono8
        {0x01100005, 100, 200, 1},    // 16 bits, one channel
        {0x02180014, 100, 300, 3},    // 24 bits, three channels
        {0x010C0047, 10, 15, 1},      // 12 bits packed: integer division
        {0x010A0046, 3, 3, 1},
        {0x02200016, 8, 32, 4},
        {0x02400061, 2, 16, 4},
        {0x02300000, 2, 12, 3},
        {0x01990001, 10, 10, 3},  // unknown size: 8 bits
        {0, 7, 7, 1},
    };
    for (const auto& c : cases) {
        KSCameraImage rec{};
        rec.status = 1;
        rec.pixelFormat = c.format;
        rec.width = c.width;
        rec.height = 3;
        rec.blockId = 42;
        rec.timestamp = 99;
        // A made-up address that must never be read. The frame only has to hand the number on, and
        // it still reports itself empty with null data.
        rec.pData = 0x1000;
        KitharaFrame f(rec);
        const vyxImageInfo info = f.getImageInfo();
        EXPECT_EQ(info.lineSize, c.lineSize) << std::hex << c.format;
        EXPECT_EQ(info.channels, c.channels) << std::hex << c.format;
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, 3u);
        EXPECT_EQ(info.pixelFormat, c.format);
        EXPECT_EQ(f.getFrameId(), 42u);
        EXPECT_EQ(f.getTimestamp(), 99u);
        EXPECT_EQ(f.imageInfo().imageAddress, 0x1000u);
        EXPECT_TRUE(f.isEmpty());
        EXPECT_EQ(f.getData(), nullptr);
        // The clone is a new object that the caller owns, hence the unique_ptr.
        std::unique_ptr<Frame> copy(f.clone());
        EXPECT_EQ(copy->getFrameId(), 42u);
        EXPECT_EQ(copy->getImageInfo().lineSize, c.lineSize);
    }
}

TEST(KitFeatureManager, WithoutACameraEveryAccessFailsLoudly) {
    // With the driver open, the failures below stem from the missing camera and not from a closed
    // kit.
    ASSERT_EQ(KS_openDriver(nullptr), KS_OK);
    FeatureManagerKithara fm;
    bool b = false;
    double d = 0;
    std::int64_t i = 0;
    std::string s;
    vyxFeatureParameter p{};
    // Handle 0 is no camera: the kit's invalid-handle code becomes NotFoundException.
    const std::function<void()> calls[] = {
        [&] { fm.getBool("Width", &b); },        [&] { fm.getFloat("Gain", &d); },
        [&] { fm.getInt("Width", &i); },         [&] { fm.getString("DeviceVendorName", s); },
        [&] { fm.getParameter("Width", &p); },   [&] { fm.setBool("ReverseX", true); },
        [&] { fm.setFloat("Gain", 1.0); },       [&] { fm.setInt("Width", 8); },
        [&] { fm.execute("AcquisitionStart"); }, [&] { fm.setString("DeviceUserID", "x"); },
    };
    for (const auto& call : calls) EXPECT_THROW(call(), NotFoundException);
    // A missing name or output is refused before the kit is asked.
    EXPECT_THROW(fm.getInt(nullptr, &i), InvalidParameterException);
    EXPECT_THROW(fm.getInt("Width", nullptr), InvalidParameterException);
    EXPECT_THROW(fm.setInt("", 1), InvalidParameterException);
    // EXPECT_THROW accepts the named type and types derived from it, so these three lines fix only
    // the base class.
    EXPECT_THROW(fm.getFeatures(), std::runtime_error);
    EXPECT_THROW(fm.getFeatureTree(), std::runtime_error);
    EXPECT_THROW(fm.getFeature("Width"), std::runtime_error);
    KS_closeDriver();
}
