#include "shell/ToolLaunchers.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <utility>

#include <QAction>
#include <QFileInfo>
#include <QMenu>

#include <brindle/log/log.h>
#include <brindle/os/registry.h>

#include "colour/dialog/ColvixCalcDialog.h"
#include "flatfield/FlatFieldDialog.h"
#include "model/qt/CameraQt.h"
#include "model/qt/ConfigData.h"
#include "shell/DeviceTable.h"
#include "adjust/window/JustageDlg.h"
#include "shell/MessageLog.h"
#include "shell/ObjectNames.h"

namespace brindle::shell {

namespace {

// The displays' listeners are off while a wizard runs, also when it ends by an exception.
class DisplayPause {
public:
    explicit DisplayPause(const ToolLaunchers::Links& links) : m_links(links) { m_links.pauseDisplays(); }
    ~DisplayPause() { m_links.resumeDisplays(); }
    DisplayPause(const DisplayPause&) = delete;
    DisplayPause& operator=(const DisplayPause&) = delete;

private:
    const ToolLaunchers::Links& m_links;
};

}  // namespace

ToolLaunchers::ToolLaunchers(QWidget* window, Actions actions, DeviceTable& devices, MessageLog& log,
                             ShellServices services, std::shared_ptr<ConfigData> config, Links links)
    : m_window(window),
      m_actions(actions),
      m_devices(devices),
      m_log(log),
      m_services(ShellServices::completed(std::move(services))),
      m_config(std::move(config)),
      m_links(std::move(links)),
      m_feed(std::make_shared<AdjustmentFeed>()) {
    connectActions();
}

ToolLaunchers::~ToolLaunchers() { dropForExit(); }

JustageDlg* ToolLaunchers::adjustmentDialog() const { return m_justageWindow.data(); }

FlatFieldDialog* ToolLaunchers::flatFieldDialog() const { return m_flatFieldDialog.data(); }

void ToolLaunchers::connectActions() {
    connect(m_actions.darkSignal, &QAction::triggered, this, [this] { createFlatFieldReference(1); });
    connect(m_actions.photoResponse, &QAction::triggered, this, [this] { createFlatFieldReference(2); });
    connect(m_actions.colourCalibration, &QAction::triggered, this, &ToolLaunchers::openColourCalibration);
    connect(m_actions.adjustment, &QAction::triggered, this, &ToolLaunchers::openAdjustment);
}

CameraQt* ToolLaunchers::selectedCamera(bool& chosen) {
    chosen = m_devices.selectActiveDevice();
    return chosen ? dynamic_cast<CameraQt*>(m_devices.getSelectedDevice()) : nullptr;
}

bool ToolLaunchers::refuseWhileStreaming(CameraQt* camera) {
    if (camera == nullptr || !camera->VYX::Camera::isAcquisitionRunning()) return false;
    m_services.warning(m_window, QStringLiteral("Image acquisition is running!"),
                       QStringLiteral("Camera is still streaming. Please stop acquisition and try it again."));
    return true;
}

void ToolLaunchers::createFlatFieldReference(int type) {
    m_log.guarded("ToolLaunchers::createFlatFieldReference", [&] {
        // A wizard is only ever left while it runs: a second request (a plug-in's, from inside
        // the wizard's event loop) must not delete it under its own feet.
        // The open one comes to the front instead, so the request is never lost from sight.
        if (FlatFieldDialog* open = m_flatFieldDialog.data()) {
            BLOG_INFO_TAG("ToolLaunchers::createFlatFieldReference") << "A flat-field wizard is already open.";
            m_log.write(QStringLiteral("The flat-field wizard \"%1\" is already open: it is brought to the front.")
                            .arg(open->windowTitle()),
                        false);
            open->setWindowState((open->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
            open->show();
            open->raise();
            open->activateWindow();
            return;
        }
        // Anything but DSNU or PRNU opens nothing: no camera choice, no wizard touching the
        // camera, the displays keep their frames.
        if (type != 1 && type != 2) {
            BLOG_ERROR_TAG("ToolLaunchers::createFlatFieldReference") << "Unknown reference type: " << type;
            return;
        }
        bool chosen = false;
        CameraQt* camera = selectedCamera(chosen);
        if (!chosen || refuseWhileStreaming(camera)) return;

        const DisplayPause pause(m_links);
        auto* dialog = new FlatFieldDialog(m_links.streamNames(camera), m_window, m_actions.start->isEnabled(), type,
                                           camera, m_config);
        m_flatFieldDialog = dialog;
        // Deleted on every way out, also when the wizard throws.
        const std::unique_ptr<FlatFieldDialog> owner(dialog);
        dialog->setWindowTitle(type == 1 ? QStringLiteral("Generate DSNU Reference")
                                         : QStringLiteral("Generate PRNU Reference"));
        dialog->exec();
    });
}

void ToolLaunchers::openColourCalibration() {
    m_log.guarded("ToolLaunchers::openColourCalibration", [&] {
        bool chosen = false;
        CameraQt* camera = selectedCamera(chosen);
        if (!chosen || refuseWhileStreaming(camera)) return;

        const DisplayPause pause(m_links);
        Marlo::ColvixCalcDialog dialog(m_links.streamNames(camera), m_window, camera, m_config);
        dialog.exec();
    });
}

void ToolLaunchers::openAdjustment() {
    m_log.guarded("ToolLaunchers::openAdjustment", [&] {
        if (!m_devices.selectActiveDevice()) return;
        auto* camera = dynamic_cast<CameraQt*>(m_devices.getSelectedDevice());
        if (camera != nullptr) camera->VYX::Camera::stopAcquisition();

        // An earlier dialog goes first and quietly: its later destruction must neither take
        // the new dialog's place nor abort the acquisition the new one drives.
        if (JustageDlg* earlier = m_justageWindow.data()) {
            disconnect(earlier, &QObject::destroyed, this, nullptr);
            m_feed->detach(earlier);
            m_justageWindow = nullptr;
            earlier->close();
        }

        auto* dialog = new JustageDlg(m_window, camera, m_config, 0);
        m_justageWindow = dialog;
        connect(
            dialog, &QObject::destroyed, this, [this, dialog] { endAdjustment(dialog); }, Qt::DirectConnection);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setAttribute(Qt::WA_Resized);
        dialog->hide();
        dialog->setFeed(m_feed);
        m_feed->attach(dialog);
        // Live frames go to the dialog, not to the displays, for as long as one is open.
        m_links.setFrameReceiver([feed = m_feed](const BaseImageContainerPtr& frame) { feed->deliver(frame); });
        m_actions.start->setEnabled(false);
        m_actions.snap->setEnabled(false);
    });
}

void ToolLaunchers::endAdjustment() { endAdjustment(m_justageWindow.data()); }

void ToolLaunchers::endAdjustment(JustageDlg* dialog) {
    m_log.guarded("ToolLaunchers::endAdjustment", [&] {
        // A newer dialog keeps its place.
        if (m_justageWindow && m_justageWindow.data() != dialog) return;
        m_feed->detach(dialog);
        m_justageWindow = nullptr;
        m_links.setFrameReceiver(nullptr);
        m_links.abortAcquisition();
        if (!m_devices.empty()) {
            m_actions.start->setEnabled(true);
            m_actions.snap->setEnabled(true);
        }
    });
}

void ToolLaunchers::closeAdjustment() {
    if (!m_justageWindow) return;
    m_justageWindow->close();
    m_justageWindow = nullptr;
}

void ToolLaunchers::displayCreated() {
    if (m_justageWindow) openAdjustment();
}

void ToolLaunchers::displayTabClosed() {
    if (m_justageWindow) m_justageWindow->closeLive();
}

void ToolLaunchers::dropForExit() {
    // The dialog goes now, quietly: as a child it would go after the window's parts and the
    // displays, and its end would call back into a window that is half gone.
    if (JustageDlg* dialog = m_justageWindow.data()) {
        disconnect(dialog, &QObject::destroyed, this, nullptr);
        m_justageWindow = nullptr;
        m_links.setFrameReceiver(nullptr);
        delete dialog;
    }
}

// ---- the adapter wizard ----

bool ToolLaunchers::isRealTimeKitInstalled() {
    try {
        std::uint32_t installed = 0;
        const auto store = brindle::os::RegistryStore::openDefault();
        return store.readDword(kRealTimeKitKey, kRealTimeKitValue, installed) == brindle::os::RegStatus::Ok &&
               installed != 0;
    } catch (const std::exception& e) {
        BLOG_WARNING_TAG("ToolLaunchers::isRealTimeKitInstalled") << e.what();
        return false;
    }
}

void ToolLaunchers::addAdapterWizardEntry() {
    if (!isRealTimeKitInstalled()) return;
    m_iveltonAction = new QAction(m_window);
    m_iveltonAction->setObjectName(QString::fromUtf8(kIveltonObjectName));
    m_iveltonAction->setText(tr(kIveltonText));
    // Placed before Options, which the Tools menu does not hold: it lands at the end.
    m_actions.tools->insertAction(m_actions.beforeTools, m_iveltonAction);
    connect(m_iveltonAction, &QAction::triggered, this, &ToolLaunchers::runAdapterWizard);
}

void ToolLaunchers::runAdapterWizard() {
    m_log.guarded("ToolLaunchers::runAdapterWizard", [this] {
        const QString folder = m_links.programFolder();
        const QString program = folder + QStringLiteral("/") + kIveltonProgram;
        if (!QFileInfo::exists(program)) {
            m_log.announce(
                QStringLiteral("[Error]: ivelton Application(%1) is not found in the installed location(%2).")
                    .arg(QString::fromUtf8(kIveltonProgram), folder));
            return;
        }
        // Blocks until the wizard ends, as the adapter list must be complete before discovery goes on.
        if (!m_services.runAndWait(program))
            m_log.announce(QStringLiteral("[Error]: ivelton Application(%1) could not be started.").arg(program));
    });
}

}  // namespace brindle::shell
