// The user set page from the built 0_6_halverly file, loaded with QPluginLoader and
// bound to the page camera, whose user-set selector and commands are the test
// producer's own (its selector refuses every set above UserSet2).
#include <memory>

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <qttest/ModalResponder.h>
#include <qttest/QtTestSupport.h>

#include "plugin_testing/PageCameras.h"
#include "plugin_testing/LoadedPage.h"
#include "plugin_testing/PageRefresh.h"
#include "plugin_api/PlugInHostLogLevel.h"

using brindle::plugintest::LoadedPage;
using brindle::plugintest::PageCameras;
using brindle::qttest::ModalResponder;

namespace {

// Title of the tab group that childOf searches; the page's controls are found only through it.
const QString kGroup = QStringLiteral("Acquisition Control");

// The page's child of that name; null when it has none.
template <class T>
T* childOf(const LoadedPage& page, const QString& name) {
    QWidget* widget = page.page(kGroup);
    return widget ? widget->findChild<T*>(name) : nullptr;
}

void showPage(LoadedPage& page, int width, int height) {
    page.host.pageTabs()->resize(width, height);
    page.host.pageTabs()->show();
}

// Collects the item texts in display order, so one comparison checks the content, the order and
// the number of items.
QStringList itemsOf(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    return items;
}

}  // namespace

class UserSetPageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        brindle::qttest::failOnConnectWarnings();
        m_cameras = std::make_unique<PageCameras>(1);
    }
    void cleanupTestCase() { m_cameras.reset(); }
    // Qt Test runs this before each test function and before each data row, so every case starts
    // from the same camera state.
    void init() {
        auto& camera = m_cameras->modelManager(0);
        // Undoes the lock in case the read-only test stopped halfway and left it at 1.
        camera.setInt("UserSetLoadLock", std::int64_t{0});
        // The order matters: UserSet1 comes last and so stays selected. The tests rely on it, as
        // the page first shows the description of the selected set.
        for (const char* set : {"UserSet2", "UserSet1"}) {
            camera.setString("UserSetSelector", set);
            camera.setString("UserSetDescription", std::string(set) + " description");
        }
    }

    void listsOfferTheSetsInOrder() {
        LoadedPage page(QStringLiteral(USER_SET_PLUGIN), *m_cameras);
        QVERIFY(page.added());
        QStringList sets;
        for (int set = 1; set <= 8; ++set) sets << QStringLiteral("User Set %1").arg(set);
        auto* load = childOf<QComboBox>(page, "cb_1_loadFromCamera");
        // "Default" is offered for loading only. The three lists checked below must start at "User
        // Set 1", because Default is read-only.
        QCOMPARE(itemsOf(load), QStringList{"Default"} + sets);
        QCOMPARE(load->currentIndex(), 0);
        for (const char* name : {"cb_1_saveToUserSetCamera", "cb_2_uploadUserSet", "cb_2_downloadUserSet"}) {
            auto* box = childOf<QComboBox>(page, name);
            QCOMPARE(itemsOf(box), sets);
            QCOMPARE(box->currentText(), QStringLiteral("User Set 1"));
        }
        // The description comes from the set the selector stands on, which init() left at
        // UserSet1, and not from "Default", the first item of the load list.
        QCOMPARE(childOf<QLineEdit>(page, "le_comment")->text(), QStringLiteral("UserSet1 description"));
        showPage(page, 620, 420);
        // The loaded set is a different feature from the selector: it reads "Default" although
        // UserSet1 is selected.
        QTRY_COMPARE(childOf<QLineEdit>(page, "le_loadedUserSetDisplay")->text(), QStringLiteral("Default"));
        brindle::qttest::saveScreenshot(page.host.pageTabs(), "pages", "0_6_halverly");
    }

    void loadAndSaveRunInOrderAndReportSuccess_data() {
        QTest::addColumn<QString>("set");  // the item chosen
        QTest::addColumn<QString>("combo");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("writes");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("load") << "User Set 2"
                              << "cb_1_loadFromCamera"
                              << "pb_1_loadFromCamera" << QStringList({"UserSetSelector=UserSet2", "UserSetLoad()"})
                              << "Setting User Set is succeeded"
                              << "Successfully set the user set - \"UserSet2\".";
        // The save row has one more write than the load row: the edited description goes between
        // the selector and the command, so that it is stored with the chosen set.
        QTest::newRow("save") << "User Set 2"
                              << "cb_1_saveToUserSetCamera"
                              << "pb_1_saveToUserSetCamera"
                              << QStringList({"UserSetSelector=UserSet2", "UserSetDescription=edited", "UserSetSave()"})
                              << "Saving User Set is succeeded"
                              << "Successfully saved the current settings to user set - \"UserSet2\".";
        // The load list already stands on "Default", so choosing it changes nothing in the box.
        // The click must still write the selector before loading.
        QTest::newRow("load, first item")
            << "Default"
            << "cb_1_loadFromCamera"
            << "pb_1_loadFromCamera" << QStringList({"UserSetSelector=Default", "UserSetLoad()"})
            << "Setting User Set is succeeded"
            << "Successfully set the user set - \"Default\".";
    }
    void loadAndSaveRunInOrderAndReportSuccess() {
        QFETCH(QString, set);
        QFETCH(QString, combo);
        QFETCH(QString, button);
        QFETCH(QStringList, writes);
        QFETCH(QString, title);
        QFETCH(QString, text);
        LoadedPage page(QStringLiteral(USER_SET_PLUGIN), *m_cameras);
        auto* box = childOf<QComboBox>(page, combo);
        // setCurrentText ignores an unknown text if the box is not editable. Without this check a
        // missing item would leave the old choice and the test would press the button for the
        // wrong set.
        QVERIFY(box->findText(set) >= 0);
        box->setCurrentText(set);
        // Set for both directions: a save has to write this text, and a load has to replace it.
        childOf<QLineEdit>(page, "le_comment")->setText("edited");
        // Forgets the traffic from building the page, so that the writes compared below are those
        // of the click.
        page.clear();
        ModalResponder responder;
        // Must be prepared before the click. The message box runs its own event loop, so click()
        // does not return until the box is closed.
        responder.answerMessageBox(QMessageBox::Ok);
        childOf<QPushButton>(page, button)->click();
        // The whole list is compared, so a missing, additional or misplaced write fails. A load
        // before the selector write, for example, would act on the set selected earlier.
        QCOMPARE(page.writes(), writes);
        QCOMPARE(responder.count(), 1);
        QCOMPARE(responder.seen()[0].title, title);
        QCOMPARE(responder.seen()[0].text, text);
        // A success leaves no log line. The last comparison then tells the rows apart by the
        // button's name and turns "User Set 2" into "UserSet2" by removing the spaces, while
        // "Default" is used as it stands.
        QCOMPARE(page.logs(), QStringList());
        // A load shows the loaded set's description, a save keeps the edited one.
        QCOMPARE(childOf<QLineEdit>(page, "le_comment")->text(),
                 button.contains("load") ? description(set == "Default" ? set : QString(set).remove(' '))
                                         : QStringLiteral("edited"));
    }

    // The test producer refuses every set above UserSet2: also the lists' last item.
    void aSetTheCameraRefusesRunsNoCommand_data() {
        QTest::addColumn<QString>("combo");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("set");
        QTest::newRow("load") << "cb_1_loadFromCamera"
                              << "pb_1_loadFromCamera"
                              << "User Set 3";
        QTest::newRow("save") << "cb_1_saveToUserSetCamera"
                              << "pb_1_saveToUserSetCamera"
                              << "User Set 3";
        QTest::newRow("load, last item") << "cb_1_loadFromCamera"
                                         << "pb_1_loadFromCamera"
                                         << "User Set 8";
        QTest::newRow("save, last item") << "cb_1_saveToUserSetCamera"
                                         << "pb_1_saveToUserSetCamera"
                                         << "User Set 8";
    }
    void aSetTheCameraRefusesRunsNoCommand() {
        QFETCH(QString, combo);
        QFETCH(QString, button);
        QFETCH(QString, set);
        // Removing the spaces turns the list's text into the camera's name, for example "User Set
        // 3" into "UserSet3".
        const QString entry = QString(set).remove(' ');
        LoadedPage page(QStringLiteral(USER_SET_PLUGIN), *m_cameras);
        auto* box = childOf<QComboBox>(page, combo);
        // Makes sure that the rows named "last item" really choose the end of the list.
        QCOMPARE(box->itemText(box->count() - 1), QStringLiteral("User Set 8"));
        box->setCurrentText(set);
        page.clear();
        // No answer is prepared, since no box may open; the count of 0 below checks this.
        ModalResponder responder;
        childOf<QPushButton>(page, button)->click();
        // The refused selector write is all: neither the description nor a command.
        QCOMPARE(page.writes(), QStringList{"UserSetSelector=" + entry});
        QCOMPARE(responder.count(), 0);
        const QStringList logs = page.logs();
        QCOMPARE(logs.size(), 1);
        // The logged text must name the refused set, which selectUserSet puts into its exception.
        QVERIFY2(logs[0].startsWith("0:Error in updating selected user set into the camera. Error: ") &&
                     logs[0].contains(entry),
                 qPrintable(logs[0]));
        // UserSet1, still selected, keeps its description and settings.
        std::string selected;
        // Asks the camera itself. init() left UserSet1 selected, and the refused write must not
        // have moved the selector.
        m_cameras->modelManager(0).getString("UserSetSelector", selected);
        QCOMPARE(selected, std::string("UserSet1"));
    }

    void aReadOnlyLoadDisablesTheLoadAndUploadRows() {
        LoadedPage page(QStringLiteral(USER_SET_PLUGIN), *m_cameras);
        showPage(page, 620, 420);
        const QStringList controls{"cb_1_loadFromCamera", "pb_1_loadFromCamera", "cb_2_uploadUserSet",
                                   "pb_2_uploadUserSet"};
        // A function instead of a stored list, because QTRY_COMPARE evaluates its expression again
        // on each attempt and needs the current states.
        auto enabled = [&] {
            QList<bool> states;
            for (const QString& name : controls) states << childOf<QWidget>(page, name)->isEnabled();
            return states;
        };
        // The controls must be seen enabled first, otherwise the disabled state checked below
        // could have been there from the start.
        QTRY_COMPARE(enabled(), QList<bool>({true, true, true, true}));
        m_cameras->modelManager(0).setInt("UserSetLoadLock", std::int64_t{1});
        QTRY_COMPARE(enabled(), QList<bool>({false, false, false, false}));
        // Saving and downloading do not depend on the load command's access mode, so their buttons
        // stay usable under the lock.
        QVERIFY(childOf<QWidget>(page, "pb_1_saveToUserSetCamera")->isEnabled());
        QVERIFY(childOf<QWidget>(page, "pb_2_downloadUserSet")->isEnabled());
        // Releasing the lock shows that the page follows the access mode in both directions, and
        // it leaves the camera unlocked.
        m_cameras->modelManager(0).setInt("UserSetLoadLock", std::int64_t{0});
        QTRY_COMPARE(enabled(), QList<bool>({true, true, true, true}));
    }

    // The first read of the loaded set fails: the page is built all the same, shows the
    // set once the camera answers, and its buttons work.
    void aFailedFirstReadOfTheLoadedSetLeavesThePageWorking() {
        // The flag is shared with the page's camera access, so the test can end the failure later
        // without loading the page again.
        auto failing = std::make_shared<bool>(true);
        LoadedPage page(QStringLiteral(USER_SET_PLUGIN), *m_cameras, 0,
                        LoadedPage::failTextReads("LoadedUserSet", failing));
        QVERIFY(page.added());
        // The failed read must be reported as an error, not just passed over.
        QVERIFY(!page.logs(PlugInHostLogError).isEmpty());
        showPage(page, 620, 420);
        *failing = false;
        // Nothing changed on the camera when the flag was cleared, so the test itself asks for a
        // refresh of this feature.
        brindle::plugintest::refreshPage(page.page(kGroup), {"LoadedUserSet"});
        QTRY_COMPARE(childOf<QLineEdit>(page, "le_loadedUserSetDisplay")->text(), QStringLiteral("Default"));
        page.clear();
        ModalResponder responder;
        responder.answerMessageBox(QMessageBox::Ok);
        // The buttons are connected after the failed read in the page's setup, so a working click
        // proves that the setup went on past it. The load list still stands on its first item,
        // "Default".
        childOf<QPushButton>(page, "pb_1_loadFromCamera")->click();
        QCOMPARE(page.writes(), QStringList({"UserSetSelector=Default", "UserSetLoad()"}));
        QCOMPARE(responder.count(), 1);
    }

    void fileTransfersGoThroughTheHost_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("answer");  // empty: the dialog is cancelled
        QTest::addColumn<QString>("operation");
        QTest::newRow("upload") << "pb_2_uploadUserSet"
                                << "chosen.ini"
                                << "uploadFile";
        QTest::newRow("upload cancelled") << "pb_2_uploadUserSet"
                                          << ""
                                          << "uploadFile";
        QTest::newRow("download") << "pb_2_downloadUserSet"
                                  << "chosen.ini"
                                  << "downloadFile";
        QTest::newRow("download cancelled") << "pb_2_downloadUserSet"
                                            << ""
                                            << "downloadFile";
    }
    void fileTransfersGoThroughTheHost() {
        QFETCH(QString, button);
        QFETCH(QString, answer);
        QFETCH(QString, operation);
        // The folder and its contents are removed when this object goes out of scope at the end of
        // the row.
        QTemporaryDir folder;
        QString path;
        // An open dialog accepts only files that exist, so the file is created first. In the
        // cancelled rows the path stays empty.
        if (!answer.isEmpty()) {
            path = folder.filePath(answer);
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        LoadedPage page(QStringLiteral(USER_SET_PLUGIN), *m_cameras);
        // The test producer's selector refuses UserSet4, yet the transfer has to work: it passes
        // the name to the host and never touches the selector.
        childOf<QComboBox>(page, button.contains("upload") ? "cb_2_uploadUserSet" : "cb_2_downloadUserSet")
            ->setCurrentText("User Set 4");
        page.clear();
        ModalResponder responder;
        responder.answerFileDialog(path);
        childOf<QPushButton>(page, button)->click();
        QCOMPARE(responder.count(), 1);
        // After a cancelled dialog the host must not have been called at all, not even with an
        // empty path.
        if (answer.isEmpty()) {
            QCOMPARE(page.host.calls(), QStringList());
        } else {
            // Exactly one call is expected, with the path first and the camera's name second:
            // "User Set 4" arrives as "UserSet4".
            QCOMPARE(page.host.callsOf(operation), QList<QStringList>({{path, "UserSet4"}}));
        }
        // A transfer writes no feature from the page, whether it was confirmed or cancelled.
        QCOMPARE(page.writes(), QStringList());
    }

    void theDownloadDialogProposesTheSetsName() {
        LoadedPage page(QStringLiteral(USER_SET_PLUGIN), *m_cameras);
        ModalResponder responder;
        QString proposed;
        // The handler runs while click() is still waiting in the dialog. It reads the proposed
        // name there, because the dialog is gone once click() returns.
        responder.setHandler([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            // Returning false leaves a window that is not a file dialog unanswered.
            if (!dialog) return false;
            // The name field holds the proposal; the selection waits for the folder model.
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            proposed = name ? name->text() : QString();
            // Rejecting makes the dialog return an empty path, so no download may follow; the last
            // comparison checks this.
            dialog->reject();
            return true;
        });
        childOf<QPushButton>(page, "pb_2_downloadUserSet")->click();
        // The list was not touched and stands on "User Set 1", so the proposal is that set's
        // camera name.
        QCOMPARE(proposed, QStringLiteral("UserSet1"));
        QCOMPARE(page.host.callsOf("downloadFile"), QList<QStringList>());
    }

private:
    // The set's description as the camera holds it; the selector is put back.
    QString description(const QString& entry) const {
        auto& camera = m_cameras->modelManager(0);
        std::string selected, text;
        // The description can be read only for the selected set, so the selector has to move to
        // the entry. Its old value is kept first and written back after the read, so that the
        // caller finds the camera as it was.
        camera.getString("UserSetSelector", selected);
        camera.setString("UserSetSelector", entry.toStdString());
        camera.getString("UserSetDescription", text);
        camera.setString("UserSetSelector", selected);
        return QString::fromStdString(text);
    }

    // One camera for all tests; init() resets the lock, the two descriptions and the selector
    // before each of them.
    std::unique_ptr<PageCameras> m_cameras;
};

// The test class is defined in this .cpp file with Q_OBJECT, so its moc code is included below,
// where the class is already known.
QTEST_MAIN(UserSetPageTest)
#include "user_set_page_test.moc"
