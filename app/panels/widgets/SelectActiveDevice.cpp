/*
 * Offers one radio button per non-null device, labelled with model and serial number, and checks
 * the one whose map key equals the active id. A choice is recorded as a serial number in
 * m_selectedDevice as soon as a button is toggled; the two push buttons just end the dialog.
 * Accepting without a new choice leaves m_selectedDevice as it was.
 */
#include "panels/SelectActiveDevice.h"

#include <QRadioButton>

#include "model/qt/IDevice.h"
#include "ui_SelectActiveDevice.h"

namespace Marlo {

SelectActiveDevice::SelectActiveDevice(const std::map<uint64_t, Marlo::IDevice*>& devices,
                                       const uint64_t& activeDeviceId, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::selectActiveDevice>()) {
    m_ui->setupUi(this);
    connect(m_ui->pb_SelectCamera, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_ui->pb_cancel, &QPushButton::clicked, this, &QDialog::reject);
    for (const auto& [id, device] : devices) {
        if (device == nullptr) continue;
        const vyxDeviceInfo info = device->getDeviceInfo();
        // The length is bounded by the array, so a model that fills it without a terminator is not
        // read past its end.
        const QString model = QString::fromUtf8(info.model, qstrnlen(info.model, sizeof(info.model)));
        const QString serial =
            QString::fromUtf8(info.serialNumber, qstrnlen(info.serialNumber, sizeof(info.serialNumber)));
        auto* button = new QRadioButton(model + QStringLiteral(" - ") + serial, this);
        // Carries the serial number to onDeviceToggled, which reads it back from the sender.
        button->setObjectName(serial);
        m_ui->verticalLayout->addWidget(button);
        button->setChecked(id == activeDeviceId);
        // Connected after the initial check, so only the operator's click selects.
        connect(button, &QRadioButton::toggled, this, &SelectActiveDevice::onDeviceToggled);
    }
}

SelectActiveDevice::~SelectActiveDevice() = default;

void SelectActiveDevice::onDeviceToggled(bool checked) {
    // Changing the choice also toggles the button that loses its check; that signal is ignored.
    if (!checked) return;
    const QString name = sender() ? sender()->objectName() : QString();
    if (!name.isEmpty()) m_selectedDevice = name;
}

}  // namespace Marlo
