// Given names and texts of the device tools (register editor, register type, test
// functions, camera options, system report) that the tests reach.
#pragma once

#include <QLatin1StringView>

namespace brindle::panels::names {

inline constexpr QLatin1StringView kWindowIcon{":/brindlemarHallwick_32x32.bmp"};

// Register editor
inline constexpr QLatin1StringView kRegisterListFile{"RegisterList.ini"};
inline constexpr QLatin1StringView kDefaultRowName{"Default Name"};
inline constexpr QLatin1StringView kNewRowName{"DefaultName"};

// Test functions
inline constexpr QLatin1StringView kPacketSizeFeature{"GevSCPSPacketSize"};
inline constexpr QLatin1StringView kTestFunctionsBoxTitle{"MarloMainWindow"};

// Camera options
inline constexpr QLatin1StringView kHeartbeatFeature{"GevHeartbeatTimeout"};
inline constexpr QLatin1StringView kDefaultStreamName{"Default data stream"};

}  // namespace brindle::panels::names
