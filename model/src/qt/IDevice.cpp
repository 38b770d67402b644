/*
 * Builds a device from its two bases, a module at device level and a camera.
 */
#include "model/qt/IDevice.h"

Marlo::IDevice::IDevice(const vyxDeviceInfo& info, std::shared_ptr<ConfigData> settings, QObject* parent)
    : ModuleQt(VYX::VYX_DEVICE_MODULE, std::move(settings), parent), VYX::Camera(info) {}
