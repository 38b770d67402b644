// Layout of the records shared with the kernel-side module and of the kit's records.
#include <gtest/gtest.h>

#include <cstddef>

#include <realtime/shared_data.h>

namespace {

TEST(Records, SharedDataOffsets) {
  EXPECT_EQ(sizeof(SharedData), 287u);
  struct Case {
    const char* field;
    size_t offset, expect;
  } cases[] = {
      {"hKernel", offsetof(SharedData, hKernel), 0},
      {"hImageEvent", offsetof(SharedData, hImageEvent), 4},
      {"hImageCallBack", offsetof(SharedData, hImageCallBack), 8},
      {"hErrorEvent", offsetof(SharedData, hErrorEvent), 12},
      {"hStreamRecordEvent", offsetof(SharedData, hStreamRecordEvent), 16},
      {"hCameraEventEvent", offsetof(SharedData, hCameraEventEvent), 20},
      {"hCameraEventCallBack", offsetof(SharedData, hCameraEventCallBack), 24},
      {"hStreamErrorCallBack", offsetof(SharedData, hStreamErrorCallBack), 28},
      {"hStreamRecordCallBack", offsetof(SharedData, hStreamRecordCallBack), 32},
      {"hMemberAdapters", offsetof(SharedData, hMemberAdapters), 36},
      {"hAdapter", offsetof(SharedData, hAdapter), 52},
      {"hCamera", offsetof(SharedData, hCamera), 56},
      {"hStream", offsetof(SharedData, hStream), 60},
      {"hOutputImagePipe", offsetof(SharedData, hOutputImagePipe), 64},
      {"hardwareId", offsetof(SharedData, hardwareId), 68},
      {"acquisitionStopped", offsetof(SharedData, acquisitionStopped), 148},
      {"cameraEvents", offsetof(SharedData, cameraEvents), 156},
      {"cameraEvents[1]", offsetof(SharedData, cameraEvents) + sizeof(SharedCameraEvent), 168},
      {"cameraEventIndex", offsetof(SharedData, cameraEventIndex), 180},
      {"streamRecords", offsetof(SharedData, streamRecords), 181},
      {"streamRecordIndex", offsetof(SharedData, streamRecordIndex), 229},
      {"receivedPackets", offsetof(SharedData, receivedPackets), 230},
      {"lostPackets", offsetof(SharedData, lostPackets), 238},
      {"deliveredFrames", offsetof(SharedData, deliveredFrames), 246},
      {"streamErrors", offsetof(SharedData, streamErrors), 254},
      {"droppedImages", offsetof(SharedData, droppedImages), 262},
      {"lastBlockId", offsetof(SharedData, lastBlockId), 270},
      {"openCameraFlag", offsetof(SharedData, openCameraFlag), 278},
      {"bufferCount", offsetof(SharedData, bufferCount), 279},
      {"bufferSize", offsetof(SharedData, bufferSize), 283},
  };
  for (const auto& c : cases) EXPECT_EQ(c.offset, c.expect) << c.field;
}

TEST(Records, KitRecordLayouts) {
  struct Case {
    const char* field;
    size_t offset, expect;
  } cases[] = {
      {"KSCameraImage size", sizeof(KSCameraImage), 80},
      {"status", offsetof(KSCameraImage, status), 0},
      {"pData", offsetof(KSCameraImage, pData), 4},
      {"blockId", offsetof(KSCameraImage, blockId), 20},
      {"timestamp", offsetof(KSCameraImage, timestamp), 28},
      {"pixelFormat", offsetof(KSCameraImage, pixelFormat), 44},
      {"width", offsetof(KSCameraImage, width), 48},
      {"height", offsetof(KSCameraImage, height), 52},
      {"KSSystemInformation size", sizeof(KSSystemInformation), 680},
      {"numberOfCPUs", offsetof(KSSystemInformation, numberOfCPUs), 4},
      {"firstAdapterCPU", offsetof(KSSystemInformation, firstAdapterCPU), 8},
      {"KSDeviceInfo size", sizeof(KSDeviceInfo), 1204},
      {"deviceText", offsetof(KSDeviceInfo, deviceText), 84},
      {"friendlyName", offsetof(KSDeviceInfo, friendlyName), 244},
      {"KSCameraInfo size", sizeof(KSCameraInfo), 516},
      {"hardwareId", offsetof(KSCameraInfo, hardwareId), 4},
      {"vendor", offsetof(KSCameraInfo, vendor), 84},
      {"model", offsetof(KSCameraInfo, model), 164},
      {"serialNumber", offsetof(KSCameraInfo, serialNumber), 244},
      {"KSNetworkAdapterConfig size", sizeof(KSNetworkAdapterConfig), 44},
      {"KSGvcpConfig size", sizeof(KSGvcpConfig), 16},
      {"KSStreamRecord size", sizeof(KSStreamRecord), 24},
      {"KSStreamRecord error", offsetof(KSStreamRecord, error), 4},
      {"KSCameraEventData error", offsetof(KSCameraEventData, error), 8},
  };
  for (const auto& c : cases) EXPECT_EQ(c.offset, c.expect) << c.field;
}

}  // namespace
