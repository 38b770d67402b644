/*
 * Turns a numeric device kind into a new object: 0 builds a CameraQt, 1 logs an error and returns
 * null, and other kinds return null without logging.
 */
#include "shell/DeviceFactory.h"

#include <brindle/log/log.h>

#include "model/qt/CameraQt.h"
#include "model/qt/IDevice.h"

namespace Marlo {

IDevice* DeviceFactory::makeDevice(int kind, const vyxDeviceInfo& info, std::shared_ptr<ConfigData> settings,
                                   QObject* parent) {
    switch (kind) {
        case 0: return new CameraQt(info, std::move(settings), parent);
        case 1: BLOG_ERROR_TAG("Marlo::DeviceFactory::makeDevice") << "Not supported yet."; return nullptr;
        default: return nullptr;
    }
}

}  // namespace Marlo
