/*
 * Builds the options dialog in code and manages its pages. The "Basic" page is tab 0 and stays;
 * camera pages follow it and are tagged with their camera, which is how removal finds them.
 * Toggling a switch emits optionChanged; this class does not write the setting itself.
 */
#include "dialogs/Options.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QIcon>
#include <QTabWidget>
#include <QVBoxLayout>

#include <brindle/log/log.h>

#include "model/qt/ConfigData.h"
#include "model/qt/IDevice.h"
#include "panels/CameraOptions.h"
#include "dialogs/ObjectNames.h"

namespace {

// The page's camera, so the page can be found again when the camera goes.
constexpr const char* kCameraProperty = "optionsCamera";

}  // namespace

Options::Options(std::shared_ptr<ConfigData> config, QWidget* parent) : QDialog(parent), m_config(std::move(config)) {
    setObjectName(QStringLiteral("Options"));
    setFixedSize(655, 522);
    setWindowIcon(QIcon(QString::fromUtf8(brindle::dialogs::names::kWindowIcon)));
    setWindowTitle(QStringLiteral("Options"));

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("tw_options"));
    m_tabs->setGeometry(1, 1, 650, 520);
    m_tabs->setFixedSize(650, 520);

    // Created without a parent; addTab() below gives it to the tab widget.
    auto* settings = new QWidget();
    settings->setObjectName(QStringLiteral("w_settings"));
    auto* form = new QFormLayout(settings);
    form->setObjectName(QStringLiteral("formLayout"));
    auto* widgets = new QGroupBox(QStringLiteral("Widgets"), settings);
    widgets->setObjectName(QStringLiteral("gb_widgets"));
    auto* column = new QVBoxLayout(widgets);
    column->setObjectName(QStringLiteral("verticalLayout"));
    m_configurationWidget = new QCheckBox(QStringLiteral("Enable Configuration Widget"), widgets);
    m_configurationWidget->setObjectName(QStringLiteral("cb_enable_configuration_widget"));
    m_lsb = new QCheckBox(QStringLiteral("Enable LSB"), widgets);
    m_lsb->setObjectName(QStringLiteral("cb_enableLSB"));
    column->addWidget(m_configurationWidget);
    column->addWidget(m_lsb);
    form->addRow(widgets);
    m_tabs->addTab(settings, QStringLiteral("Basic"));

    // Without a configuration both boxes stay unchecked.
    if (m_config) {
        const ConfigValues values = m_config->getConfiguration();
        m_configurationWidget->setChecked(values.m_loadPluginsEnabled);
        m_lsb->setChecked(values.m_lsbEnabled);
    }
    // Connected after the boxes show the settings, so building the dialog reports nothing.
    connect(m_configurationWidget, &QCheckBox::toggled, this,
            [this](bool on) { emit optionChanged(EBasicSettings::ConfigurationWidget, on); });
    connect(m_lsb, &QCheckBox::toggled, this, [this](bool on) { emit optionChanged(EBasicSettings::Lsb, on); });
}

Options::~Options() = default;

void Options::addCameraOptionsTab(Marlo::IDevice* device) {
    if (device == nullptr) {
        BLOG_ERROR_TAG("Options::addCameraOptionsTab") << "A non-empty device is needed to create an option tab.";
        return;
    }
    auto* page = new CameraOptions(device, m_config, this);
    // Stored as a QObject pointer, the same type that removal reads back and compares.
    page->setProperty(kCameraProperty, QVariant::fromValue(static_cast<QObject*>(device)));
    // The cast is unchecked: the device must really be a VYX::Camera.
    m_tabs->addTab(page, QString::fromStdString(static_cast<VYX::Camera*>(device)->getName()));
}

void Options::removeCameraOptionsTab(Marlo::IDevice* device) {
    // Runs backwards because removing a tab shifts the later ones down, and stops at 1 to spare
    // the "Basic" page.
    for (int i = m_tabs->count() - 1; i >= 1; --i) {
        QWidget* page = m_tabs->widget(i);
        if (page->property(kCameraProperty).value<QObject*>() != device) continue;
        m_tabs->removeTab(i);
        // removeTab() only takes the page out of the tabs, so it is deleted here.
        delete page;
    }
}

void Options::setConfigurationWidgetEnabled(bool enable) {
    // Unchecking emits toggled, so listeners hear "off" before the box is greyed. Enabling it
    // again does not restore the check mark.
    if (!enable && m_configurationWidget->isChecked()) m_configurationWidget->setChecked(false);
    m_configurationWidget->setEnabled(enable);
}
