// Tools of the main window that work on one open camera: maintenance mode, the filter
// driver switches, the cameras' own error texts, the register editor and the device
// description.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDebug>
#include <QFileDialog>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTabWidget>
#include <QVBoxLayout>

#include <brindle/log/log.h>
#include <dialogs/PasswordDialog.h>

#include "model/Exceptions.h"
#include "model/VyxCalls.h"
#include "model/qt/IDevice.h"
#include "model/qt/LocalDeviceQt.h"
#include "model/qt/ConfigData.h"
#include "panels/FeatureTreeWidget.h"
#include "panels/RegisterGigE.h"
#include "panels/SystemInformation.h"
#include "shell/MarloMainWindow.h"
#include "shell/Options.h"
#include "ui_MarloMainWindow.h"
#include "WaitCursor.h"

using brindle::shell::WaitCursor;

namespace {

// Held as text and parsed by maintenanceAddress(); base 16 accepts the 0x prefix, so the result is
// 41956 in decimal. enableDisableMaintenanceMode() repeats the same number as its fallback, so the
// two have to change together.
constexpr const char* kMaintenanceAddress = "0xa3e4";
constexpr const char* kEnableMaintenance = "Enable Maintenance Mode";
constexpr const char* kDisableMaintenance = "Disable Maintenance Mode";
// createFilterDriverCheckBox() appends the camera's serial number to this prefix to form the
// object name. getDeviceFilterDriverCB() and getFilterDriverDevice() find their match through that
// name alone, so a change to how it is built affects both lookups.
constexpr const char* kFilterBoxPrefix = "filterCheckBox-";

std::optional<std::uint64_t> maintenanceAddress() {
    bool ok = false;
    const std::uint64_t address = QString::fromLatin1(kMaintenanceAddress).toULongLong(&ok, 16);
    if (!ok) return std::nullopt;
    return address;
}

// Reads four bytes into a 32-bit value. An empty result means the read failed, which callers can
// so tell apart from a register that holds 0.
std::optional<std::uint32_t> readRegister(vyxHandle camera, std::uint64_t address) {
    std::uint32_t value = 0;
    if (VYX::vyx().readMemory(camera, address, &value, sizeof value) != 0) return std::nullopt;
    return value;
}

// One to eight hexadecimal digits; a longer text is refused rather than cut to 32 bits.
std::optional<std::uint32_t> passwordValue(const QString& typed) {
    // A typed 0x prefix is refused too, because x is not a hexadecimal digit. "1F" passes and
    // becomes 31.
    static const QRegularExpression hexDigits(QStringLiteral("^[0-9A-Fa-f]{1,8}$"));
    if (!hexDigits.match(typed).hasMatch()) return std::nullopt;
    // The conversion needs no success flag: the pattern has already limited the text to eight
    // hexadecimal digits, and the largest of these, FFFFFFFF, just fits 32 bits.
    return typed.toUInt(nullptr, 16);
}

QString serialOf(Marlo::IDevice* device) { return QString::fromUtf8(device->getDeviceInfo().serialNumber); }

// The buffer starts zeroed and its last byte is set to zero after the call, so the conversion
// stops inside the 500 bytes however much text the library wrote.
QString errorText(VYX::vyxErr error) {
    char text[500] = {};
    VYX::vyx().getErrorDescription(error, text, sizeof text);
    text[sizeof text - 1] = '\0';
    return QString::fromUtf8(text);
}

}  // namespace

// Meant to run once per window: each call adds its connections anew, so a second call would make
// one click run its handler twice. The maintenance action goes through a lambda because its
// handler takes the camera as an argument, which is looked up at the moment of the click.
void MarloMainWindow::connectDeviceTools() {
    m_passwordDialog = std::make_shared<PasswordDialog>(this);
    connect(m_ui->actionEnable_Maintenance_Mode, &QAction::triggered, this, [this] {
        if (m_devices.selectActiveDevice()) enableDisableMaintenanceMode(m_devices.getSelectedDevice());
    });
    connect(m_ui->actionRegister_Editor, &QAction::triggered, this, &MarloMainWindow::open_register_edit);
    connect(m_ui->actionSet_Remote_Device_XML, &QAction::triggered, this, &MarloMainWindow::xml_file_camera);
    connect(m_ui->actionSave_Remote_Device_XML, &QAction::triggered, this,
            &MarloMainWindow::saveCameraXMLFileToDevice);
    connect(m_ui->actionSystem_Information, &QAction::triggered, this,
            &MarloMainWindow::displaySystemInformationDialog);
    connect(m_ui->actionOptions, &QAction::triggered, this, &MarloMainWindow::openOptionsDialog);
}

Options* MarloMainWindow::optionsDialog() const { return m_optionsDialog; }
RegisterGigE* MarloMainWindow::registerEditor() const { return m_registerEditor; }
SystemInformation* MarloMainWindow::systemInformationDialog() const { return m_systemInformation; }

// Deletes the tool windows and leaves the editor flag at 0. Deleting a null pointer does nothing,
// so dialogs that were not created need no check here.
void MarloMainWindow::dropDeviceTools() {
    delete m_systemInformation;
    delete m_optionsDialog;
    if (m_registerEditor) {
        // The connection is cut before the delete, so the editor cannot call back into
        // close_register_edit() while it is being destroyed.
        disconnect(m_registerEditor, SIGNAL(rejected()), this, SLOT(close_register_edit()));
        delete m_registerEditor;
    }
    m_registerEditorOpen = 0;
}

// Puts away what the tools hold for one camera. A null camera skips the check box and the options
// tab, but an open register editor is still closed.
void MarloMainWindow::closeDeviceTools(Marlo::IDevice* camera) {
    if (QCheckBox* box = camera != nullptr ? getDeviceFilterDriverCB(camera) : nullptr; box && box->isChecked()) {
        // Disconnected before it is unchecked: otherwise setChecked(false) would reach
        // enableFilterDriver() and switch the driver off on the camera, where only the box is
        // meant to go.
        disconnect(box, &QCheckBox::stateChanged, this, &MarloMainWindow::enableFilterDriver);
        box->setChecked(false);
        // deleteLater() takes effect only back in the event loop. Taking the box out of the tab
        // now keeps getDeviceFilterDriverCB() from finding it in the meantime, since that searches
        // the tab's direct children.
        box->setParent(nullptr);
        box->deleteLater();
    }
    // Closing a visible dialog rejects it, so close_register_edit() runs from here and resets the
    // flag, and WA_DeleteOnClose then has Qt delete the editor.
    if (m_registerEditorOpen == 1 && m_registerEditor) m_registerEditor->close();
    if (m_optionsDialog && camera != nullptr) m_optionsDialog->removeCameraOptionsTab(camera);
}

// ---- maintenance mode ----

void MarloMainWindow::initEnableMaintenanceModeEntry(Marlo::IDevice* device, bool deviceOpened) {
    constexpr const char* kTag = "MarloMainWindow::initEnableMaintenanceModeEntry";
    // With no camera open there is no register to ask; the entry offers to enable.
    if (!deviceOpened) {
        m_ui->actionEnable_Maintenance_Mode->setText(QString::fromLatin1(kEnableMaintenance));
        return;
    }
    if (device == nullptr) {
        BLOG_ERROR_TAG(kTag) << "Device is empty!";
        return;
    }
    try {
        const std::optional<std::uint64_t> address = maintenanceAddress();
        if (!address) {
            BLOG_ERROR_TAG(kTag) << "Error in string conversion!";
            return;
        }
        const std::optional<std::uint32_t> value = readRegister(device->VYX::Camera::nativeHandle(), *address);
        // After a failed read the state is unknown, so the entry keeps the text it had. The same
        // holds for a register value other than 0 or 1.
        if (!value) return;
        if (*value == 1) m_ui->actionEnable_Maintenance_Mode->setText(QString::fromLatin1(kDisableMaintenance));
        if (*value == 0) m_ui->actionEnable_Maintenance_Mode->setText(QString::fromLatin1(kEnableMaintenance));
    } catch (const std::exception& e) {
        logMessage(QStringLiteral("Error in initializing \"Enable Maintenance mode\" menu entry. Error: ") +
                   QString::fromLocal8Bit(e.what()));
    }
}

// Toggles by the value now in the register, not by the menu text, so a stale entry does not decide
// the direction. Each way follows the same pattern: write to the register, read it back, and
// change the menu text only if the value read confirms the switch. The return value of the write
// is not looked at; the read-back is the test.
void MarloMainWindow::enableDisableMaintenanceMode(Marlo::IDevice* camera) {
    if (camera == nullptr) return;
    try {
        const vyxHandle handle = camera->VYX::Camera::nativeHandle();
        const std::uint64_t address = maintenanceAddress().value_or(0xA3E4);
        // A failed read counts as 0 here, so it leads to the password question and not to the
        // disabling branch.
        std::uint32_t value = readRegister(handle, address).value_or(0);

        if (value == 1) {
            try {
                // Disabling needs no password: value still holds the 1 just read, and that is what
                // gets written. The mode counts as off once the register reads 0.
                VYX::vyx().writeMemory(handle, address, &value, sizeof value);
                // The comparison is with a filled optional, so a failed read equals neither 0 nor
                // 1 and is not taken for success. The enabling branch below relies on the same
                // rule.
                if (readRegister(handle, address) == std::optional<std::uint32_t>(0)) {
                    QMessageBox::information(this, QStringLiteral("Information"),
                                             QStringLiteral("Maintenance mode is disabled!"));
                    m_ui->actionEnable_Maintenance_Mode->setText(QString::fromLatin1(kEnableMaintenance));
                }
            } catch (const std::exception& e) {
                logMessage(QStringLiteral("Error in disabling Device Maintenance Mode. Error: ") +
                           QString::fromLocal8Bit(e.what()));
            }
            return;
        }

        // exec() blocks until the dialog is answered; a cancelled dialog leaves register and menu
        // untouched.
        if (m_passwordDialog->exec() != QDialog::Accepted) return;
        // The typed text stays in this scope only: it is never logged or kept.
        const QString typed = m_passwordDialog->getPassword();
        try {
            // Empty input gets its own message before the format check, since passwordValue()
            // would refuse it as well and the user would be told about hexadecimal digits.
            if (typed.isEmpty()) {
                const QString text = QStringLiteral("Password is empty. Failed to enable Device Maintenance Mode!");
                QMessageBox::information(this, QStringLiteral("Error"), text);
                logMessage(text);
                return;
            }
            const std::optional<std::uint32_t> password = passwordValue(typed);
            if (!password) {
                QMessageBox::information(this, QStringLiteral("Wrong format of Password!"),
                                         QStringLiteral("Passwort has to be hexadecimal!"));
                logMessage(QStringLiteral(
                    "Wrong format of Maintenance Mode Password!. Passwort has to be hexadecimal!"));
                return;
            }
            std::uint32_t number = *password;
            // The password itself is written to the register, and the camera answers through the
            // same address: reading 1 afterwards means it was accepted. Any other value, or a
            // failed read, is reported as an incorrect password.
            VYX::vyx().writeMemory(handle, address, &number, sizeof number);
            if (readRegister(handle, address) == std::optional<std::uint32_t>(1)) {
                QMessageBox::information(this, QStringLiteral("Information"),
                                         QStringLiteral("Maintenance mode is Enabled!"));
                m_ui->actionEnable_Maintenance_Mode->setText(QString::fromLatin1(kDisableMaintenance));
            } else {
                QMessageBox::information(this, QStringLiteral("Error"),
                                         QStringLiteral("Unable to enable Device Maintenance Mode. Incorrect password"));
            }
        } catch (const std::exception& e) {
            logMessage(QStringLiteral("Unable to enable Device Maintenance Mode. Error: ") +
                       QString::fromLocal8Bit(e.what()));
        }
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("Failed to Activate / Deactivate the Device Maintenance Mode! Error: ") +
                                    QString::fromLocal8Bit(e.what());
    }
}

// ---- filter driver ----

void MarloMainWindow::createFilterDriverCheckBox(Marlo::IDevice* camera, std::uint32_t numStreams,
                                                 const vyxDataStreamInfo& info) {
    if (camera == nullptr) return;
    const vyxDeviceInfo device = camera->getDeviceInfo();
    const QString serial = QString::fromUtf8(device.serialNumber);
    auto* box = new QCheckBox(m_ui->filterDriversTab);
    box->setObjectName(QString::fromLatin1(kFilterBoxPrefix) + serial);
    box->setText(QCoreApplication::translate("MarloMainWindow", "Use Filter Driver") + QStringLiteral(" - ") +
                 QString::fromUtf8(device.model) + QStringLiteral(" - ") + serial);
    auto* column = qobject_cast<QVBoxLayout*>(m_ui->filterDriversTab->layout());
    // Inserts before the layout's last item, which therefore stays at the end: with three items
    // the box goes to index 2. An empty layout gives index -1, which Qt takes as append.
    if (column != nullptr) column->insertWidget(column->count() - 1, box);
    // Hidden and disabled is the resting state; the box stays so when the camera has no streams or
    // does not use the filter driver.
    box->setEnabled(false);
    box->hide();
    connect(box, &QCheckBox::stateChanged, this, &MarloMainWindow::enableFilterDriver);
    setupFilterDriver(camera, numStreams, info, box);
}

// Shows the box only if the library reports the driver in use for this camera, then ticks it to
// match the camera. A failed query is shown to the user and treated as not in use.
void MarloMainWindow::setupFilterDriver(Marlo::IDevice* camera, uint32_t numStreams, vyxDataStreamInfo /*info*/,
                                        QCheckBox* cbFilterDriver) {
    if (numStreams == 0 || camera == nullptr || cbFilterDriver == nullptr) return;
    bool uses = false;
    const vyxErr err = VYX::vyx().isUsingS2iTL(camera->VYX::Camera::nativeHandle(), &uses);
    if (err != 0) {
        QMessageBox::warning(this, QStringLiteral("check s2i filter failed."), QStringLiteral("Error = %1").arg(err));
        uses = false;
    }
    if (!uses) return;
    cbFilterDriver->show();
    cbFilterDriver->setEnabled(true);
    // The signal is already connected to enableFilterDriver(), so without the blocker, setting the
    // initial tick would send a switch command to the camera.
    const QSignalBlocker block(cbFilterDriver);
    Marlo::IDevice* owner = getFilterDriverDevice(cbFilterDriver);
    if (owner == nullptr) return;
    try {
        cbFilterDriver->setChecked(owner->isFilterDriverEnabled());
    } catch (const std::exception&) {
        cbFilterDriver->setChecked(false);
    }
}

// Slot for the boxes' stateChanged. It finds its box through sender(), which is set only while a
// signal is being delivered, so a direct call returns without doing anything. Whatever the outcome
// of the switch, the box is finally set from what the camera reports, so a refused change springs
// back.
void MarloMainWindow::enableFilterDriver(int checked) {
    const bool on = checked == Qt::Checked;
    auto* box = qobject_cast<QCheckBox*>(sender());
    Marlo::IDevice* camera = box != nullptr ? getFilterDriverDevice(box) : nullptr;
    if (box == nullptr || camera == nullptr) return;
    try {
        camera->setFilterDriverEnabled(on);
    } catch (const VYX::GenericException& e) {
        const QString text = QStringLiteral("Failed to switch filter driver ") +
                             (on ? QStringLiteral(" on") : QStringLiteral(" off")) + QStringLiteral("! Error: ") +
                             QString::fromLocal8Bit(e.what());
        BLOG_WARNING_TAG("MarloMainWindow::enableFilterDriver") << text.toStdString();
        QMessageBox::warning(this, QStringLiteral("Filter driver error"), text);
    }
    // The version is written to the log for information only; failing to read it must not stop the
    // box from being brought into line below.
    try {
        emit sWriteLog(QStringLiteral("[INFO] - ") + QString::fromStdString(camera->getFilterDriverVersion()), true);
    } catch (const std::exception&) {
    }
    // Correcting the tick would otherwise emit stateChanged again and re-enter this slot.
    const QSignalBlocker block(box);
    try {
        box->setChecked(camera->isFilterDriverEnabled());
    } catch (const std::exception&) {
        box->setChecked(false);
    }
}

// Looks for the camera's serial number within the object names of the tab's direct children. The
// null result is logged as critical and is an ordinary return value that callers have to check.
QCheckBox* MarloMainWindow::getDeviceFilterDriverCB(Marlo::IDevice* device) {
    if (device != nullptr) {
        const QString serial = serialOf(device);
        for (QCheckBox* box : m_ui->filterDriversTab->findChildren<QCheckBox*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (box->objectName().contains(serial, Qt::CaseSensitive)) return box;
        }
    }
    qCritical() << "Failed to get the filter driver Check-box";
    return nullptr;
}

// The reverse lookup: walks the open cameras and returns the first whose serial number occurs in
// the box's object name. The pointer is borrowed from m_devices and is valid only as long as the
// camera stays in that table.
Marlo::IDevice* MarloMainWindow::getFilterDriverDevice(QCheckBox* box) {
    if (box != nullptr) {
        for (const auto& [id, camera] : m_devices.devices()) {
            if (box->objectName().contains(serialOf(camera.get()), Qt::CaseSensitive)) return camera.get();
        }
    }
    qCritical() << "Failed to get the corresponding Device for the filter driver check-box.";
    return nullptr;
}

// ---- the cameras' own error texts ----

void MarloMainWindow::showDeviceError(VYX::vyxErr error, QString title) {
    for (const auto& [id, camera] : m_devices.devices()) {
        const vyxHandle handle = camera->VYX::Camera::nativeHandle();
        char firmware[255] = {};
        std::uint64_t size = sizeof firmware;
        bool newFirmware = false;
        if (VYX::vyx().getFeatureString(handle, "DeviceFirmwareVersion", firmware, &size, VYX::VYX_DEVICE_MODULE) == 0) {
            firmware[sizeof firmware - 1] = '\0';
            const QString text = QString::fromUtf8(firmware);
            bool isNumber = false;
            // Only the part before the first dot counts: "3.10.2" gives 3 and qualifies, "2.9"
            // gives 2 and does not. Text that is not a number, such as "v3", clears isNumber and
            // counts as old firmware.
            const int major = text.section(QLatin1Char('.'), 0, 0).toInt(&isNumber, 10);
            newFirmware = isNumber && major >= 3;
        }
        if (newFirmware) {
            vyxFeatureParameter entry{};
            // If this feature cannot be read, the four detail lines are left out and the general
            // error line still follows.
            if (VYX::vyx().getFeatureEnum(handle, "DeviceErrorMessage", &entry, VYX::VYX_DEVICE_MODULE) == 0) {
                // The three fixed-size fields are cut off at their last byte, so the conversions
                // below cannot run past their ends.
                entry.stringValue[sizeof entry.stringValue - 1] = '\0';
                entry.toolTip[sizeof entry.toolTip - 1] = '\0';
                entry.displayName[sizeof entry.displayName - 1] = '\0';
                const QString lines[] = {
                    QStringLiteral("[DeviceErrorMessage] Enum entry: ") + QString::fromUtf8(entry.stringValue),
                    QStringLiteral("[DeviceErrorMessage] Tooltip: ") + QString::fromUtf8(entry.toolTip),
                    QStringLiteral("[DeviceErrorMessage] Description: ") + QString::fromUtf8(entry.displayName),
                    QStringLiteral("[DeviceErrorMessage] Error code: 0x%1")
                        .arg(static_cast<std::uint32_t>(entry.intValue), 8, 16, QLatin1Char('0')),
                };
                for (const QString& line : lines) psWriteLog(line, false);
            }
        }
        // Both texts go into one arg() call, which fills the places together; a "%2" inside the
        // title is therefore left as it is.
        emit sWriteLog(QStringLiteral("ERROR: %1 [%2]").arg(title, errorText(error)), true);
    }
}

// ---- register editor ----

void MarloMainWindow::open_register_edit() {
    guarded("MarloMainWindow::open_register_edit", [this] {
        // The flag admits one editor at a time. It is set after show() and cleared by
        // close_register_edit(), so both ends have to stay in step or the menu entry stops
        // working.
        if (m_registerEditorOpen == 1 || !m_devices.selectActiveDevice()) return;
        m_registerEditor = new RegisterGigE(this);
        connect(m_registerEditor, SIGNAL(rejected()), this, SLOT(close_register_edit()));
        // Closing the dialog also deletes it, so a fresh editor is created on each opening, bound
        // to the camera selected at that time.
        m_registerEditor->setAttribute(Qt::WA_DeleteOnClose);
        Marlo::IDevice* camera = m_devices.getSelectedDevice();
        m_registerEditor->setDeviceHandle(camera != nullptr ? camera->VYX::Camera::nativeHandle() : 0);
        m_registerEditor->show();
        m_registerEditorOpen = 1;
    });
}

// Reached through the editor's rejected() signal. It only frees the flag and drops the connection;
// deleting the dialog is left to WA_DeleteOnClose.
void MarloMainWindow::close_register_edit() {
    m_registerEditorOpen = 0;
    if (m_registerEditor) disconnect(m_registerEditor, SIGNAL(rejected()), this, SLOT(close_register_edit()));
}

// ---- device description ----

void MarloMainWindow::xml_file_camera() {
    guarded("MarloMainWindow::xml_file_camera", [this] {
        if (!m_devices.selectActiveDevice()) return;
        const QString path = QFileDialog::getOpenFileName(this, tr("Open XML File"), QString(), tr("XML Files (*.xml)"));
        if (path.isEmpty()) return;
        // Created after the file dialog has returned, so the user does not browse under a wait
        // cursor.
        const WaitCursor wait;
        Marlo::IDevice* camera = m_devices.getSelectedDevice();
        if (camera == nullptr) return;
        const vyxErr err =
            VYX::vyx().setRemoteDeviceXMLFile(camera->VYX::Camera::nativeHandle(), path.toUtf8().constData());
        FeatureTreeWidget* tree = nullptr;
        if (QTabWidget* tab = findDeviceFeatureTab(camera)) {
            // qobject_cast gives null for tabs of another type, so the loop goes on until the
            // first feature tree turns up or the tabs run out.
            for (int i = 0; i < tab->count() && tree == nullptr; ++i) tree = qobject_cast<FeatureTreeWidget*>(tab->widget(i));
        }
        if (err == 0 && tree != nullptr) {
            // The new description can change which features exist, so the tree is reset, at the
            // visibility level from the configuration.
            tree->reset(static_cast<VYX::vyxFeatureVisibility>(m_config->getFeatureVisibilityLevel()));
        } else {
            QMessageBox::warning(this, QStringLiteral("Set XML error!"), QStringLiteral("vyxErr = %1").arg(err));
        }
    });
}

// Fetches the description from the camera into a file the user picks. The camera's manifest URL
// decides whether it is saved as ZIP or XML, and a ZIP is then trimmed in place by
// extractZipPayload().
void MarloMainWindow::saveCameraXMLFileToDevice() {
    guarded("MarloMainWindow::saveCameraXMLFileToDevice", [this] {
        if (!m_devices.selectActiveDevice()) return;
        Marlo::IDevice* camera = m_devices.getSelectedDevice();
        if (camera == nullptr) return;
        const vyxHandle handle = camera->VYX::Camera::nativeHandle();
        char url[512] = {};
        std::uint64_t size = sizeof url;
        const bool read =
            VYX::vyx().getFeatureString(handle, "DeviceManifestPrimaryURL", url, &size, VYX::VYX_DEVICE_MODULE) == 0;
        url[sizeof url - 1] = '\0';
        // A case-sensitive search anywhere in the URL. If the URL could not be read, the file is
        // treated as XML and written as received.
        const bool isZip = read && QByteArray(url).contains("zip");
        const QString path =
            isZip ? m_services.saveFileName(this, tr("Save Camera ZIP File"), QString(), tr("zip Files (*.zip)"))
                  : m_services.saveFileName(this, tr("Save Camera XML File"), QString(), tr("XML Files (*.xml)"));
        if (path.isEmpty()) return;
        const WaitCursor wait;
        // Handle 0 stands in when the camera has no local device.
        const vyxHandle local = camera->localDevice() != nullptr ? camera->localDevice()->nativeHandle() : 0;
        const vyxErr err = VYX::vyx().fileUploadFromDevice(handle, local, path.toUtf8().constData(), "Xml", 9000,
                                                           nullptr, nullptr);
        QString failure;
        if (err != 0)
            failure = errorText(err);
        else if (isZip)
            failure = QString::fromStdString(extractZipPayload(path.toStdString()));
        if (!failure.isEmpty())
            QMessageBox::warning(this, QStringLiteral("Saving device description failed!"), failure);
    });
}

// Removes whatever precedes the first "PK" in the file, the two letters that open a ZIP record,
// and keeps the rest unchanged. Returns an empty string on success and otherwise the text to show
// the user.
std::string MarloMainWindow::extractZipPayload(const std::string& path) {
    std::vector<char> data;
    {
        std::error_code ignored;
        // Checked separately because on some platforms a directory can be opened as a stream and
        // fails only on reading. The error_code overload keeps a failed check from throwing; the
        // open below then decides.
        if (std::filesystem::is_directory(path, ignored)) return "Unable to open input file:" + path;
        std::ifstream in(path, std::ios::binary);
        if (!in) return "Unable to open input file:" + path;
        data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) return "Unable to open input file:" + path;
    }
    // The size serves as "not found": a real match lies at size - 2 at most, so the two cannot be
    // confused.
    std::size_t start = data.size();
    // Written as i + 1 < size because size - 1 would wrap around to a huge number for an empty
    // file.
    for (std::size_t i = 0; i + 1 < data.size(); ++i) {
        if (data[i] == 'P' && data[i + 1] == 'K') {
            start = i;
            break;
        }
    }
    if (start == data.size()) return "Zip header not found";
    // The archive is written beside the file and renamed over it, so a failed write
    // leaves the original whole.
    QSaveFile out(QString::fromStdString(path));
    // Unbuffered, so a short write (a full disk) shows in write() instead of vanishing in a late flush.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return "Unable to open output file: " + path;
    // For a 100-byte file with "PK" at index 4, 96 bytes are written, starting at that index.
    const qint64 length = static_cast<qint64>(data.size() - start);
    if (out.write(data.data() + start, length) != length || !out.commit())
        return "Unable to write output file: " + path;
    return {};
}
