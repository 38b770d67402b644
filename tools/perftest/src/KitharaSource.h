// The measurement source over benchmoor's own copy of the real-time back end:
// the operator picks adapters and a camera, a worker acquires a series of line
// times while the event fetcher counts the images, and each line time leaves a
// row in the run's log file.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ConsoleInput.h"
#include "LegacySettings.h"
#include "Source.h"
#include "backend/AcquisitionDeviceKithara.h"
#include "backend/GEVBackend.h"
#include "backend/NetworkAdapterKithara.h"

namespace QD::Benchmoor::Kithara {

class KitharaSrc : public Source {
public:
    // Where operator keys come from; the terminal unless a test scripts them.
    void setConsole(Console& console) { m_console = &console; }
    // Where each line time's row goes, after a kKitLogColumns header. The source itself
    // writes no report and no file: it only hands back the time-stamped log file name.
    void setMeasurementRows(std::ostream* rows) { m_rows = rows; }

protected:
    void ProcessIntern(std::string& logFileName) override;

private:
    Console* m_console = &terminalConsole();
    std::ostream* m_rows = nullptr;
};

// Where the prompts print and read.
struct KitIo {
    std::ostream& out;
    Console& console;
};

// Lets the operator choose adapters and a camera; 0, -104 (nothing to choose)
// or the code of the back end's exception on the way.
std::int32_t selectKitharaCamera(VYX::GEVBackend& backend, std::shared_ptr<VYX::NetworkInterface>& adapterOut,
                                 std::shared_ptr<VYX::CameraInterface>& cameraOut, KitIo io);
void selectAdapters(const std::vector<VYX::AdapterInfo>& available, std::vector<VYX::AdapterInfo>& selected, KitIo io);

// The worker: sets the camera up and acquires the series of line times; one row
// per line time goes to `log` when it is given. 0, or -1 when the stream cannot
// be opened or listened to. Failing feature calls throw.
std::int32_t runKitharaMeasurement(const std::shared_ptr<VYX::CameraInterface>& camera, LegacySettings& settings,
                                   std::ostream& out, std::ostream* log = nullptr);

// The column header of the measurement rows.
inline constexpr const char* kKitLogColumns =
    "Line Time\t#Received Frames\t#Packets\t#Packets lost\t#Frames lost\tGBit/s\n";

// Every number the source writes to or reads from a camera feature goes through
// these two: the setter or getter follows the node's type, so the kit never
// reinterprets the bytes of one type as another. An integer feature gets the
// value truncated and held within its limits and increment; a value that fits
// no number (NaN, infinity) or a node that holds none is refused with
// VYX::InvalidParameterException.
void writeFeatureNumber(VYX::AcquisitionDeviceKithara& camera, const char* name, double value);
double readFeatureNumber(VYX::AcquisitionDeviceKithara& camera, const char* name);

}  // namespace QD::Benchmoor::Kithara
