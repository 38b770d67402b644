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

    bool m_displayCorruptFrames = true;                 // Display_Corrupt_Frames
    std::uint8_t m_drawImages = 1;                      // Draw_Images (2: every n-th image)
    std::int32_t m_drawImageInterval = 10;              // n of Draw_Images 2, not stored; at least 1
    std::int32_t m_globalNumBuffers = 5;                // Global_Num_Buffers; at least 1
    QMap<QString, std::int32_t> m_numBuffersPerStream;  // Num_Buffers_Per_Stream; each at least 1
    std::uint64_t m_imageWaitTimeoutMs = 30000;         // Image_Wait_Timeout_Milliseconds
    std::int32_t m_logDetail = kLogDetailNone;          // Detailed_Log_Info/_Warning/_Error
    bool m_ignoreImageTimeout = false;                  // Ignore_Image_Timeout
    std::uint32_t m_defaultPacketDelay = 0;             // Default_Packet_Delay
    std::uint8_t m_packetsOutOfOrder = 0;               // PacketsOutOfOrder
    bool m_findMaxPacketSize = false;                   // FindMaxPacketSize
    bool m_stopsOnError = false;                        // Stops_On_Error
    std::uint32_t m_displayPixelFormat = 0;             // Display_Pixel_Format (PFNC code)
    bool m_swapWord = false;                            // Swap_Word
    std::int32_t m_snrXPos = 0;                         // SNR/XPos, written only
    std::int32_t m_snrYPos = 0;                         // SNR/YPos, written only
    std::int32_t m_snrCount = 0;                        // SNR/Count, written only
    bool m_xmlCachingEnabled = false;                   // XML_Caching_Enabled
    bool m_viewConfigWidgetEnabled = true;              // View_Config_Widget_Enabled
    bool m_loadPluginsEnabled = true;                   // Load_Plugins_Enabled
    bool m_lsbEnabled = false;                          // LSB_Enabled
    std::uint64_t m_acquisitionBurstFrameCount = 0;     // not stored
    std::int32_t m_featureVisibilityLevel = 3;          // Feature_Visibility_Level

    bool operator==(const ConfigValues&) const = default;
};
