// Bad input to the producer's functions gets a clear error code and text.
#include "consumer_session.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

using namespace GenTL;
using namespace mockconsumer;

namespace {

// Makes a series of wrong calls against one open session and stream, then compares each return
// code with the expected one. The calls run while the case table is being built, in the order
// written, so by the time of the checks the last-error text belongs to the final case. Two of the
// calls are therefore repeated at the end and their texts read at once.
TEST(MockProducerErrors, BadInputGetsAClearError) {
    Session s(MOCKPRODUCER_MOCKPRODUCER_CTI);
    OPEN_OR_FAIL(s);
    StreamSetup st;
    // One buffer is announced but not queued, and the new-buffer event is registered. That
    // registration makes the second one in the table fail, and since acquisition is never started,
    // the stop fails too.
    openStream(s, st, 1, false);
    // The address of a plain int is readable memory but no handle, so the producer has to
    // recognise it as foreign.
    int bogus = 0;
    uint32_t v = 0;
    size_t four = 4;
    struct Case {
        const char* what;
        GC_ERROR result;
        GC_ERROR expected;
        const char* mention;
    };
    const Case cases[] = {
        {"port read on a non-handle", s.api.GCReadPort(&bogus, 0, &v, &four), GC_ERR_INVALID_HANDLE, "port handle"},
        {"read beyond the registers", s.api.GCReadPort(s.port, 0x20000, &v, &four), GC_ERR_INVALID_ADDRESS, "0x20000"},
        {"write into the description", s.api.GCWritePort(s.port, 0x10000000, &v, &four), GC_ERR_ACCESS_DENIED,
         "read-only"},
        {"null size", s.api.GCReadPort(s.port, 0, &v, nullptr), GC_ERR_INVALID_PARAMETER, "null"},
        {"buffer of another kind", s.api.DSQueueBuffer(st.ds, s.dev), GC_ERR_INVALID_HANDLE, "buffer"},
        {"stream handle as device", s.api.DevGetPort(st.ds, nullptr), GC_ERR_INVALID_HANDLE, "device"},
        {"unknown stream ID", s.api.DevOpenDataStream(s.dev, "Stream1", &st.ds), GC_ERR_INVALID_ID, "Stream1"},
        {"second new-buffer event", s.api.GCRegisterEvent(st.ds, EVENT_NEW_BUFFER, &st.ev), GC_ERR_RESOURCE_IN_USE,
         "already"},
        {"new-buffer event on a device", s.api.GCRegisterEvent(s.dev, EVENT_NEW_BUFFER, &st.ev), GC_ERR_NOT_IMPLEMENTED,
         "not offered"},
        {"stop before start", s.api.DSStopAcquisition(st.ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_RESOURCE_IN_USE,
         "does not run"},
        {"width off the step", s.write32(0x100, 12), GC_ERR_INVALID_VALUE, "Width 12"},
        {"user set past the three, written wide",
         [&] {
             // Eight bytes from 0x144 cover two registers: 7 goes into the first and 0 into 0x148.
             // This raw write has to put the value in the camera's byte order itself, so for a
             // big-endian camera 7 becomes 0x07000000.
             uint32_t wide[2] = {s.big ? __builtin_bswap32(7u) : 7u, 0};
             size_t eight = sizeof wide;
             s.api.GCWritePort(s.port, 0x144, wide, &eight);
             // Only the result of this write is judged; the wide write's own result is dropped.
             // The bad selector value is thus caught when it is used.
             return s.write32(0x148, 1);
         }(),
         GC_ERR_INVALID_VALUE, "UserSetSelector 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.result, c.expected);
    }
    // The last failure's text is there for the asking.
    EXPECT_NE(s.api.lastError().find(cases[std::size(cases) - 1].mention), std::string::npos) << s.api.lastError();
    EXPECT_EQ(s.api.GCReadPort(&bogus, 0, &v, &four), GC_ERR_INVALID_HANDLE);
    EXPECT_NE(s.api.lastError().find("port handle"), std::string::npos);
    EXPECT_EQ(s.api.GCReadPort(s.port, 0x20000, &v, &four), GC_ERR_INVALID_ADDRESS);
    EXPECT_NE(s.api.lastError().find("0x20000"), std::string::npos) << s.api.lastError();
}

}  // namespace
