// The steps a user takes in the real window to reach the emulated camera, shared by the
// desktop tests: Discovery until the camera is listed, then Open until it can grab.
#pragma once

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStringList>
#include <QTest>
#include <QTreeWidget>

#include <qttest/QtTestSupport.h>

#include "dialogs/WaitDialog.h"
#include "model/qt/CameraQt.h"
#include "panels/DiscoveryDlg.h"
#include "panels/DiscoveryNames.h"
#include "shell/MarloMainWindow.h"
#include "EmulatedCamera.h"

namespace shelltest {

inline constexpr int kStepWaitMs = 60000;

// The window's log lines as the GUI thread receives them. sWriteLog is also emitted on the
// camera library's threads (a lost camera is logged by its heartbeat): a QSignalSpy would
// append there while the test reads it, so the lines are queued to this object instead.
class LogLines : public QObject {
public:
    explicit LogLines(MarloMainWindow& window) {
        connect(&window, &MarloMainWindow::sWriteLog, this, [this](const QString& line, bool) { m_lines << line; });
    }
    QStringList containing(const QString& text) const { return m_lines.filter(text); }

private:
    QStringList m_lines;
};

// Whether the window's "in progress" dialog is showing.
inline bool waitDialogShown() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<WaitDialog*>(widget) != nullptr && widget->isVisible()) return true;
    return false;
}

// Opens Discovery and searches until the camera with `serial` is listed: the dialog's own
// search when it shows comes first, and a lost discovery datagram costs one more round.
// The camera's row, or null when it never showed.
inline QTreeWidgetItem* discoverInDialog(MarloMainWindow& window, const char* serial, int rounds = 10) {
    namespace names = brindle::panels::names;
    using brindle::qttest::child;
    child<QAction>(&window, QStringLiteral("actionDiscovery"))->trigger();
    DiscoveryDlg* dialog = window.discoveryDialog();
    if (dialog == nullptr || !QTest::qWaitFor([dialog] { return dialog->isVisible(); }, kStepWaitMs)) return nullptr;
    child<QSpinBox>(dialog, names::kTimeoutEdit)->setValue(2000);
    auto* discover = child<QPushButton>(dialog, names::kDiscoveryButton);
    auto* label = child<QLabel>(dialog, names::kDiscoveryLabel);
    auto* tree = child<QTreeWidget>(dialog, names::kDeviceTree);
    const auto idle = [discover, label] { return discover->isEnabled() && label->text() != names::kRunningText; };
    if (!QTest::qWaitFor(idle, kStepWaitMs)) return nullptr;
    for (int round = 0; round < rounds && discoveredCamera(tree, serial) == nullptr; ++round) {
        QTest::mouseClick(discover, Qt::LeftButton);
        if (!QTest::qWaitFor(idle, kStepWaitMs)) return nullptr;
    }
    return discoveredCamera(tree, serial);
}

// Presses Discovery's Open for the checked camera and waits until the window can grab from it.
inline bool openCheckedCamera(MarloMainWindow& window) {
    using brindle::qttest::child;
    DiscoveryDlg* dialog = window.discoveryDialog();
    if (dialog == nullptr) return false;
    QTest::mouseClick(child<QPushButton>(dialog, brindle::panels::names::kOpenButton), Qt::LeftButton);
    return QTest::qWaitFor(
        [&window] {
            Marlo::IDevice* camera = window.deviceTable().getSelectedDevice();
            return camera != nullptr && camera->isOpen() && !waitDialogShown() &&
                   child<QAction>(&window, QStringLiteral("actionStart_grabbing"))->isEnabled();
        },
        3 * kStepWaitMs);
}

}  // namespace shelltest
