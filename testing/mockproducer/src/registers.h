// The emulated camera's register map and file names (documented in
// include/mockproducer/control.h), and where the ports serve descriptions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mock {

constexpr uint64_t kXmlAddress = 0x10000000;
constexpr uint64_t kFileBufferAddress = 0x100000;
// Length of the register memory that addDevice gives each camera. The highest address named below,
// 0xAA00, lies inside it, and a new register must too.
constexpr size_t kCameraRegisters = 0x10000;
// Length for the system, interface and local device ports. What world.cpp writes there starts no
// higher than 0x104.
constexpr size_t kLocalRegisters = 0x200;

namespace reg {
constexpr uint64_t VendorName = 0x0048, ModelName = 0x0068, Version = 0x0088, Serial = 0x00D8;
constexpr uint64_t Width = 0x0100, Height = 0x0104, PixelFormat = 0x0108, PayloadSize = 0x010C;
constexpr uint64_t RegionSelector = 0x0118, Exposure = 0x0120;
constexpr uint64_t AcqStart = 0x0130, AcqStop = 0x0134, AcqAbort = 0x0138, TLParamsLocked = 0x013C;
constexpr uint64_t PacketSize = 0x0140, UserSetSelector = 0x0144, UserSetLoad = 0x0148, UserSetSave = 0x014C;
// OffsetX and LUTEnable are the first of a row of four-byte registers, one per selector value:
// Region1 has its offset at 0x164, and the LUT with value 3 its switch at 0x180 + 4 * 3 = 0x18C.
constexpr uint64_t RegionMode = 0x0150, OffsetX = 0x0160, LUTSelector = 0x0170, LUTEnable = 0x0180;
constexpr uint64_t CalibrationMode = 0x0190, HeartbeatTimeout = 0x01A0, Health = 0x01B0, RegionWidth = 0x01C0;
constexpr uint64_t FileSelector = 0x0200, FileOperation = 0x0204, FileOpenMode = 0x0208, FileOffset = 0x020C,
                   FileLength = 0x0210, FileStatus = 0x0214, FileResult = 0x0218, FileSize = 0x021C,
                   FileChecksum = 0x0220, FileExecute = 0x0224;
// Each window is a pair: the address goes in first, then the data register acts on it. Writing
// 0x0100 to 0xA184 and 256 to 0xA188 sets Width to 256.
constexpr uint64_t WriteWindowAddress = 0xA184, WriteWindowData = 0xA188, ReadWindowAddress = 0xA18C,
                   ReadWindowData = 0xA190;
constexpr uint64_t PackageVersion = 0x0400, PackageDescription = 0x0420, FirmwareVersion = 0x0460,
                   ProductNumber = 0x0480, PackageConsistency = 0x04A0, GevHeartbeatTimeout = 0x0938;
constexpr uint64_t Maintenance = 0xA3E4, MaintenanceLastWrite = 0xA3E8, StopStatus = 0xAA00;
constexpr uint64_t DeviceErrorCode = 0x04C0, DeviceErrorMessage = 0x04C4, ManifestUrl = 0x04E0;
constexpr uint64_t FrameCount = 0x01E8, StartRefusal = 0x01F4;
}  // namespace reg

// The position is the selector value, because cameraDescription writes it into the description:
// UserSet1 is 0 and Firmware is 13. Inserting or reordering names changes the numbers clients use,
// so add new ones at the end.
inline constexpr const char* kFileNames[] = {"UserSet1",    "UserSet2", "UserData",   "DSNULUT1",    "DSNULUT2",
                                             "PRNULUT1",    "PRNULUT2", "GammaLUT",   "Application", "Bitstream",
                                             "HWCalibFile", "Xml",      "ZuzaroFile", "Firmware"};
constexpr uint32_t kFileCount = sizeof(kFileNames) / sizeof(kFileNames[0]);

enum FileOp : uint32_t { OpOpen = 0, OpClose = 1, OpRead = 2, OpWrite = 3, OpDelete = 4 };
enum FileMode : uint32_t { ModeRead = 0, ModeWrite = 1, ModeReadWrite = 2 };

}  // namespace mock
