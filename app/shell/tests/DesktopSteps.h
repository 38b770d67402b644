// The steps a user takes in the real window to reach the emulated camera, shared by the
// desktop tests: Discovery until the camera is listed, then Open until it can grab; the way
// back to no camera; and the road of stages a test's functions walk.
#pragma once

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStringList>
#include <QTest>
#include <QTreeWidget>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <qttest/QtTestSupport.h>

#include "display/central/CentralDisplay.h"
#include "model/qt/IDevice.h"
#include "panels/DiscoveryDlg.h"
#include "panels/ObjectNames.h"
#include "shell/MarloMainWindow.h"
#include "EmulatedCamera.h"
#include "widgets/WaitDialog.h"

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

// Discovery until every camera of `serials` is listed, each ticked; false when one never showed.
inline bool discoverAndCheckAll(MarloMainWindow& window, const std::vector<std::string>& serials, int rounds = 10) {
    for (const std::string& serial : serials) {
        QTreeWidgetItem* row = discoverInDialog(window, serial.c_str(), rounds);
        if (row == nullptr) return false;
    }
    DiscoveryDlg* dialog = window.discoveryDialog();
    auto* tree = brindle::qttest::child<QTreeWidget>(dialog, brindle::panels::names::kDeviceTree);
    for (const std::string& serial : serials) {
        QTreeWidgetItem* row = discoveredCamera(tree, serial.c_str());
        if (row == nullptr) return false;
        row->setCheckState(0, Qt::Checked);
    }
    return true;
}

inline QAction* windowAction(MarloMainWindow& window, const char* name) {
    return brindle::qttest::child<QAction>(&window, QString::fromLatin1(name));
}

// An open camera the window can start grabbing from, nothing in progress.
inline bool readyToGrab(MarloMainWindow& window) {
    Marlo::IDevice* camera = window.deviceTable().getSelectedDevice();
    return camera != nullptr && camera->isOpen() && !waitDialogShown() &&
           windowAction(window, "actionStart_grabbing")->isEnabled();
}

// Presses Discovery's Open for the checked camera and waits until the window can grab from it.
inline bool openCheckedCamera(MarloMainWindow& window) {
    using brindle::qttest::child;
    DiscoveryDlg* dialog = window.discoveryDialog();
    if (dialog == nullptr) return false;
    QTest::mouseClick(child<QPushButton>(dialog, brindle::panels::names::kOpenButton), Qt::LeftButton);
    return QTest::qWaitFor([&window] { return readyToGrab(window); }, 3 * kStepWaitMs);
}

// Discovery until the camera with `serial` is listed, the camera checked, Open: false when it
// was never listed or the window cannot grab from it.
inline bool openThroughDiscovery(MarloMainWindow& window, const char* serial) {
    QTreeWidgetItem* row = discoverInDialog(window, serial);
    if (row == nullptr) return false;
    row->setCheckState(0, Qt::Checked);
    return openCheckedCamera(window);
}

// The visible busy dialog that says a camera is disconnected, or null.
inline WaitDialog* disconnectedDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<WaitDialog*>(widget);
        if (dialog != nullptr && dialog->isVisible() && dialog->message()->text().startsWith("Device is disconnected!"))
            return dialog;
    }
    return nullptr;
}

// No grabbing, no camera, no view, no Discovery dialog: where every road begins. Fails the
// running test function when the window cannot get there.
inline void backToStart(MarloMainWindow& window) {
    if (windowAction(window, "actionStop_grabbing")->isEnabled()) {
        windowAction(window, "actionStop_grabbing")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(
            windowAction(window, "actionStart_grabbing")->isEnabled() || window.deviceTable().empty(), kStepWaitMs);
    }
    if (!window.deviceTable().empty()) {
        windowAction(window, "actionDisconnect")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(window.deviceTable().empty(), kStepWaitMs);
    }
    // A view left open would make Discovery ask before it closes it.
    QTRY_VERIFY_WITH_TIMEOUT(window.findChildren<CentralDisplay*>().isEmpty(), kStepWaitMs);
    if (DiscoveryDlg* dialog = window.discoveryDialog(); dialog != nullptr && dialog->isVisible()) {
        dialog->reject();
        QTRY_VERIFY_WITH_TIMEOUT(dialog->isHidden(), kStepWaitMs);
    }
}

// A test's stages in the order a user takes them, one test function each. A function runs
// its stage after those before it: when the session does not stand right before it (another
// order, a function run alone, a stage that failed), the window goes back to the start and
// the road is walked from its first stage. So every function passes alone and in any order.
class Road {
public:
    Road(std::vector<std::function<void()>> stages, std::function<void()> toStart)
        : m_stages(std::move(stages)), m_toStart(std::move(toStart)) {}

    template <typename Stage>
    void walkTo(Stage last) {
        const int target = static_cast<int>(last);
        if (m_done != target - 1) {
            m_done = kUnknown;
            m_toStart();
            if (QTest::currentTestFailed()) return;
            m_done = kNothingDone;
        }
        for (int next = m_done + 1; next <= target; ++next) {
            m_done = kUnknown;
            m_stages[std::size_t(next)]();
            if (QTest::currentTestFailed()) return;
            m_done = next;
        }
    }

private:
    static constexpr int kNothingDone = -1;
    static constexpr int kUnknown = -2;
    std::vector<std::function<void()>> m_stages;
    std::function<void()> m_toStart;
    // The last stage the session went through; kUnknown after a failure.
    int m_done = kNothingDone;
};

}  // namespace shelltest
