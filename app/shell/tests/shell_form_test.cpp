// The window's form: every action's texts, state, key and what choosing it does; the menus,
// the tool bar, the docks and the status bar as built (fixture: ShellTest.h).
#include <iterator>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QLayout>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QToolBar>
#include <QUrl>
#include <QWidgetAction>

#include <dialogs/Version.h>
#include <qttest/ModalResponder.h>
#include <qttest/QtTestSupport.h>

#include "ShellTest.h"
#include "display/central/CustomSplitter.h"
#include "panels/SearchLineEdit.h"

using brindle::qttest::child;

namespace {

// Entries of a menu or tool bar: object names, "separator", sub-menus by name, "widget".
QStringList entries(const QList<QAction*>& actions) {
    // Names come out in the order of the actions, so comparing the list also checks the order. An
    // action that opens a sub-menu gives the menu's object name, not its own. QWidgetAction
    // derives from QAction and needs its own check before the last branch, which would otherwise
    // add that action's own object name.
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

// Rows are filled by position, with five bools side by side: swapping two of them still compiles
// and only shows as a failing row.
struct FormAction {
    const char* name;
    const char* text;
    // Empty means no tool tip of its own: QAction::toolTip() then falls back to the text, and
    // formActions expects the text, as with "Beginner".
    const char* toolTip;
    // Parsed by QKeySequence. Empty gives an empty sequence, and formActions then leaves out the
    // key press.
    const char* shortcut;
    bool icon;
    bool enabled;
    // "Stop grabbing" is the hidden twin of "Start Grabbing": both have Ctrl+G, so with both
    // visible and enabled the key would be ambiguous.
    bool visible;
    bool checkable;
    bool checked;
    // Empty expects no effect at all. The exact value "OpenGL" is a marker, not an effect:
    // formActions checks the texts and the state of that row and returns before the trigger.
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

// Every window that shows, in the order they show, however briefly.
class ShownWindows : public QObject {
public:
    // Each entry reads "shows Class: title". A window that shows twice is listed twice.
    QStringList shown;
    // Installed on the application, so it sees the events of other objects too; qobject_cast gives
    // null for those that are not widgets. Message boxes and file dialogs, with their subclasses,
    // are left out here and reach the effects through the responder's "asks" entries instead.
    // Child widgets fail isWindow(), so a dock inside the main window is not listed.
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* w = qobject_cast<QWidget*>(watched);
        if (event->type() == QEvent::Show && w != nullptr && w->isWindow() && !qobject_cast<QMessageBox*>(w) &&
            !qobject_cast<QFileDialog*>(w) && !w->inherits("QMenu"))
            shown << QString("shows %1: %2").arg(w->metaObject()->className(), w->windowTitle());
        // False passes the event on to its receiver; true would swallow it, and nothing in the
        // program would get events while the filter is installed.
        return false;
    }
};

// What a trigger of the action did, as a person would see it: boxes and dialogs asked (and
// answered with Cancel or Escape), windows shown, docks shown or hidden, the focus moved, the
// desktop services used, the window's end requested. An action that disables itself while its
// work runs is waited for.
QStringList effectsOf(MarloMainWindow& window, QAction* action, const QStringList& services) {
    // Has to exist before the trigger: a modal dialog runs its own event loop inside trigger(),
    // which returns only once something has answered the dialog.
    brindle::qttest::ModalResponder responder;
    QSignalSpy exits(&window, &MarloMainWindow::exitApplication);
    QMap<QString, bool> docks;
    // State before the trigger, by object name, to be compared with the state after it.
    for (QDockWidget* dock : window.findChildren<QDockWidget*>()) docks[dock->objectName()] = dock->isVisible();
    QWidget* focus = QApplication::focusWidget();
    const bool imageArea = window.centralSplitter()->isVisible();
    // The caller's fakes append to this same list during the trigger. Remembering its size leaves
    // out what the window's construction already used: with one entry before, mid(1) gives only
    // the later ones.
    const int servicesBefore = int(services.size());
    // The wait below ends when this same state is back, so it works for an action that is disabled
    // from the start too: trigger() does nothing there and the condition holds at once.
    const bool enabled = action->isEnabled();
    const bool checked = action->isChecked();
    ShownWindows windows;
    // Installed last, so windows shown before the trigger are not counted.
    qApp->installEventFilter(&windows);

    // For a checkable action this also flips the checked state, which is reported below as
    // "checks" or "unchecks".
    action->trigger();
    // A window still up when the trigger returns does not block it: it is shown, whether or not
    // the responder's next tick answers it before the windows below are closed.
    QStringList stillUp;
    // The strings have the same form as kind and title joined from the responder, for example
    // "DiscoveryDlg: Discovery", so that the two can be compared below.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != &window && w->isVisible())
            stillUp << QString("%1: %2").arg(w->metaObject()->className(), w->windowTitle());
    // qWaitFor tests its condition first and returns without running the event loop when it holds.
    // For an action that never disabled itself, this call is what lets queued work, such as a
    // window shown later, happen before the filter is removed.
    QCoreApplication::processEvents();
    // Runs the event loop for at most 60 seconds. On a timeout the result is false, and "stays
    // disabled" is added at the end.
    const bool ended = QTest::qWaitFor([&] { return action->isEnabled() == enabled; }, 60000);
    qApp->removeEventFilter(&windows);

    // The effects are added in a fixed order, and the table must use it: check state, boxes asked,
    // windows shown, docks, image area, focus, services, exit, and last the timeout. Message Log,
    // for example, gives "checks; shows dwMessageLog".
    QStringList effects;
    // The variable holds the state before the trigger, so true here means that the action is now
    // unchecked.
    if (action->isChecked() != checked) effects << (checked ? "unchecks" : "checks");
    // A window that was still up when trigger() returned is left to the "shows" entries, even if
    // the responder answered it later. Otherwise the same action could give "asks" in one run and
    // "shows" in another, depending on timing.
    for (const auto& seen : responder.seen())
        if (!stillUp.contains(seen.kind + ": " + seen.title)) effects << "asks " + seen.kind + ": " + seen.title;
    // A blocking dialog was seen by both the filter and the responder and must count once. For
    // "shows Info: About", mid(6) leaves "Info: About"; "asks Info: About" is already in the list,
    // so the entry is dropped.
    for (const QString& shown : windows.shown)
        if (!effects.contains("asks " + shown.mid(QString("shows ").size()))) effects << shown;
    // Leftover windows are closed before the docks and the focus are looked at, so that a focus
    // left in one of them is not reported and none stays open for the next row.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != &window && w->isVisible() && !w->inherits("QMenu")) w->close();
    // A dock that was not there before has no entry, and value() gives false for it, so it is
    // reported as shown if it is visible.
    for (QDockWidget* dock : window.findChildren<QDockWidget*>())
        if (docks.value(dock->objectName()) != dock->isVisible())
            effects << (dock->isVisible() ? "shows " : "hides ") + dock->objectName();
    // The variable again holds the earlier state: true and now different means hidden, as for
    // actionImage_View.
    if (window.centralSplitter()->isVisible() != imageArea)
        effects << (imageArea ? "hides the image area" : "shows the image area");
    // The focus a person sees: inside a window still shown. This platform has no window manager
    // to activate another window when a focused one closes, so the focus can stay in a closed one.
    QWidget* focused = QApplication::focusWidget();
    // Losing the focus altogether gives null and is not reported.
    if (focused != focus && focused != nullptr && focused->window()->isVisible())
        effects << "focus " + focused->objectName();
    // With nothing added since the trigger, mid() gives an empty list and this appends nothing.
    effects << services.mid(servicesBefore);
    // Reported once, however often the signal came.
    if (exits.count() > 0) effects << "exits";
    if (!ended) effects << "stays disabled";
    return effects;
}

}  // namespace

// The data column carries only the index into kActions, so FormAction need not be registered as a
// meta type. The action's name is the row's name, which lets a single action be run from the
// command line.
void ShellTest::formActions_data() {
    QTest::addColumn<int>("row");
    for (int i = 0; i < int(std::size(kActions)); ++i) QTest::newRow(kActions[i].name) << i;
}

// Each row builds its own window, so no effect of one action carries over to the next. The state
// is compared first, because the trigger that follows may change it; the key is pressed last.
void ShellTest::formActions() {
    QFETCH(int, row);
    const FormAction& expected = kActions[row];
    // The fakes hold this list by reference, so it is declared before them and the window: locals
    // are destroyed in reverse order, and the window goes first.
    QStringList services;
    brindle::shell::ShellServices fake;
    // An empty name stands for a cancelled chooser, as in the "cancelled" row of saveLogNaming.
    fake.saveFileName = [&](QWidget*, const QString& caption, const QString&, const QString&) {
        services << "chooses a file: " + caption;
        return QString();
    };
    fake.openUrl = [&](const QUrl& url) {
        services << "opens " + url.toString();
        return true;
    };
    // No program is started. Only its file name is recorded, so the text does not depend on the
    // folder it is in.
    fake.runAndWait = [&](const QString& program) {
        services << "runs " + QFileInfo(program).fileName();
        return false;
    };
    MarloMainWindow window(fake);
    auto* action = child<QAction>(&window, expected.name);
    QCOMPARE(action->text(), QString(expected.text));
    QCOMPARE(action->toolTip(), QString(*expected.toolTip ? expected.toolTip : expected.text));
    QCOMPARE(action->shortcut(), QKeySequence(expected.shortcut));
    // A QIcon made from a file name is not null even when the file is missing. This only tells
    // whether an icon was set; the pixmap check below tells whether it can be drawn.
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
    // QApplication::focusWidget() is null until a window of the program is active, and effectsOf
    // takes the focus before the trigger as its starting point.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    if (QString(expected.effect) == "OpenGL") return;
    const QStringList effects = effectsOf(window, action, services);
    // Joined to one string, so a missing effect, an additional one and a different order all fail.
    // An empty list joins to "", the table's value for no effect.
    QCOMPARE(effects.join("; "), QString(expected.effect));
    // Qt does not fire the shortcut of a disabled or hidden action. With the present table,
    // Ctrl+D, F1 and Ctrl+F are the keys that get past this line.
    if (!*expected.shortcut || !expected.enabled || !expected.visible) return;
    // Its key reaches it, once the window is the focus window itself: after a dialog it owns
    // closed, qWaitForWindowActive returned before the activation asked for here was handled
    // (it counts a window active while a window it owns has the focus) and the key was lost.
    window.activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(QGuiApplication::focusWindow() == window.windowHandle(), 10000);
    // Created after effectsOf, so the trigger made there is not counted and exactly one signal is
    // expected from the key.
    QSignalSpy triggered(action, &QAction::triggered);
    // The responder in effectsOf ended with that call. The key runs the same action again and may
    // open a dialog again, which needs an answer.
    brindle::qttest::ModalResponder responder;
    // If another action in reach had the same key, Qt would treat it as ambiguous and not emit
    // triggered, so the count below would stay 0.
    QTest::keySequence(&window, QKeySequence(expected.shortcut));
    QTRY_COMPARE(triggered.count(), 1);
}

void ShellTest::formMenusToolBarAndDocks() {
    MarloMainWindow window;
    QCOMPARE(window.objectName(), QString("MarloMainWindow"));
    QCOMPARE(window.minimumSize(), QSize(1024, 768));
    // The version is read from the fixture's program folder, so a new version number needs no
    // change here.
    QCOMPARE(window.windowTitle(),
             QString("Marlo Tool (Marlo) - %1").arg(brindle::dialogs::readVersion(m_programFolder->path())));
    QVERIFY(window.windowState() & Qt::WindowMaximized);

    QStringList titles;
    for (QAction* menu : window.menuBar()->actions()) titles << menu->text();
    // actions() returns hidden entries too: "Extensions" is listed although the next check wants
    // it invisible.
    QCOMPARE(titles, QStringList({"Start", "Tools", "View", "Help", "Extensions"}));
    QVERIFY(!child<QMenu>(&window, "menuExtensions")->menuAction()->isVisible());
    // Menus are found by object name, which differs from the title. A sub-menu appears by name in
    // its parent's list and has a row of its own. Hidden actions such as actionStop_grabbing
    // count, and an added separator would fail the comparison.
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
    // Disabling a menu does not disable the actions in it: kActions still expects
    // actionSet_Remote_Device_XML to be enabled.
    QVERIFY(!child<QMenu>(&window, "menuCamera_Settings")->isEnabled());
    QVERIFY(!child<QMenu>(&window, "menuMaintainance_Mode")->isEnabled());
    // A shortcut works only while its action belongs to a widget. None of the menus above nor the
    // tool bar below holds actionSearch_feature, so Ctrl+F relies on its being added to the window
    // itself.
    QCOMPARE(window.actions(), QList<QAction*>({child<QAction>(&window, "actionSearch_feature"),
                                                child<QAction>(&window, "actionRefresh_Feature_Tree")}));

    auto* toolBar = child<QToolBar>(&window, "toolBar");
    QCOMPARE(toolBar->windowTitle(), QString("Tool Bar"));
    QCOMPARE(toolBar->iconSize(), QSize(32, 32));
    QCOMPARE(window.toolBarArea(toolBar), Qt::TopToolBarArea);
    // The "widget" entry is a QWidgetAction, which QToolBar::addWidget makes around the widget it
    // is given.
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
    // The result leaves out the dock asked about, so one entry means a tab group of exactly two.
    QCOMPARE(window.tabifiedDockWidgets(features), QList<QDockWidget*>({configuration}));
    QCOMPARE(window.dockWidgetArea(log), Qt::BottomDockWidgetArea);
    // isHidden() rather than !isVisible(): this test never calls show(), and isVisible() is false
    // for every child of a window that is not shown.
    QVERIFY(log->isHidden());
    QVERIFY(!(features->features() & QDockWidget::DockWidgetClosable));
    QCOMPARE(features->minimumSize(), QSize(420, 500));
    QCOMPARE(log->allowedAreas(), Qt::AllDockWidgetAreas);
    // With the default role, Qt on macOS may move an action to the application menu because of its
    // text; NoRole keeps it where the form puts it.
    QCOMPARE(child<QAction>(&window, "actionDisconnect")->menuRole(), QAction::NoRole);
    // Unless set, iconText() is derived from the text, which is "Perform Adjustment" here, so the
    // form has to set this one itself.
    QCOMPARE(child<QAction>(&window, "actionPerform_Justage")->iconText(), QString("Perform Justage"));
    // isEnabled() is also false when a parent is disabled, so these two checks hold wherever the
    // flag is set.
    QVERIFY(!child<QWidget>(&window, "dwFeatureParametersContents")->isEnabled());
    QVERIFY(!child<QTabWidget>(&window, "featureTreeTabWidget")->isEnabled());

    auto* combo = child<QComboBox>(&window, "comboBox");
    // Counted from 0: index 4 is "Developer", the last item, and index 0 is the prompt "Select
    // User Level...".
    QCOMPARE(combo->currentIndex(), 4);
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    QCOMPARE(items, QStringList({"Select User Level...", "Beginner", "Expert", "Guru", "Developer"}));
    auto* streams = child<QTabWidget>(&window, "tw_dataStreamConfig");
    QCOMPARE(streams->currentIndex(), 1);
    QCOMPARE(streams->tabText(0), QString("Streams"));
    QCOMPARE(streams->tabText(1), QString("Filter Driver"));
    auto* row = child<QLayout>(&window, "featureTreeToolbarLayout");
    // The positions count: an item inserted before the search field would shift both of these
    // checks.
    QVERIFY(qobject_cast<SearchLineEdit*>(row->itemAt(1)->widget()) != nullptr);
    QCOMPARE(row->itemAt(2)->widget(), child<QWidget>(&window, "featureTreeTabWidget"));

    auto* splitter = child<CustomSplitter>(&window, "centralSplitterViewWidget");
    QCOMPARE(splitter->parentWidget(), child<QWidget>(&window, "centralWidget"));
    // indexOf() gives -1 for a widget that is not in the layout, so 0 proves both that it is there
    // and that it comes first.
    QCOMPARE(child<QLayout>(&window, "verticalLayout_4")->indexOf(splitter), 0);

    auto* pane = child<QTextEdit>(&window, "messageLogEdit");
    QVERIFY(pane->isReadOnly());
    // With undo on, the document would keep a history that grows with the lines logged.
    QVERIFY(!pane->isUndoRedoEnabled());
    QCOMPARE(pane->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(pane->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    // Status bar: the status label, then the message-log button at the right end.
    auto* status = child<QStatusBar>(&window, "mainStatusBar");
    QVERIFY(!status->isSizeGripEnabled());
    const auto buttons = status->findChildren<QPushButton*>();
    QCOMPARE(buttons.size(), 1);
    QCOMPARE(buttons.front()->toolTip(), QString("Show message log window"));
    // Unchecked to agree with the log dock, hidden at the start, and with actionMessage_Log in
    // kActions.
    QVERIFY(buttons.front()->isCheckable() && !buttons.front()->isChecked());
}
