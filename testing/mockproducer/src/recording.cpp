// The recording functions (tavrin*) of the copies built with MOCK_WITH_TAVRIN,
// which log each call for tests, and the knobs that set their answers. Built
// once per copy.
#include "internal.h"

#include <algorithm>
#include <cstring>

namespace mock {
namespace {

// Recording-function knobs live outside the init cycle.
std::mutex g_tavrinMx;
// The answer of each function that goes through tavrinCall. It holds until mockctl_tavrin_set
// replaces it; clearing the log leaves it alone.
int32_t g_tavrinStatus = 0;
bool g_tavrinAvailable = true;
uint64_t g_tavrinRead = 0x1234;
// One line per call, in the order the calls took the lock. It grows until mockctl_tavrin_clear_log
// empties it.
std::string g_tavrinLog;

#ifdef MOCK_WITH_TAVRIN
// Takes g_tavrinMx itself, so a caller must not hold it already: std::mutex is not recursive and
// the thread would block on itself.
void tavrinLog(const std::string& line) {
    std::lock_guard<std::mutex> lk(g_tavrinMx);
    g_tavrinLog += line + "\n";
}

std::string p64(uint64_t v) { return "0x" + hex(v); }

// Logs first, then locks again to read the status. The lock is free in between, so a concurrent
// mockctl_tavrin_set can still change the answer of a call already logged. A call is logged even
// when the status set for it is an error.
int32_t tavrinCall(const std::string& line) {
    tavrinLog(line);
    std::lock_guard<std::mutex> lk(g_tavrinMx);
    return g_tavrinStatus;
}
#endif

}  // namespace
}  // namespace mock

using namespace mock;

#ifdef MOCK_WITH_TAVRIN
MOCK_EXPORT int32_t tavrinStartRecording() { return tavrinCall("tavrinStartRecording()"); }
MOCK_EXPORT int32_t tavrinStopRecording() { return tavrinCall("tavrinStopRecording()"); }
// The address is only printed as hex and not followed, so a test may pass any number.
MOCK_EXPORT int32_t tavrinOpenRecordings(uint64_t p) { return tavrinCall("tavrinOpenRecordings(" + p64(p) + ")"); }
MOCK_EXPORT int32_t tavrinCloseRecordings() { return tavrinCall("tavrinCloseRecordings()"); }
MOCK_EXPORT int32_t tavrinClearAllRecordings() { return tavrinCall("tavrinClearAllRecordings()"); }
MOCK_EXPORT int32_t tavrinGetRecordingData(uint32_t index, uint64_t p) {
    return tavrinCall("tavrinGetRecordingData(" + std::to_string(index) + "," + p64(p) + ")");
}
MOCK_EXPORT int32_t tavrinSelectRecording(uint32_t index) {
    return tavrinCall("tavrinSelectRecording(" + std::to_string(index) + ")");
}
// Bypasses tavrinCall because the answer is the 64-bit g_tavrinRead and not the status.
MOCK_EXPORT uint64_t tavrinReadRecording(uint64_t p) {
    tavrinLog("tavrinReadRecording(" + p64(p) + ")");
    std::lock_guard<std::mutex> lk(g_tavrinMx);
    return g_tavrinRead;
}
MOCK_EXPORT int32_t tavrinFreeRecordImage(uint64_t p) { return tavrinCall("tavrinFreeRecordImage(" + p64(p) + ")"); }
#ifndef MOCK_OMIT_SOME_TAVRIN
MOCK_EXPORT bool tavrinIsRecordingAvailable() {
    tavrinLog("tavrinIsRecordingAvailable()");
    std::lock_guard<std::mutex> lk(g_tavrinMx);
    return g_tavrinAvailable;
}
#endif
MOCK_EXPORT int32_t tavrinGetRecordsInfo(uint64_t p) { return tavrinCall("tavrinGetRecordsInfo(" + p64(p) + ")"); }
#ifndef MOCK_OMIT_SOME_TAVRIN
MOCK_EXPORT int32_t tavrinSetFrameRate(uint32_t rate) {
    return tavrinCall("tavrinSetFrameRate(" + std::to_string(rate) + ")");
}
#endif
// Any non-zero argument is logged as 1, so the log cannot tell 2 from 1.
MOCK_EXPORT int32_t tavrinSetRGBConversionEnabled(int32_t enabled) {
    return tavrinCall("tavrinSetRGBConversionEnabled(" + std::string(enabled ? "1" : "0") + ")");
}
#endif

// Stands outside the MOCK_WITH_TAVRIN block, so copies without the recording functions export it
// too. One lock covers the three values, so no reader sees half an update.
MOCK_EXPORT void mockctl_tavrin_set(int32_t status, int32_t available, uint64_t readValue) {
    std::lock_guard<std::mutex> lk(g_tavrinMx);
    g_tavrinStatus = status;
    g_tavrinAvailable = available != 0;
    g_tavrinRead = readValue;
}

// Returns the full log length without the terminator, however little was copied: a 30-character
// log with cap 10 gives 9 characters plus the terminator and returns 30. A null buf or a zero cap
// just asks for the length, and the buffer then needs one byte more.
MOCK_EXPORT size_t mockctl_tavrin_log(char* buf, size_t cap) {
    std::lock_guard<std::mutex> lk(g_tavrinMx);
    if (buf && cap > 0) {
        // The test for cap > 0 above keeps cap - 1 from wrapping round to a huge size.
        size_t n = std::min(cap - 1, g_tavrinLog.size());
        std::memcpy(buf, g_tavrinLog.data(), n);
        buf[n] = '\0';
    }
    return g_tavrinLog.size();
}

MOCK_EXPORT void mockctl_tavrin_clear_log(void) {
    std::lock_guard<std::mutex> lk(g_tavrinMx);
    g_tavrinLog.clear();
}
