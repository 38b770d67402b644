// The application's face of an open camera: the library camera with the Qt module wrapper, its
// streams and local device, its open, grab and error signals. CameraQt is the one camera class.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <QList>
#include <QString>

#include "model/Camera.h"
#include "model/qt/ModuleQt.h"
#include "vyx/vyxTypes.h"

class ConfigData;
class DataStreamQt;
class LocalDeviceQt;

namespace Marlo {

class IDevice : public ModuleQt, public VYX::Camera {
    Q_OBJECT

public:
    IDevice(const vyxDeviceInfo& info, std::shared_ptr<ConfigData> settings, QObject* parent = nullptr);

    virtual std::int64_t getStreamBufferSize(std::uint32_t streamIndex) = 0;
    virtual void setFilterDriverEnabled(bool enabled) = 0;
    virtual bool isFilterDriverEnabled() = 0;
    virtual std::string getFilterDriverVersion() = 0;
    virtual LocalDeviceQt* localDevice() = 0;
    virtual DataStreamQt* getDataStream(std::uint32_t streamIndex) = 0;
    virtual QList<DataStreamQt*> getDataStreams() = 0;
    virtual void snapImage() = 0;

signals:
    void onCameraOpened();
    void onCameraClosed(vyxHandle handle);
    void onOpenStateChange(bool open);
    void onGrabStart();
    void onGrabStop();
    void onGrabStateChange(bool grabbing);
    void prepareForAcquisition();
    void acquisitionStarting(bool snapImage);
    void acquisitionStopping();
    void requestAcquisitionStop();
    // A stream's grab ended with an error (SystemNotAvailable: the camera is gone).
    void grabError(VYX::vyxErr error, QString text, bool stopGrabbing);
};

}  // namespace Marlo
