// The camera's file access, driven register by register as a consumer does.
#include "consumer_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace GenTL;
using namespace mockconsumer;

namespace {

// Drives the camera's file registers in the order a consumer must keep: choose file and mode,
// open, move data in chunks through the buffer at 0x100000, then close. Operations are started by
// writing a register, and their outcome is read from the status register at 0x214, so a failed
// file operation still comes with a successful port write. The file, offset and length live in the
// camera's registers and not in this class, which holds only a reference to a session that must
// outlive it. The tests use it for round trips with checksums and for refused or injected faults.
class FileAccess {
public:
    explicit FileAccess(Session& s) : m_s(s) {}
    // Turns a file name into its FileSelector value, which is its position in the table: DSNULUT1
    // gives 3 and Firmware 13. An unknown name records a test failure and returns 0, the value of
    // UserSet1.
    uint32_t select(const char* name) {
        static const char* const names[] = {"UserSet1",    "UserSet2", "UserData",   "DSNULUT1",    "DSNULUT2",
                                            "PRNULUT1",    "PRNULUT2", "GammaLUT",   "Application", "Bitstream",
                                            "HWCalibFile", "Xml",      "ZuzaroFile", "Firmware"};
        for (uint32_t i = 0; i < 14; ++i)
            if (std::strcmp(names[i], name) == 0) return i;
        ADD_FAILURE() << name;
        return 0;
    }
    // Runs one operation; returns FileOperationStatus.
    uint32_t run(uint32_t op) {
        // The operation has to be chosen before 0x224 starts it. The codes used here are 0 for
        // open, 1 for close, 2 for read and 3 for write.
        EXPECT_EQ(m_s.write32(0x204, op), GC_ERR_SUCCESS);
        EXPECT_EQ(m_s.write32(0x224, 1), GC_ERR_SUCCESS);
        return m_s.read32(0x214);
    }
    uint32_t open(const char* file, uint32_t mode) {
        EXPECT_EQ(m_s.write32(0x200, select(file)), GC_ERR_SUCCESS);
        EXPECT_EQ(m_s.write32(0x208, mode), GC_ERR_SUCCESS);
        return run(0);
    }
    uint32_t close() { return run(1); }
    // Writes in chunks; returns the first non-success status (or 0).
    uint32_t write(const std::vector<uint8_t>& data, uint32_t chunk, std::vector<uint32_t>* results = nullptr) {
        // The buffer is always filled from its start, whatever the file offset, and data, offset
        // and length must be in place before the operation runs. Ten bytes in chunks of 4 go out
        // as 4, 4 and 2.
        for (size_t off = 0; off < data.size(); off += chunk) {
            size_t len = std::min<size_t>(chunk, data.size() - off);
            size_t size = len;
            EXPECT_EQ(m_s.api.GCWritePort(m_s.port, 0x100000, data.data() + off, &size), GC_ERR_SUCCESS);
            m_s.write32(0x20C, static_cast<uint32_t>(off));
            m_s.write32(0x210, static_cast<uint32_t>(len));
            uint32_t status = run(3);
            // The result is kept before the status is checked, so a failing chunk is recorded too.
            // The offset moves on by the chunk size even when the result is short.
            if (results) results->push_back(m_s.read32(0x218));
            if (status != 0) return status;
        }
        return 0;
    }
    std::vector<uint8_t> read(uint32_t chunk) {
        // The size comes from the file now open, so open must have succeeded first. An empty file
        // skips the loop and gives an empty vector.
        uint32_t total = m_s.read32(0x21C);
        std::vector<uint8_t> out(total);
        for (uint32_t off = 0; off < total; off += chunk) {
            uint32_t len = std::min(chunk, total - off);
            m_s.write32(0x20C, off);
            m_s.write32(0x210, len);
            // The operation fills the buffer, so it has to run before the port read that fetches
            // the bytes.
            EXPECT_EQ(run(2), 0u);
            EXPECT_EQ(m_s.read32(0x218), len);
            size_t size = len;
            EXPECT_EQ(m_s.api.GCReadPort(m_s.port, 0x100000, out.data() + off, &size), GC_ERR_SUCCESS);
        }
        return out;
    }

private:
    Session& m_s;
};

std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> v(n);
    // Gives 3, 10, 17 and so on, wrapping at 256: index 37 makes 262 and is stored as 6.
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 3);
    return v;
}

TEST(MockProducerFiles, WriteAndReadBackWithChecksum) {
    struct Case {
        const char* config;
        uint32_t chunk;
        size_t size;
    };
    for (const Case& c : {Case{"filebuf=4", 4, 10}, Case{"", 256, 1000}, Case{"endian=big", 256, 3},
                          Case{"filebuf=65536", 65536, 70000}}) {
        SCOPED_TRACE(std::string(c.config) + " size " + std::to_string(c.size));
        Session s(MOCKPRODUCER_MOCKPRODUCER_CTI, c.config);
        OPEN_OR_FAIL(s);
        FileAccess fa(s);
        std::vector<uint8_t> data = pattern(c.size);
        uint32_t sum = s.ctl.checksum(data.data(), data.size());
        ASSERT_EQ(fa.open("DSNULUT1", 1), 0u);
        std::vector<uint32_t> results;
        ASSERT_EQ(fa.write(data, c.chunk, &results), 0u);
        // The last chunk carries what the full ones leave: 10 - 9 / 4 * 4 = 2, and 1000 - 999 /
        // 256 * 256 = 232. Subtracting 1 first keeps an exact multiple at a full chunk instead of
        // 0.
        EXPECT_EQ(results.back(), c.size - (c.size - 1) / c.chunk * c.chunk);
        // The checksum must be written before the close, because the close is what compares it.
        ASSERT_EQ(s.write32(0x220, sum), GC_ERR_SUCCESS);
        ASSERT_EQ(fa.close(), 0u);

        std::vector<uint8_t> stored(c.size);
        EXPECT_EQ(s.ctl.file_get(0, "DSNULUT1", stored.data(), stored.size()), static_cast<int64_t>(c.size));
        EXPECT_EQ(stored, data);

        ASSERT_EQ(fa.open("DSNULUT1", 0), 0u);
        EXPECT_EQ(fa.read(c.chunk), data);
        EXPECT_EQ(s.read32(0x220), sum);
        EXPECT_EQ(fa.close(), 0u);
    }
}

TEST(MockProducerFiles, FaultsTheConsumerMustNotice) {
    Session s(MOCKPRODUCER_MOCKPRODUCER_CTI, "filebuf=4");
    OPEN_OR_FAIL(s);
    FileAccess fa(s);
    std::vector<uint8_t> old = pattern(6), data = pattern(10);
    ASSERT_EQ(s.ctl.file_put(0, "PRNULUT1", old.data(), old.size()), GC_ERR_SUCCESS);

    // A wrong checksum: the camera refuses the file and keeps the old one.
    ASSERT_EQ(fa.open("PRNULUT1", 1), 0u);
    ASSERT_EQ(fa.write(data, 4), 0u);
    s.write32(0x220, s.ctl.checksum(data.data(), data.size()) + 1);
    EXPECT_EQ(fa.close(), 1u) << "Failure";
    // The buffer is larger than either file, so the returned length tells the old 6 bytes from the
    // new 10.
    std::vector<uint8_t> kept(16);
    EXPECT_EQ(s.ctl.file_get(0, "PRNULUT1", kept.data(), kept.size()), 6);
    kept.resize(6);
    EXPECT_EQ(kept, old);

    // Injected: a short result on the second chunk, then a fatal error.
    ASSERT_EQ(s.ctl.file_inject(0, 1, 3, MOCKCTL_FILE_SUCCESS), GC_ERR_SUCCESS);
    ASSERT_EQ(fa.open("PRNULUT1", 1), 0u);
    std::vector<uint32_t> results;
    ASSERT_EQ(fa.write(data, 4, &results), 0u);
    EXPECT_EQ(results, (std::vector<uint32_t>{4, 3, 2}));
    ASSERT_EQ(s.ctl.file_inject(0, 0, -1, MOCKCTL_FILE_FATAL), GC_ERR_SUCCESS);
    // The file is still open from the previous write. The fatal status 2 on the first chunk ends
    // the write there.
    EXPECT_EQ(fa.write(data, 4), 2u);
    EXPECT_EQ(fa.close(), 0u) << "no checksum was written";

    // Reading a file that does not exist fails at the open.
    EXPECT_EQ(fa.open("Firmware", 0), 1u);
    EXPECT_EQ(s.write32(0x200, 14), GC_ERR_INVALID_VALUE) << "no such FileSelector entry";
    EXPECT_EQ(s.ctl.file_inject(0, 0, 0, 7), GC_ERR_INVALID_PARAMETER);
}

}  // namespace
