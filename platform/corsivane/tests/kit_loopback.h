// The kit on this test process's own loopback: the driver open, the "lo"
// adapter open and discovery aimed at the camera's address.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "corsivane/corsivane.h"
#include "netns.h"

namespace kittest {

// Call from SetUp after GEV_REQUIRE_PRIVATE_NETWORK(); a failure ends the test.
inline void openLoopbackKit(uint32_t camera, KSHandle& adapter) {
    ASSERT_TRUE(gevtest::addLoopbackAddress(camera));
    ASSERT_EQ(KS_openDriver(nullptr), KS_OK);
    const uint32_t targets[] = {camera};
    KSX_setDiscoveryTargets(targets, 1);
    KSNetworkAdapterConfig cfg{};
    cfg.structSize = sizeof cfg;
    ASSERT_EQ(KS_openNetworkAdapter(&adapter, "lo", &cfg, 0), KS_OK);
}

// Closes every driver reference, and with it every handle.
inline void closeKit() {
    while (KSX_driverOpenCount() > 0) KS_closeDriver();
}

}  // namespace kittest
