/*
 * Builds the main window of a camera application, feeds its message pane and takes it down again.
 * The constructor lays out the widgets, wires the menus and then starts the camera library, whose
 * messages may come from other threads and reach the pane through a process-wide slot and the
 * sWriteLog/psWriteLog pair. Menu actions, docks and the user-level box mirror one another, with
 * blocked signals or equality checks ending the loops. The window arrangement lives in an INI
 * file: defaults captured once, the user's own on closing. The destructor stops background work
 * before it releases the cameras and the library.
 */
#include "shell/MarloMainWindow.h"

#include <fcntl.h>
#include <unistd.h>

#include <exception>
#include <mutex>
#include <utility>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QSettings>
#include <QSignalMapper>
#include <QSpinBox>
#include <QSysInfo>
#include <QTextCursor>
#include <QTextStream>
#include <QTime>
#include <QTimer>

#include <brindle/log/log.h>
#include <brindle/os/folders.h>
#include <brindle/os/process.h>
#include <brindle/os/registry.h>
#include <dialogs/Info.h>
#include <dialogs/Version.h>
#include <dialogs/help.h>
#include <widgets/WaitDialog.h>

#include "display/central/CustomSplitter.h"
#include "model/BaseImageContainer.h"
#include "model/VyxCalls.h"
#include "model/qt/ConfigData.h"
#include "model/qt/IDevice.h"
#include "panels/DiscoveryDlg.h"
#include "panels/FeatureTreeWidget.h"
#include "panels/PanelsSetup.h"
#include "panels/SearchLineEdit.h"
#include "shell/MarloApplication.h"
#include "shell/MessageLogText.h"
#include "shell/ObjectNames.h"
#include "shell/PluginHost.h"
#include "shell/ProcessLog.h"
#include "ui_MarloMainWindow.h"

using namespace brindle::shell;

namespace {

// The library keeps the log callback's context after vyxClose, so the context is this
// process-wide slot rather than the window: a message arriving after the window is gone
// finds it empty and is dropped.
struct WindowSlot {
    // Held for the whole use of the pointer, not just for reading it, so the window cannot finish
    // its destructor while another thread is still using it.
    std::mutex lock;
    // Null until initializeLibrary() fills it and again once the destructor has cleared it.
    MarloMainWindow* window = nullptr;
};

// A function-local static is built once, even when threads race for it, and keeps one address,
// which is what lets the library hold on to it as a context.
WindowSlot& windowSlot() {
    static WindowSlot slot;
    return slot;
}

// An installer's close request for this program closes the window on the GUI thread; the
// installer's thread goes on at once.
void postWindowClose() {
    // Nothing but the posting happens under the lock: the queued call runs close() later from the
    // event loop, and Qt drops it if the window is destroyed first.
    std::lock_guard<std::mutex> guard(windowSlot().lock);
    if (windowSlot().window != nullptr)
        QMetaObject::invokeMethod(windowSlot().window, "close", Qt::QueuedConnection);
}

// Appends one paragraph as plain text: library messages may hold '<' and must not be read as markup.
void appendParagraph(QTextEdit* edit, const QString& text) {
    // A cursor of its own on the document: the text goes to the end wherever the user has placed
    // the caret.
    QTextCursor cursor(edit->document());
    cursor.movePosition(QTextCursor::End);
    // An empty document already has one block; inserting another would put a blank line above the
    // first message.
    if (!edit->document()->isEmpty()) cursor.insertBlock();
    cursor.insertText(text);
}


// The rename of a saved file lasts only once its folder's entry is on disk.
void syncFolderOf(const QString& path) {
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    // O_DIRECTORY makes the open fail on anything but a folder, and O_CLOEXEC keeps the descriptor
    // out of programs started meanwhile.
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Failure stays silent because the file itself is already synced and renamed; only the
    // durability of the folder entry is lost.
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

// The order matters: widgets must exist before they are connected, the sWriteLog connection before
// the library can log, and the log header before the first message. The stored window arrangement
// comes last, when the docks and tool bar items are in place.
MarloMainWindow::MarloMainWindow(ShellServices services)
    : QMainWindow(nullptr),
      m_ui(std::make_unique<Ui::MarloMainWindow>()),
      m_services(brindle::shell::ShellServices::completed(std::move(services))) {
    brindle::panels::initialize();
    m_productName = QString::fromUtf8(kProductName);
    m_version = readVersion();
    m_searchLineEdit = new SearchLineEdit(this);
    m_ui->setupUi(this);
    setWindowState(Qt::WindowMaximized);
    m_ui->featureTreeToolbarLayout->insertWidget(1, m_searchLineEdit);

    m_centralSplitter = new CustomSplitter(m_ui->centralWidget);
    m_centralSplitter->setObjectName(QString::fromUtf8(kCentralSplitterName));
    m_centralSplitter->setEnabled(true);
    m_ui->verticalLayout_4->addWidget(m_centralSplitter);

    setUpStatusBar();
    VYX::registerBaseImageContainerPtr();
    // Registered with Qt's type system so that these types can travel as arguments of queued
    // signals between threads.
    qRegisterMetaType<vyxAcquistionStatistics>();
    qRegisterMetaType<vyxDataStreamInfo>();

    // Gives the bottom left corner to the left docks, which then run the full height beside a
    // bottom dock instead of ending above it.
    setCorner(Qt::BottomLeftCorner, Qt::LeftDockWidgetArea);
    m_ui->dwMessageLog->hide();
    m_config = std::make_shared<ConfigData>();
    connect(m_config.get(), &ConfigData::onConfigChange, this, &MarloMainWindow::applyFeatureCaching);
    m_ui->dwMessageLog->setVisible(false);
    m_ui->actionSync->setVisible(false);
    setWindowTitle(QStringLiteral("%1 - %2").arg(m_productName, m_version));

    connectActions();
    connectAcquisitionActions();
    connectUpdateActions();
    connectCentralDisplays();
    connectDeviceTools();
    connectToolLaunchers();
    writeLogHeader();
    initializeLibrary();
    // Installed after initializeLibrary() has filled the window slot; a close request arriving
    // earlier would find it empty and be lost.
    brindle::os::setSelfCloseHandler(&postWindowClose);
    setWindowIcon(QIcon(QString::fromUtf8(kWindowIcon)));

    // Acts only on a change, so the stored level shows once a device is opened or the user picks one.
    load_user_level_enabled_features(m_config->getFeatureVisibilityLevel());

    // Added to the window itself, so that shortcuts on these two actions work across it and do not
    // depend on a menu.
    addAction(m_ui->actionSearch_feature);
    addAction(m_ui->actionRefresh_Feature_Tree);
    connectViews();

    // Takes up the free width of the tool bar and so pushes the About action, added next, to its
    // far end.
    auto* spacer = new QWidget(this);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_ui->toolBar->addWidget(spacer);
    m_ui->toolBar->addAction(m_ui->actionAbout);
    m_ui->menuExtensions->menuAction()->setVisible(false);
    addIveltonEntry();

    m_deviceStatusTimer = new QTimer(this);
    // One tick a second; the timer is set up here but not started.
    m_deviceStatusTimer->setInterval(1000);
    connect(m_deviceStatusTimer, &QTimer::timeout, this, &MarloMainWindow::checkDeviceStatus);

    addDockWidget(Qt::LeftDockWidgetArea, m_ui->dwFeatureParameters);
    // Puts both docks in the left area as tabs of one group, so as a rule just one of them is in
    // front. The visibility handlers in connectViews() have to allow for that.
    tabifyDockWidget(m_ui->dwFeatureParameters, m_ui->dwGrabbing);
    // After every dock and tool bar exists, so restoreState finds them by name.
    saveDefaultWindowState();
    // Must follow saveDefaultWindowState(): once the user's arrangement is applied, the state on
    // screen is no longer the default one.
    restoreModifiedWindowState();
}

// Takes things down in the order of their dependence: background work first, then the cameras,
// then the library. m_ui is still alive throughout this body, so messages logged during the
// shutdown can still be written to the pane.
MarloMainWindow::~MarloMainWindow() {
    // The flag is raised before the wait so that the screening can end early instead of running to
    // its end.
    m_pluginScreeningCancel->store(true);
    m_pluginScreening.waitForFinished();
    stopUpdates();
    dropToolsForExit();
    // A running reset is cut short and waited for; so is an open task.
    cutResetPause();
    // The wait comes before the disconnect: the work is over by then, and cutting the connection
    // keeps its finished notice from reaching a window that is half gone.
    m_resetWatcher.waitForFinished();
    disconnect(&m_resetWatcher, nullptr, this, nullptr);
    m_openTasks.waitForFinished();
    m_deviceStatusTimer->stop();
    stopImageDelivery();
    // Cameras close without the window's closing handlers, which would reach widgets
    // that are going; the heartbeat tasks stop first.
    VYX::vyx().stopHeartbeat();
    for (const auto& [id, device] : m_devices.devices()) disconnect(device.get(), nullptr, this, nullptr);
    dropDeviceTools();
    // Extensions delete their pages while the cameras and the page area still exist.
    m_pluginHosts.clear();
    // The cameras are released while the library is still open; VYX::vyx().close() follows two
    // steps later.
    m_devices.clear();
    m_discoveryDialog.reset();
    VYX::vyx().close();
    // ~QWidget closes a window still shown after m_ui is gone: the docks and trees it
    // hides then would call handlers that use m_ui.
    for (QObject* child : findChildren<QObject*>()) disconnect(child, nullptr, this, nullptr);
    // Cleared after the library has closed, so its closing messages still find the window. Taking
    // the lock also waits for a callback that is using the window at this moment.
    std::lock_guard<std::mutex> guard(windowSlot().lock);
    // Clears the slot only if it still names this window, so the entry of another window would
    // survive.
    if (windowSlot().window == this) windowSlot().window = nullptr;
}

// Adds a message log button that mirrors the menu action, and a status label that stays hidden
// until there is something to show. Permanent widgets are not covered by temporary status
// messages.
void MarloMainWindow::setUpStatusBar() {
    m_messageLogButton = new QPushButton(QIcon(QString::fromUtf8(kMessageLogIcon)), QString(), this);
    m_messageLogButton->setIconSize(QSize(16, 16));
    m_messageLogButton->setCheckable(true);
    m_messageLogButton->setChecked(m_ui->actionMessage_Log->isChecked());
    m_messageLogButton->setToolTip(QString::fromUtf8(kMessageLogButtonTip));
    // Button and action drive each other. The loop ends by itself because toggled is emitted only
    // when the checked state really changes.
    connect(m_messageLogButton, &QPushButton::toggled, m_ui->actionMessage_Log, &QAction::setChecked);
    connect(m_ui->actionMessage_Log, &QAction::toggled, m_messageLogButton, &QPushButton::setChecked);
    m_deviceStatusLabel = new QLabel(this);
    m_deviceStatusLabel->setObjectName(QStringLiteral("deviceStatusLabel"));
    m_deviceStatusLabel->hide();
    m_ui->mainStatusBar->addPermanentWidget(m_deviceStatusLabel);
    m_ui->mainStatusBar->addPermanentWidget(m_messageLogButton);
}

// Connects menu actions to their handlers and ties the three ways of setting the user level
// together: the four level actions, the combo box and the stored setting.
void MarloMainWindow::connectActions() {
    // Goes through the button's click() so that menu and button share one path to
    // onFTRefreshClicked(); a disabled button therefore blocks the action too.
    connect(m_ui->actionRefresh_Feature_Tree, &QAction::triggered, m_ui->refreshFeatureTree_btn, &QPushButton::click);
    // The combo box index is used directly as the user level, so the order of its entries must
    // agree with the level numbers below.
    connect(m_ui->comboBox, &QComboBox::currentIndexChanged, this, &MarloMainWindow::load_user_level_enabled_features);
    connect(m_ui->actionAbout, &QAction::triggered, this, &MarloMainWindow::logo);
    connect(m_ui->actionExit, &QAction::triggered, this, &MarloMainWindow::closeApplication);
    connect(m_ui->actionDiscovery, &QAction::triggered, this, &MarloMainWindow::discoveryRequested);
    connect(m_ui->actionDisconnect, &QAction::triggered, m_ui->actionDisconnect, [this] { performDisconnect(); },
            Qt::DirectConnection);
    connect(m_ui->actionReset_Camera, &QAction::triggered, this, &MarloMainWindow::resetCamera);
    connect(m_ui->actionReload, &QAction::triggered, this, &MarloMainWindow::reloadPlugins);
    connect(m_ui->refreshFeatureTree_btn, &QPushButton::clicked, this, &MarloMainWindow::onFTRefreshClicked);
    connect(m_ui->collapseFeatureTree_btn, &QPushButton::clicked, this,
            &MarloMainWindow::onFeatureTreePushButtonClicked);
    connect(m_ui->actionOpenBrindlemarDocs, &QAction::triggered, this, &MarloMainWindow::openBrindlemarDocs);
    // By signature: writers on other threads and plug-ins reach the pane through this pair.
    connect(this, SIGNAL(sWriteLog(QString, bool)), this, SLOT(psWriteLog(QString, bool)));

    m_userLevelMapper = new QSignalMapper(this);
    // The numbers serve as the stored level, as the combo box index and, less one, as the index
    // into the action array in load_user_level_enabled_features(). Change them together.
    const std::pair<QAction*, int> levels[] = {
        {m_ui->actionUserLevelBeginner, 1},
        {m_ui->actionUserLevelExpert, 2},
        {m_ui->actionUserLevelGuru, 3},
        {m_ui->actionUserLevelDeveloper, 4},
    };
    for (const auto& [action, level] : levels) {
        // The mapper turns four argument-less triggers into one signal carrying the level: Guru,
        // for instance, arrives as mappedInt(3).
        connect(action, SIGNAL(triggered()), m_userLevelMapper, SLOT(map()));
        m_userLevelMapper->setMapping(action, level);
    }
    connect(m_userLevelMapper, &QSignalMapper::mappedInt, this, &MarloMainWindow::load_user_level_enabled_features);
    // Runs after the load above, in order of connection. On a new level the box already shows it
    // and nothing happens; on the stored level, where the load returns early, this still sets the
    // box.
    connect(m_userLevelMapper, &QSignalMapper::mappedInt, m_ui->comboBox, &QComboBox::setCurrentIndex);
    connect(m_ui->actionSearch_feature, SIGNAL(triggered()), m_searchLineEdit, SLOT(setFocus()));
}

// Keeps the View actions and their docks in step in both directions. A dock also reports
// visibilityChanged(false) when another tab comes to the front, so that signal does not always
// mean the user closed it.
void MarloMainWindow::connectViews() {
    connect(m_ui->actionMessage_Log, &QAction::toggled, m_ui->dwMessageLog, &QDockWidget::setVisible);
    connect(m_ui->actionFeatures_Widget, &QAction::toggled, this, [this](bool checked) {
        // Without the block, showing or hiding the dock would call the visibility handler below,
        // which sets the very action being handled.
        const QSignalBlocker block(m_ui->dwFeatureParameters);
        m_ui->dwFeatureParameters->setVisible(checked);
        if (checked) m_ui->dwFeatureParameters->raise();
    });
    connect(m_ui->actionCamera_Configuration, &QAction::toggled, this, &MarloMainWindow::setCameraConfigurationVisible);
    // Connected after setCameraConfigurationVisible(), and Qt calls slots in order of connection:
    // the dock is shown first and raised second.
    connect(m_ui->actionCamera_Configuration, &QAction::toggled, this,
            &MarloMainWindow::raiseCameraConfigurationWidget);
    connect(m_ui->dwGrabbing, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        // Only the check mark should follow here. If toggled went out, moving to the other tab
        // would call setCameraConfigurationVisible(false), hide the dock altogether and store that
        // as the user's choice.
        const QSignalBlocker block(m_ui->actionCamera_Configuration);
        m_ui->actionCamera_Configuration->setChecked(visible);
        if (visible) schedulePanelFit();
    });
    connect(m_ui->actionImage_View, &QAction::toggled, this, &MarloMainWindow::setCentralWidgetVisible);
    // Needs no blocker: together with the first connection it settles once action and dock agree,
    // as neither signals again without a change.
    connect(m_ui->dwMessageLog, &QDockWidget::visibilityChanged, m_ui->actionMessage_Log, &QAction::setChecked);
    connect(m_ui->dwFeatureParameters, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        // Blocked for the same reason as the configuration dock: a tab sent to the back must not
        // be hidden through its action.
        const QSignalBlocker block(m_ui->actionFeatures_Widget);
        m_ui->actionFeatures_Widget->setChecked(visible);
    });
    connect(m_ui->actionReset_Window_View, &QAction::triggered, this, &MarloMainWindow::restoreDefaultWindowState);
}

void MarloMainWindow::addIveltonEntry() {
    if (!isRealTimeKitInstalled()) return;
    m_iveltonAction = new QAction(this);
    m_iveltonAction->setObjectName(QString::fromUtf8(kIveltonObjectName));
    m_iveltonAction->setText(tr(kIveltonText));
    // Placed before Options, which the Tools menu does not hold: it lands at the end.
    m_ui->menuBrindlemar_Features->insertAction(m_ui->actionOptions, m_iveltonAction);
    // Connected by signature, so openIvelton() must stay a slot without parameters; a mismatch
    // would show up only at run time.
    connect(m_iveltonAction, SIGNAL(triggered()), this, SLOT(openIvelton()));
}

// Enters the window in the slot, reports problems with the log and the data folder, and starts the
// camera library. A failure is written to the pane and does not stop the window from opening.
void MarloMainWindow::initializeLibrary() {
    {
        // This scope releases the lock before init() is called. The library's callback takes the
        // same non-recursive mutex, so a message logged on this thread during init() would
        // otherwise deadlock.
        std::lock_guard<std::mutex> guard(windowSlot().lock);
        windowSlot().window = this;
    }
    const QString logProblem = processLogProblem();
    if (!logProblem.isEmpty()) psWriteLog(logProblem, false);
    // Told once, after the window is up: settings, window arrangement and log go nowhere.
    const QString folderProblem = dataFolderProblem();
    if (!folderProblem.isEmpty()) {
        psWriteLog(QStringLiteral("[ERROR] - ") + folderProblem, false);
        // With the window as context object, the call is dropped if the window is destroyed before
        // the event loop gets to it.
        QTimer::singleShot(0, this, [this, folderProblem] {
            QMessageBox::warning(this, tr("Settings are not saved"), folderProblem);
        });
    }
    const vyxErr result = VYX::vyx().init(16, &MarloMainWindow::onVyxLog, logContext());
    if (result != 0) {
        // Zeroed here and ended by hand below, so the text is terminated both when the library
        // writes nothing and when it fills all 512 bytes.
        char text[512] = {};
        VYX::vyx().getErrorDescription(result, text, sizeof(text));
        text[sizeof(text) - 1] = '\0';
        emit sWriteLog(QStringLiteral("[ERROR] - The camera interface library could not be initialised (%1): %2")
                           .arg(result)
                           .arg(QString::fromUtf8(text)));
    }
}

// Returns an empty string when the folder is usable, otherwise a sentence for the user. The
// reasons are tested in order and the first that applies is the one told.
QString MarloMainWindow::dataFolderProblem() {
    const QString folder = ConfigData::getDataFolderPath();
    if (folder.isEmpty())
        return tr("No data folder can be found (no home folder). Settings, the window arrangement and the log "
                  "are not saved.");
    const QFileInfo info(folder);
    QString reason;
    // Tested first because the other two questions make sense only for a folder. A path that does
    // not exist ends here too.
    if (!info.isDir())
        reason = tr("it is not a folder");
    else if (!brindle::os::isPrivateDirectory(folder.toStdString()))
        reason = tr("other users can write into it");
    else if (!info.isWritable())
        reason = tr("it cannot be written");
    if (reason.isEmpty()) return {};
    return tr("The data folder %1 cannot be used: %2. Settings, the window arrangement and the log are not "
              "saved until this is mended.")
        .arg(QDir::toNativeSeparators(folder), reason);
}

// Must stay a pointer to WindowSlot, since onVyxLog() casts it back to exactly that type.
void* MarloMainWindow::logContext() {
    return &windowSlot();
}

// Called by the library, on whatever thread it logs from, so it touches no widget itself.
void MarloMainWindow::onVyxLog(std::uint32_t /*level*/, const char* message, void* context) {
    if (context == nullptr || message == nullptr) return;
    auto* slot = static_cast<WindowSlot*>(context);
    // Held across the emit to keep the window alive. On the GUI thread the connection is direct
    // and psWriteLog() runs inside this lock, so a slot of sWriteLog must not take the slot's lock
    // again.
    std::lock_guard<std::mutex> guard(slot->lock);
    // Only emits: from another thread the connection queues the call to the GUI thread.
    if (slot->window != nullptr) emit slot->window->sWriteLog(QString::fromUtf8(message), true);
}

QString MarloMainWindow::programFolder() {
    if (ApplicationInterface* app = MarloApplication::instance()) return app->applicationDirPath();
    return QCoreApplication::applicationDirPath();
}

QString MarloMainWindow::readVersion() {
    return brindle::dialogs::readVersion(programFolder());
}

// The kit counts as installed only if the value can be read and is not zero. A missing value, a 0
// or an exception from the store gives false, and the menu entry is left out.
bool MarloMainWindow::isRealTimeKitInstalled() {
    try {
        std::uint32_t installed = 0;
        const auto store = brindle::os::RegistryStore::openDefault();
        return store.readDword(kRealTimeKitKey, kRealTimeKitValue, installed) == brindle::os::RegStatus::Ok &&
               installed != 0;
    } catch (const std::exception& e) {
        BLOG_WARNING_TAG("MarloMainWindow::isRealTimeKitInstalled") << e.what();
        return false;
    }
}

// Runs a handler's body at once and stops its exceptions here, because Qt does not support
// exceptions passing out of a slot into its event loop. The tag names the handler in both the log
// and the pane.
void MarloMainWindow::guarded(const char* tag, const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& e) {
        BLOG_ERROR_TAG(tag) << e.what();
        // Passes false because the error has just gone to the log; true would record it a second
        // time.
        psWriteLog(QStringLiteral("[ERROR] - %1: %2").arg(QString::fromUtf8(tag), QString::fromLocal8Bit(e.what())),
                   false);
    } catch (...) {
        BLOG_ERROR_TAG(tag) << "unknown exception";
        psWriteLog(QStringLiteral("[ERROR] - %1: unknown exception").arg(QString::fromUtf8(tag)), false);
    }
}

// ---- message log ----

void MarloMainWindow::writeLogHeader() {
    // Appended directly rather than through psWriteLog(), so header lines are not passed through
    // messageLine() or echoed to the log.
    for (const QString& line :
         messageLogHeader(m_version, QDate::currentDate(), QTime::currentTime(), QSysInfo::prettyProductName()))
        appendParagraph(m_ui->messageLogEdit, line);
}

// Writes to widgets and so must run on the GUI thread; other threads emit sWriteLog instead. The
// flag decides whether the message is also echoed to the verbose log.
void MarloMainWindow::psWriteLog(QString wstring, bool printToConsole) {
    appendParagraph(m_ui->messageLogEdit, messageLine(QTime::currentTime(), wstring));
    // Moving the edit's own caret to the end makes the view scroll to the newest line; a selection
    // the user had made is lost.
    QTextCursor cursor = m_ui->messageLogEdit->textCursor();
    cursor.movePosition(QTextCursor::End);
    m_ui->messageLogEdit->setTextCursor(cursor);
    if (printToConsole) BLOG_VERBOSE_TAG(kPsWriteLogTag) << wstring.toStdString();
}

void MarloMainWindow::WriteLog(QString wstring) {
    // Emitted rather than called directly, so that a caller on another thread has the write queued
    // to the GUI thread.
    emit sWriteLog(wstring, true);
}

void MarloMainWindow::FlushLog() {
    m_ui->messageLogEdit->clear();
    // The header is written anew with the current date and time, so after clearing it dates the
    // start of the remaining log, not of the program.
    writeLogHeader();
}

void MarloMainWindow::SaveLog() {
    guarded("MarloMainWindow::SaveLog", [this] {
        const QString chosen =
            m_services.saveFileName(this, tr("Save Image File"), tr("Brenn_Center.log"), tr("Log Files (*.log)"));
        // An empty name means the user cancelled the dialog; nothing is written and no message
        // appears.
        if (chosen.isEmpty()) return;
        const QString name = savedLogFileName(chosen);
        // Written beside the target and renamed, so a failed save keeps an older file whole;
        // unbuffered and synced (the file, then its folder's entry), so a crash right after
        // the save leaves the text on disk.
        QSaveFile file(name);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            QMessageBox::warning(this, m_productName, tr("Cannot write file %1:\n%2.").arg(name, file.errorString()));
            return;
        }
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        // Converted before writing because the check below compares bytes: a text with non-ASCII
        // characters has more UTF-8 bytes than characters.
        const QByteArray text = m_ui->messageLogEdit->toPlainText().toUtf8();
        // A short write fails the comparison and skips the sync. The sync has to come before
        // commit(), which renames the file over the target.
        bool written = file.write(text) == text.size() && ::fsync(file.handle()) == 0;
        if (written) {
            written = file.commit();
        } else {
            // After cancelWriting(), commit() discards the temporary file and leaves the target as
            // it was.
            file.cancelWriting();
            file.commit();
        }
        if (written) syncFolderOf(name);
        // Restored before the warning, so the message box does not appear under a wait cursor.
        QGuiApplication::restoreOverrideCursor();
        if (!written)
            QMessageBox::warning(this, m_productName, tr("Cannot write file %1:\n%2.").arg(name, file.errorString()));
    });
}

// ---- user levels and keys ----

void MarloMainWindow::load_user_level_enabled_features(int user_level) {
    if (!m_config) return;  // during setupUi
    guarded("MarloMainWindow::load_user_level_enabled_features", [&] {
        const int stored = m_config->getFeatureVisibilityLevel();
        // 0 is no level but a request to show the stored one. With 2 stored, picking entry 0 sets
        // the box to 2, which calls this method again with 2, and that call returns at the
        // equality test.
        if (user_level == 0) {
            m_ui->comboBox->setCurrentIndex(stored);
            return;
        }
        // Ends the recursion started by the setCurrentIndex() calls in this method, and spares the
        // feature tree a needless reset.
        if (user_level == stored) return;
        // Must come before the combo box is set: that re-enters this method, and the inner call
        // stops only because the new level is already stored.
        m_config->setFeatureVisibilityLevel(user_level);
        QAction* const actions[] = {m_ui->actionUserLevelBeginner, m_ui->actionUserLevelExpert,
                                    m_ui->actionUserLevelGuru, m_ui->actionUserLevelDeveloper};
        for (QAction* action : actions) action->setIcon(QIcon());
        // Level 3 gives actions[2], the Guru action. A value outside 1 to 4 has no action of its
        // own and puts the mark on Expert.
        QAction* marked = (user_level >= 1 && user_level <= 4) ? actions[user_level - 1] : m_ui->actionUserLevelExpert;
        marked->setIcon(QIcon(QString::fromUtf8(kCheckmarkIcon)));
        m_ui->comboBox->setCurrentIndex(user_level);
        resetCurrentFeatureTree(user_level);
    });
}

// The trees sit two tab widgets deep: the outer page must itself be a tab widget, and its current
// page a feature tree. Anything else, including no page at all, gives null.
QWidget* MarloMainWindow::currentFeatureTree() const {
    auto* tabs = qobject_cast<QTabWidget*>(m_ui->featureTreeTabWidget->currentWidget());
    return tabs != nullptr ? qobject_cast<FeatureTreeWidget*>(tabs->currentWidget()) : nullptr;
}

void MarloMainWindow::resetCurrentFeatureTree(int level) {
    // The static_cast relies on currentFeatureTree() having checked the type already; a null
    // result stays null and skips the reset.
    if (auto* tree = static_cast<FeatureTreeWidget*>(currentFeatureTree()))
        tree->reset(static_cast<VYX::vyxFeatureVisibility>(level));
}

// F5 rebuilds the visible feature tree at the stored level; without a current tree it does
// nothing.
void MarloMainWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_F5) return;
    guarded("MarloMainWindow::keyPressEvent",
            [this] { resetCurrentFeatureTree(m_config->getFeatureVisibilityLevel()); });
}

double MarloMainWindow::getFloatInc(vyxFeatureParameter fp) {
    // A step must be positive: 0.25 is returned as it is, while 0 or a negative increment becomes
    // 1.0.
    return fp.floatIncrement > 0.0 ? fp.floatIncrement : 1.0;
}

// ---- views ----

void MarloMainWindow::setCameraConfigurationVisible(bool visible) {
    {
        // Blocks the dock's visibilityChanged, so its handler neither sets the action again nor
        // schedules a panel fit.
        const QSignalBlocker block(m_ui->dwGrabbing);
        m_ui->dwGrabbing->setVisible(visible);
    }
    // Stored on the action's toggled signal alone. Tab changes set the action with its signals
    // blocked and so leave the setting as it was.
    m_config->setViewConfigWidgetEnabled(visible);
}

void MarloMainWindow::raiseCameraConfigurationWidget(bool raise) {
    const QSignalBlocker block(m_ui->dwGrabbing);
    if (raise) m_ui->dwGrabbing->raise();
}

void MarloMainWindow::setCentralWidgetVisible(bool visible) {
    if (m_centralSplitter != nullptr) m_centralSplitter->setVisible(visible);
}

// ---- window state ----

QString MarloMainWindow::windowStateFile() const {
    // An empty result means there is nowhere to store; each caller tests for it and then leaves
    // the state unsaved or unrestored.
    const QString folder = ConfigData::getDataFolderPath();
    return folder.isEmpty() ? QString() : folder + QDir::separator() + kWindowStateFileName;
}

QVariant MarloMainWindow::rememberedValue(const char* key, const QVariant& fallback) const {
    const QString path = windowStateFile();
    if (path.isEmpty()) return fallback;
    const QSettings file(path, QSettings::IniFormat);
    return file.value(QStringLiteral("%1/%2").arg(QLatin1String(kRememberedGroup), QLatin1String(key)), fallback);
}

void MarloMainWindow::remember(const char* key, const QVariant& value) const {
    const QString path = windowStateFile();
    if (path.isEmpty()) return;
    // The QSettings object writes its changes when it is destroyed at the end of this method, so
    // the next read through a new object sees them.
    QSettings file(path, QSettings::IniFormat);
    file.setValue(QStringLiteral("%1/%2").arg(QLatin1String(kRememberedGroup), QLatin1String(key)), value);
}

// Gives the dialog's time-out box the remembered value and stores each later change. The box is
// found by its object name; if there is none, the dialog is left alone.
void MarloMainWindow::rememberDiscoveryTimeout(DiscoveryDlg* dialog) {
    auto* timeout = dialog->findChild<QSpinBox*>(QStringLiteral("timeoutEdit"));
    if (timeout == nullptr) return;
    bool ok = false;
    // Without a remembered value the empty QVariant does not convert, ok becomes false and the
    // dialog keeps its own default.
    const int stored = rememberedValue(kDiscoveryTimeoutKey, QVariant()).toInt(&ok);
    // A value the spin box cannot hold is not a remembered one.
    if (ok && stored >= timeout->minimum() && stored <= timeout->maximum()) timeout->setValue(stored);
    // Connected after setValue(), so restoring the value does not write it straight back.
    connect(timeout, &QSpinBox::valueChanged, this, [this](int value) { remember(kDiscoveryTimeoutKey, value); });
}

void MarloMainWindow::saveDefaultWindowState() {
    const QString path = windowStateFile();
    if (path.isEmpty()) return;
    QSettings file(path, QSettings::IniFormat);
    // Written once: when the group exists, later starts leave it alone, and the defaults remain
    // those of the first start with this file.
    if (file.childGroups().contains(kDefaultWindowStateGroup)) return;
    file.beginGroup(kDefaultWindowStateGroup);
    file.setValue(kGeometryKey, saveGeometry());
    // The 0 is the state version. restoreState() must be given the same number or it refuses the
    // data.
    file.setValue(kWindowStateKey, saveState(0));
    file.endGroup();
}

void MarloMainWindow::restoreModifiedWindowState() {
    const QString path = windowStateFile();
    if (path.isEmpty()) return;
    QSettings file(path, QSettings::IniFormat);
    if (!file.childGroups().contains(kModifiedWindowStateGroup)) return;
    file.beginGroup(kModifiedWindowStateGroup);
    restoreGeometry(file.value(kGeometryKey).toByteArray());
    // Kept as a member because showEvent() applies it a second time when the window has its real
    // size.
    m_restoredState = file.value(kWindowStateKey).toByteArray();
    restoreState(m_restoredState, 0);
}

void MarloMainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Empty when nothing was stored or the state was already taken again. The exchange below
    // empties it, so hiding and showing the window later does not undo the user's changes.
    if (m_restoredState.isEmpty()) return;
    // Before the window is shown, Qt fits the docks into its unshown size, and the width the
    // user gave the left panel is lost; once the window has its size the state is taken again.
    QTimer::singleShot(0, this, [this, state = std::exchange(m_restoredState, {})] { restoreState(state, 0); });
}

void MarloMainWindow::closeEvent(QCloseEvent* event) {
    const QString path = windowStateFile();
    if (!path.isEmpty()) {
        // Saved before the cameras are disconnected, so that whatever disconnecting alters in the
        // window does not end up in the stored arrangement. The inner scope makes the object write
        // its changes by then.
        QSettings file(path, QSettings::IniFormat);
        file.beginGroup(kModifiedWindowStateGroup);
        file.setValue(kGeometryKey, saveGeometry());
        file.setValue(kWindowStateKey, saveState(0));
    }
    disconnectAllDevices();
    event->accept();
    emit exitApplication();
}

void MarloMainWindow::restoreDefaultWindowState() {
    // Both actions are set below to match docks already shown here; their toggled handlers would
    // show the docks again and store a setting.
    const QSignalBlocker features(m_ui->actionFeatures_Widget);
    const QSignalBlocker configuration(m_ui->actionCamera_Configuration);
    if (m_ui->dwFeatureParameters->isHidden()) {
        m_ui->dwFeatureParameters->show();
        if (!m_ui->actionFeatures_Widget->isChecked()) m_ui->actionFeatures_Widget->setChecked(true);
    }
    if (m_ui->dwGrabbing->isHidden()) {
        m_ui->dwGrabbing->show();
        if (!m_ui->actionCamera_Configuration->isChecked()) m_ui->actionCamera_Configuration->setChecked(true);
    }
    if (m_centralSplitter != nullptr && m_centralSplitter->isHidden()) m_centralSplitter->show();
    const QString path = windowStateFile();
    if (path.isEmpty()) return;
    QSettings file(path, QSettings::IniFormat);
    // The docks and the central view have been shown by now even without a stored default; the
    // exact layout returns only if saveDefaultWindowState() has written one.
    if (!file.childGroups().contains(kDefaultWindowStateGroup)) return;
    file.beginGroup(kDefaultWindowStateGroup);
    restoreGeometry(file.value(kGeometryKey).toByteArray());
    restoreState(file.value(kWindowStateKey).toByteArray(), 0);
}

// ---- menu tools ----

void MarloMainWindow::logo() {
    guarded("MarloMainWindow::logo", [this] {
        Info about(this, m_version);
        about.exec();
    });
}

bool MarloMainWindow::openBrindlemarDocs() {
    // Turns true only if openUrl() reports success. An exception is caught by guarded() before the
    // assignment, so the caller gets false.
    bool opened = false;
    guarded("MarloMainWindow::openBrindlemarDocs", [&] {
        const QUrl url(QString::fromUtf8(kDocumentationUrl), QUrl::TolerantMode);
        opened = m_services.openUrl(url);
        if (!opened)
            BLOG_ERROR_TAG("MarloMainWindow::openBrindlemarDocs")
                << "Cannot open the link: " << url.toString().toStdString();
    });
    return opened;
}

void MarloMainWindow::displayHelpWindow(QTreeWidgetItem* /*item*/, int /*column*/) {
    guarded("MarloMainWindow::displayHelpWindow", [] {
        // Created without a parent, so it is a window of its own and does not stay on top of the
        // main window.
        auto* window = new help(nullptr);
        // Nobody keeps it: it goes when the user closes it.
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
    });
}

void MarloMainWindow::openIvelton() {
    guarded("MarloMainWindow::openIvelton", [this] {
        const QString folder = programFolder();
        // Looked for in this program's own folder and not along the search path, so a program of
        // the same name elsewhere is not started.
        const QString program = folder + QStringLiteral("/") + kIveltonProgram;
        if (!QFileInfo::exists(program)) {
            emit sWriteLog(
                QStringLiteral("[Error]: ivelton Application(%1) is not found in the installed location(%2).")
                    .arg(QString::fromUtf8(kIveltonProgram), folder));
            return;
        }
        // Blocks until the wizard ends, as the adapter list must be complete before discovery goes on.
        if (!m_services.runAndWait(program))
            emit sWriteLog(QStringLiteral("[Error]: ivelton Application(%1) could not be started.").arg(program));
    });
}
