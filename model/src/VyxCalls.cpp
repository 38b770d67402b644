/*
 * Routes library calls through a table of function pointers that can be exchanged at run time.
 * Callers go through vyx(), which returns the installed table or, when none is installed, the one
 * bound to the real library functions. The exchange hands back the previous table so that it can
 * be restored later.
 */
#include "model/VyxCalls.h"

#include <atomic>

#include "CurrentVyxCalls.h"

namespace VYX {
namespace {

// The table starts value-initialized, so an entry without an assignment here stays null and
// calling it would crash. A function added to VyxCalls therefore needs its line here too.
VyxCalls makeLibraryCalls() {
    VyxCalls c{};
    c.init = &::vyxInit;
    c.close = &::vyxClose;
    c.getErrorDescription = &::vyxGetErrorDescription;
    c.getLibraryVersion = &::vyxGetLibraryVersion;
    c.openDevice = &::vyxOpenDevice;
    c.closeDevice = &::vyxCloseDevice;
    c.getNumberOfDataStreams = &::vyxGetNumberOfDataStreams;
    c.getDeviceDataStreamInfo = &::vyxGetDeviceDataStreamInfo;
    c.isUsingTavrinTL = &::vyxIsUsingTavrinTL;
    c.readMemory = &::vyxReadMemory;
    c.writeMemory = &::vyxWriteMemory;
    c.getFeatureBool = &::vyxGetFeatureBool;
    c.getFeatureInt = &::vyxGetFeatureInt;
    c.getFeatureFloat = &::vyxGetFeatureFloat;
    c.getFeatureString = &::vyxGetFeatureString;
    c.setFeatureBool = &::vyxSetFeatureBool;
    c.setFeatureInt = &::vyxSetFeatureInt;
    c.setFeatureFloat = &::vyxSetFeatureFloat;
    c.setFeatureString = &::vyxSetFeatureString;
    c.getFeatureEnum = &::vyxGetFeatureEnum;
    c.setFeatureEnum = &::vyxSetFeatureEnum;
    c.getFeatureEnumEntryCount = &::vyxGetFeatureEnumEntryCount;
    c.getFeatureEnumEntryByIndex = &::vyxGetFeatureEnumEntryByIndex;
    c.getFeatureEnumEntryByName = &::vyxGetFeatureEnumEntryByName;
    c.executeCommand = &::vyxExecuteCommand;
    c.isCommandActive = &::vyxIsCommandActive;
    c.getFeatureAccessMode = &::vyxGetFeatureAccessMode;
    c.getFeatureParameter = &::vyxGetFeatureParameter;
    c.iterateFeatureTree = &::vyxIterateFeatureTree;
    c.registerInvalidateCB = &::vyxRegisterInvalidateCB;
    c.unRegisterInvalidateCB = &::vyxUnRegisterInvalidateCB;
    c.createDataStream = &::vyxCreateDataStream;
    c.closeDataStream = &::vyxCloseDataStream;
    c.checkAndReallocBuffers = &::vyxCheckAndReallocBuffers;
    c.startAcquisition = &::vyxStartAcquisition;
    c.stopAcquisition = &::vyxStopAcquisition;
    c.abortAcquisition = &::vyxAbortAcquisition;
    c.releaseImage = &::vyxReleaseImage;
    c.getAcquisitionStatistics = &::vyxGetAcquisitionStatistics;
    c.registerEvent = &::vyxRegisterEvent;
    c.unregisterEvent = &::vyxUnregisterEvent;
    c.eventKill = &::vyxEventKill;
    c.waitForEvent = &::vyxWaitForEvent;
    c.getNextImage = &::vyxGetNextImage;
    c.isFeatureCachingDisabled = &::vyxIsFeatureCachingDisabled;
    c.setFeatureCachingDisabled = &::vyxSetFeatureCachingDisabled;
    c.generateReferenceImage = &::vyxGenerateReferenceImage;
    c.generateAndUploadCalibrationData = &::vyxGenerateAndUploadCalibrationData;
    c.generateAndSaveCalibrationDataToFile = &::vyxGenerateAndSaveCalibrationDataToFile;
    // The stitching functions live in the ImageProcess namespace and the heartbeat functions
    // further down in VYX, unlike the global ones around them.
    c.cleanupStitchImages = &ImageProcess::vyxCleanupStitchImages;
    c.stitchImages = &ImageProcess::vyxStitchImages;
    c.discoverDevices = &::vyxDiscoverDevices;
    c.getDeviceInfo = &::vyxGetDeviceInfo;
    c.getUnsupportedDeviceInfo = &::vyxGetUnsupportedDeviceInfo;
    c.getNumberOfTLProducers = &::vyxGetNumberOfTLProducers;
    c.getTLProducerPathByIndex = &::vyxGetTLProducerPathByIndex;
    c.getTLProducerInfobyFilePath = &::vyxGetTLProducerInfobyFilePath;
    c.getTLProducerLoadError = &::vyxGetTLProducerLoadError;
    c.setIgnoreSubnetEnabled = &::vyxSetIgnoreSubnetEnabled;
    c.getKitharaErrDescription = &::vyxGetKitharaErrDescription;
    c.getEuresysErrDescription = &::vyxGetEuresysErrDescription;
    c.reset = &::vyxReset;
    c.launchDeviceHeartbeat = &VYX::vyxLaunchDeviceHeartbeat;
    c.stopHeartbeat = &VYX::vyxStopHeartbeat;
    c.stopDeviceHeartbeat = &VYX::vyxStopDeviceHeartbeat;
    c.fileDownloadToDevice = &::vyxFileDownloadToDevice;
    c.fileUploadFromDeviceEx = &::vyxFileUploadFromDeviceEx;
    c.getUpdateFileType = &::vyxGetUpdateFileType;
    c.fileUploadFromDevice = &::vyxFileUploadFromDevice;
    c.isUsingS2iTL = &::vyxIsUsingS2iTL;
    c.setRemoteDeviceXMLFile = &::vyxSetRemoteDeviceXMLFile;
    return c;
}

// Null selects the library table. The pointer does not own its target, so an installed table must
// outlive its installation and any reference that vyx() has returned to it.
std::atomic<const VyxCalls*> g_current{nullptr};

}  // namespace

const VyxCalls& libraryVyxCalls() {
    // Built on the first call; C++ makes that initialization thread-safe, and the table then stays
    // valid until static objects are destroyed.
    static const VyxCalls calls = makeLibraryCalls();
    return calls;
}

// The reference names the table current at this moment. A caller that keeps it does not notice a
// later exchange, so fetch it anew for each call.
const VyxCalls& vyx() {
    // Acquire pairs with the release half of the exchange, so a reader that sees a new pointer
    // also sees the table contents written before it was installed.
    const VyxCalls* current = g_current.load(std::memory_order_acquire);
    return current != nullptr ? *current : libraryVyxCalls();
}

// Passing null returns to the library table. With none installed, exchanging in A returns null,
// then B returns A; passing A and then null undoes both in reverse order.
const VyxCalls* detail::exchangeVyxCalls(const VyxCalls* calls) {
    return g_current.exchange(calls, std::memory_order_acq_rel);
}

}  // namespace VYX
