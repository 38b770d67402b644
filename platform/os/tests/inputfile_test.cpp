/*
 * Checks which paths readInputFile accepts and the exact wording when it refuses one. Each table
 * row creates its own input, reads it under a size bound and a time bound, and removes it again. A
 * second test follows a descriptor from openInputFile through a move to its closing.
 */
#include "brindle/os/inputfile.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <hostile/HostileFiles.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

using brindle::os::readInputFile;
using brindle::os::testing::TempDir;
using brindle::testing::Hostile;

namespace {

// make creates the input at the path it is given; a null make selects /dev/null, which no test
// could create itself. An accepted row has an empty reason.
struct ReadCase {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    std::uint64_t bound;
    bool ok;
    std::string reason;  // the reason part of the refusal
};

// The bound is inclusive: five bytes pass with a bound of 5, six are refused and both numbers
// appear in the reason.
TEST(InputFile, RegularFilesWithinTheBoundAreReadWholeAndAnythingElseIsRefusedAtOnce) {
    // The text is captured by value because the returned function outlives this call.
    const auto content = [](std::string text) {
        return [text](const std::filesystem::path& p) { brindle::os::testing::writeFile(p, text); };
    };
    const auto hostile = [](Hostile kind) {
        return [kind](const std::filesystem::path& p) { brindle::testing::makeHostile(kind, p); };
    };
    const ReadCase cases[] = {
        {"small file", content("abc\n"), 100, true, ""},
        {"empty file", content(""), 100, true, ""},
        {"exactly the bound", content("12345"), 5, true, ""},
        {"one byte over the bound", content("123456"), 5, false, "larger than 5 bytes (6 bytes)"},
        {"missing", [](const std::filesystem::path&) {}, 100, false, "not found"},
        {"FIFO", hostile(Hostile::Fifo), 100, false, "not a regular file (a FIFO)"},
        {"folder", hostile(Hostile::Folder), 100, false, "not a regular file (a folder)"},
        {"huge sparse file", hostile(Hostile::Huge), 1 << 20, false,
         "larger than 1048576 bytes (" + std::to_string(brindle::testing::kHugeFileBytes) + " bytes)"},
        {"socket",
         [](const std::filesystem::path& p) {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", p.c_str());
             // Binding creates the socket's entry in the file system, which stays after the
             // descriptor is closed. A failed assertion leaves only this lambda, not the test.
             ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
             ::close(fd);
         },
         100, false, "not a regular file (a socket)"},
        {"device", nullptr, 100, false, "not a regular file (a device)"},
    };
    TempDir dir;
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path path = c.make ? dir / "input" : std::filesystem::path("/dev/null");
        if (c.make) c.make(path);
        brindle::os::InputFileRead read;
        // Opening a FIFO without a writer can block forever, so the read runs under a time bound
        // and a hang does not stall the whole suite.
        brindle::testing::runBounded(c.name, [&] { read = readInputFile(path, c.bound); });
        EXPECT_EQ(read.ok(), c.ok);
        EXPECT_EQ(read.reason, c.reason);
        if (!c.ok) {
            // The full refusal is the path, a colon and the reason; no partly read bytes may come
            // with it.
            EXPECT_EQ(read.refusal, path.string() + ": " + c.reason);
            EXPECT_TRUE(read.bytes.empty());
        }
        // Callers can tell an absent file from an unsuitable one without comparing text.
        EXPECT_EQ(read.missing, c.reason == "not found");
        // Only what the row made in its own folder goes; the device row reads /dev/null only.
        if (c.make) {
            // All rows but the device use the same path, so it has to be free again; remove_all
            // also handles the folder row.
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    }
}

TEST(InputFile, TheOpenedDescriptorReadsNormallyAndClosesWithItsObject) {
    TempDir dir;
    brindle::os::testing::writeFile(dir / "a", "0123456789");
    int fd = -1;
    {
        // The bound equals the file's ten bytes, so the open succeeds at the limit.
        brindle::os::InputFile file = brindle::os::openInputFile(dir / "a", 10);
        ASSERT_TRUE(file.isOpen()) << file.refusal();
        EXPECT_EQ(file.size(), 10u);
        fd = file.fd();
        char bytes[16] = {};
        EXPECT_EQ(::read(fd, bytes, sizeof(bytes)), 10);
        // Ownership moves along with the same descriptor number, and the source must report itself
        // closed, or both objects would close it.
        brindle::os::InputFile moved = std::move(file);
        EXPECT_FALSE(file.isOpen());
        EXPECT_EQ(moved.fd(), fd);
    }
    // fcntl fails on a number that is not open. Nothing is opened between the end of the block and
    // this call, so the number cannot have been reused.
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "the descriptor was left open";
}

}  // namespace
