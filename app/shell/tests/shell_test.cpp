// The main window over the real camera interface library: form, wiring, message log and
// process log, user levels, views, window state and the menu tools. The program folder
// is a temporary folder per test (the application object's override), the data folder a
// temporary XDG_DATA_HOME.
#include <sys/syscall.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QFontMetrics>
#include <QMessageBox>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLayout>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QToolBar>
#include <QPointer>
#include <QWidgetAction>

#include <brindle/log/log.h>
#include <dialogs/Info.h>
#include <dialogs/help.h>
#include <brindle/os/registry.h>
#include <dialogs/Version.h>
#include <qttest/ModalResponder.h>
#include <qttest/QtTestSupport.h>

#include "display/central/CustomSplitter.h"
#include "model/ScopedVyxCalls.h"
#include "model/VyxCalls.h"
#include "model/qt/CameraQt.h"
#include "panels/FeatureTreeModel.h"
#include "panels/FeatureTreeView.h"
#include "panels/FeatureTreeWidget.h"
#include "vyx/vyx.h"
#include "model/qt/ConfigData.h"
#include "panels/SearchLineEdit.h"
#include "shell/MarloApplication.h"
#include "shell/MarloMainWindow.h"
#include "shell/ObjectNames.h"
#include "shell/ProcessLog.h"
#include "shell/Startup.h"

using brindle::qttest::child;

namespace {

class TestApplication : public MarloApplication {
public:
    using MarloApplication::MarloApplication;
    QString applicationDirPath() const override { return programFolder; }
    QString programFolder;
};

TestApplication* testApp() { return static_cast<TestApplication*>(QCoreApplication::instance()); }

QString dataFile(const QString& name) { return ConfigData::getDataFolderPath() + "/" + name; }

QByteArray readLogFile() {
    brindle::log::defaultLogger().flush();
    QFile file(dataFile("log.txt"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString lastPaneLine(MarloMainWindow& window) {
    const QString text = child<QTextEdit>(&window, "messageLogEdit")->toPlainText();
    return text.section('\n', -1);
}

// Entries of a menu or tool bar: object names, "separator", sub-menus by name, "widget".
QStringList entries(const QList<QAction*>& actions) {
    QStringList names;
    for (QAction* action : actions) {
        if (action->isSeparator())
            names << "separator";
        else if (action->menu() != nullptr)
            names << action->menu()->objectName();
        else if (qobject_cast<QWidgetAction*>(action) != nullptr)
            names << "widget";
        else
            names << action->objectName();
    }
    return names;
}

void writeRegistry(const QString& file, const std::optional<std::uint32_t>& installed) {
    QFile::remove(file);
    qputenv(brindle::os::kRegistryFileEnv, file.toUtf8());
    if (installed)
        brindle::os::RegistryStore(file.toStdString())
            .writeDword(brindle::shell::kRealTimeKitKey, brindle::shell::kRealTimeKitValue, *installed);
}

struct FormAction {
    const char* name;
    const char* text;
    const char* toolTip;
    const char* shortcut;
    bool icon;
    bool enabled;
    bool visible;
    bool checkable;
    bool checked;
    const char* effect;  // what choosing it does, "; "-separated (see effectsOf)
};

// The form's actions after construction (actionSync is hidden by the constructor).
const FormAction kActions[] = {
    {"actionUserLevelBeginner", "Beginner", "", "", false, true, true, false, false, ""},
    {"actionUserLevelExpert", "Expert", "", "", false, true, true, false, false, ""},
    {"actionUserLevelGuru", "Guru", "", "", false, true, true, false, false, ""},
    {"actionUserLevelDeveloper", "Developer", "", "", false, true, true, false, false, ""},
    {"actionDarkSignalNonUniformity", "Generate DSNU Reference", "", "", false, true, true, false, false,
     "asks FlatFieldDialog: Generate DSNU Reference"},
    {"actionPhotoResponseNoneUniformity", "Generate PRNU Reference", "", "", false, true, true, false, false,
     "asks FlatFieldDialog: Generate PRNU Reference"},
    {"actionAbout", "About", "Show About dialog", "", true, true, true, false, false, "asks Info: About"},
    {"actionDiscovery", "Discovery", "Disconnect and run device discovery", "Ctrl+D", true, true, true, false, false,
     "shows DiscoveryDlg: Discovery"},
    {"actionStart_grabbing", "Start Grabbing", "Start grabbing", "Ctrl+G", true, false, true, false, false, ""},
    {"actionSnap", "Snap", "Acquire a single frame", "Ctrl+E", true, false, true, false, false, ""},
    {"actionUp_Download", "Up-/Download", "Open update dialog", "Ctrl+Shift+D", true, false, true, false, false, ""},
    {"actionOptions", "Options", "Open Options dialog", "", true, true, true, false, false, "shows Options: Options"},
    {"actionSet_Remote_Device_XML", "Load device description file from disk",
     "Replace the current remote device feature XML file with a local file", "", false, true, true, false, false,
     "asks QFileDialog: Open XML File"},
    {"actionRegister_Editor", "Register Editor", "Open the register editor dialog", "Ctrl+R", false, false, true, false,
     false, ""},
    {"actionLoad_Image", "Load Image", "Load a new image from local hard disk", "", true, true, true, false, false,
     "asks QFileDialog: Load and Display Image"},
    {"actionMessage_Log", "Message Log", "Show message log window", "", true, true, true, true, false,
     "checks; shows dwMessageLog"},
    {"actionOpenBrindlemarDocs", "Open Brindlemar Docs", "", "F1", false, true, true, false, false,
     "opens https://docs.brindlemar.example/marlo2/"},
    {"actionReset_Window_View", "Default View", "", "", false, true, true, false, false, ""},
    {"actionRefresh_Feature_Tree", "Refresh Feature Tree", "", "F5", true, false, true, false, false, ""},
    {"actionStop_grabbing", "Stop grabbing", "Stop grabbing", "Ctrl+G", true, false, false, false, false, ""},
    {"actionSearch_feature", "Search feature", "", "Ctrl+F", false, true, true, false, false, ""},
    {"actionSearch_for_Marlo_Update", "Search for Marlo Update", "", "", false, true, true, false, false,
     "asks QMessageBox: Download Process Failed. Err = -15; shows WaitDialog: Dialog"},
    {"actionReload", "Reload Plugins", "", "", false, true, true, false, false, ""},
    {"actionSave_Remote_Device_XML", "Save device description file to disk", "", "", false, false, true, false, false,
     ""},
    {"actionExit", "Exit", "", "", false, true, true, false, false, "exits"},
    {"actionCamera_Configuration", "Configuration Widget", "", "", true, false, true, true, false, ""},
    {"actionSystem_Information", "System Information", "", "", false, true, true, false, false,
     "asks SystemInformation: System Information"},
    {"actionSaveImage", "actionSaveImage", "Save the current image in the view. ", "", true, false, true, false, false,
     ""},
    {"actionReset_Camera", "actionReset_Camera", "Reset camera and reconnects", "", true, false, true, false, false,
     ""},
    {"actionEnable_Maintenance_Mode", "Enable Maintainance Mode",
     "Extended priviledges for brindlemar which is password protected to modify the specialized features.", "", false,
     false, true, false, false, ""},
    {"actionAbort_grabbing", "Abort_grabbing", "Abort Grabbing", "", true, false, true, false, false, ""},
    {"actionPerform_Justage", "Perform Adjustment", "Perform Justage", "", false, true, true, false, false, "OpenGL"},
    {"actionFeatures_Widget", "Features Widget", "", "", true, true, true, true, false, "checks"},
    {"actionImage_View", "Image View", "", "", true, true, true, true, true, "unchecks; hides the image area"},
    {"actionSync", "Synchronize Frames", "Enable Frame Synchronization", "", true, false, false, true, false, ""},
    {"actionDisconnect", "actionDisconnect", "Disconnect device", "", true, false, true, false, false, ""},
    {"actionGenerateCCM", "Generate Color Calibration", "", "", false, true, true, false, false, "OpenGL"},
};

}  // namespace

class ShellTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void formActions_data();
    void formActions();
    void formMenusToolBarAndDocks();
    void userLevels();
    void userLevelResetsCurrentFeatureTree();
    void viewSynchronisation();
    void dockEntriesStartAsTheirDocks();
    void iveltonEntry_data();
    void iveltonEntry();
    void openIvelton();
    void libraryLogFromAnotherThread();
    void messageLogWithoutLogFile();
    void saveLogNaming_data();
    void saveLogNaming();
    void saveLogUnwritable();
    void unusableDataFolderIsToldOnce();
    void windowConventions();
    void slotExceptionIsCaught();
    void failingLibraryInitIsLogged();
    void logFileRollsOver();
    void unopenableLogFileKeepsConsole();
    void documentation();
    void aboutAndHelpWindows();
    void applicationFolders();
    void windowState();

private:
    QTemporaryDir* m_programFolder = nullptr;
    QTemporaryDir m_registryFolder;
};

void ShellTest::initTestCase() {
    brindle::qttest::failOnConnectWarnings();
    QVERIFY(m_registryFolder.isValid());
}

void ShellTest::init() {
    brindle::qttest::failOnConnectWarnings();
    m_programFolder = new QTemporaryDir;
    testApp()->programFolder = m_programFolder->path();
    writeRegistry(m_registryFolder.filePath("registry.reg"), std::nullopt);
    QFile::remove(dataFile("windowDispState.ini"));
    QFile::remove(dataFile("Brenn.ini"));
}

void ShellTest::cleanup() {
    delete m_programFolder;
    m_programFolder = nullptr;
}

void ShellTest::formActions_data() {
    QTest::addColumn<int>("row");
    for (int i = 0; i < int(std::size(kActions)); ++i) QTest::newRow(kActions[i].name) << i;
}

// Every window that shows, in the order they show, however briefly.
class ShownWindows : public QObject {
public:
    QStringList shown;
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* w = qobject_cast<QWidget*>(watched);
        if (event->type() == QEvent::Show && w != nullptr && w->isWindow() && !qobject_cast<QMessageBox*>(w) &&
            !qobject_cast<QFileDialog*>(w) && !w->inherits("QMenu"))
            shown << QString("shows %1: %2").arg(w->metaObject()->className(), w->windowTitle());
        return false;
    }
};

// What a trigger of the action did, as a person would see it: boxes and dialogs asked (and
// answered with Cancel or Escape), windows shown, docks shown or hidden, the focus moved, the
// desktop services used, the window's end requested. An action that disables itself while its
// work runs is waited for.
QStringList effectsOf(MarloMainWindow& window, QAction* action, const QStringList& services) {
    brindle::qttest::ModalResponder responder;
    QSignalSpy exits(&window, &MarloMainWindow::exitApplication);
    QMap<QString, bool> docks;
    for (QDockWidget* dock : window.findChildren<QDockWidget*>()) docks[dock->objectName()] = dock->isVisible();
    QWidget* focus = QApplication::focusWidget();
    const bool imageArea = window.centralSplitter()->isVisible();
    const int servicesBefore = int(services.size());
    const bool enabled = action->isEnabled();
    const bool checked = action->isChecked();
    ShownWindows windows;
    qApp->installEventFilter(&windows);

    action->trigger();
    // A window still up when the trigger returns does not block it: it is shown, whether or not
    // the responder's next tick answers it before the windows below are closed.
    QStringList stillUp;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != &window && w->isVisible())
            stillUp << QString("%1: %2").arg(w->metaObject()->className(), w->windowTitle());
    QCoreApplication::processEvents();
    const bool ended = QTest::qWaitFor([&] { return action->isEnabled() == enabled; }, 60000);
    qApp->removeEventFilter(&windows);

    QStringList effects;
    if (action->isChecked() != checked) effects << (checked ? "unchecks" : "checks");
    for (const auto& seen : responder.seen())
        if (!stillUp.contains(seen.kind + ": " + seen.title)) effects << "asks " + seen.kind + ": " + seen.title;
    for (const QString& shown : windows.shown)
        if (!effects.contains("asks " + shown.mid(QString("shows ").size()))) effects << shown;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != &window && w->isVisible() && !w->inherits("QMenu")) w->close();
    for (QDockWidget* dock : window.findChildren<QDockWidget*>())
        if (docks.value(dock->objectName()) != dock->isVisible())
            effects << (dock->isVisible() ? "shows " : "hides ") + dock->objectName();
    if (window.centralSplitter()->isVisible() != imageArea)
        effects << (imageArea ? "hides the image area" : "shows the image area");
    // The focus a person sees: inside a window still shown. This platform has no window manager
    // to activate another window when a focused one closes, so the focus can stay in a closed one.
    QWidget* focused = QApplication::focusWidget();
    if (focused != focus && focused != nullptr && focused->window()->isVisible())
        effects << "focus " + focused->objectName();
    effects << services.mid(servicesBefore);
    if (exits.count() > 0) effects << "exits";
    if (!ended) effects << "stays disabled";
    return effects;
}

void ShellTest::formActions() {
    QFETCH(int, row);
    const FormAction& expected = kActions[row];
    QStringList services;
    brindle::shell::ShellServices fake;
    fake.saveFileName = [&](QWidget*, const QString& caption, const QString&, const QString&) {
        services << "chooses a file: " + caption;
        return QString();
    };
    fake.openUrl = [&](const QUrl& url) {
        services << "opens " + url.toString();
        return true;
    };
    fake.runAndWait = [&](const QString& program) {
        services << "runs " + QFileInfo(program).fileName();
        return false;
    };
    MarloMainWindow window(fake);
    auto* action = child<QAction>(&window, expected.name);
    QCOMPARE(action->text(), QString(expected.text));
    QCOMPARE(action->toolTip(), QString(*expected.toolTip ? expected.toolTip : expected.text));
    QCOMPARE(action->shortcut(), QKeySequence(expected.shortcut));
    QCOMPARE(!action->icon().isNull(), expected.icon);
    QCOMPARE(action->isEnabled(), expected.enabled);
    QCOMPARE(action->isVisible(), expected.visible);
    QCOMPARE(action->isCheckable(), expected.checkable);
    QCOMPARE(action->isChecked(), expected.checked);
    // Every named picture is in the resources.
    if (expected.icon) QVERIFY2(!action->icon().pixmap(32, 32).isNull(), expected.name);

    // What choosing it does (a disabled one does nothing). The adjustment and colour calibration
    // windows draw with OpenGL, which this platform lacks: the launchers' test on an X server
    // opens them.
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    if (QString(expected.effect) == "OpenGL") return;
    const QStringList effects = effectsOf(window, action, services);
    QCOMPARE(effects.join("; "), QString(expected.effect));
    if (!*expected.shortcut || !expected.enabled || !expected.visible) return;
    // Its key reaches it.
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QSignalSpy triggered(action, &QAction::triggered);
    brindle::qttest::ModalResponder responder;
    QTest::keySequence(&window, QKeySequence(expected.shortcut));
    QTRY_COMPARE(triggered.count(), 1);
}

void ShellTest::formMenusToolBarAndDocks() {
    MarloMainWindow window;
    QCOMPARE(window.objectName(), QString("MarloMainWindow"));
    QCOMPARE(window.minimumSize(), QSize(1024, 768));
    QCOMPARE(window.windowTitle(),
             QString("Marlo Tool (Marlo) - %1").arg(brindle::dialogs::readVersion(m_programFolder->path())));
    QVERIFY(window.windowState() & Qt::WindowMaximized);

    QStringList titles;
    for (QAction* menu : window.menuBar()->actions()) titles << menu->text();
    QCOMPARE(titles, QStringList({"Start", "Tools", "View", "Help", "Extensions"}));
    QVERIFY(!child<QMenu>(&window, "menuExtensions")->menuAction()->isVisible());
    const struct {
        const char* menu;
        QStringList entries;
    } menus[] = {
        {"menuView",
         {"actionDiscovery", "actionStop_grabbing", "actionStart_grabbing", "menuCamera_Settings", "actionOptions",
          "actionExit"}},
        {"menuCamera_Settings", {"actionSet_Remote_Device_XML", "actionSave_Remote_Device_XML"}},
        {"menuBrindlemar_Features",
         {"menuFlat_Field_Correction_References", "menuMaintainance_Mode", "actionUp_Download", "actionRegister_Editor",
          "actionPerform_Justage"}},
        {"menuFlat_Field_Correction_References",
         {"actionDarkSignalNonUniformity", "actionPhotoResponseNoneUniformity", "actionGenerateCCM"}},
        {"menuMaintainance_Mode", {"actionEnable_Maintenance_Mode"}},
        {"menuView_2",
         {"actionReset_Window_View", "actionCamera_Configuration", "actionFeatures_Widget", "actionImage_View",
          "actionMessage_Log", "actionRefresh_Feature_Tree"}},
        {"menuAbout",
         {"actionAbout", "actionOpenBrindlemarDocs", "actionSystem_Information", "actionSearch_for_Marlo_Update"}},
        {"menuExtensions", {"actionReload"}},
    };
    for (const auto& m : menus) QCOMPARE(entries(child<QMenu>(&window, m.menu)->actions()), m.entries);
    QVERIFY(!child<QMenu>(&window, "menuCamera_Settings")->isEnabled());
    QVERIFY(!child<QMenu>(&window, "menuMaintainance_Mode")->isEnabled());
    QCOMPARE(window.actions(), QList<QAction*>({child<QAction>(&window, "actionSearch_feature"),
                                                child<QAction>(&window, "actionRefresh_Feature_Tree")}));

    auto* toolBar = child<QToolBar>(&window, "toolBar");
    QCOMPARE(toolBar->windowTitle(), QString("Tool Bar"));
    QCOMPARE(toolBar->iconSize(), QSize(32, 32));
    QCOMPARE(window.toolBarArea(toolBar), Qt::TopToolBarArea);
    QCOMPARE(entries(toolBar->actions()),
             QStringList({"actionDiscovery", "separator", "actionDisconnect", "actionReset_Camera", "separator",
                          "actionStart_grabbing", "actionStop_grabbing", "actionAbort_grabbing", "actionSnap",
                          "actionSync", "separator", "actionLoad_Image", "actionSaveImage", "widget", "actionAbout"}));

    auto* features = child<QDockWidget>(&window, "dwFeatureParameters");
    auto* configuration = child<QDockWidget>(&window, "dwGrabbing");
    auto* log = child<QDockWidget>(&window, "dwMessageLog");
    QCOMPARE(features->windowTitle(), QString("Camera Features"));
    QCOMPARE(configuration->windowTitle(), QString("Configuration"));
    QCOMPARE(log->windowTitle(), QString("Message Log"));
    QCOMPARE(window.dockWidgetArea(features), Qt::LeftDockWidgetArea);
    QCOMPARE(window.dockWidgetArea(configuration), Qt::LeftDockWidgetArea);
    QCOMPARE(window.tabifiedDockWidgets(features), QList<QDockWidget*>({configuration}));
    QCOMPARE(window.dockWidgetArea(log), Qt::BottomDockWidgetArea);
    QVERIFY(log->isHidden());
    QVERIFY(!(features->features() & QDockWidget::DockWidgetClosable));
    QCOMPARE(features->minimumSize(), QSize(420, 500));
    QCOMPARE(log->allowedAreas(), Qt::AllDockWidgetAreas);
    QCOMPARE(child<QAction>(&window, "actionDisconnect")->menuRole(), QAction::NoRole);
    QCOMPARE(child<QAction>(&window, "actionPerform_Justage")->iconText(), QString("Perform Justage"));
    QVERIFY(!child<QWidget>(&window, "dwFeatureParametersContents")->isEnabled());
    QVERIFY(!child<QTabWidget>(&window, "featureTreeTabWidget")->isEnabled());

    auto* combo = child<QComboBox>(&window, "comboBox");
    QCOMPARE(combo->currentIndex(), 4);
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    QCOMPARE(items, QStringList({"Select User Level...", "Beginner", "Expert", "Guru", "Developer"}));
    auto* streams = child<QTabWidget>(&window, "tw_dataStreamConfig");
    QCOMPARE(streams->currentIndex(), 1);
    QCOMPARE(streams->tabText(0), QString("Streams"));
    QCOMPARE(streams->tabText(1), QString("Filter Driver"));
    auto* row = child<QLayout>(&window, "featureTreeToolbarLayout");
    QVERIFY(qobject_cast<SearchLineEdit*>(row->itemAt(1)->widget()) != nullptr);
    QCOMPARE(row->itemAt(2)->widget(), child<QWidget>(&window, "featureTreeTabWidget"));

    auto* splitter = child<CustomSplitter>(&window, "centralSplitterViewWidget");
    QCOMPARE(splitter->parentWidget(), child<QWidget>(&window, "centralWidget"));
    QCOMPARE(child<QLayout>(&window, "verticalLayout_4")->indexOf(splitter), 0);

    auto* pane = child<QTextEdit>(&window, "messageLogEdit");
    QVERIFY(pane->isReadOnly());
    QVERIFY(!pane->isUndoRedoEnabled());
    QCOMPARE(pane->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(pane->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    // Status bar: the status label, then the message-log button at the right end.
    auto* status = child<QStatusBar>(&window, "mainStatusBar");
    QVERIFY(!status->isSizeGripEnabled());
    const auto buttons = status->findChildren<QPushButton*>();
    QCOMPARE(buttons.size(), 1);
    QCOMPARE(buttons.front()->toolTip(), QString("Show message log window"));
    QVERIFY(buttons.front()->isCheckable() && !buttons.front()->isChecked());
}

void ShellTest::userLevels() {
    ConfigData().setFeatureVisibilityLevel(2);
    MarloMainWindow window;
    auto* combo = child<QComboBox>(&window, "comboBox");
    const char* levelActions[] = {"actionUserLevelBeginner", "actionUserLevelExpert", "actionUserLevelGuru",
                                  "actionUserLevelDeveloper"};
    auto marked = [&] {
        QStringList names;
        for (const char* name : levelActions)
            if (!child<QAction>(&window, name)->icon().isNull()) names << name;
        return names;
    };
    QCOMPARE(combo->currentIndex(), 4);
    QCOMPARE(combo->currentText(), QString("Developer"));
    QVERIFY(marked().isEmpty());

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
    QTemporaryDir producers;
    QVERIFY(QFile::copy(MOCKPRODUCER_MOCKPRODUCER_CTI, producers.filePath("mock.cti")));
    auto info = std::make_unique<vyxDiscoveryInfo>();
    QCOMPARE(vyxDiscoverDevices(info.get(), 500, nullptr, producers.path().toUtf8().constData(), 1), 0);
    QVERIFY(info->numDevices >= 1);
    auto camera = std::make_unique<CameraQt>(info->devices[0], window.config());
    camera->open(4, 1000);

    auto* deviceTabs = new QTabWidget;
    auto* tree = new FeatureTreeWidget(camera->featureManagerQt(), false, VYX::VYX_VISIBILITY_EXPERT);
    tree->reset(VYX::VYX_VISIBILITY_EXPERT);
    deviceTabs->addTab(tree, "Remote Device");
    child<QTabWidget>(&window, "featureTreeTabWidget")->addTab(deviceTabs, "camera");
    // A feature the camera shows to gurus only.
    auto guruShown = [&] {
        QAbstractItemModel* model = tree->treeView()->model();
        return !model
                    ->match(model->index(0, 0), FeatureTreeModel::FeatureNameRole, "DeviceLinkHeartbeatTimeout", 1,
                            Qt::MatchFixedString | Qt::MatchCaseSensitive | Qt::MatchRecursive)
                    .isEmpty();
    };
    QVERIFY(!guruShown());

    child<QComboBox>(&window, "comboBox")->setCurrentIndex(3);
    QVERIFY(guruShown());
    child<QAction>(&window, "actionUserLevelExpert")->trigger();
    QVERIFY(!guruShown());
    QPointer<QObject> before = tree->sourceModel();
    QTest::keyClick(&window, Qt::Key_F5);
    QVERIFY(before.isNull());
    QVERIFY(!guruShown());

    delete deviceTabs;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    camera->close();
}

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
    QSignalSpy featuresToggled(featuresAction, &QAction::toggled);
    QSignalSpy configurationToggled(configurationAction, &QAction::toggled);

    // The tabified docks: raising "Configuration" hides the features dock; the actions follow
    // without their toggle handlers running.
    configuration->raise();
    QTRY_VERIFY(!features->isVisible() || features->visibleRegion().isEmpty());
    QTRY_VERIFY(!featuresAction->isChecked());
    QTRY_VERIFY(configurationAction->isChecked());
    QCOMPARE(featuresToggled.count(), 0);
    QCOMPARE(configurationToggled.count(), 0);

    featuresAction->setChecked(true);
    QTRY_VERIFY(!features->visibleRegion().isEmpty());
    featuresAction->setChecked(false);
    QTRY_VERIFY(features->isHidden());

    // Message log: action, dock and status-bar button move together.
    logAction->trigger();
    QTRY_VERIFY(log->isVisible());
    QVERIFY(logButton->isChecked());
    featuresAction->setChecked(true);
    QTRY_VERIFY(!features->visibleRegion().isEmpty());
    QVERIFY(!brindle::qttest::saveScreenshot(&window, "tallowmere", "features_and_message_log").isEmpty());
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
    const auto shows = [](QDockWidget* dock) { return dock->isVisible() && !dock->visibleRegion().isEmpty(); };
    // The first start, then a start with the arrangement the first one left (features in front).
    for (int start = 0; start < 2; ++start) {
        MarloMainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();
        for (const auto& d : docks) {
            auto* dock = child<QDockWidget>(&window, d.dock);
            QTRY_COMPARE_WITH_TIMEOUT(child<QAction>(&window, d.action)->isChecked(), shows(dock), 5000);
        }
        auto* features = child<QDockWidget>(&window, "dwFeatureParameters");
        auto* entry = child<QAction>(&window, "actionFeatures_Widget");
        const bool shownBefore = shows(features);
        entry->trigger();
        QTRY_COMPARE(shows(features), !shownBefore);
        QCOMPARE(entry->isChecked(), !shownBefore);
        if (!shows(features)) entry->trigger();
        QTRY_VERIFY(shows(features));
        window.close();
    }
}

void ShellTest::iveltonEntry_data() {
    QTest::addColumn<int>("registryValue");  // -1: no value
    QTest::addColumn<bool>("present");
    QTest::newRow("no registry value") << -1 << false;
    QTest::newRow("installed") << 1 << true;
    QTest::newRow("value 0") << 0 << false;
}

void ShellTest::iveltonEntry() {
    QFETCH(int, registryValue);
    QFETCH(bool, present);
    writeRegistry(m_registryFolder.filePath("registry.reg"),
                  registryValue < 0 ? std::nullopt : std::optional<std::uint32_t>(registryValue));
    MarloMainWindow window;
    const QList<QAction*> tools = child<QMenu>(&window, "menuBrindlemar_Features")->actions();
    QCOMPARE(tools.last()->objectName(), QString(present ? "ivelton" : "actionPerform_Justage"));
    if (present) QCOMPARE(tools.last()->text(), QString("ivelton"));
}

void ShellTest::openIvelton() {
    writeRegistry(m_registryFolder.filePath("registry.reg"), 1);
    const QString folder = m_programFolder->path();
    {
        MarloMainWindow window;
        child<QAction>(&window, "ivelton")->trigger();
        QTRY_VERIFY(lastPaneLine(window).endsWith(
            QString("[Error]: ivelton Application(ivelton) is not found in the installed location(%1).").arg(folder)));
    }
    QVERIFY(readLogFile().contains(QString("is not found in the installed location(%1).").arg(folder).toUtf8()));

    // A stub wizard: the call returns once it has ended.
    QFile stub(folder + "/ivelton");
    QVERIFY(stub.open(QIODevice::WriteOnly));
    stub.write("#!/bin/sh\nsleep 0.2\necho ran > \"$(dirname \"$0\")/marker\"\n");
    stub.close();
    stub.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    MarloMainWindow window;
    child<QAction>(&window, "ivelton")->trigger();
    QVERIFY(QFile::exists(folder + "/marker"));
}

void ShellTest::libraryLogFromAnotherThread() {
    MarloMainWindow window;
    auto* pane = child<QTextEdit>(&window, "messageLogEdit");
    const QStringList lines = pane->toPlainText().split('\n');
    // Header first, then the library's own banner through the callback.
    QVERIFY(lines.value(0).startsWith("------------------------------ Brindlemar Brenn Center (Brenn) "));
    QVERIFY(QRegularExpression("^\\[INFO\\] - Date: \\d\\d:\\d\\d:\\d{4}$").match(lines.value(1)).hasMatch());
    QVERIFY(QRegularExpression("^\\[INFO\\] - Time: \\d\\d:\\d\\d:\\d\\d$").match(lines.value(2)).hasMatch());
    QVERIFY(lines.value(3).startsWith("[INFO] - OS Name: "));
    QVERIFY(pane->toPlainText().contains("=== Brindlemar GenTL consumer library initialization ==="));

    std::thread writer(
        [] { MarloMainWindow::onVyxLog(16, "<b>from a library thread</b>", MarloMainWindow::logContext()); });
    writer.join();
    // Queued to the GUI thread, shown as plain text.
    const QRegularExpression timed("^\\d\\d:\\d\\d:\\d\\d: <b>from a library thread</b>$");
    QTRY_VERIFY(timed.match(lastPaneLine(window)).hasMatch());
    const QByteArray log = readLogFile();
    QVERIFY(log.startsWith("\xEF\xBB\xBF"));
    // Written by psWriteLog on the GUI thread (the process's main thread).
    const QByteArray record = QString(" VERB  [%1] [MarloMainWindow::psWriteLog@").arg(::getpid()).toUtf8();
    const qsizetype at = log.lastIndexOf("<b>from a library thread</b>");
    QVERIFY(at > 0);
    const QByteArray line = log.mid(log.lastIndexOf('\n', at) + 1, at - log.lastIndexOf('\n', at) - 1);
    QVERIFY2(line.contains(record), line.constData());
    QVERIFY2(line.endsWith("] "), line.constData());

    window.FlushLog();
    QCOMPARE(pane->toPlainText().split('\n').size(), 4);
}

void ShellTest::messageLogWithoutLogFile() {
    MarloMainWindow window;
    const QByteArray before = readLogFile();
    window.psWriteLog("pane only", false);
    QVERIFY(lastPaneLine(window).endsWith(": pane only"));
    QCOMPARE(readLogFile(), before);
}

void ShellTest::saveLogNaming_data() {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");  // empty: nothing written
    QTest::newRow("extension appended") << "messages"
                                        << "messages.log";
    QTest::newRow("extension kept") << "messages.log"
                                    << "messages.log";
    QTest::newRow(".log in the middle") << "a.log.txt"
                                        << "a.log.txt";
    QTest::newRow("cancelled") << ""
                               << "";
}

void ShellTest::saveLogNaming() {
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    QTemporaryDir target;
    brindle::shell::ShellServices services = brindle::shell::ShellServices::builtIn();
    QStringList asked;
    services.saveFileName = [&](QWidget*, const QString& caption, const QString& name, const QString& filter) {
        asked << caption << name << filter;
        return chosen.isEmpty() ? QString() : target.filePath(chosen);
    };
    MarloMainWindow window(services);
    window.psWriteLog("a line to keep", false);
    window.SaveLog();
    QCOMPARE(asked, QStringList({"Save Image File", "Brenn_Center.log", "Log Files (*.log)"}));
    const QStringList files = QDir(target.path()).entryList(QDir::Files);
    QCOMPARE(files, written.isEmpty() ? QStringList() : QStringList({written}));
    if (written.isEmpty()) return;
    QFile file(target.filePath(written));
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QCOMPARE(QString::fromUtf8(file.readAll()), child<QTextEdit>(&window, "messageLogEdit")->toPlainText());
}

void ShellTest::saveLogUnwritable() {
    brindle::shell::ShellServices services = brindle::shell::ShellServices::builtIn();
    services.saveFileName = [](QWidget*, const QString&, const QString&, const QString&) {
        return QString("/nonexistent-folder/messages");
    };
    MarloMainWindow window(services);
    brindle::qttest::ModalResponder responder;
    window.SaveLog();
    QCOMPARE(responder.count(), 1);
    QCOMPARE(responder.seen().front().title, QString("Marlo Tool (Marlo)"));
    QVERIFY(responder.seen().front().text.startsWith("Cannot write file /nonexistent-folder/messages.log:\n"));
}

void ShellTest::unusableDataFolderIsToldOnce() {
    const QString folder = ConfigData::getDataFolderPath();
    const struct {
        const char* what;
        QFile::Permissions permissions;
        const char* reason;  // empty: the folder is usable
        bool rootIgnores;    // the permission stops no one running as root
    } cases[] = {
        {"private", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner, "", false},
        {"others can write", QFile::Permissions(0x7777), "other users can write into it", false},
        {"read only", QFile::ReadOwner | QFile::ExeOwner, "it cannot be written", true},
    };
    for (const auto& c : cases) {
        if (c.rootIgnores && ::geteuid() == 0) continue;
        QVERIFY(QFile::setPermissions(folder, c.permissions));
        brindle::qttest::ModalResponder responder;
        {
            MarloMainWindow window;
            if (*c.reason == '\0') {
                QTest::qWait(0);
                QCoreApplication::processEvents();
            } else {
                QTRY_COMPARE_WITH_TIMEOUT(responder.count(), 1, 10000);
            }
            // A setting changed afterwards is refused without another box.
            ConfigData config;
            config.setLsbEnabled(!config.getLsbEnabled());
            QCoreApplication::processEvents();
        }
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QCOMPARE(responder.count(), *c.reason == '\0' ? 0 : 1);
        if (*c.reason == '\0') continue;
        QCOMPARE(responder.seen().front().title, QString("Settings are not saved"));
        const QString text = responder.seen().front().text;
        QVERIFY2(text.contains(folder) && text.contains(c.reason), qPrintable(text));
    }
}

bool fits(const QSize& size, const QSize& room) {
    return size.width() <= room.width() && size.height() <= room.height();
}

// Every window carries the program's icon; a box is wide enough for its whole title.
void ShellTest::windowConventions() {
    QObject* filter = brindle::shell::applyWindowConventions(*qApp);
    QDialog dialog;
    QVERIFY(!dialog.windowIcon().isNull());
    QCOMPARE(dialog.windowIcon().pixmap(32, 32).toImage(),
             QIcon(QString::fromUtf8(brindle::shell::kWindowIcon)).pixmap(32, 32).toImage());
    const struct {
        const char* title;
        const char* text;
    } cases[] = {
        {"Lookup table has not been checked.", "Please check which LUT you want to update"},
        {"Unsupported pixel format enabled in camera", "short"},
        {"OK", "A text much longer than its title, which sets the width of the box by itself alone."},
    };
    for (const auto& c : cases) {
        QMessageBox box(QMessageBox::Information, c.title, c.text, QMessageBox::Ok);
        QFont font = QApplication::font("QMdiSubWindowTitleBar");
        font.setBold(true);
        const int needed = QFontMetrics(font).horizontalAdvance(QString(c.title)) + 160;
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QTRY_VERIFY2(box.width() >= needed, c.title);
        box.close();
    }
    // A window drawn larger than the screen fits it, as far as its smallest size allows, on it.
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    const struct {
        QSize drawn, minimum, expected;
    } windows[] = {
        {room.size() + QSize(700, 300), QSize(100, 100), room.size()},
        {room.size() + QSize(700, 300), QSize(room.width() + 20, 100), QSize(room.width() + 20, room.height())},
        {QSize(300, 200), QSize(100, 100), QSize(300, 200)},
    };
    for (const auto& w : windows) {
        QDialog big;
        big.setMinimumSize(w.minimum);
        big.resize(w.drawn);
        big.move(room.left() - 200, room.top() + 50);
        big.show();
        QVERIFY(QTest::qWaitForWindowExposed(&big));
        QCOMPARE(big.size(), w.expected);
        if (fits(w.expected, room.size())) {
            QVERIFY(big.x() >= room.left() && big.y() >= room.top());
            QVERIFY(big.x() + big.width() <= room.x() + room.width());
            QVERIFY(big.y() + big.height() <= room.y() + room.height());
        }
    }
    delete filter;
    QApplication::setWindowIcon(QIcon());
}

void ShellTest::slotExceptionIsCaught() {
    brindle::shell::ShellServices services = brindle::shell::ShellServices::builtIn();
    services.saveFileName = [](QWidget*, const QString&, const QString&, const QString&) -> QString {
        throw std::runtime_error("chooser failed");
    };
    MarloMainWindow window(services);
    QVERIFY(QMetaObject::invokeMethod(&window, "SaveLog"));
    QCOMPARE(lastPaneLine(window).section(": ", 1), QString("[ERROR] - MarloMainWindow::SaveLog: chooser failed"));
    window.psWriteLog("still usable", false);
    QVERIFY(lastPaneLine(window).endsWith(": still usable"));
}

void ShellTest::failingLibraryInitIsLogged() {
    VYX::VyxCalls calls = VYX::libraryVyxCalls();
    calls.init = [](std::uint32_t, vyxLogCallback, void*) -> vyxErr { return -200; };
    calls.close = [] { return vyxErr{0}; };
    VYX::ScopedVyxCalls scoped(calls);
    char text[512] = {};
    VYX::libraryVyxCalls().getErrorDescription(-200, text, sizeof(text));
    MarloMainWindow window;
    const QStringList lines = child<QTextEdit>(&window, "messageLogEdit")->toPlainText().split('\n');
    QCOMPARE(lines.filter("[ERROR] - ").size(), 1);
    QVERIFY2(lines.filter("[ERROR] - ")
                 .front()
                 .endsWith(QString("The camera interface library could not be initialised (-200): %1").arg(text)),
             qPrintable(lines.join('\n')));
}

void ShellTest::logFileRollsOver() {
    QTemporaryDir folder;
    const QString path = folder.filePath("log.txt");
    brindle::log::Logger& logger = brindle::log::logger("shell-roll-test");
    logger.setMaxSeverity(brindle::log::Severity::verbose);
    logger.addSink(brindle::shell::makeLogFileSink(path, 400));
    const std::string text(60, 'x');
    for (int i = 0; i < 20; ++i) BLOG_INFO_TO_TAG(logger, "ShellTest::logFileRollsOver") << i << text;
    logger.flush();
    // One file only, restarted with the byte-order mark, holding the newest record.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList({"log.txt"}));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    QVERIFY(content.size() <= 400);
    QVERIFY(content.startsWith("\xEF\xBB\xBF"));
    QVERIFY(content.contains("[ShellTest::logFileRollsOver@"));
    QVERIFY(content.contains(QByteArray("] 19") + text.c_str()));
    logger.clearSinks();
}

namespace {
class RecordingSink : public brindle::log::Sink {
public:
    void write(const brindle::log::Record& record) override { messages.emplace_back(record.message); }
    std::vector<std::string> messages;
};
}  // namespace

void ShellTest::unopenableLogFileKeepsConsole() {
    QTemporaryDir folder;
    QVERIFY(QDir(folder.path()).mkdir("log.txt"));  // a folder where the file should be
    brindle::log::Logger& logger = brindle::log::logger("shell-unopenable-test");
    logger.setMaxSeverity(brindle::log::Severity::verbose);
    auto console = std::make_shared<RecordingSink>();
    const QString problem = brindle::shell::attachProcessLogSinks(logger, folder.path(), console);
    QVERIFY2(problem.startsWith(QString("[WARNING]: The log file %1 cannot be opened").arg(folder.filePath("log.txt"))),
             qPrintable(problem));
    BLOG_INFO_TO(logger) << "still logged";
    QCOMPARE(console->messages, std::vector<std::string>({"still logged"}));
    logger.clearSinks();

    QVERIFY(brindle::shell::attachProcessLogSinks(logger, QTemporaryDir().path(), console).isEmpty());
    logger.clearSinks();
}

void ShellTest::documentation() {
    for (const bool opens : {true, false}) {
        brindle::shell::ShellServices services = brindle::shell::ShellServices::builtIn();
        QList<QUrl> asked;
        services.openUrl = [&](const QUrl& url) {
            asked << url;
            return opens;
        };
        MarloMainWindow window(services);
        const qsizetype before = readLogFile().count("Cannot open the link: https://docs.brindlemar.example/marlo2/");
        child<QAction>(&window, "actionOpenBrindlemarDocs")->trigger();
        QCOMPARE(asked, QList<QUrl>({QUrl("https://docs.brindlemar.example/marlo2/")}));
        const QByteArray log = readLogFile();
        QCOMPARE(log.count("ERROR [") > 0 && log.count("[MarloMainWindow::openBrindlemarDocs@") > 0 &&
                     log.count("Cannot open the link: https://docs.brindlemar.example/marlo2/") == before + 1,
                 !opens);
    }
}

void ShellTest::aboutAndHelpWindows() {
    MarloMainWindow window;
    brindle::qttest::ModalResponder responder;
    responder.setHandler([](QWidget* modal) {
        auto* about = qobject_cast<Info*>(modal);
        if (about != nullptr) about->reject();
        return about != nullptr;
    });
    child<QAction>(&window, "actionAbout")->trigger();
    QCOMPARE(responder.count(), 1);
    QCOMPARE(responder.seen().front().kind, QString("Info"));

    // Reached through the meta-object only: a parentless window that goes when closed.
    QVERIFY(QMetaObject::invokeMethod(&window, "displayHelpWindow", Q_ARG(QTreeWidgetItem*, nullptr), Q_ARG(int, 0)));
    QWidget* shown = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<help*>(top) != nullptr && top->isVisible()) shown = top;
    QVERIFY(shown != nullptr);
    QPointer<QWidget> helpWindow = shown;
    helpWindow->close();
    QTRY_VERIFY(helpWindow.isNull());
}

void ShellTest::applicationFolders() {
    ApplicationInterface* app = MarloApplication::instance();
    QVERIFY(app != nullptr);
    QCOMPARE(app->applicationDirPath(), m_programFolder->path());
    QCOMPARE(app->pluginsPath(), m_programFolder->path() + QDir::separator() + "plugins");
    QCOMPARE(app->dataPath(), ConfigData::getDataFolderPath());
}

void ShellTest::windowState() {
    const QString stateFile = dataFile("windowDispState.ini");
    auto groups = [&] { return QSettings(stateFile, QSettings::IniFormat).childGroups(); };
    {
        MarloMainWindow window;
        QCOMPARE(groups(), QStringList({"DefaultWindowState"}));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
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
    QVERIFY(child<QAction>(&window, "actionCamera_Configuration")->isChecked() ||
            child<QAction>(&window, "actionFeatures_Widget")->isChecked());
}

int main(int argc, char** argv) {
    QCoreApplication::setOrganizationName(brindle::shell::kOrganizationName);
    QCoreApplication::setApplicationName(brindle::shell::kApplicationName);
    TestApplication app(argc, argv);
    brindle::shell::registerResources();
    ShellTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "shell_test.moc"
