// The calibration wizards (flat-field references, colour calibration) and the optical
// adjustment dialog, opened for the selected camera.
#include <memory>

#include <QAction>
#include <QMessageBox>
#include <QSignalMapper>

#include <brindle/log/log.h>

#include "colour/dialog/ColvixCalcDialog.h"
#include "flatfield/FlatFieldDialog.h"
#include "model/qt/CameraQt.h"
#include "shell/JustageDlg.h"
#include "shell/MarloMainWindow.h"
#include "ui_MarloMainWindow.h"

namespace {

// The window's listeners are off while a wizard runs, also when it ends by an exception.
class ListenerPause {
public:
    explicit ListenerPause(MarloMainWindow* window) : m_window(window) { m_window->UnregisterAllListeners(); }
    ~ListenerPause() { m_window->registerAllListeners(); }
    ListenerPause(const ListenerPause&) = delete;
    ListenerPause& operator=(const ListenerPause&) = delete;

private:
    MarloMainWindow* m_window;
};

}  // namespace

void MarloMainWindow::connectToolLaunchers() {
    m_flatFieldMapper = new QSignalMapper(this);
    connect(m_ui->actionDarkSignalNonUniformity, SIGNAL(triggered()), m_flatFieldMapper, SLOT(map()));
    connect(m_ui->actionPhotoResponseNoneUniformity, SIGNAL(triggered()), m_flatFieldMapper, SLOT(map()));
    m_flatFieldMapper->setMapping(m_ui->actionDarkSignalNonUniformity, 1);
    m_flatFieldMapper->setMapping(m_ui->actionPhotoResponseNoneUniformity, 2);
    connect(m_flatFieldMapper, SIGNAL(mappedInt(int)), this, SLOT(createFlatFieldReference(int)));
    connect(m_ui->actionGenerateCCM, &QAction::triggered, this, &MarloMainWindow::openColvixCalcDialog);

    m_adjustmentMapper = new QSignalMapper(this);
    connect(m_ui->actionPerform_Justage, SIGNAL(triggered()), m_adjustmentMapper, SLOT(map()));
    m_adjustmentMapper->setMapping(m_ui->actionPerform_Justage, 1);
    connect(m_adjustmentMapper, SIGNAL(mappedInt(int)), this, SLOT(createJustage(int)));
}

CameraQt* MarloMainWindow::selectedCameraForTool(bool& chosen) {
    chosen = m_devices.selectActiveDevice();
    return chosen ? dynamic_cast<CameraQt*>(m_devices.getSelectedDevice()) : nullptr;
}

bool MarloMainWindow::refuseWhileStreaming(CameraQt* camera) {
    if (camera == nullptr || !camera->VYX::Camera::isAcquisitionRunning()) return false;
    QMessageBox::warning(this, QStringLiteral("Image acquisition is running!"),
                         QStringLiteral("Camera is still streaming. Please stop acquisition and try it again."),
                         QMessageBox::Ok);
    return true;
}

void MarloMainWindow::createFlatFieldReference(int type) {
    guarded("MarloMainWindow::createFlatFieldReference", [&] {
        // A wizard is only ever left while it runs: a second request (a plug-in's, from inside
        // the wizard's event loop) must not delete it under its own feet.
        // The open one comes to the front instead, so the request is never lost from sight.
        if (FlatFieldDialog* open = m_flatFieldDialog.data()) {
            BLOG_INFO_TAG("MarloMainWindow::createFlatFieldReference") << "A flat-field wizard is already open.";
            psWriteLog(QStringLiteral("The flat-field wizard \"%1\" is already open: it is brought to the front.")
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
            BLOG_ERROR_TAG("MarloMainWindow::createFlatFieldReference") << "Unknown reference type: " << type;
            return;
        }
        bool chosen = false;
        CameraQt* camera = selectedCameraForTool(chosen);
        if (!chosen || refuseWhileStreaming(camera)) return;

        const ListenerPause pause(this);
        auto* dialog = new FlatFieldDialog(getAllDataStreamNames(camera), this, m_ui->actionStart_grabbing->isEnabled(),
                                           type, camera, m_config);
        m_flatFieldDialog = dialog;
        // Deleted on every way out, also when the wizard throws.
        const std::unique_ptr<FlatFieldDialog> owner(dialog);
        dialog->setWindowTitle(type == 1 ? QStringLiteral("Generate DSNU Reference")
                                         : QStringLiteral("Generate PRNU Reference"));
        dialog->exec();
    });
}

void MarloMainWindow::openColvixCalcDialog() {
    guarded("MarloMainWindow::openColvixCalcDialog", [&] {
        bool chosen = false;
        CameraQt* camera = selectedCameraForTool(chosen);
        if (!chosen || refuseWhileStreaming(camera)) return;

        const ListenerPause pause(this);
        Marlo::ColvixCalcDialog dialog(getAllDataStreamNames(camera), this, camera, m_config);
        dialog.exec();
    });
}

void MarloMainWindow::createJustage(int /*windowMode*/) {
    guarded("MarloMainWindow::createJustage", [&] {
        if (!m_devices.selectActiveDevice()) return;
        auto* camera = dynamic_cast<CameraQt*>(m_devices.getSelectedDevice());
        if (camera != nullptr) camera->VYX::Camera::stopAcquisition();

        // An earlier dialog goes first and quietly: its later destruction must neither take
        // the new dialog's place nor abort the acquisition the new one drives.
        if (JustageDlg* earlier = m_justageWindow.data()) {
            disconnect(earlier, &QObject::destroyed, this, nullptr);
            m_adjustmentFeed->detach(earlier);
            m_justageWindow = nullptr;
            earlier->close();
        }

        auto* dialog = new JustageDlg(this, camera, m_config, 0);
        m_justageWindow = dialog;
        connect(dialog, &QObject::destroyed, this, [this, dialog] { endJustage(dialog); }, Qt::DirectConnection);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setAttribute(Qt::WA_Resized);
        dialog->hide();
        dialog->setFeed(m_adjustmentFeed);
        m_adjustmentFeed->attach(dialog);
        // Live frames go to the dialog, not to the displays, for as long as one is open.
        setAdjustFrameReceiver([feed = m_adjustmentFeed](const BaseImageContainerPtr& frame) { feed->deliver(frame); });
        m_ui->actionStart_grabbing->setEnabled(false);
        m_ui->actionSnap->setEnabled(false);
    });
}

void MarloMainWindow::closeJustage() { endJustage(m_justageWindow.data()); }

void MarloMainWindow::endJustage(JustageDlg* dialog) {
    guarded("MarloMainWindow::closeJustage", [&] {
        // A newer dialog keeps its place.
        if (m_justageWindow && m_justageWindow.data() != dialog) return;
        m_adjustmentFeed->detach(dialog);
        m_justageWindow = nullptr;
        setAdjustFrameReceiver(nullptr);
        abortAcquisition();
        if (!m_devices.empty()) {
            m_ui->actionStart_grabbing->setEnabled(true);
            m_ui->actionSnap->setEnabled(true);
        }
    });
}

JustageDlg* MarloMainWindow::justageDialog() const { return m_justageWindow.data(); }

FlatFieldDialog* MarloMainWindow::flatFieldDialog() const { return m_flatFieldDialog.data(); }

void MarloMainWindow::dropToolsForExit() {
    // The dialog goes now, quietly: as a child it would go after the window's members and
    // the displays, and its end would call back into a window that is half gone.
    if (JustageDlg* dialog = m_justageWindow.data()) {
        disconnect(dialog, &QObject::destroyed, this, nullptr);
        m_justageWindow = nullptr;
        setAdjustFrameReceiver(nullptr);
        delete dialog;
    }
}
