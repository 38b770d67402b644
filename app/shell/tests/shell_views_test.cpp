// User levels, the docks and their View entries, and the arrangement the window keeps across
// starts (fixture: ShellTest.h).
#include <functional>
#include <memory>

#include <QAbstractItemModel>
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDockWidget>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <qttest/QtTestSupport.h>

#include "ShellTest.h"
#include "display/central/CustomSplitter.h"
#include "model/qt/CameraQt.h"
#include "panels/FeatureTreeModel.h"
#include "panels/FeatureTreeView.h"
#include "panels/FeatureTreeWidget.h"
#include "vyx/vyx.h"

using brindle::qttest::child;
using shelltest::dataFile;

// The stored level is 2, yet the combo box is expected to start at its last entry with no action
// marked. The steps then change the level through the box and through the actions, and compare the
// stored level, the box and the marks after each one.
void ShellTest::userLevels() {
    ConfigData().setFeatureVisibilityLevel(2);
    MarloMainWindow window;
    auto* combo = child<QComboBox>(&window, "comboBox");
    const char* levelActions[] = {"actionUserLevelBeginner", "actionUserLevelExpert", "actionUserLevelGuru",
                                  "actionUserLevelDeveloper"};
    // An action counts as marked when it has an icon. All four are looked at, so a list with one
    // name also shows that the previous mark is gone.
    auto marked = [&] {
        QStringList names;
        for (const char* name : levelActions)
            if (!child<QAction>(&window, name)->icon().isNull()) names << name;
        return names;
    };
    QCOMPARE(combo->currentIndex(), 4);
    QCOMPARE(combo->currentText(), QString("Developer"));
    QVERIFY(marked().isEmpty());

    // The steps build on each other in one window. The second picks entry 0, which is no level,
    // and the box must go back to 3 because the first step left it there.
    const struct {
        const char* what;
        std::function<void()> act;
        int stored;
        int comboIndex;
        QStringList marked;
    } steps[] = {
        {"Guru in the combo box", [&] { combo->setCurrentIndex(3); }, 3, 3, {"actionUserLevelGuru"}},
        {"Select User Level... restores", [&] { combo->setCurrentIndex(0); }, 3, 3, {"actionUserLevelGuru"}},
        {"Expert action",
         [&] { child<QAction>(&window, "actionUserLevelExpert")->trigger(); },
         2,
         2,
         {"actionUserLevelExpert"}},
        {"Developer action",
         [&] { child<QAction>(&window, "actionUserLevelDeveloper")->trigger(); },
         4,
         4,
         {"actionUserLevelDeveloper"}},
    };
    for (const auto& step : steps) {
        step.act();
        QVERIFY2(ConfigData().getFeatureVisibilityLevel() == step.stored, step.what);  // read back from Brenn.ini
        QVERIFY2(combo->currentIndex() == step.comboIndex, step.what);
        QVERIFY2(marked() == step.marked, step.what);
    }
    // F5 without any feature tree does nothing.
    QTest::keyClick(&window, Qt::Key_F5);
}

// A feature tree of the test producer's camera in the window's device tabs, as an opened
// device puts it there: a new level and F5 rebuild it at that level.
void ShellTest::userLevelResetsCurrentFeatureTree() {
    ConfigData().setFeatureVisibilityLevel(2);
    MarloMainWindow window;
    // The folder holds nothing but this copy, so the discovery below meets the test producer
    // alone.
    QTemporaryDir producers;
    QVERIFY(QFile::copy(MOCKPRODUCER_MOCKPRODUCER_CTI, producers.filePath("mock.cti")));
    auto info = std::make_unique<vyxDiscoveryInfo>();
    QCOMPARE(vyxDiscoverDevices(info.get(), 500, nullptr, producers.path().toUtf8().constData(), 1), 0);
    // The first device is read next, which needs at least one entry.
    QVERIFY(info->numDevices >= 1);
    // Uses the window's configuration and is declared after the window, so it is destroyed before
    // it.
    auto camera = std::make_unique<CameraQt>(info->devices[0], window.config());
    camera->open(4, 1000);

    auto* deviceTabs = new QTabWidget;
    auto* tree = new FeatureTreeWidget(camera->featureManagerQt(), false, VYX::VYX_VISIBILITY_EXPERT);
    tree->reset(VYX::VYX_VISIBILITY_EXPERT);
    deviceTabs->addTab(tree, "Remote Device");
    // The tabs are nested: the outer widget has a page for the camera, and that page is itself a
    // tab widget with the tree in it. addTab makes the outer widget the owner.
    child<QTabWidget>(&window, "featureTreeTabWidget")->addTab(deviceTabs, "camera");
    // A feature the camera shows to gurus only.
    auto guruShown = [&] {
        // The model is fetched on each call, since a rebuild replaces it and a kept pointer would
        // dangle. The search goes through all depths and stops at the first hit.
        QAbstractItemModel* model = tree->treeView()->model();
        return !model
                    ->match(model->index(0, 0), FeatureTreeModel::FeatureNameRole, "DeviceLinkHeartbeatTimeout", 1,
                            Qt::MatchFixedString | Qt::MatchCaseSensitive | Qt::MatchRecursive)
                    .isEmpty();
    };
    QVERIFY(!guruShown());

    // Entry 3 is Guru. The check that follows does not wait, so the tree must be rebuilt before
    // setCurrentIndex returns.
    child<QComboBox>(&window, "comboBox")->setCurrentIndex(3);
    QVERIFY(guruShown());
    child<QAction>(&window, "actionUserLevelExpert")->trigger();
    QVERIFY(!guruShown());
    // F5 keeps the level, so the features shown cannot tell whether anything happened. The old
    // source model being destroyed proves that the tree was built anew.
    QPointer<QObject> before = tree->sourceModel();
    QTest::keyClick(&window, Qt::Key_F5);
    QVERIFY(before.isNull());
    QVERIFY(!guruShown());

    // The tree works on the camera's features, so it has to go before the camera is closed.
    delete deviceTabs;
    // Objects given to deleteLater would otherwise wait for an event loop and outlive the close of
    // the camera.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    camera->close();
}

// The window is really shown, because the visible regions tested here stay empty in a window that
// is not on the screen.
void ShellTest::viewSynchronisation() {
    MarloMainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* features = child<QDockWidget>(&window, "dwFeatureParameters");
    auto* configuration = child<QDockWidget>(&window, "dwGrabbing");
    auto* log = child<QDockWidget>(&window, "dwMessageLog");
    auto* featuresAction = child<QAction>(&window, "actionFeatures_Widget");
    auto* configurationAction = child<QAction>(&window, "actionCamera_Configuration");
    auto* logAction = child<QAction>(&window, "actionMessage_Log");
    auto* logButton = window.statusBar()->findChild<QPushButton*>();
    // A spy counts from its creation on, so both have to exist before the dock is raised.
    QSignalSpy featuresToggled(featuresAction, &QAction::toggled);
    QSignalSpy configurationToggled(configurationAction, &QAction::toggled);

    // The tabified docks: raising "Configuration" hides the features dock; the actions follow
    // without their toggle handlers running.
    configuration->raise();
    // A dock behind another tab may be reported as hidden or as visible with nothing to see;
    // either will do.
    QTRY_VERIFY(!features->isVisible() || features->visibleRegion().isEmpty());
    QTRY_VERIFY(!featuresAction->isChecked());
    QTRY_VERIFY(configurationAction->isChecked());
    QCOMPARE(featuresToggled.count(), 0);
    QCOMPARE(configurationToggled.count(), 0);

    featuresAction->setChecked(true);
    QTRY_VERIFY(!features->visibleRegion().isEmpty());
    // Unchecking has to hide the dock itself, which is more than putting it behind the other tab.
    featuresAction->setChecked(false);
    QTRY_VERIFY(features->isHidden());

    // Message log: action, dock and status-bar button move together.
    logAction->trigger();
    QTRY_VERIFY(log->isVisible());
    QVERIFY(logButton->isChecked());
    // The features dock was hidden above and is brought back so that the picture shows it together
    // with the message log.
    featuresAction->setChecked(true);
    QTRY_VERIFY(!features->visibleRegion().isEmpty());
    QVERIFY(!brindle::qttest::saveScreenshot(&window, "tallowmere", "features_and_message_log").isEmpty());
    // The button is checked at this point, so the click unchecks it and must take the dock and the
    // action along.
    logButton->click();
    QTRY_VERIFY(log->isHidden());
    QVERIFY(!logAction->isChecked());
}

// Right after the start each dock's entry is checked exactly when its dock shows, so the
// first click hides a dock that is shown.
void ShellTest::dockEntriesStartAsTheirDocks() {
    const struct {
        const char* dock;
        const char* action;
    } docks[] = {{"dwFeatureParameters", "actionFeatures_Widget"},
                 {"dwGrabbing", "actionCamera_Configuration"},
                 {"dwMessageLog", "actionMessage_Log"}};
    // isVisible() alone does not tell whether a dock in a tab group is in front, so some of it
    // must really be seen.
    const auto shows = [](QDockWidget* dock) { return dock->isVisible() && !dock->visibleRegion().isEmpty(); };
    // The first start, then a start with the arrangement the first one left (features in front).
    for (int start = 0; start < 2; ++start) {
        MarloMainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();
        for (const auto& d : docks) {
            auto* dock = child<QDockWidget>(&window, d.dock);
            // The entries follow the docks through events. Both sides are evaluated again at each
            // try, so the comparison settles once they agree.
            QTRY_COMPARE_WITH_TIMEOUT(child<QAction>(&window, d.action)->isChecked(), shows(dock), 5000);
        }
        auto* features = child<QDockWidget>(&window, "dwFeatureParameters");
        auto* entry = child<QAction>(&window, "actionFeatures_Widget");
        // The state before the click is kept, so the test holds for a dock that starts in front as
        // well as for one that does not.
        const bool shownBefore = shows(features);
        entry->trigger();
        QTRY_COMPARE(shows(features), !shownBefore);
        QCOMPARE(entry->isChecked(), !shownBefore);
        // Puts the features dock back in front, so that this is the arrangement stored on closing.
        if (!shows(features)) entry->trigger();
        QTRY_VERIFY(shows(features));
        window.close();
    }
}

// The groups in the state file tell which arrangements are stored: the default one is there once
// the window is built, the modified one is added when it closes.
void ShellTest::windowState() {
    const QString stateFile = dataFile("windowDispState.ini");
    auto groups = [&] { return QSettings(stateFile, QSettings::IniFormat).childGroups(); };
    {
        MarloMainWindow window;
        QCOMPARE(groups(), QStringList({"DefaultWindowState"}));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Closing must announce the end of the program exactly once.
        QSignalSpy exits(&window, &MarloMainWindow::exitApplication);
        QVERIFY(window.close());
        QCOMPARE(exits.count(), 1);
        QCOMPARE(groups(), QStringList({"DefaultWindowState", "ModifiedWindowState"}));
    }

    // A later start restores the last arrangement; Default View brings the first one back.
    MarloMainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* features = child<QDockWidget>(&window, "dwFeatureParameters");
    auto* configuration = child<QDockWidget>(&window, "dwGrabbing");
    auto* log = child<QDockWidget>(&window, "dwMessageLog");
    auto* splitter = child<CustomSplitter>(&window, "centralSplitterViewWidget");
    auto* imageView = child<QAction>(&window, "actionImage_View");
    child<QAction>(&window, "actionMessage_Log")->trigger();
    // Together with the log opened above, this moves each part away from the first arrangement, so
    // that the reset has something to undo everywhere.
    features->hide();
    configuration->hide();
    imageView->setChecked(false);
    QVERIFY(splitter->isHidden());
    QTRY_VERIFY(log->isVisible());
    child<QAction>(&window, "actionReset_Window_View")->trigger();
    QTRY_VERIFY(log->isHidden());
    QVERIFY(!features->isHidden());
    QVERIFY(!configuration->isHidden());
    // The image area comes back; its action keeps what the user chose.
    QVERIFY(!splitter->isHidden());
    QVERIFY(!imageView->isChecked());
    QVERIFY(!child<QAction>(&window, "actionMessage_Log")->isChecked());
    // The two docks share a tab group and the entry of the one behind is unchecked, so one checked
    // entry is enough.
    QVERIFY(child<QAction>(&window, "actionCamera_Configuration")->isChecked() ||
            child<QAction>(&window, "actionFeatures_Widget")->isChecked());
}
