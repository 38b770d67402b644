// A plain copy of every program setting, as `ConfigData::getConfiguration` hands it out.
//
// The members start with the value a missing key gives; the per-stream map shares its
// data with the settings object's until either side changes it.
#pragma once

#include <cstdint>

#include <QMap>
#include <QString>

struct ConfigValues {
    // `m_logDetail`: one of these; the file stores the first three as a flag each.
    static constexpr std::int32_t kLogDetailError = 1;
    static constexpr std::int32_t kLogDetailWarning = 2;
    static constexpr std::int32_t kLogDetailNone = 4;
    static constexpr std::int32_t kLogDetailInfo = 16;

    bool displayCorruptFrames = true;                 // Display_Corrupt_Frames
    std::uint8_t drawImages = 1;                      // Draw_Images (2: every n-th image)
    std::int32_t drawImageInterval = 10;              // n of Draw_Images 2, not stored; at least 1
    std::int32_t globalNumBuffers = 5;                // Global_Num_Buffers; at least 1
    QMap<QString, std::int32_t> numBuffersPerStream;  // Num_Buffers_Per_Stream; each at least 1
    std::uint64_t imageWaitTimeoutMs = 30000;         // Image_Wait_Timeout_Milliseconds
    std::int32_t logDetail = kLogDetailNone;          // Detailed_Log_Info/_Warning/_Error
    bool ignoreImageTimeout = false;                  // Ignore_Image_Timeout
    std::uint32_t defaultPacketDelay = 0;             // Default_Packet_Delay
    std::uint8_t packetsOutOfOrder = 0;               // PacketsOutOfOrder
    bool findMaxPacketSize = false;                   // FindMaxPacketSize
    bool stopsOnError = false;                        // Stops_On_Error
    std::uint32_t displayPixelFormat = 0;             // Display_Pixel_Format (PFNC code)
    bool swapWord = false;                            // Swap_Word
    std::int32_t snrXPos = 0;                         // SNR/XPos, written only
    std::int32_t snrYPos = 0;                         // SNR/YPos, written only
    std::int32_t snrCount = 0;                        // SNR/Count, written only
    bool xmlCachingEnabled = false;                   // XML_Caching_Enabled
    bool viewConfigWidgetEnabled = true;              // View_Config_Widget_Enabled
    bool loadPluginsEnabled = true;                   // Load_Plugins_Enabled
    bool lsbEnabled = false;                          // LSB_Enabled
    std::uint64_t acquisitionBurstFrameCount = 0;     // not stored
    std::int32_t featureVisibilityLevel = 3;          // Feature_Visibility_Level

    bool operator==(const ConfigValues&) const = default;
};
