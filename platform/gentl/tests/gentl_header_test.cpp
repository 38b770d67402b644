/*
 * Checks the GenTL header from the C++ side, partly while compiling and partly by running a
 * producer. Static assertions compare pointer typedefs with function declarations, and tables
 * compare constants with literal numbers written out here. Status names are looked up twice,
 * directly and through a helper compiled as C, so both languages must agree. The last test loads a
 * stub library at run time, resolves the listed functions by name, then calls three of them in a
 * fixed order, because the stub remembers whether it has been initialised.
 */
#include <gentl/gentl.h>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

using namespace GenTL;

// Defined in a C source file, so C linkage is needed for the linker to match the unmangled name.
extern "C" int gentl_c_error_name_is(GC_ERROR code, const char* expected);

namespace {

// Every pointer typedef must match the declaration of its function.
#define CHECK_POINTER_TYPE(name) static_assert(std::is_same_v<P##name, decltype(&GenTL::name)>, #name " pointer type");
// Expands to one assertion per listed function: GCInitLib compares PGCInitLib with the type of
// &GenTL::GCInitLib. The operand of decltype is not evaluated, so this needs no definition of the
// functions.
GENTL_FOR_EACH_FUNCTION(CHECK_POINTER_TYPE)
#undef CHECK_POINTER_TYPE

struct NamedCode {
    GC_ERROR code;
    // Written as a literal in the table, so a changed constant in the header cannot change its own
    // expected value.
    int32_t value;
    const char* name;
};

// Covers 0, the unbroken run from -1001 to -1023, and -10000.
const NamedCode kCodes[] = {
    {GC_ERR_SUCCESS, 0, "GC_ERR_SUCCESS"},
    {GC_ERR_ERROR, -1001, "GC_ERR_ERROR"},
    {GC_ERR_NOT_INITIALIZED, -1002, "GC_ERR_NOT_INITIALIZED"},
    {GC_ERR_NOT_IMPLEMENTED, -1003, "GC_ERR_NOT_IMPLEMENTED"},
    {GC_ERR_RESOURCE_IN_USE, -1004, "GC_ERR_RESOURCE_IN_USE"},
    {GC_ERR_ACCESS_DENIED, -1005, "GC_ERR_ACCESS_DENIED"},
    {GC_ERR_INVALID_HANDLE, -1006, "GC_ERR_INVALID_HANDLE"},
    {GC_ERR_INVALID_ID, -1007, "GC_ERR_INVALID_ID"},
    {GC_ERR_NO_DATA, -1008, "GC_ERR_NO_DATA"},
    {GC_ERR_INVALID_PARAMETER, -1009, "GC_ERR_INVALID_PARAMETER"},
    {GC_ERR_IO, -1010, "GC_ERR_IO"},
    {GC_ERR_TIMEOUT, -1011, "GC_ERR_TIMEOUT"},
    {GC_ERR_ABORT, -1012, "GC_ERR_ABORT"},
    {GC_ERR_INVALID_BUFFER, -1013, "GC_ERR_INVALID_BUFFER"},
    {GC_ERR_NOT_AVAILABLE, -1014, "GC_ERR_NOT_AVAILABLE"},
    {GC_ERR_INVALID_ADDRESS, -1015, "GC_ERR_INVALID_ADDRESS"},
    {GC_ERR_BUFFER_TOO_SMALL, -1016, "GC_ERR_BUFFER_TOO_SMALL"},
    {GC_ERR_INVALID_INDEX, -1017, "GC_ERR_INVALID_INDEX"},
    {GC_ERR_PARSING_CHUNK_DATA, -1018, "GC_ERR_PARSING_CHUNK_DATA"},
    {GC_ERR_INVALID_VALUE, -1019, "GC_ERR_INVALID_VALUE"},
    {GC_ERR_RESOURCE_EXHAUSTED, -1020, "GC_ERR_RESOURCE_EXHAUSTED"},
    {GC_ERR_OUT_OF_MEMORY, -1021, "GC_ERR_OUT_OF_MEMORY"},
    {GC_ERR_BUSY, -1022, "GC_ERR_BUSY"},
    {GC_ERR_AMBIGUOUS, -1023, "GC_ERR_AMBIGUOUS"},
    {GC_ERR_CUSTOM_ID, -10000, "GC_ERR_CUSTOM_ID"},
};

TEST(GenTLHeader, StatusCodesCarryTheirStandardValuesAndNames) {
    for (const auto& c : kCodes) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.code, c.value);
        // Must be an assertion that leaves the test, since the next line builds a std::string,
        // which must not receive a null pointer.
        ASSERT_NE(GCErrorName(c.code), nullptr);
        EXPECT_EQ(std::string(GCErrorName(c.code)), c.name);
        EXPECT_TRUE(gentl_c_error_name_is(c.code, c.name)) << "C view differs";
    }
    // Neighbours of the named codes: -1000 and -1024 sit just outside the run, -9999 and -10001 on
    // either side of -10000.
    for (GC_ERROR unnamed : {-1, -1000, -1024, -9999, -10001, 1}) {
        EXPECT_EQ(GCErrorName(unnamed), nullptr) << unnamed;
        // With a null expectation the helper returns true only if the name is null too.
        EXPECT_TRUE(gentl_c_error_name_is(unnamed, nullptr)) << unnamed;
    }
}

// Values that consumers and producers exchange as plain integers.
TEST(GenTLHeader, CommandAndFlagValues) {
    struct Row {
        int32_t actual, expected;
        const char* what;
    };
    const Row rows[] = {
        {TL_INFO_GENTL_VER_MINOR, 10, "TL_INFO_GENTL_VER_MINOR"},
        {INTERFACE_INFO_TLTYPE, 2, "INTERFACE_INFO_TLTYPE"},
        {DEVICE_INFO_TIMESTAMP_FREQUENCY, 9, "DEVICE_INFO_TIMESTAMP_FREQUENCY"},
        {DEVICE_ACCESS_EXCLUSIVE, 4, "DEVICE_ACCESS_EXCLUSIVE"},
        {DEVICE_ACCESS_STATUS_OPEN_READONLY, 6, "DEVICE_ACCESS_STATUS_OPEN_READONLY"},
        {STREAM_INFO_BUF_ALIGNMENT, 13, "STREAM_INFO_BUF_ALIGNMENT"},
        {BUFFER_INFO_FRAMEID, 16, "BUFFER_INFO_FRAMEID"},
        {BUFFER_INFO_PIXELFORMAT, 20, "BUFFER_INFO_PIXELFORMAT"},
        {BUFFER_INFO_CONTAINS_CHUNKDATA, 30, "BUFFER_INFO_CONTAINS_CHUNKDATA"},
        {PORT_INFO_PORTNAME, 12, "PORT_INFO_PORTNAME"},
        {URL_INFO_FILE_VER_SUBMINOR, 5, "URL_INFO_FILE_VER_SUBMINOR"},
        {ACQ_STOP_FLAGS_KILL, 1, "ACQ_STOP_FLAGS_KILL"},
        {ACQ_QUEUE_ALL_DISCARD, 4, "ACQ_QUEUE_ALL_DISCARD"},
        {EVENT_MODULE, 5, "EVENT_MODULE"},
        {EVENT_INFO_DATA_SIZE_MAX, 4, "EVENT_INFO_DATA_SIZE_MAX"},
        {EVENT_DATA_NUMID, 2, "EVENT_DATA_NUMID"},
        {INFO_DATATYPE_BUFFER, 13, "INFO_DATATYPE_BUFFER"},
        {PIXELFORMAT_NAMESPACE_PFNC_32BIT, 4, "PIXELFORMAT_NAMESPACE_PFNC_32BIT"},
    };
    for (const auto& r : rows) EXPECT_EQ(r.actual, r.expected) << r.what;
    // Kept out of the table because all 64 bits set does not fit its int32_t columns.
    EXPECT_EQ(GENTL_INFINITE, ~uint64_t{0});
}

// A producer built from this header exports every function under its plain
// C name, and a consumer can call through the pointer typedefs.
TEST(GenTLHeader, StubProducerExportsEveryFunction) {
    // RTLD_NOW makes unresolved symbols fail here rather than at a later call.
    void* lib = dlopen(STUB_PRODUCER_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();

    std::vector<std::string> missing;
// Collects names instead of stopping at the first gap. The lookup uses the plain spelling, so a
// C++-mangled export counts as missing.
#define RESOLVE(name) \
    if (!dlsym(lib, #name)) missing.push_back(#name);
    GENTL_FOR_EACH_FUNCTION(RESOLVE)
#undef RESOLVE
    EXPECT_TRUE(missing.empty()) << "first missing: " << missing.front();

    auto init = reinterpret_cast<PGCInitLib>(dlsym(lib, "GCInitLib"));
    auto close = reinterpret_cast<PGCCloseLib>(dlsym(lib, "GCCloseLib"));
    auto lastError = reinterpret_cast<PGCGetLastError>(dlsym(lib, "GCGetLastError"));
    ASSERT_TRUE(init && close && lastError);
    EXPECT_EQ(init(), GC_ERR_SUCCESS);
    // The second call must be refused, and it leaves the library initialised for the close below.
    EXPECT_EQ(init(), GC_ERR_RESOURCE_IN_USE);

    GC_ERROR code = 0;
    char text[64] = {};
    // Capacity on the way in; the stub replaces it with 23, the 22 characters of the name plus the
    // terminator.
    size_t size = sizeof text;
    EXPECT_EQ(lastError(&code, text, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(code, GC_ERR_NOT_IMPLEMENTED);
    EXPECT_STREQ(text, "GC_ERR_NOT_IMPLEMENTED");
    EXPECT_EQ(close(), GC_ERR_SUCCESS);
    dlclose(lib);
}

}  // namespace
