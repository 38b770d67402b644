// Further camera vendors admitted by the settings. The table is built once
// per process, so this program holds a single case.
#include <brindle/os/registry.h>

#include "vyx_support.h"

namespace {

using namespace vyx_test;

TEST(VendorSettings, EnvironmentAndSettingsStoreAdmitFurtherVendors) {
    // Without settings only the built-in fragments count.
    EXPECT_EQ(VYX::buildSupportedVendors(""), (std::vector<std::string>{"Brindlemar", "QAR"}));
    EXPECT_EQ(VYX::buildSupportedVendors(";Acme;;QAR;Acme;Nadir Optics;"),
              (std::vector<std::string>{"Brindlemar", "QAR", "Acme", "Nadir Optics"}));

    TempTree tree;
    const std::string store = tree.path("registry.reg");
    ScopedEnv storeFile(brindle::os::kRegistryFileEnv, store);
    brindle::os::RegistryStore(store).writeString(VYX::kSettingsKey, VYX::kSupportedVendorsValue, "Zenith");
    ScopedEnv vendors(VYX::kSupportedVendorsEnv, "Acme;Aravis");

    vyxInit(16, &LogCapture::callback, nullptr);
    tree.copy(MOCKPRODUCER_MOCKPRODUCER_CTI, "p/mock.cti");
    const std::string paths = tree.path("p");
    struct Case {
        const char* vendor;
        bool kept;
    } cases[] = {
        {"Acme Vision Ltd.", true},  // from the environment
        {"Zenith Optics", true},     // from the settings store
        {"Brindlemar", true},       {"acme", false}, {"Nadir", false},
    };
    for (const Case& c : cases) {
        ScopedEnv config("MOCKPRODUCER_CONFIG", std::string("vendor=") + c.vendor);
        auto info = std::make_unique<vyxDiscoveryInfo>();
        ASSERT_EQ(vyxDiscoverDevices(info.get(), 500, nullptr, paths.c_str(), 1), 0);
        EXPECT_EQ(info->numDevices, c.kept ? 1u : 0u) << c.vendor;
    }

    // Fixed once built: a later change of the environment is not seen.
    ScopedEnv changed(VYX::kSupportedVendorsEnv, "Nadir");
    EXPECT_FALSE(VYX::TLDiscovery::isSupportedVendor("Nadir"));
    EXPECT_TRUE(VYX::TLDiscovery::isSupportedVendor("Acme"));
    EXPECT_EQ(vyxClose(), 0);
}

}  // namespace
