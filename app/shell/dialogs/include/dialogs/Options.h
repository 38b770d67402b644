// The options dialog: the "Basic" page with the configuration-widget and LSB switches,
// and one camera-options page per open camera.
#pragma once

#include <memory>

#include <QDialog>
#include <QString>

#include "vyx/vyxTypes.h"

class ConfigData;
class QCheckBox;
class QTabWidget;

namespace Marlo {
class IDevice;
}

// The switches of the "Basic" page, as optionChanged reports them.
enum EBasicSettings : int { ConfigurationWidget = 0, Lsb = 1 };

class Options : public QDialog {
    Q_OBJECT

public:
    // The switches show the settings; only later toggles are reported.
    Options(std::shared_ptr<ConfigData> config, QWidget* parent = nullptr);
    ~Options() override;

    // A page for `device` titled with the camera's name; nothing for a null camera.
    void addCameraOptionsTab(Marlo::IDevice* device);
    // Drops the page of a camera that is going away; its page must not outlive it.
    void removeCameraOptionsTab(Marlo::IDevice* device);
    // Off unchecks a checked switch first (which is reported), then greys it.
    void setConfigurationWidgetEnabled(bool enable);

    QTabWidget* tabs() const { return m_tabs; }
    QCheckBox* configurationWidgetBox() const { return m_configurationWidget; }
    QCheckBox* lsbBox() const { return m_lsb; }

signals:
    void setError(VYX::vyxErr error, QString title);
    void optionChanged(EBasicSettings type, bool enable);

private:
    std::shared_ptr<ConfigData> m_config;
    QTabWidget* m_tabs = nullptr;
    QCheckBox* m_configurationWidget = nullptr;
    QCheckBox* m_lsb = nullptr;
};
