/*
 * Checks how a buffer answers information queries, what a fill does to its memory, and how the
 * pool's lists hold buffers. The largest test runs one table of commands twice, before and after a
 * single fill, through a helper that turns an answer into a comparable value. Other fills use an
 * image larger than the announced size, or no caller memory at all. The pool test fills nothing
 * and looks only at order, bounds and removal.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "LXGenTLBuffer.h"

using namespace GenTL;

namespace {

struct Answer {
    GC_ERROR result;
    INFO_DATATYPE type;
    uint64_t value;  // numbers and pointers
    std::string text;
};

// Offers 64 zeroed bytes, enough for the numbers, pointers and the short text asked for here. A
// failed query returns with value and text still empty.
Answer ask(const LXGenTLBuffer& buffer, BUFFER_INFO_CMD cmd) {
    Answer a{};
    uint8_t out[64] = {};
    size_t size = sizeof out;
    a.result = buffer.GetInfo(cmd, &a.type, out, &size);
    if (a.result != GC_ERR_SUCCESS) return a;
    if (a.type == INFO_DATATYPE_STRING)
        a.text = reinterpret_cast<const char*>(out);
    else
        std::memcpy(&a.value, out, std::min(size, sizeof a.value));
    return a;
}

}  // namespace

// Image properties such as width and pixel format are refused until an image arrives, while base,
// size and the flags answer from the start.
TEST(Buffer, InfoBeforeAndAfterTheFirstImage) {
    std::vector<uint8_t> memory(1000);
    int user = 0;
    LXGenTLBuffer buffer(memory.data(), memory.size(), &user);

    // The last two columns are compared only where `after` is success, so refused commands carry
    // zeros there.
    struct Case {
        BUFFER_INFO_CMD cmd;
        GC_ERROR before;
        GC_ERROR after;
        INFO_DATATYPE type;
        uint64_t valueAfter;
    };
    const uint64_t base = reinterpret_cast<uintptr_t>(memory.data());
    const Case cases[] = {
        {BUFFER_INFO_BASE, GC_ERR_SUCCESS, GC_ERR_SUCCESS, INFO_DATATYPE_PTR, base},
        {BUFFER_INFO_SIZE, GC_ERR_SUCCESS, GC_ERR_SUCCESS, INFO_DATATYPE_SIZET, 1000},
        {BUFFER_INFO_USER_PTR, GC_ERR_SUCCESS, GC_ERR_SUCCESS, INFO_DATATYPE_PTR, reinterpret_cast<uintptr_t>(&user)},
        {BUFFER_INFO_TIMESTAMP, GC_ERR_SUCCESS, GC_ERR_SUCCESS, INFO_DATATYPE_UINT64, 777},
        // The 1500-byte image is cut at the 1000 bytes the buffer holds.
        {BUFFER_INFO_IS_INCOMPLETE, GC_ERR_SUCCESS, GC_ERR_SUCCESS, INFO_DATATYPE_BOOL8, 1},
        {BUFFER_INFO_SIZE_FILLED, GC_ERR_SUCCESS, GC_ERR_SUCCESS, INFO_DATATYPE_SIZET, 1000},
        {BUFFER_INFO_DATA_LARGER_THAN_BUFFER, GC_ERR_SUCCESS, GC_ERR_SUCCESS, INFO_DATATYPE_BOOL8, 1},
        {BUFFER_INFO_WIDTH, GC_ERR_NOT_IMPLEMENTED, GC_ERR_SUCCESS, INFO_DATATYPE_SIZET, 50},
        {BUFFER_INFO_HEIGHT, GC_ERR_NOT_IMPLEMENTED, GC_ERR_SUCCESS, INFO_DATATYPE_SIZET, 30},
        {BUFFER_INFO_XOFFSET, GC_ERR_SUCCESS, GC_ERR_SUCCESS, INFO_DATATYPE_SIZET, 0},
        {BUFFER_INFO_YPADDING, GC_ERR_SUCCESS, GC_ERR_SUCCESS, INFO_DATATYPE_SIZET, 0},
        {BUFFER_INFO_FRAMEID, GC_ERR_SUCCESS, GC_ERR_SUCCESS, INFO_DATATYPE_UINT64, 9},
        {BUFFER_INFO_IMAGEPRESENT, GC_ERR_SUCCESS, GC_ERR_SUCCESS, INFO_DATATYPE_BOOL8, 1},
        {BUFFER_INFO_PAYLOADTYPE, GC_ERR_SUCCESS, GC_ERR_SUCCESS, INFO_DATATYPE_SIZET, PAYLOAD_TYPE_IMAGE},
        {BUFFER_INFO_PIXELFORMAT, GC_ERR_NOT_IMPLEMENTED, GC_ERR_SUCCESS, INFO_DATATYPE_UINT64, 0x01080001},
        {BUFFER_INFO_PIXELFORMAT_NAMESPACE, GC_ERR_NOT_IMPLEMENTED, GC_ERR_SUCCESS, INFO_DATATYPE_UINT64, 1},
        {BUFFER_INFO_DELIVERED_IMAGEHEIGHT, GC_ERR_NOT_IMPLEMENTED, GC_ERR_SUCCESS, INFO_DATATYPE_SIZET, 30},
        {BUFFER_INFO_DELIVERED_CHUNKPAYLOADSIZE, GC_ERR_NOT_IMPLEMENTED, GC_ERR_NOT_IMPLEMENTED, 0, 0},
        {BUFFER_INFO_FILENAME, GC_ERR_NOT_IMPLEMENTED, GC_ERR_NOT_IMPLEMENTED, 0, 0},
        {BUFFER_INFO_PIXEL_ENDIANNESS, GC_ERR_SUCCESS, GC_ERR_SUCCESS, INFO_DATATYPE_INT32, PIXELENDIANNESS_LITTLE},
        {BUFFER_INFO_DATA_SIZE, GC_ERR_SUCCESS, GC_ERR_SUCCESS, INFO_DATATYPE_SIZET, 1000},
        {BUFFER_INFO_TIMESTAMP_NS, GC_ERR_SUCCESS, GC_ERR_SUCCESS, INFO_DATATYPE_UINT64, 777},
        {BUFFER_INFO_CONTAINS_CHUNKDATA, GC_ERR_SUCCESS, GC_ERR_SUCCESS, INFO_DATATYPE_BOOL8, 0},
        {31, GC_ERR_NOT_IMPLEMENTED, GC_ERR_NOT_IMPLEMENTED, 0, 0},
    };
    // Only the result code is checked here; the values given before a fill are left open.
    for (const Case& c : cases) EXPECT_EQ(ask(buffer, c.cmd).result, c.before) << "before, command " << c.cmd;

    std::vector<uint8_t> image(1500, 0xAB);
    // Size, frame, timestamp, width and height all differ, so a swapped argument shows in the
    // table: 1500 bytes, frame 9, timestamp 777, 50 wide, 30 high, with 50 * 30 = 1500.
    buffer.Fill(1500, 9, 777, 50, 30, 0x01080001, image.data());

    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "after, command " << c.cmd);
        const Answer a = ask(buffer, c.cmd);
        ASSERT_EQ(a.result, c.after);
        if (c.after != GC_ERR_SUCCESS) continue;
        EXPECT_EQ(a.type, c.type);
        EXPECT_EQ(a.value, c.valueAfter);
    }
    EXPECT_EQ(ask(buffer, BUFFER_INFO_TLTYPE).text, "GEV");

    // Exactly the announced 1000 bytes were copied out of the 1500-byte image.
    EXPECT_EQ(memory.front(), 0xAB);
    EXPECT_EQ(memory.back(), 0xAB);
}

// The vector has 10 bytes more than the 1000 announced, so index 1000 can be read as a guard: it
// must keep its 0x11 while index 999 is overwritten.
TEST(Buffer, CopyStopsAtAnnouncedSize) {
    std::vector<uint8_t> memory(1010, 0x11);
    LXGenTLBuffer buffer(memory.data(), 1000, nullptr);
    std::vector<uint8_t> image(1500, 0xAB);
    buffer.Fill(1500, 1, 1, 1, 1, 1, image.data());
    EXPECT_EQ(memory[999], 0xAB);
    EXPECT_EQ(memory[1000], 0x11) << "nothing written past the announced size";
}

// With a null base the fill keeps the image's address instead of copying, so the image must
// outlive the use of Base(). The announced 4096 bytes do not matter here.
TEST(Buffer, WithoutMemoryPointsAtTheDeliveredImage) {
    LXGenTLBuffer buffer(nullptr, 4096, nullptr);
    EXPECT_FALSE(buffer.HasCallerMemory());
    std::vector<uint8_t> image(64);
    buffer.Fill(64, 1, 1, 8, 8, 1, image.data());
    EXPECT_EQ(buffer.Base(), image.data());
    EXPECT_EQ(ask(buffer, BUFFER_INFO_BASE).value, reinterpret_cast<uintptr_t>(image.data()));
}

TEST(Buffer, TLTypeSizeWithoutBufferAndBadPointers) {
    LXGenTLBuffer buffer(nullptr, 0, nullptr);
    INFO_DATATYPE type = 0;
    size_t size = 0;
    EXPECT_EQ(buffer.GetInfo(BUFFER_INFO_TLTYPE, &type, nullptr, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(type, INFO_DATATYPE_STRING);
    // Three letters of "GEV" and the terminator.
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(buffer.GetInfo(BUFFER_INFO_SIZE, &type, nullptr, &size), GC_ERR_NOT_IMPLEMENTED) << "size 0";
    EXPECT_EQ(buffer.GetInfo(BUFFER_INFO_TLTYPE, nullptr, nullptr, &size), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(buffer.GetInfo(BUFFER_INFO_TLTYPE, &type, nullptr, nullptr), GC_ERR_INVALID_PARAMETER);
    // Two bytes cannot take the four needed; the call fails but still replaces the 2 in size by 4.
    char small[2];
    size = sizeof small;
    EXPECT_EQ(buffer.GetInfo(BUFFER_INFO_TLTYPE, &type, small, &size), GC_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 4u);
}

// Lists are chosen by number. The last argument of At and Find says whether the buffer is also
// taken off the list: Find with true removes b, At with false only looks.
TEST(BufferPool, ListsKeepOrderAndBounds) {
    LXGenTLBufferPool pool;
    auto* a = new LXGenTLBuffer(nullptr, 1, nullptr);
    auto* b = new LXGenTLBuffer(nullptr, 1, nullptr);
    auto* c = new LXGenTLBuffer(nullptr, 1, nullptr);
    for (auto* x : {a, b, c}) ASSERT_TRUE(pool.Push(LXGenTLBufferPool::kAnnounced, x));
    EXPECT_FALSE(pool.Push(2, a)) << "no list 2";
    EXPECT_FALSE(pool.Push(LXGenTLBufferPool::kInputQueue, nullptr));

    EXPECT_EQ(pool.At(LXGenTLBufferPool::kAnnounced, 3, false), nullptr) << "position equal to the length";
    EXPECT_EQ(pool.At(LXGenTLBufferPool::kAnnounced, 2, false), c);
    EXPECT_EQ(pool.Find(LXGenTLBufferPool::kAnnounced, b, true), b);
    EXPECT_EQ(pool.Count(LXGenTLBufferPool::kAnnounced), 2);
    // c moves from position 2 to 1 once b is gone.
    EXPECT_EQ(pool.At(LXGenTLBufferPool::kAnnounced, 1, false), c) << "the others keep their order";
    EXPECT_EQ(pool.Front(LXGenTLBufferPool::kInputQueue, true), nullptr);
    EXPECT_EQ(pool.Count(7), 0);
    // b was taken off the announced list above, so the test frees it; a and c are still on that
    // list.
    delete b;
}
