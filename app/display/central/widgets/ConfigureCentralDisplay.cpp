/*
 * Lets the user choose a device, one of its sources, a view type and a channel. The getters read
 * the boxes directly and answer after a cancel too, so the caller has to check the dialog's
 * result.
 */
#include "display/central/ConfigureCentralDisplay.h"

#include "display/central/ObjectNames.h"
#include "ui_ConfigureCentralDisplay.h"

ConfigureCentralDisplay::ConfigureCentralDisplay(const QMap<QString, QStringList>& devices, const QStringList& channels)
    : m_ui(std::make_unique<Ui::configureCentralDisplayWin>()), m_devices(devices) {
    m_ui->setupUi(this);
    setWindowTitle(tr(brindle::display::central::names::kConfigureTitle));
    m_ui->cb_device->addItems(m_devices.keys());
    // The signals are not connected yet, so the first device's sources are filled in here. keys()
    // and first() both follow the map's key order and therefore agree; first() needs a map that is
    // not empty.
    if (!m_devices.isEmpty()) {
        m_ui->cb_source->addItems(m_devices.first());
    }
    m_ui->cb_selChannel->addItems(channels);
    makeConnections();
}

ConfigureCentralDisplay::~ConfigureCentralDisplay() = default;

void ConfigureCentralDisplay::makeConnections() {
    connect(m_ui->cb_viewType, &QComboBox::currentTextChanged, this, &ConfigureCentralDisplay::onViewTypeChanged);
    connect(m_ui->cb_device, &QComboBox::currentTextChanged, this, &ConfigureCentralDisplay::onDeviceChanged);
    connect(m_ui->pb_create, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_ui->pb_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

QString ConfigureCentralDisplay::getSource() const { return m_ui->cb_source->currentText(); }

QString ConfigureCentralDisplay::getViewType() const { return m_ui->cb_viewType->currentText(); }

QString ConfigureCentralDisplay::getSelectedChannel() const { return m_ui->cb_selChannel->currentText(); }

void ConfigureCentralDisplay::onViewTypeChanged(QString viewTypeStr) {
    // Disabling the box keeps its text, so getSelectedChannel still returns a channel for other
    // view types.
    m_ui->cb_selChannel->setEnabled(viewTypeStr == QLatin1String("Single Channel"));
}

void ConfigureCentralDisplay::onDeviceChanged(const QString& device) {
    m_ui->cb_source->clear();
    // An unknown device yields an empty list and leaves the source box empty.
    m_ui->cb_source->addItems(m_devices.value(device));
}
