// The producer's configuration: what MOCKPRODUCER_CONFIG may set (keys in
// include/mockproducer/control.h) and the reader of its "key=value;..." text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mock {

// BadZip: a .zip URL over the plain text; Huge: a local URL with an absurd size.
enum class UrlKind { Local, Zip, File, Other, BadZip, Huge };
enum class InfoBlock { None, First, Line };

struct Config {
    std::string id;  // the copy's own until a key sets it (GCInitLib fills it in)
    uint32_t interfaces = 1;
    uint32_t devices = 1;
    bool bigEndian = false;
    std::vector<UrlKind> urls{UrlKind::Local};
    std::string vendor = "Brindlemar";
    std::string model = "MockCam LS-4k";
    std::string serial = "4104";
    int32_t accessStatus = -1;
    bool reopen = false;
    bool cameraStart = false;
    uint32_t periodUs = 1000;
    int32_t stopPolls = 2;
    uint32_t fileBuf = 256;
    uint32_t width = 64;
    uint32_t height = 4;
    InfoBlock infoBlock = InfoBlock::None;
    uint32_t bufferSize = 0;
    uint32_t streams = 1;
    bool definesPayload = true;
    uint32_t cmdBusyReads = 0;
    uint64_t tsFreq = 1000000000ull;
    uint64_t zipAddress = 0x18000000;
    std::vector<std::string> withoutFeatures;
    std::vector<std::string> firmware{"1.7.3"};
    std::string manifest;
    bool maintenanceRule = false;
    uint32_t maintenancePassword = 0;
};

// Applies "key=value;..." to cfg; on error returns the reason, naming source.
std::string applyConfig(Config& cfg, const std::string& text, const char* source);

}  // namespace mock
