// Everything of the DevevaLib source that talks to the SDK apart from the
// measurement loop: discovery, the device list, initialisation and set-up of
// the chosen camera, its image format, status names and event texts.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <devevalib/devevalib.h>

#include "ConsoleInput.h"
#include "LegacySettings.h"

namespace QD::Benchmoor::Deprecated {

struct Device {
    virtual ~Device() = default;
    std::string name;  // the host adapter name of the camera entry
    char packageVersion[260] = {};
    char zuzaroFileVersion[260] = {};
    char fpgaVersion[260] = {};
    char firmwareVersion[260] = {};
    std::uint32_t packageConsistency = 0;
};

struct SDevice : Device {
    devevalib::GEVCameraEntry cameraEntry{};
};

using DeviceList = std::vector<std::shared_ptr<Device>>;

// Where the sequence prints and reads; the program uses the terminal.
struct DevevaIo {
    std::ostream& out;
    Console& console;
};

DeviceList discoverDevevaDevices(std::ostream& out);
// Prints the list; with `ask` and two or more devices asks for the camera
// number. 0 stands for the first camera; a number is not checked against the
// list here (the caller does).
void listDevevaDevices(const DeviceList& devices, bool ask, LegacySettings& settings, DevevaIo io);
std::uint16_t initDevevaDevice(const Device& device, LegacySettings& settings, std::ostream& out);
// 0, an SDK status, or -1 when the operator refuses to go on after a failed packet-size test.
std::int32_t setupDevevaDevice(Device& device, LegacySettings& settings, DevevaIo io);
std::uint16_t readDevevaImageFormat(std::uint8_t cameraNumber, LegacySettings& settings, std::ostream& out);

// The two closing calls: stream channel, then the camera.
void closeDevevaCamera(std::uint8_t cameraNumber);

// Name of an SDK status; "UNKNOWN" (with "error: %X" printed) for others.
std::string devevaStatusName(std::uint16_t status, std::ostream& out);
void printDevevaError(const char* label, std::uint16_t status, std::ostream& out);

// Log callback handed to the SDK; `context` is the std::ostream to print to.
bool onDevevaLogMessage(void* context, const char* text);
// Console text of a message-channel event (data lines, then the event line).
std::string devevaChannelEventText(std::uint8_t cameraNumber, const devevalib::GEVEventRecord& event);
bool onDevevaChannelEvent(std::uint8_t cameraNumber, const devevalib::GEVEventRecord* event);

// printf-style formatting into a string.
std::string cformat(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace QD::Benchmoor::Deprecated
