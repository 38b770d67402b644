// The camera interface functions the VYX source calls, as one replaceable table.
//
// The table holds libVYX.so's own functions; tests hand the source a table of
// their own.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "vyx/vyx.h"

namespace QD::Benchmoor::VYXAPI {

// One list of pairs, table member and library function, expanded with different macros for X.
// VyxCalls declares a member from each pair and libraryCalls assigns it: X(init, vyxInit) yields a
// member `init` and then `c.init = &::vyxInit;`. A function added here therefore appears in both
// places, and the two can't drift apart. Each line but the last needs its trailing backslash.
#define BENCHMOOR_VYX_CALLS(X)                                   \
    X(init, vyxInit)                                             \
    X(close, vyxClose)                                           \
    X(getLibraryVersion, vyxGetLibraryVersion)                   \
    X(discoverDevices, vyxDiscoverDevices)                       \
    X(getDeviceInfo, vyxGetDeviceInfo)                           \
    X(openDevice, vyxOpenDevice)                                 \
    X(closeDevice, vyxCloseDevice)                               \
    X(getFeatureParameter, vyxGetFeatureParameter)               \
    X(getFeatureInt, vyxGetFeatureInt)                           \
    X(setFeatureInt, vyxSetFeatureInt)                           \
    X(getFeatureFloat, vyxGetFeatureFloat)                       \
    X(setFeatureFloat, vyxSetFeatureFloat)                       \
    X(setFeatureBool, vyxSetFeatureBool)                         \
    X(getFeatureString, vyxGetFeatureString)                     \
    X(getFeatureEnum, vyxGetFeatureEnum)                         \
    X(setFeatureEnum, vyxSetFeatureEnum)                         \
    X(getFeatureEnumEntryCount, vyxGetFeatureEnumEntryCount)     \
    X(getFeatureEnumEntryByIndex, vyxGetFeatureEnumEntryByIndex) \
    X(createDataStream, vyxCreateDataStream)                     \
    X(closeDataStream, vyxCloseDataStream)                       \
    X(registerEvent, vyxRegisterEvent)                           \
    X(unregisterEvent, vyxUnregisterEvent)                       \
    X(waitForEvent, vyxWaitForEvent)                             \
    X(getNextImage, vyxGetNextImage)                             \
    X(releaseImage, vyxReleaseImage)                             \
    X(startAcquisition, vyxStartAcquisition)                     \
    X(stopAcquisition, vyxStopAcquisition)                       \
    X(abortAcquisition, vyxAbortAcquisition)                     \
    X(getAcquisitionStatistics, vyxGetAcquisitionStatistics)

// Members start out empty, and calling an empty std::function throws std::bad_function_call, so a
// replacement table must fill each entry that its user calls.
struct VyxCalls {
// `decltype(&::f)` is a pointer type, while std::function wants the bare signature, hence
// remove_pointer_t. Signatures thus follow the library header by themselves, and a replacement
// with an incompatible signature fails to compile.
#define BENCHMOOR_VYX_MEMBER(m, f) std::function<std::remove_pointer_t<decltype(&::f)>> m;
    BENCHMOOR_VYX_CALLS(BENCHMOOR_VYX_MEMBER)
#undef BENCHMOOR_VYX_MEMBER
};

// The table over libVYX.so, built once.
const VyxCalls& libraryCalls();

}  // namespace QD::Benchmoor::VYXAPI
