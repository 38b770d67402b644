// The updates part over a fake desktop and a scripted update check: one search at a time,
// what each outcome of the check asks, and the Update dialog only for a camera.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <QAction>
#include <QTest>
#include <QWidget>

#include <widgets/WaitDialog.h>

#include "shell/DeviceTable.h"
#include "shell/MessageLog.h"
#include "shell/Updates.h"
#include "update/ProgressDialog.h"
#include "PartTest.h"
#include "LogCapture.h"

using brindle::shell::Updates;
using brindle::update::UpdateCheck;

namespace {

// The check the search runs: it counts its runs and answers once the test opens it.
struct ScriptedCheck {
    // Guards `open` alone. `result` has no lock: the tests fill it in before they start a search,
    // so the thread running the check finds it complete.
    std::mutex mutex;
    std::condition_variable opened;
    bool open = true;
    std::atomic<int> runs{0};
    UpdateCheck result;

    UpdateCheck run() {
        // Counted before the wait, so a test can see that a check has started while it is still
        // held closed.
        runs.fetch_add(1);
        std::unique_lock lock(mutex);
        // The predicate is tested first, so an open check answers at once. The 60 s limit keeps a
        // test that fails before opening it from blocking the thread forever; on time-out `result`
        // is returned all the same.
        opened.wait_for(lock, std::chrono::seconds(60), [this] { return open; });
        return result;
    }
    void setOpen(bool value) {
        {
            std::lock_guard lock(mutex);
            open = value;
        }
        opened.notify_all();
    }
};

struct Rig : parttest::Desk {
    QAction firmware;
    QAction search;
    DeviceTable devices{&window};
    // The lambda below copies this pointer, so a check still running keeps its script alive
    // without the rig. Declaration order matters: `updates` is built last, from the members above
    // it, and destroyed first.
    std::shared_ptr<ScriptedCheck> check = std::make_shared<ScriptedCheck>();
    Updates updates{&window, {&firmware, &search}, devices,
                    log,     desktop.services(),   [check = check] { return check->run(); }};

    WaitDialog* busyDialog() const { return window.findChild<WaitDialog*>(); }
    // Looks through the top-level widgets, since a dialog is a window of its own even when it has
    // a parent.
    bool progressShown() const {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (qobject_cast<ProgressDialog*>(top) != nullptr && top->isVisible()) return true;
        return false;
    }
};

}  // namespace

class UpdatesTest : public parttest::PartTest {
    Q_OBJECT

private slots:
    void oneSearchAtATime() {
        Rig rig;
        rig.check->setOpen(false);
        rig.check->result.result = -15;
        rig.search.trigger();
        QTRY_COMPARE_WITH_TIMEOUT(rig.check->runs.load(), 1, 10000);
        QVERIFY(!rig.search.isEnabled());
        QVERIFY(rig.updates.isSearchRunning());
        QVERIFY(rig.busyDialog() != nullptr && rig.busyDialog()->isVisible());
        // Neither the action's slot nor a direct call starts a second check meanwhile.
        rig.updates.search();
        rig.check->setOpen(true);
        QTRY_VERIFY_WITH_TIMEOUT(rig.search.isEnabled(), 10000);
        QCOMPARE(rig.check->runs.load(), 1);
        QVERIFY(!rig.busyDialog()->isVisible());
        QCOMPARE(rig.desktop.boxes.size(), std::size_t{1});
        QCOMPARE(rig.desktop.boxes[0].title, QString("Download Process Failed. Err = -15"));
        // Once it has ended, the next search runs.
        rig.search.trigger();
        // Waiting for the count first matters: the action may still be enabled from the previous
        // search, and the next line alone could then pass too early.
        QTRY_COMPARE_WITH_TIMEOUT(rig.check->runs.load(), 2, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(rig.search.isEnabled(), 10000);
    }

    void outcomes_data() {
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("available");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QStringList>("asked");  // box titles
        QTest::newRow("check failed") << -21 << false << true << QStringList({"Download Process Failed. Err = -21"});
        QTest::newRow("up to date") << 0 << false << true << QStringList({"This Marlo is already up to date"});
        QTest::newRow("newer one declined")
            << 0 << true << true << QStringList({"A New Version of Marlo is available!"});
        // An update is offered here but `installed` is false, so the search must end without any
        // box.
        QTest::newRow("not installed here") << 0 << true << false << QStringList();
    }
    void outcomes() {
        QFETCH(int, result);
        QFETCH(bool, available);
        QFETCH(bool, installed);
        QFETCH(QStringList, asked);
        Rig rig;
        rig.check->result.result = result;
        rig.check->result.updateAvailable = available;
        rig.check->result.installed = installed;
        rig.check->result.folder = "/download/here";
        rig.desktop.answers.push_back(QMessageBox::No);
        rig.updates.search();
        // This relies on search() disabling the action before it returns; otherwise the wait would
        // pass at once and the titles would be compared too early.
        QTRY_VERIFY_WITH_TIMEOUT(rig.search.isEnabled(), 10000);
        QStringList titles;
        for (const auto& box : rig.desktop.boxes) titles << box.title;
        // Comparing whole lists also catches a surplus box, and a mismatch returns here, so
        // boxes[0] below exists.
        QCOMPARE(titles, asked);
        if (available && installed) {
            QCOMPARE(rig.desktop.boxes[0].icon, QMessageBox::Question);
            QCOMPARE(rig.desktop.boxes[0].buttons, QMessageBox::Yes | QMessageBox::No);
            QVERIFY(rig.desktop.boxes[0].text.contains("into folder \n/download/here \n"));
        }
        QVERIFY(!rig.progressShown());
        QVERIFY(!rig.updates.isSearchRunning());
    }

    // Without a camera there is nothing to update: no dialog, one error line.
    void updateDialogNeedsACamera() {
        // Declared before the rig so that it captures from the rig's construction onwards.
        plugintest::ScopedLogCapture records;
        Rig rig;
        rig.firmware.trigger();
        rig.updates.openDialog(nullptr);
        QCOMPARE(rig.updates.dialog(), nullptr);
        QVERIFY(!rig.updates.isDialogVisible());
        // One line from the triggered action and one from the direct call with a null camera make
        // 2.
        QCOMPARE(records->matching("There is no current device").size(), 2);
        QVERIFY(rig.desktop.boxes.empty());
    }
};

QTEST_MAIN(UpdatesTest)
#include "updates_test.moc"
