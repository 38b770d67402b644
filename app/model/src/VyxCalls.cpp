/*
 * Gives the model a table of function pointers through which it calls the library. The table is
 * filled once from weakly bound symbols, and a function the library lacks is replaced by a stub
 * that returns an error. vyx() picks the table that a ScopedVyxCalls has installed, or else the
 * library's. That choice is a single atomic pointer, so an installed table serves every thread and
 * not just the one that installed it.
 */
#include "model/VyxCalls.h"

#include <atomic>

// Functions of the flat interface that later stages of the library add are bound
// weakly, so the model links against a library that does not provide them yet;
// calling one then gives -116.
#pragma weak vyxOpenDevice
#pragma weak vyxCloseDevice
#pragma weak vyxGetNumberOfDataStreams
#pragma weak vyxGetDeviceDataStreamInfo
#pragma weak vyxIsUsingTavrinTL
#pragma weak vyxGetFeatureBool
#pragma weak vyxGetFeatureInt
#pragma weak vyxGetFeatureFloat
#pragma weak vyxGetFeatureString
#pragma weak vyxSetFeatureBool
#pragma weak vyxSetFeatureInt
#pragma weak vyxSetFeatureFloat
#pragma weak vyxSetFeatureString
#pragma weak vyxGetFeatureEnum
#pragma weak vyxGetFeatureEnumEntryCount
#pragma weak vyxGetFeatureEnumEntryByIndex
#pragma weak vyxGetFeatureEnumEntryByName
#pragma weak vyxExecuteCommand
#pragma weak vyxIsCommandActive
#pragma weak vyxGetFeatureAccessMode
#pragma weak vyxGetFeatureParameter
#pragma weak vyxIterateFeatureTree
#pragma weak vyxRegisterInvalidateCB
#pragma weak vyxUnRegisterInvalidateCB
#pragma weak vyxCreateDataStream
#pragma weak vyxCloseDataStream
#pragma weak vyxCheckAndReallocBuffers
#pragma weak vyxStartAcquisition
#pragma weak vyxStopAcquisition
#pragma weak vyxAbortAcquisition
#pragma weak vyxReleaseImage
#pragma weak vyxGetAcquisitionStatistics
#pragma weak vyxRegisterEvent
#pragma weak vyxUnregisterEvent
#pragma weak vyxEventKill
#pragma weak vyxWaitForEvent
#pragma weak vyxIsFeatureCachingDisabled
#pragma weak vyxSetFeatureCachingDisabled

namespace VYX::ImageProcess {
vyxErr vyxCleanupStitchImages() __attribute__((weak));
}

namespace VYX {
namespace {

// Fn is deduced from both arguments, so a slot whose type differs from the library function's does
// not compile.
template <typename Fn>
void bind(Fn& slot, Fn function) {
    // A weak symbol that nothing defines has a null address.
    if (function != nullptr) {
        slot = function;
    } else {
        // A generic lambda without captures converts to a function pointer with whatever
        // parameters the slot has. If vyxOpenDevice is absent, openDevice accepts its usual
        // arguments, ignores them and returns NotImplemented.
        slot = [](auto...) -> vyxErr { return NotImplemented; };
    }
}

VyxCalls makeLibraryCalls() {
    // Starts with null pointers: an entry that gets no line below stays null, so a new one must be
    // bound here too.
    VyxCalls c{};
    // Not declared weak above, so it is assigned directly, without a stub.
    c.getErrorDescription = &::vyxGetErrorDescription;
    bind(c.openDevice, &::vyxOpenDevice);
    bind(c.closeDevice, &::vyxCloseDevice);
    bind(c.getNumberOfDataStreams, &::vyxGetNumberOfDataStreams);
    bind(c.getDeviceDataStreamInfo, &::vyxGetDeviceDataStreamInfo);
    bind(c.isUsingTavrinTL, &::vyxIsUsingTavrinTL);
    bind(c.getFeatureBool, &::vyxGetFeatureBool);
    bind(c.getFeatureInt, &::vyxGetFeatureInt);
    bind(c.getFeatureFloat, &::vyxGetFeatureFloat);
    bind(c.getFeatureString, &::vyxGetFeatureString);
    bind(c.setFeatureBool, &::vyxSetFeatureBool);
    bind(c.setFeatureInt, &::vyxSetFeatureInt);
    bind(c.setFeatureFloat, &::vyxSetFeatureFloat);
    bind(c.setFeatureString, &::vyxSetFeatureString);
    bind(c.getFeatureEnum, &::vyxGetFeatureEnum);
    bind(c.getFeatureEnumEntryCount, &::vyxGetFeatureEnumEntryCount);
    bind(c.getFeatureEnumEntryByIndex, &::vyxGetFeatureEnumEntryByIndex);
    bind(c.getFeatureEnumEntryByName, &::vyxGetFeatureEnumEntryByName);
    bind(c.executeCommand, &::vyxExecuteCommand);
    bind(c.isCommandActive, &::vyxIsCommandActive);
    bind(c.getFeatureAccessMode, &::vyxGetFeatureAccessMode);
    bind(c.getFeatureParameter, &::vyxGetFeatureParameter);
    bind(c.iterateFeatureTree, &::vyxIterateFeatureTree);
    bind(c.registerInvalidateCB, &::vyxRegisterInvalidateCB);
    bind(c.unRegisterInvalidateCB, &::vyxUnRegisterInvalidateCB);
    bind(c.createDataStream, &::vyxCreateDataStream);
    bind(c.closeDataStream, &::vyxCloseDataStream);
    bind(c.checkAndReallocBuffers, &::vyxCheckAndReallocBuffers);
    bind(c.startAcquisition, &::vyxStartAcquisition);
    bind(c.stopAcquisition, &::vyxStopAcquisition);
    bind(c.abortAcquisition, &::vyxAbortAcquisition);
    bind(c.releaseImage, &::vyxReleaseImage);
    bind(c.getAcquisitionStatistics, &::vyxGetAcquisitionStatistics);
    bind(c.registerEvent, &::vyxRegisterEvent);
    bind(c.unregisterEvent, &::vyxUnregisterEvent);
    bind(c.eventKill, &::vyxEventKill);
    bind(c.waitForEvent, &::vyxWaitForEvent);
    bind(c.isFeatureCachingDisabled, &::vyxIsFeatureCachingDisabled);
    bind(c.setFeatureCachingDisabled, &::vyxSetFeatureCachingDisabled);
    bind(c.cleanupStitchImages, &ImageProcess::vyxCleanupStitchImages);
    return c;
}

// Null means that no table is installed and the library's own applies.
std::atomic<const VyxCalls*> g_current{nullptr};

}  // namespace

const VyxCalls& libraryVyxCalls() {
    // Built on the first call; the language makes this initialisation safe between threads.
    static const VyxCalls calls = makeLibraryCalls();
    return calls;
}

const VyxCalls& vyx() {
    // Pairs with the release store, so a thread that sees the new pointer also sees the table
    // contents written before it.
    const VyxCalls* current = g_current.load(std::memory_order_acquire);
    return current != nullptr ? *current : libraryVyxCalls();
}

// Objects must end in the reverse order of their creation. With A and then B, B's destructor
// brings back A's table and A's brings back what was there before; were A to end first, B would
// restore a pointer to A's table.
ScopedVyxCalls::ScopedVyxCalls(const VyxCalls& calls)
    : m_previous(g_current.load(std::memory_order_acquire)), m_calls(calls) {
    g_current.store(&m_calls, std::memory_order_release);
}

ScopedVyxCalls::~ScopedVyxCalls() { g_current.store(m_previous, std::memory_order_release); }

}  // namespace VYX
