/*
 * Carries out the main window's device actions: the maintenance register, the filter driver check
 * boxes, the register editor, the camera description file and the options dialog. Actions aimed at
 * one camera first let DeviceTable settle which one is meant, then work on its native handle
 * through VYX::vyx() and report by message box or log. A filter driver box carries the camera's
 * serial number in its object name, and that name links box and camera in both directions. The
 * dialogs, and the flag for an open register editor, are shared by the open, close and exit paths.
 */
#include "shell/DeviceTools.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include <QAction>
#include <QDockWidget>
#include <QCheckBox>
#include <QCoreApplication>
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
#include "dialogs/SystemInformation.h"
#include "shell/DeviceTable.h"
#include "shell/MessageLog.h"
#include "dialogs/Options.h"
#include "WaitCursor.h"

namespace brindle::shell {

namespace {

constexpr const char* kMaintenanceAddress = "0xa3e4";
constexpr const char* kEnableMaintenance = "Enable Maintenance Mode";
constexpr const char* kDisableMaintenance = "Disable Maintenance Mode";
// Box names are this prefix plus the serial number, so serial 123 gives filterCheckBox-123;
// filterDriverBox and filterDriverCamera search that name.
constexpr const char* kFilterBoxPrefix = "filterCheckBox-";

std::optional<std::uint64_t> maintenanceAddress() {
    bool ok = false;
    // Base 16 accepts the 0x prefix, so the text becomes 41956; ok turns false if the constant is
    // ever edited into something unparsable.
    const std::uint64_t address = QString::fromLatin1(kMaintenanceAddress).toULongLong(&ok, 16);
    if (!ok) return std::nullopt;
    return address;
}

std::optional<std::uint32_t> readRegister(vyxHandle camera, std::uint64_t address) {
    std::uint32_t value = 0;
    // A nonzero status gives an empty optional, which keeps a failed read distinct from a register
    // that holds 0.
    if (VYX::vyx().readMemory(camera, address, &value, sizeof value) != 0) return std::nullopt;
    return value;
}

// One to eight hexadecimal digits; a longer text is refused rather than cut to 32 bits.
std::optional<std::uint32_t> passwordValue(const QString& typed) {
    // 1F passes and becomes 31; empty text, 0x1F and nine digits do not match. Eight digits are at
    // most FFFFFFFF, so the conversion below can't overflow.
    static const QRegularExpression hexDigits(QStringLiteral("^[0-9A-Fa-f]{1,8}$"));
    if (!hexDigits.match(typed).hasMatch()) return std::nullopt;
    return typed.toUInt(nullptr, 16);
}

QString serialOf(Marlo::IDevice* device) { return QString::fromUtf8(device->getDeviceInfo().serialNumber); }

QString errorText(VYX::vyxErr error) {
    char text[500] = {};
    VYX::vyx().getErrorDescription(error, text, sizeof text);
    text[sizeof text - 1] = '\0';
    return QString::fromUtf8(text);
}

}  // namespace

// The device table is held by reference, so it must outlive this object. Actions are connected
// last, once the members their handlers use are set.
DeviceTools::DeviceTools(Widgets widgets, DeviceTable& devices, MessageLog& log, ShellServices services,
                         std::shared_ptr<ConfigData> config, Links links)
    : m_widgets(widgets),
      m_devices(devices),
      m_log(log),
      m_services(ShellServices::completed(std::move(services))),
      m_config(std::move(config)),
      m_links(std::move(links)),
      m_passwordDialog(std::make_shared<PasswordDialog>(widgets.window)) {
    connectActions();
}

DeviceTools::~DeviceTools() { dropForExit(); }

void DeviceTools::connectActions() {
    connect(m_widgets.maintenance, &QAction::triggered, this, [this] {
        // An empty table also passes selectActiveDevice, so the camera may be null here;
        // toggleMaintenanceMode returns at once in that case.
        if (m_devices.selectActiveDevice()) toggleMaintenanceMode(m_devices.getSelectedDevice());
    });
    connect(m_widgets.registerEditor, &QAction::triggered, this, &DeviceTools::openRegisterEditor);
    connect(m_widgets.loadDescription, &QAction::triggered, this, &DeviceTools::loadDescription);
    connect(m_widgets.saveDescription, &QAction::triggered, this, &DeviceTools::saveDescription);
    connect(m_widgets.options, &QAction::triggered, this, &DeviceTools::openOptions);
}

Options* DeviceTools::optionsDialog() const { return m_optionsDialog; }

RegisterGigE* DeviceTools::registerEditor() const { return m_registerEditor; }

void DeviceTools::dropForExit() {
    delete m_optionsDialog;
    if (m_registerEditor) {
        // Cuts the link first so that tearing down the editor can't call registerEditorClosed on
        // an object that may itself be in its destructor.
        disconnect(m_registerEditor, &QDialog::rejected, this, nullptr);
        delete m_registerEditor;
    }
    m_registerEditorOpen = 0;
}

void DeviceTools::cameraClosing(Marlo::IDevice* camera) {
    // The box is found through the camera's serial number, so this must run while the camera
    // object still exists.
    if (QCheckBox* box = camera != nullptr ? filterDriverBox(camera) : nullptr; box && box->isChecked()) {
        // Unchecking would otherwise reach switchFilterDriver and switch the driver on a camera
        // that is closing.
        disconnect(box, &QCheckBox::stateChanged, this, nullptr);
        box->setChecked(false);
        // Deletion waits for the event loop, but losing its parent now keeps the box out of later
        // searches among the filterDrivers children.
        box->setParent(nullptr);
        box->deleteLater();
    }
    // Closing rejects the dialog, which runs registerEditorClosed and clears the flag;
    // WA_DeleteOnClose then frees the editor. This happens for a null camera too.
    if (m_registerEditorOpen == 1 && m_registerEditor) m_registerEditor->close();
    if (m_optionsDialog && camera != nullptr) m_optionsDialog->removeCameraOptionsTab(camera);
}

// ---- maintenance mode ----

void DeviceTools::initMaintenanceEntry(Marlo::IDevice* device, bool deviceOpened) {
    constexpr const char* kTag = "MarloMainWindow::initEnableMaintenanceModeEntry";
    // With no camera open there is no register to ask; the entry offers to enable.
    if (!deviceOpened) {
        m_widgets.maintenance->setText(QString::fromLatin1(kEnableMaintenance));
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
        // A failed read, like a value other than 0 or 1, leaves the entry's text as it was.
        if (!value) return;
        if (*value == 1) m_widgets.maintenance->setText(QString::fromLatin1(kDisableMaintenance));
        if (*value == 0) m_widgets.maintenance->setText(QString::fromLatin1(kEnableMaintenance));
    } catch (const std::exception& e) {
        m_log.write(QStringLiteral("Error in initializing \"Enable Maintenance mode\" menu entry. Error: ") +
                        QString::fromLocal8Bit(e.what()),
                    true);
    }
}

// Reads the register to choose the direction: 1 takes the disable path, anything else asks for a
// password and writes its number to the same address. Success is judged by reading the register
// back, not by the write's status, and the menu text changes only after that check.
void DeviceTools::toggleMaintenanceMode(Marlo::IDevice* camera) {
    if (camera == nullptr) return;
    try {
        const vyxHandle handle = camera->VYX::Camera::nativeHandle();
        const std::uint64_t address = maintenanceAddress().value_or(0xA3E4);
        // A failed read counts as 0 and so leads to the password prompt.
        std::uint32_t value = readRegister(handle, address).value_or(0);

        if (value == 1) {
            try {
                VYX::vyx().writeMemory(handle, address, &value, sizeof value);
                if (readRegister(handle, address) == std::optional<std::uint32_t>(0)) {
                    m_services.information(m_widgets.window, QStringLiteral("Information"),
                                           QStringLiteral("Maintenance mode is disabled!"));
                    m_widgets.maintenance->setText(QString::fromLatin1(kEnableMaintenance));
                }
            } catch (const std::exception& e) {
                m_log.write(QStringLiteral("Error in disabling Device Maintenance Mode. Error: ") +
                                QString::fromLocal8Bit(e.what()),
                            true);
            }
            return;
        }

        if (m_passwordDialog->exec() != QDialog::Accepted) return;
        // The typed text stays in this scope only: it is never logged or kept.
        const QString typed = m_passwordDialog->getPassword();
        try {
            if (typed.isEmpty()) {
                const QString text = QStringLiteral("Password is empty. Failed to enable Device Maintenance Mode!");
                m_services.information(m_widgets.window, QStringLiteral("Error"), text);
                m_log.write(text, true);
                return;
            }
            const std::optional<std::uint32_t> password = passwordValue(typed);
            if (!password) {
                m_services.information(m_widgets.window, QStringLiteral("Wrong format of Password!"),
                                       QStringLiteral("Passwort has to be hexadecimal!"));
                m_log.write(
                    QStringLiteral("Wrong format of Maintenance Mode Password!. Passwort has to be hexadecimal!"),
                    true);
                return;
            }
            std::uint32_t number = *password;
            VYX::vyx().writeMemory(handle, address, &number, sizeof number);
            // An empty optional from a failed read is unequal to 1 as well, so that case ends in
            // the else branch with the menu text unchanged.
            if (readRegister(handle, address) == std::optional<std::uint32_t>(1)) {
                m_services.information(m_widgets.window, QStringLiteral("Information"),
                                       QStringLiteral("Maintenance mode is Enabled!"));
                m_widgets.maintenance->setText(QString::fromLatin1(kDisableMaintenance));
            } else {
                m_services.information(m_widgets.window, QStringLiteral("Error"),
                                       QStringLiteral("Unable to enable Device Maintenance Mode. Incorrect password"));
            }
        } catch (const std::exception& e) {
            m_log.write(
                QStringLiteral("Unable to enable Device Maintenance Mode. Error: ") + QString::fromLocal8Bit(e.what()),
                true);
        }
    } catch (const std::exception& e) {
        BLOG_WARNING_TAG("DeviceTools::toggleMaintenanceMode")
            << "Failed to Activate / Deactivate the Device Maintenance Mode! Error: " << e.what();
    }
}

// ---- filter driver ----

void DeviceTools::addFilterDriverBox(Marlo::IDevice* camera, std::uint32_t numStreams, const vyxDataStreamInfo& info) {
    // The camera has to be in the device table already, because setupFilterDriver looks it up
    // there by the box name; otherwise the box can appear but stays unchecked.
    if (camera == nullptr) return;
    const vyxDeviceInfo device = camera->getDeviceInfo();
    const QString serial = QString::fromUtf8(device.serialNumber);
    auto* box = new QCheckBox(m_widgets.filterDrivers);
    box->setObjectName(QString::fromLatin1(kFilterBoxPrefix) + serial);
    box->setText(QCoreApplication::translate("MarloMainWindow", "Use Filter Driver") + QStringLiteral(" - ") +
                 QString::fromUtf8(device.model) + QStringLiteral(" - ") + serial);
    auto* column = qobject_cast<QVBoxLayout*>(m_widgets.filterDrivers->layout());
    // Inserts before the layout's last item: with three items the box goes to index 2. An empty
    // layout gives -1, which Qt treats as append.
    if (column != nullptr) column->insertWidget(column->count() - 1, box);
    box->setEnabled(false);
    box->hide();
    connect(box, &QCheckBox::stateChanged, this, [this, box](int checked) { switchFilterDriver(box, checked); });
    setupFilterDriver(camera, numStreams, info, box);
}

void DeviceTools::setupFilterDriver(Marlo::IDevice* camera, uint32_t numStreams, vyxDataStreamInfo /*info*/,
                                    QCheckBox* cbFilterDriver) {
    if (numStreams == 0 || camera == nullptr || cbFilterDriver == nullptr) return;
    bool uses = false;
    const vyxErr err = VYX::vyx().isUsingS2iTL(camera->VYX::Camera::nativeHandle(), &uses);
    if (err != 0) {
        m_services.warning(m_widgets.window, QStringLiteral("check s2i filter failed."),
                           QStringLiteral("Error = %1").arg(err));
        uses = false;
    }
    // When isUsingS2iTL fails or reports false, the box keeps the hidden and disabled state it was
    // created with.
    if (!uses) return;
    cbFilterDriver->show();
    cbFilterDriver->setEnabled(true);
    // The stateChanged handler is already connected, so without the block this first setChecked
    // would send a switch request back to the camera.
    const QSignalBlocker block(cbFilterDriver);
    Marlo::IDevice* owner = filterDriverCamera(cbFilterDriver);
    if (owner == nullptr) return;
    try {
        cbFilterDriver->setChecked(owner->isFilterDriverEnabled());
    } catch (const std::exception&) {
        cbFilterDriver->setChecked(false);
    }
}

// The box is only a request: the camera is asked to switch, then its own state is read back into
// the box. After a failed switch the check mark therefore returns to what the camera reports, or
// to unchecked if that can't be read.
void DeviceTools::switchFilterDriver(QCheckBox* box, int checked) {
    const bool on = checked == Qt::Checked;
    Marlo::IDevice* camera = box != nullptr ? filterDriverCamera(box) : nullptr;
    if (box == nullptr || camera == nullptr) return;
    try {
        camera->setFilterDriverEnabled(on);
    } catch (const VYX::GenericException& e) {
        const QString text = QStringLiteral("Failed to switch filter driver ") +
                             (on ? QStringLiteral(" on") : QStringLiteral(" off")) + QStringLiteral("! Error: ") +
                             QString::fromLocal8Bit(e.what());
        BLOG_WARNING_TAG("MarloMainWindow::enableFilterDriver") << text.toStdString();
        m_services.warning(m_widgets.window, QStringLiteral("Filter driver error"), text);
    }
    try {
        m_log.announce(QStringLiteral("[INFO] - ") + QString::fromStdString(camera->getFilterDriverVersion()));
    } catch (const std::exception&) {}
    // Correcting the box would otherwise emit stateChanged and enter this method again.
    const QSignalBlocker block(box);
    try {
        box->setChecked(camera->isFilterDriverEnabled());
    } catch (const std::exception&) {
        box->setChecked(false);
    }
}

// Returns the first direct child whose object name contains the serial number. A null device or no
// match is logged and gives null, which callers have to check.
QCheckBox* DeviceTools::filterDriverBox(Marlo::IDevice* device) {
    if (device != nullptr) {
        const QString serial = serialOf(device);
        for (QCheckBox* box :
             m_widgets.filterDrivers->findChildren<QCheckBox*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (box->objectName().contains(serial, Qt::CaseSensitive)) return box;
        }
    }
    BLOG_ERROR_TAG("DeviceTools::filterDriverBox") << "Failed to get the filter driver Check-box";
    return nullptr;
}

// The reverse lookup walks the device table, so a camera that has been removed is no longer found
// even if its box still exists.
Marlo::IDevice* DeviceTools::filterDriverCamera(QCheckBox* box) {
    if (box != nullptr) {
        for (const auto& [id, camera] : m_devices.devices()) {
            if (box->objectName().contains(serialOf(camera.get()), Qt::CaseSensitive)) return camera.get();
        }
    }
    BLOG_ERROR_TAG("DeviceTools::filterDriverCamera")
        << "Failed to get the corresponding Device for the filter driver check-box.";
    return nullptr;
}

// ---- the cameras' own error texts ----

void DeviceTools::showDeviceError(VYX::vyxErr error, const QString& title) {
    // No handle is passed in, so the error is announced once for each camera in the table; with an
    // empty table nothing is reported.
    for (const auto& [id, camera] : m_devices.devices()) {
        const vyxHandle handle = camera->VYX::Camera::nativeHandle();
        char firmware[255] = {};
        std::uint64_t size = sizeof firmware;
        bool newFirmware = false;
        if (VYX::vyx().getFeatureString(handle, "DeviceFirmwareVersion", firmware, &size, VYX::VYX_DEVICE_MODULE) ==
            0) {
            firmware[sizeof firmware - 1] = '\0';
            const QString text = QString::fromUtf8(firmware);
            bool isNumber = false;
            const int major = text.section(QLatin1Char('.'), 0, 0).toInt(&isNumber, 10);
            // 3.1.0 gives 3 and passes, 2.9 does not, and V3.1 fails the number conversion. Only
            // firmware that passes is asked for DeviceErrorMessage.
            newFirmware = isNumber && major >= 3;
        }
        if (newFirmware) {
            vyxFeatureParameter entry{};
            if (VYX::vyx().getFeatureEnum(handle, "DeviceErrorMessage", &entry, VYX::VYX_DEVICE_MODULE) == 0) {
                entry.stringValue[sizeof entry.stringValue - 1] = '\0';
                entry.toolTip[sizeof entry.toolTip - 1] = '\0';
                entry.displayName[sizeof entry.displayName - 1] = '\0';
                // The code is zero-padded to eight hex digits, so 255 is shown as 0x000000ff.
                const QString lines[] = {
                    QStringLiteral("[DeviceErrorMessage] Enum entry: ") + QString::fromUtf8(entry.stringValue),
                    QStringLiteral("[DeviceErrorMessage] Tooltip: ") + QString::fromUtf8(entry.toolTip),
                    QStringLiteral("[DeviceErrorMessage] Description: ") + QString::fromUtf8(entry.displayName),
                    QStringLiteral("[DeviceErrorMessage] Error code: 0x%1")
                        .arg(static_cast<std::uint32_t>(entry.intValue), 8, 16, QLatin1Char('0')),
                };
                for (const QString& line : lines) m_log.write(line, false);
            }
        }
        m_log.announce(QStringLiteral("ERROR: %1 [%2]").arg(title, errorText(error)));
    }
}

// ---- register editor ----

void DeviceTools::openRegisterEditor() {
    m_log.guarded("DeviceTools::openRegisterEditor", [this] {
        // The flag is tested first, so a second click neither opens another editor nor brings up
        // the camera choice.
        if (m_registerEditorOpen == 1 || !m_devices.selectActiveDevice()) return;
        m_registerEditor = new RegisterGigE(m_widgets.window);
        connect(m_registerEditor, &QDialog::rejected, this, &DeviceTools::registerEditorClosed);
        // The editor frees itself when closed, so each opening builds a new one.
        m_registerEditor->setAttribute(Qt::WA_DeleteOnClose);
        Marlo::IDevice* camera = m_devices.getSelectedDevice();
        m_registerEditor->setDeviceHandle(camera != nullptr ? camera->VYX::Camera::nativeHandle() : 0);
        m_registerEditor->show();
        m_registerEditorOpen = 1;
    });
}

void DeviceTools::registerEditorClosed() {
    m_registerEditorOpen = 0;
    if (m_registerEditor) disconnect(m_registerEditor, &QDialog::rejected, this, &DeviceTools::registerEditorClosed);
}

// ---- device description ----

void DeviceTools::loadDescription() {
    m_log.guarded("DeviceTools::loadDescription", [this] {
        if (!m_devices.selectActiveDevice()) return;
        const QString path =
            m_services.openFileName(m_widgets.window, tr("Open XML File"), QString(), tr("XML Files (*.xml)"));
        if (path.isEmpty()) return;
        // Created after the dialogs, so it spans the device call and the tree rebuild but not the
        // time the user spends choosing.
        const WaitCursor wait;
        Marlo::IDevice* camera = m_devices.getSelectedDevice();
        if (camera == nullptr) return;
        const vyxErr err =
            VYX::vyx().setRemoteDeviceXMLFile(camera->VYX::Camera::nativeHandle(), path.toUtf8().constData());
        FeatureTreeWidget* tree = nullptr;
        if (QTabWidget* tab = m_links.cameraTab(camera)) {
            for (int i = 0; i < tab->count() && tree == nullptr; ++i)
                tree = qobject_cast<FeatureTreeWidget*>(tab->widget(i));
        }
        // The tree is rebuilt only when the call succeeded and the camera's tabs hold a
        // FeatureTreeWidget; missing either ends in the warning.
        if (err == 0 && tree != nullptr) {
            tree->reset(static_cast<VYX::vyxFeatureVisibility>(m_config->getFeatureVisibilityLevel()));
        } else {
            m_services.warning(m_widgets.window, QStringLiteral("Set XML error!"),
                               QStringLiteral("vyxErr = %1").arg(err));
        }
    });
}

void DeviceTools::saveDescription() {
    m_log.guarded("DeviceTools::saveDescription", [this] {
        if (!m_devices.selectActiveDevice()) return;
        Marlo::IDevice* camera = m_devices.getSelectedDevice();
        if (camera == nullptr) return;
        const vyxHandle handle = camera->VYX::Camera::nativeHandle();
        char url[512] = {};
        std::uint64_t size = sizeof url;
        const bool read =
            VYX::vyx().getFeatureString(handle, "DeviceManifestPrimaryURL", url, &size, VYX::VYX_DEVICE_MODULE) == 0;
        url[sizeof url - 1] = '\0';
        // The manifest URL decides the file type for the save dialog and for the later extraction.
        // The match is case-sensitive, and a failed read counts as XML.
        const bool isZip = read && QByteArray(url).contains("zip");
        const QString path = isZip ? m_services.saveFileName(m_widgets.window, tr("Save Camera ZIP File"), QString(),
                                                             tr("zip Files (*.zip)"))
                                   : m_services.saveFileName(m_widgets.window, tr("Save Camera XML File"), QString(),
                                                             tr("XML Files (*.xml)"));
        if (path.isEmpty()) return;
        const WaitCursor wait;
        const vyxHandle local = camera->localDevice() != nullptr ? camera->localDevice()->nativeHandle() : 0;
        const vyxErr err =
            VYX::vyx().fileUploadFromDevice(handle, local, path.toUtf8().constData(), "Xml", 9000, nullptr, nullptr);
        QString failure;
        if (err != 0)
            failure = errorText(err);
        else if (isZip)
            failure = QString::fromStdString(extractZipPayload(path.toStdString()));
        if (!failure.isEmpty())
            m_services.warning(m_widgets.window, QStringLiteral("Saving device description failed!"), failure);
    });
}

// Rewrites the file so that it begins at its first PK pair and returns an empty string, or an
// error text on failure. With abcPK at the front the search stops at 3 and the first three bytes
// are dropped; a file already starting with PK keeps its content.
std::string DeviceTools::extractZipPayload(const std::string& path) {
    std::vector<char> data;
    {
        // The inner block closes the input stream before the same path is replaced below; some
        // platforms refuse to rename over an open file.
        std::error_code ignored;
        // Some platforms open a directory as a stream without error, so it is ruled out
        // beforehand.
        if (std::filesystem::is_directory(path, ignored)) return "Unable to open input file:" + path;
        std::ifstream in(path, std::ios::binary);
        if (!in) return "Unable to open input file:" + path;
        data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) return "Unable to open input file:" + path;
    }
    // The size serves as the not-found mark. Empty data skips the loop and ends as header not
    // found, and testing i + 1 against the size keeps the second byte in range without underflow.
    std::size_t start = data.size();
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
    const qint64 length = static_cast<qint64>(data.size() - start);
    if (out.write(data.data() + start, length) != length || !out.commit())
        return "Unable to write output file: " + path;
    return {};
}

// ---- options ----

void DeviceTools::openOptions() {
    m_log.guarded("DeviceTools::openOptions", [this] {
        // Each opening discards the earlier dialog, so the camera tabs match the table at this
        // moment.
        delete m_optionsDialog;
        m_optionsDialog = new Options(m_config, m_widgets.window);
        // The dialog is its own context object, so the connection ends with it; the direct type
        // runs onOptionChanged before the emitting call returns.
        connect(
            m_optionsDialog, &Options::optionChanged, m_optionsDialog,
            [this](EBasicSettings type, bool enable) { onOptionChanged(type, enable); }, Qt::DirectConnection);
        for (const auto& [id, camera] : m_devices.devices()) m_optionsDialog->addCameraOptionsTab(camera.get());
        m_links.enableConfigurationWidget(m_config->getConfiguration().m_loadPluginsEnabled);
        m_optionsDialog->open();
    });
}

void DeviceTools::onOptionChanged(int type, bool enable) {
    m_log.guarded("DeviceTools::onOptionChanged", [&] {
        if (type == EBasicSettings::ConfigurationWidget) {
            m_links.enableConfigurationWidget(enable);
            showConfigurationWidget(enable);
            // The dock and the stored setting follow the option even without cameras; pages are
            // loaded or unloaded only when the table holds a device.
            if (m_devices.empty()) return;
            if (enable)
                m_links.loadPages();
            else
                m_links.unloadPages();
        } else if (type == EBasicSettings::Lsb) {
            m_config->setLsbEnabled(enable);
        }
    });
}

void DeviceTools::showConfigurationWidget(bool enable) {
    m_config->setViewConfigWidgetEnabled(enable);
    // Keeps the dock's own signals from reaching handlers as if the user had shown or closed it.
    const QSignalBlocker block(m_widgets.configurationDock);
    m_widgets.configurationDock->setVisible(enable);
}

void DeviceTools::setOptionsConfigurationEnabled(bool enable) {
    if (m_optionsDialog) m_optionsDialog->setConfigurationWidgetEnabled(enable);
}

void DeviceTools::removeFilterDriverBoxes() {
    // findChildren returns a separate list, so deleting a box doesn't disturb the loop.
    for (QCheckBox* box : m_widgets.filterDrivers->findChildren<QCheckBox*>()) delete box;
}

// isHidden asks whether the box itself was hidden, not whether it is on screen, so a shown box
// inside a closed dock still follows the grab state.
void DeviceTools::followGrabState(Marlo::IDevice* device, bool grabbing) {
    // Only a shown box (a camera on the Zuzaro producer) is ever enabled.
    if (QCheckBox* box = filterDriverBox(device); box != nullptr && !box->isHidden()) box->setEnabled(!grabbing);
}

}  // namespace brindle::shell
