// Asks which of several open cameras an action of the main window concerns; the pick
// comes back as the camera's serial number.
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>

namespace Ui {
class selectActiveDevice;
}

namespace Marlo {

class IDevice;

class SelectActiveDevice : public QDialog {
    Q_OBJECT

public:
    SelectActiveDevice(const std::map<uint64_t, Marlo::IDevice*>& devices, const uint64_t& activeDeviceId,
                       QWidget* parent = nullptr);
    ~SelectActiveDevice() override;

    // The serial number of the camera the operator picked; empty when none was clicked.
    QString getSelectedDevice() const { return m_selectedDevice; }

public slots:
    void onDeviceToggled(bool checked);

private:
    std::unique_ptr<Ui::selectActiveDevice> m_ui;
    QString m_selectedDevice;
};

}  // namespace Marlo
