// The per-camera page of the options dialog: acquisition and display settings kept by
// ConfigData, the buffer count of each data stream and the camera's heartbeat time-out.
// Controls apply at once; the two time-out fields wait for "Set".
#pragma once

#include <memory>

#include <QString>
#include <QWidget>

class ConfigData;

namespace Marlo {
class IDevice;
}

namespace Ui {
class CameraOptions;
}

class CameraOptions : public QWidget {
    Q_OBJECT

public:
    // `camera` must not be null.
    CameraOptions(Marlo::IDevice* camera, std::shared_ptr<ConfigData> config, QWidget* parent = nullptr);
    ~CameraOptions() override;

public slots:
    void set_channel(Marlo::IDevice* device);
    void set_corrupt_images();
    void set_ignore_image_timeout();
    void draw_all();
    void draw_every();
    void draw_no();
    void drawCountValue();
    void drawCountValueChanged(const QString& text);
    void stops_on_error();

private:
    void makeConnections();
    void showSettings();
    void showHeartbeatTimeout();
    void addBufferRows();

    std::unique_ptr<Ui::CameraOptions> m_ui;
    std::shared_ptr<ConfigData> m_config;
    Marlo::IDevice* m_camera;
};
