// libVYX.so exports the interface and nothing of its internals.
#include <gtest/gtest.h>

#include <cxxabi.h>
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <exports/exported_symbols.h>
#include <string>

#include "vyx/vyx.h"

namespace {

// Loads the built shared library at run time and looks names up in it, to check from the outside
// what it exports. Each fixture test gets its own handle in SetUp and gives it back in TearDown.
// The lookups go both ways: interface names must resolve and internal ones must not. A separate
// test without the fixture walks the complete symbol list and so also catches exports that no list
// here mentions.
class SharedLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        // RTLD_NOW resolves all function references at once, so an unresolved symbol fails here
        // and not at some later call. RTLD_LOCAL keeps the library's symbols out of the global
        // lookup.
        m_handle = dlopen(VYX_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_handle, nullptr) << dlerror();
    }
    void TearDown() override {
        // TearDown also runs when the assertion in SetUp has failed, and then there is no handle
        // to close.
        if (m_handle) dlclose(m_handle);
    }
    void* symbol(const char* name) { return dlsym(m_handle, name); }
    void* m_handle = nullptr;
};

TEST_F(SharedLibrary, ExportsFlatFunctionsUnderPlainNames) {
    // The plain spelling is the point: a function that lost its C linkage would be exported under
    // a mangled name and not be found here.
    const char* names[] = {
        "vyxInit",
        "vyxGetLibraryVersion",
        "vyxIsFeatureCachingDisabled",
        "vyxSetFeatureCachingDisabled",
        "vyxSetIgnoreSubnetEnabled",
        "vyxGetErrorDescription",
        "get_error_string",
        "vyxGetStructSize",
        "get_struct_size",
        "vyxGetKitharaErrDescription",
        "vyxRegisterDebugExceptionHandler",
        "vyxGetEuresysErrDescription",
    };
    for (const char* name : names) {
        EXPECT_NE(symbol(name), nullptr) << name;
    }
}

TEST_F(SharedLibrary, ExportedFunctionWorksThroughTheLoadedLibrary) {
    // Taking the type from the header keeps the cast in step with the declaration, and decltype
    // does not itself refer to the linked function.
    auto describe = reinterpret_cast<decltype(&vyxGetErrorDescription)>(symbol("vyxGetErrorDescription"));
    ASSERT_NE(describe, nullptr);
    char text[512];
    EXPECT_EQ(describe(-108, text, sizeof(text)), 0);
    EXPECT_STREQ(text, "Timeout");
}

TEST_F(SharedLibrary, RecordMembersAreExported) {
    // VYX::vyxNewBufferEventData's copy constructor and destructor.
    EXPECT_NE(symbol("_ZN3VYX21vyxNewBufferEventDataC1ERKS0_"), nullptr);
    EXPECT_NE(symbol("_ZN3VYX21vyxNewBufferEventDataD1Ev"), nullptr);
}

TEST_F(SharedLibrary, InternalsAreHidden) {
    // Mangled names contain the parameter types, such as the final "i" for int, so an entry has to
    // change together with its function's signature.
    const char* hidden[] = {
        "_ZN3VYX13mapGenTLErrorEi",             // VYX::mapGenTLError(int)
        "_ZN3VYX11GlobalState11getInstanceEv",  // VYX::GlobalState::getInstance()
        "_ZN3VYX13isInitializedEv",             // VYX::isInitialized()
        "_ZN3VYX6Logger15convertLogLevelEj",    // VYX::Logger::convertLogLevel(unsigned)
    };
    for (const char* name : hidden) {
        EXPECT_EQ(symbol(name), nullptr) << name;
    }
}

// Only the interface: no template instance of the standard library or of the
// libraries VYX links (a second copy of those would shadow or be shadowed by the
// consumer's own).
TEST(ExportedNames, AreTheInterfaceOnly) {
    const auto names = brindle::testing::exportedSymbols(VYX_LIBRARY_PATH);
    // An empty or nearly empty list would let the loop below pass without checking anything.
    ASSERT_GT(names.size(), 100u);
    for (const std::string& name : names) {
        // rfind with position 0 tests for a prefix. Names with C linkage are not mangled, so they
        // are accepted before the demangling.
        if (name.rfind("vyx", 0) == 0 || name == "get_error_string" || name == "get_struct_size") continue;
        int status = 0;
        char* plain = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
        const std::string readable = status == 0 ? plain : name;
        // The demangled text is allocated with malloc and belongs to the caller. On failure the
        // pointer is null, which free accepts, and the raw name is tested instead.
        std::free(plain);
        EXPECT_EQ(readable.rfind("VYX::", 0), 0u) << readable;
    }
}

TEST_F(SharedLibrary, ExportsDiscoveryOpeningAndRecordingFunctions) {
    const char* names[] = {
        "vyxClose",
        "vyxReset",
        "vyxDiscoverDevices",
        "vyxDiscoverTLInterfaces",
        "vyxGetDeviceInfo",
        "vyxGetUnsupportedDeviceInfo",
        "vyxGetNumberOfTLProducers",
        "vyxGetTLProducerPathByIndex",
        "vyxGetTLProducerInfobyFilePath",
        "vyxOpenDevice",
        "vyxOpenTLInterface",
        "vyxCloseDevice",
        "vyxCloseTLInterface",
        "vyxIsUsingS2iTL",
        "vyxIsUsingKitharaTL",
        "vyxIsUsingTavrinTL",
        "vyxTavrinStartRecording",
        "vyxTavrinStopRecording",
        "vyxTavrinOpenRecordings",
        "vyxTavrinCloseRecordings",
        "vyxTavrinClearAllRecordings",
        "vyxTavrinGetRecordingData",
        "vyxTavrinSelectRecording",
        "vyxTavrinFreeRecordImage",
        "vyxTavrinGetRecordsInfo",
        "vyxTavrinSetFrameRate",
        "vyxTavrinSetRGBConversionEnabled",
        "vyxTavrinReadRecording",
        "vyxTavrinIsRecordingAvailable",
    };
    for (const char* name : names) {
        EXPECT_NE(symbol(name), nullptr) << name;
    }
    // The registry and discovery objects stay inside.
    EXPECT_EQ(symbol("_ZN3VYX14ModuleRegistry11getInstanceEv"), nullptr);
    EXPECT_EQ(symbol("_ZN3VYX11TLDiscovery11getInstanceEv"), nullptr);
}

}  // namespace
