// Public interface of the VYX camera interface library (libVYX.so).
//
// Flat functions with C linkage return a vyxErr: 0 on success, a negative code on
// failure (see VYX::vyxErrCode). No exception leaves them. A few functions in the
// namespace VYX take standard strings, vectors and callables and keep C++ linkage.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vyx/vyxTypes.h"

// Everything declared here is part of the library's interface.
#pragma GCC visibility push(default)

#define VYX_API __attribute__((visibility("default")))

extern "C" {

// --- Library set-up, flags, texts -------------------------------------------------

// logLevel: 0 none, 1 error, 4 info, 8 debug, 16 verbose, any other value warning.
// The callback receives each record's message; context is handed back unchanged.
VYX_API vyxErr vyxInit(std::uint32_t logLevel, vyxLogCallback callback, void* context);
VYX_API vyxErr vyxClose();
VYX_API vyxErr vyxReset();
VYX_API vyxErr vyxGetLibraryVersion(std::uint32_t* major, std::uint32_t* minor, std::uint32_t* patch);
VYX_API vyxErr vyxIsFeatureCachingDisabled(bool* disabled);
VYX_API vyxErr vyxSetFeatureCachingDisabled(bool disabled);
VYX_API vyxErr vyxSetIgnoreSubnetEnabled(bool enabled);
// Fills all `size` bytes: the code's name, cut to fit, zero-terminated.
VYX_API vyxErr vyxGetErrorDescription(std::int32_t code, char* text, std::uint64_t size);
// `text` must hold 300 bytes. Returns 0 for a known code, -200 otherwise, -1 for null.
VYX_API std::int32_t get_error_string(std::int32_t code, char* text);
VYX_API std::int32_t vyxGetStructSize(const char* name, std::uint32_t* size);
VYX_API std::int32_t get_struct_size(const char* name);
VYX_API vyxErr vyxGetKitharaErrDescription(std::int32_t code, char* text, std::uint64_t size);
VYX_API vyxErr vyxGetEuresysErrDescription(std::int32_t code, char* text, std::uint64_t size);
VYX_API vyxErr vyxRegisterDebugExceptionHandler();

// --- Discovery and producers ------------------------------------------------------

VYX_API vyxErr vyxDiscoverDevices(vyxDiscoveryInfo* info, std::uint64_t timeoutMs, vyxDiscoveryCallback callback,
                                  const char* producerPaths, std::uint8_t ignoreEnvironmentPath);
VYX_API vyxErr vyxDiscoverTLInterfaces(vyxInterfaceDiscoveryInfo* info, std::uint64_t timeoutMs,
                                       vyxInterfaceDiscoveryCallback callback, const char* producerPaths,
                                       std::uint8_t ignoreEnvironmentPath);
VYX_API vyxErr vyxGetDeviceInfo(std::uint32_t index, vyxDeviceInfo* info);
// The cameras the last device discovery found but does not offer for opening (another
// vendor, no model name), apart from vyxGetDeviceInfo's list: the record and the reason,
// cut to `reasonSize` bytes and zero-terminated. -104 past the last one.
VYX_API vyxErr vyxGetUnsupportedDeviceInfo(std::uint32_t index, vyxDeviceInfo* info, char* reason,
                                           std::uint64_t reasonSize);
VYX_API vyxErr vyxGetNumberOfTLProducers(std::uint32_t* count);
VYX_API vyxErr vyxGetTLProducerPathByIndex(char* path, std::uint64_t pathSize, std::uint32_t index);
VYX_API vyxErr vyxGetTLProducerInfobyFilePath(vyxTLProducerInfos* info, const char* path);
// Why the last vyxGetTLProducerInfobyFilePath of `path` failed, in the producer's or the
// loader's own words (cut to fit `size`); empty text when it did not fail.
VYX_API vyxErr vyxGetTLProducerLoadError(const char* path, char* text, std::uint64_t size);

// --- Opening and closing ----------------------------------------------------------

// accessMode: 0 unknown, 1 none, 2 exclusive, 3 read-only, 4 control.
VYX_API vyxErr vyxOpenDevice(const char* deviceID, const char* interfaceID, vyxHandle* handle, std::uint64_t timeoutMs,
                             std::int32_t accessMode);
VYX_API vyxErr vyxOpenTLInterface(const vyxInterfaceInfo* info, vyxHandle* handle, std::uint64_t timeoutMs);
VYX_API vyxErr vyxCloseDevice(vyxHandle handle);
VYX_API vyxErr vyxCloseTLInterface(vyxHandle handle);

// --- Features by name and type ----------------------------------------------------

VYX_API vyxErr vyxGetFeatureBool(vyxHandle handle, const char* name, bool* value, vyxModuleLevel level);
VYX_API vyxErr vyxGetFeatureInt(vyxHandle handle, const char* name, std::int64_t* value, vyxModuleLevel level);
VYX_API vyxErr vyxGetFeatureFloat(vyxHandle handle, const char* name, double* value, vyxModuleLevel level);
// With *size 0 or a null buffer, stores the text length plus one in *size.
VYX_API vyxErr vyxGetFeatureString(vyxHandle handle, const char* name, char* buffer, std::uint64_t* size,
                                   vyxModuleLevel level);
VYX_API vyxErr vyxSetFeatureBool(vyxHandle handle, const char* name, bool value, vyxModuleLevel level);
VYX_API vyxErr vyxSetFeatureInt(vyxHandle handle, const char* name, std::int64_t value, vyxModuleLevel level);
VYX_API vyxErr vyxSetFeatureFloat(vyxHandle handle, const char* name, double value, vyxModuleLevel level);
VYX_API vyxErr vyxSetFeatureString(vyxHandle handle, const char* name, const char* value, vyxModuleLevel level);

// --- Enumerations, commands, registers --------------------------------------------

VYX_API vyxErr vyxGetFeatureEnum(vyxHandle handle, const char* name, vyxFeatureParameter* parameter,
                                 vyxModuleLevel level);
VYX_API vyxErr vyxGetFeatureEnumEntryCount(vyxHandle handle, const char* name, std::uint32_t* count,
                                           vyxModuleLevel level);
VYX_API vyxErr vyxGetFeatureEnumEntryByIndex(vyxHandle handle, const char* name, std::int32_t index,
                                             vyxFeatureParameter* parameter, vyxModuleLevel level);
VYX_API vyxErr vyxGetFeatureEnumEntryByName(vyxHandle handle, const char* featureName, const char* entryName,
                                            vyxFeatureParameter* parameter, vyxModuleLevel level);
VYX_API vyxErr vyxSetFeatureEnum(vyxHandle handle, const char* name, const char* entryName, vyxModuleLevel level);
VYX_API vyxErr vyxExecuteCommand(vyxHandle handle, const char* name, vyxModuleLevel level);
VYX_API vyxErr vyxIsCommandActive(vyxHandle handle, const char* name, bool* active, vyxModuleLevel level);
// accessMode receives a vyxFeatureAccessMode.
VYX_API vyxErr vyxGetFeatureAccessMode(vyxHandle handle, const char* name, std::uint32_t* accessMode,
                                       vyxModuleLevel level);
// With *length 0 or a null buffer, stores the register length in *length.
VYX_API vyxErr vyxGetFeatureReg(vyxHandle handle, const char* name, std::uint8_t* buffer, std::uint64_t* length,
                                vyxModuleLevel level);
VYX_API vyxErr vyxSetFeatureReg(vyxHandle handle, const char* name, const std::uint8_t* buffer, std::uint64_t length,
                                vyxModuleLevel level);

// --- Feature descriptions, trees, invalidation ------------------------------------

VYX_API vyxErr vyxGetFeatureParameter(vyxHandle handle, const char* featureName, vyxFeatureParameter* parameter,
                                      vyxModuleLevel level);
VYX_API vyxErr vyxIterateFeatureTree(vyxHandle handle, const char* featureName, std::uint32_t index, char* childName,
                                     std::uint64_t childNameSize, std::uint32_t* childType, vyxModuleLevel level);
VYX_API vyxErr vyxRegisterInvalidateCB(vyxHandle handle, const char* featureName, void* context,
                                       vyxInvalidateCallback callback, vyxModuleLevel level);
VYX_API vyxErr vyxUnRegisterInvalidateCB(vyxHandle handle, const char* featureName, vyxModuleLevel level);

// --- Data streams and buffers -----------------------------------------------------

// bufferSize 0: the required payload size.
VYX_API vyxErr vyxCreateDataStream(vyxHandle device, std::uint32_t streamIndex, vyxHandle* stream,
                                   std::uint32_t bufferCount, std::uint64_t bufferSize);
VYX_API vyxErr vyxCloseDataStream(vyxHandle stream);
VYX_API vyxErr vyxCheckAndReallocBuffers(vyxHandle device);
VYX_API vyxErr vyxGetDataStreamInfo(vyxHandle device, std::uint32_t streamIndex, vyxDataStreamInfo* info);
VYX_API vyxErr vyxGetDeviceDataStreamInfo(vyxHandle device, std::uint32_t streamIndex, vyxDataStreamInfo* info);
VYX_API vyxErr vyxGetNumberOfDataStreams(vyxHandle device, std::uint32_t* count);

// --- Acquisition, events, images --------------------------------------------------

// frameCount 0xFFFFFFFF: unlimited.
VYX_API vyxErr vyxStartAcquisition(vyxHandle device, std::uint32_t frameCount);
VYX_API vyxErr vyxStopAcquisition(vyxHandle device);
VYX_API vyxErr vyxAbortAcquisition(vyxHandle device);
// eventType: a VYX::vyxEventType.
VYX_API vyxErr vyxRegisterEvent(vyxHandle module, std::uint32_t eventType, vyxHandle* event,
                                vyxModuleLevel moduleLevel);
VYX_API vyxErr vyxUnregisterEvent(vyxHandle event);
VYX_API vyxErr vyxEventKill(vyxHandle event);
// *data receives a VYX::vyxNewBufferEventData* for new images, a vyxEventData* otherwise.
VYX_API vyxErr vyxWaitForEvent(vyxHandle event, std::uint64_t timeoutMs, void** data);
VYX_API vyxErr vyxGetNextImage(vyxHandle event, void** data, std::uint64_t timeoutMs);
VYX_API vyxErr vyxReleaseImage(vyxHandle stream, VYX::vyxNewBufferEventData* image);
VYX_API vyxErr vyxGetAcquisitionStatistics(vyxHandle stream, vyxAcquistionStatistics* stats);
// Bits per pixel of a PFNC code (not a vyxErr).
VYX_API std::uint32_t vyxBitsPerPixelFromFormat(std::uint32_t pixelFormat);

// --- Memory, registers, maintenance mode ------------------------------------------

VYX_API vyxErr vyxReadMemory(vyxHandle device, std::uint64_t address, void* buffer, std::uint64_t size);
VYX_API vyxErr vyxWriteMemory(vyxHandle device, std::uint64_t address, const void* buffer, std::uint64_t size);
VYX_API vyxErr vyxIsModuleLittleEndian(vyxHandle handle, vyxModuleLevel level, bool* littleEndian);
VYX_API vyxErr vyxGetMaintenanceMode(vyxHandle device, bool* enabled);
// address and value of all ones stand for the defaults.
VYX_API vyxErr vyxSetMaintenanceMode(vyxHandle device, bool enable, std::uint64_t address, std::uint32_t value);
// value must hold 11 bytes; direct 0 goes through the camera's register window.
VYX_API vyxErr vyxGetRegisterValue(vyxHandle device, const char* address, char* value, std::int32_t direct);
VYX_API vyxErr vyxSetRegisterValue(vyxHandle device, const char* address, const char* value, std::int32_t direct);

// --- File transfer ----------------------------------------------------------------

VYX_API vyxErr vyxFileDownloadToDevice(vyxHandle device, vyxHandle localDevice, const char* filePath,
                                       const char* fileSelector, std::uint64_t heartbeatTimeoutMs,
                                       vyxTransferCallback callback, void* userData);
VYX_API vyxErr vyxFileDownloadToDeviceEx(vyxHandle device, vyxHandle localDevice, const vyxFileTransferInfo* info,
                                         std::uint64_t heartbeatTimeoutMs, vyxTransferCallback callback,
                                         void* userData);
VYX_API vyxErr vyxFileUploadFromDevice(vyxHandle device, vyxHandle localDevice, const char* filePath,
                                       const char* fileSelector, std::uint64_t heartbeatTimeoutMs,
                                       vyxTransferCallback callback, void* userData);
VYX_API vyxErr vyxFileUploadFromDeviceEx(vyxHandle device, vyxHandle localDevice, const vyxFileTransferInfo* info,
                                         std::uint64_t heartbeatTimeoutMs, vyxTransferCallback callback,
                                         void* userData);
VYX_API vyxErr vyxGetUpdateFileType(vyxHandle device, const char* filePath, char* type, std::uint64_t typeSize);

// --- Flat-field calibration -------------------------------------------------------

// lutType 1/2: offset into table 1/2; 3/4: shading into table 1/2.
VYX_API vyxErr vyxGenerateAndUploadCalibrationData(vyxHandle device, std::int32_t lutType, std::int32_t imageSource,
                                                   const vyxCalibrationParameters* params,
                                                   VYX::vyxNewBufferEventData* image, const char* tiffPath);
VYX_API vyxErr vyxGenerateAndSaveCalibrationDataToFile(vyxHandle device, std::uint32_t referenceType,
                                                       std::int32_t imageSource, const vyxCalibrationParameters* params,
                                                       VYX::vyxNewBufferEventData* image, const char* tiffPath,
                                                       const char* outputPath);
VYX_API vyxErr vyxGenerateReferenceImage(vyxHandle device, std::uint32_t referenceType, std::int32_t imageSource,
                                         const vyxCalibrationParameters* params, VYX::vyxNewBufferEventData* image,
                                         const char* tiffPath, std::uint32_t* outImage, std::uint32_t* inOutMaximum);

// --- Scan-image functions ---------------------------------------------------------

VYX_API vyxErr vyxSetImageParameter(vyxHandle device, const VYX::vyxImageInfo* format, std::uint64_t timeoutMs,
                                    std::uint8_t filterDriver, std::uint8_t retry);
VYX_API vyxErr vyxGetLastImageInfo(vyxHandle device, VYX::vyxImageInfo* format, vyxAcquistionStatistics* statistics,
                                   std::uint8_t* filterDriver, std::uint64_t* timeoutMs);
VYX_API vyxErr vyxScanImage(vyxHandle device, void* imageBuffer);
// phase 0 prepares, 1 takes one image, 2 ends.
VYX_API vyxErr vyxScanImageCont(vyxHandle device, std::uint32_t phase, vyxHandle* stream, vyxHandle* event,
                                VYX::vyxNewBufferEventData** image);
// mode: 1 image count, 2 minutes, with 4 added: check the ramp test pattern.
VYX_API vyxErr vyxScanImg(vyxHandle device, vyxScanImageCallback callback, std::int32_t imageCount, std::uint32_t mode,
                          std::int32_t minutes);
VYX_API vyxErr vyxScanImgStop(vyxHandle device);
VYX_API vyxErr vyxScanStreamImage(vyxHandle device, const std::uint8_t* streamIndices, std::uint8_t streamCount,
                                  std::uint8_t* imageBuffer);

// --- Compatibility and convenience ------------------------------------------------

// value must hold 512 bytes.
VYX_API vyxErr vyxGetFeatureOnModule(vyxHandle handle, const char* name, char* value, vyxModuleLevel level);
VYX_API vyxErr vyxGetFeature(vyxHandle handle, const char* name, char* value);
VYX_API vyxErr vyxSetFeatureOnModule(vyxHandle handle, const char* name, const char* value, vyxModuleLevel level);
VYX_API vyxErr vyxSetFeature(vyxHandle handle, const char* name, const char* value);
VYX_API vyxErr vyxGetFeatureAllEnums(vyxHandle handle, const char* name, char* text, std::uint32_t withDisplayNames);
VYX_API vyxErr vyxGetFeatureList(vyxHandle handle, VYX::FEATURE_PARAM_LIST_STRUCT* list, std::int32_t withInvisible);
VYX_API vyxErr vyxGetImageSize(vyxHandle handle, std::int64_t* size);
VYX_API vyxErr vyxSetDeviceMaxPacketSize(vyxHandle handle);
VYX_API vyxErr vyxSetRemoteDeviceXMLFile(vyxHandle handle, const char* path);

// --- Producer kinds ---------------------------------------------------------------

VYX_API vyxErr vyxIsUsingS2iTL(vyxHandle device, bool* result);
VYX_API vyxErr vyxIsUsingKitharaTL(vyxHandle device, bool* result);
VYX_API vyxErr vyxIsUsingTavrinTL(vyxHandle device, bool* result);

// --- Recording producer -----------------------------------------------------------
// A device on any other producer gets -106. Producer statuses s != 0 come back as
// 0xF1000000 - s.

VYX_API vyxErr vyxTavrinStartRecording(vyxHandle device);
VYX_API vyxErr vyxTavrinStopRecording(vyxHandle device);
VYX_API vyxErr vyxTavrinOpenRecordings(vyxHandle device, std::uint64_t p);
VYX_API vyxErr vyxTavrinCloseRecordings(vyxHandle device);
VYX_API vyxErr vyxTavrinClearAllRecordings(vyxHandle device);
VYX_API vyxErr vyxTavrinGetRecordingData(vyxHandle device, std::uint32_t index, std::uint64_t p);
VYX_API vyxErr vyxTavrinSelectRecording(vyxHandle device, std::uint32_t index);
VYX_API vyxErr vyxTavrinFreeRecordImage(vyxHandle device, std::uint64_t p);
VYX_API vyxErr vyxTavrinGetRecordsInfo(vyxHandle device, std::uint64_t p);
VYX_API vyxErr vyxTavrinSetFrameRate(vyxHandle device, std::uint32_t frameRate);
VYX_API vyxErr vyxTavrinSetRGBConversionEnabled(vyxHandle device, bool enabled);
VYX_API std::uint64_t vyxTavrinReadRecording(vyxHandle device, std::uint64_t p);
VYX_API bool vyxTavrinIsRecordingAvailable(vyxHandle device);

}  // extern "C"

namespace VYX {

// --- Info blocks and stitching (C++ exports) --------------------------------------

VYX_API vyxErr vyxReadFirstInfoBlock(const vyxNewBufferEventData& image, vyxInfoBlock<24>& block,
                                     std::uint64_t deviceHandle);
VYX_API vyxErr vyxReadFirstInfoBlockFromFile(const std::string& path, vyxInfoBlock<24>& block);
VYX_API vyxErr vyxReadEachInfoBlock(const vyxNewBufferEventData& image, std::vector<vyxInfoBlock<10>>& blocks);
VYX_API vyxErr vyxReadEachInfoBlockFromFile(const std::string& path, std::vector<vyxInfoBlock<10>>& blocks);
VYX_API vyxErr vyxDecodeFirstInfoBlock(const vyxInfoBlock<24>& block, vyxDecodedInfoBlock& decoded);
VYX_API vyxErr vyxDecodeEachInfoBlock(const std::vector<vyxInfoBlock<10>>& blocks, const vyxImageInfo& info,
                                      std::vector<vyxDecodedInfoBlock>& decoded);

namespace ImageProcess {
VYX_API vyxErr vyxStitchImages(const vyxNewBufferEventData& image, vyxNewBufferEventData& stitched,
                               std::uint64_t count);
VYX_API vyxErr vyxCleanupStitchImages();
}  // namespace ImageProcess

// --- Device heartbeat (C++ exports) -----------------------------------------------

VYX_API vyxErr vyxLaunchDeviceHeartbeat(std::uint64_t deviceHandle, std::int64_t intervalMs,
                                        const std::function<void(vyxDeviceStatus*)>& callback);
VYX_API vyxErr vyxStopHeartbeat();
// Ends the heartbeat of one device and leaves the others beating; -104 when none was launched for it.
VYX_API vyxErr vyxStopDeviceHeartbeat(std::uint64_t deviceHandle);

}  // namespace VYX

#pragma GCC visibility pop
