// The flat VYX functions the object model calls, gathered in one table.
//
// Production code always goes through vyx(); the table holds the library's own
// functions. Tests swap in doubles with ScopedVyxCalls (model/ScopedVyxCalls.h) to
// script the layer below without a producer.
#pragma once

#include "vyx/vyx.h"

namespace VYX {

struct VyxCalls {
    // Library set-up (the main window's or a console program's lifetime)
    decltype(&::vyxInit) init;
    decltype(&::vyxClose) close;
    decltype(&::vyxGetErrorDescription) getErrorDescription;
    decltype(&::vyxGetLibraryVersion) getLibraryVersion;
    // Devices
    decltype(&::vyxOpenDevice) openDevice;
    decltype(&::vyxCloseDevice) closeDevice;
    decltype(&::vyxGetNumberOfDataStreams) getNumberOfDataStreams;
    decltype(&::vyxGetDeviceDataStreamInfo) getDeviceDataStreamInfo;
    decltype(&::vyxIsUsingTavrinTL) isUsingTavrinTL;
    // Registers of the remote device
    decltype(&::vyxReadMemory) readMemory;
    decltype(&::vyxWriteMemory) writeMemory;
    // Features
    decltype(&::vyxGetFeatureBool) getFeatureBool;
    decltype(&::vyxGetFeatureInt) getFeatureInt;
    decltype(&::vyxGetFeatureFloat) getFeatureFloat;
    decltype(&::vyxGetFeatureString) getFeatureString;
    decltype(&::vyxSetFeatureBool) setFeatureBool;
    decltype(&::vyxSetFeatureInt) setFeatureInt;
    decltype(&::vyxSetFeatureFloat) setFeatureFloat;
    decltype(&::vyxSetFeatureString) setFeatureString;
    decltype(&::vyxGetFeatureEnum) getFeatureEnum;
    decltype(&::vyxSetFeatureEnum) setFeatureEnum;
    decltype(&::vyxGetFeatureEnumEntryCount) getFeatureEnumEntryCount;
    decltype(&::vyxGetFeatureEnumEntryByIndex) getFeatureEnumEntryByIndex;
    decltype(&::vyxGetFeatureEnumEntryByName) getFeatureEnumEntryByName;
    decltype(&::vyxExecuteCommand) executeCommand;
    decltype(&::vyxIsCommandActive) isCommandActive;
    decltype(&::vyxGetFeatureAccessMode) getFeatureAccessMode;
    decltype(&::vyxGetFeatureParameter) getFeatureParameter;
    decltype(&::vyxIterateFeatureTree) iterateFeatureTree;
    decltype(&::vyxRegisterInvalidateCB) registerInvalidateCB;
    decltype(&::vyxUnRegisterInvalidateCB) unRegisterInvalidateCB;
    // Streams and acquisition
    decltype(&::vyxCreateDataStream) createDataStream;
    decltype(&::vyxCloseDataStream) closeDataStream;
    decltype(&::vyxCheckAndReallocBuffers) checkAndReallocBuffers;
    decltype(&::vyxStartAcquisition) startAcquisition;
    decltype(&::vyxStopAcquisition) stopAcquisition;
    decltype(&::vyxAbortAcquisition) abortAcquisition;
    decltype(&::vyxReleaseImage) releaseImage;
    decltype(&::vyxGetAcquisitionStatistics) getAcquisitionStatistics;
    // Events
    decltype(&::vyxRegisterEvent) registerEvent;
    decltype(&::vyxUnregisterEvent) unregisterEvent;
    decltype(&::vyxEventKill) eventKill;
    decltype(&::vyxWaitForEvent) waitForEvent;
    decltype(&::vyxGetNextImage) getNextImage;
    // Library switches and clean-up
    decltype(&::vyxIsFeatureCachingDisabled) isFeatureCachingDisabled;
    decltype(&::vyxSetFeatureCachingDisabled) setFeatureCachingDisabled;
    // Flat-field calibration
    decltype(&::vyxGenerateReferenceImage) generateReferenceImage;
    decltype(&::vyxGenerateAndUploadCalibrationData) generateAndUploadCalibrationData;
    decltype(&::vyxGenerateAndSaveCalibrationDataToFile) generateAndSaveCalibrationDataToFile;
    vyxErr (*cleanupStitchImages)();
    vyxErr (*stitchImages)(const vyxNewBufferEventData& image, vyxNewBufferEventData& stitched, std::uint64_t count);
    // Discovery and producers
    decltype(&::vyxDiscoverDevices) discoverDevices;
    decltype(&::vyxGetDeviceInfo) getDeviceInfo;
    decltype(&::vyxGetUnsupportedDeviceInfo) getUnsupportedDeviceInfo;
    decltype(&::vyxGetNumberOfTLProducers) getNumberOfTLProducers;
    decltype(&::vyxGetTLProducerPathByIndex) getTLProducerPathByIndex;
    decltype(&::vyxGetTLProducerInfobyFilePath) getTLProducerInfobyFilePath;
    decltype(&::vyxGetTLProducerLoadError) getTLProducerLoadError;
    decltype(&::vyxSetIgnoreSubnetEnabled) setIgnoreSubnetEnabled;
    decltype(&::vyxGetKitharaErrDescription) getKitharaErrDescription;
    decltype(&::vyxGetEuresysErrDescription) getEuresysErrDescription;
    // Library reset and device heartbeat
    decltype(&::vyxReset) reset;
    vyxErr (*launchDeviceHeartbeat)(std::uint64_t deviceHandle, std::int64_t intervalMs,
                                    const std::function<void(vyxDeviceStatus*)>& callback);
    vyxErr (*stopHeartbeat)();
    vyxErr (*stopDeviceHeartbeat)(std::uint64_t deviceHandle);
    // Camera files
    decltype(&::vyxFileDownloadToDevice) fileDownloadToDevice;
    decltype(&::vyxFileUploadFromDeviceEx) fileUploadFromDeviceEx;
    decltype(&::vyxGetUpdateFileType) getUpdateFileType;
    decltype(&::vyxFileUploadFromDevice) fileUploadFromDevice;
    // Producer check and description replacement (device tools)
    decltype(&::vyxIsUsingS2iTL) isUsingS2iTL;
    decltype(&::vyxSetRemoteDeviceXMLFile) setRemoteDeviceXMLFile;
};

// The library's own functions.
const VyxCalls& libraryVyxCalls();

// The table in use.
const VyxCalls& vyx();

}  // namespace VYX
