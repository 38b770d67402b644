// The main window's side of the plug-in hosts with cameras of the test producer: page
// tabs, camera modules, file transfers, notices, the product rule and the hosts' life
// with the cameras. The probe plug-ins of the test tree are the window's plug-ins.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include <QAction>
#include <QDir>
#include <QDockWidget>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <qttest/ModalResponder.h>
#include <qttest/QtTestSupport.h>

#include "PluginTestSupport.h"
#include "model/Exceptions.h"
#include "model/FeatureManagerInterface.h"
#include "model/ScopedVyxCalls.h"
#include "model/VyxCalls.h"
#include "model/qt/IDevice.h"
#include "model/qt/LocalDeviceQt.h"
#include "model/qt/ConfigData.h"
#include "model/qt/DataStreamQt.h"
#include "shell/CallbackMapper.h"
#include "shell/DeviceWindowMapper.h"
#include "shell/MarloApplication.h"
#include "shell/MarloMainWindow.h"
#include "shell/ObjectNames.h"
#include "panels/DiscoveryDlg.h"
#include "shell/PluginHost.h"
#include "shell/PluginScreening.h"
#include "shell/Startup.h"
#include "widgets/WaitDialog.h"

using plugintest::kOpenMode;
using plugintest::kOpenTimeoutMs;
using plugintest::Producer;
using plugintest::Receiver;
using plugintest::ScopedLogCapture;
using plugintest::thrownText;

namespace {

// First register of the text. setProductNumber fills 32 bytes from here in 4-byte steps, so its
// last write goes to 0x049C.
constexpr std::uint64_t kProductNumberAddress = 0x0480;

// The program folder is a private one whose plugins folder holds the page probes.
class TestApplication : public MarloApplication {
public:
    using MarloApplication::MarloApplication;
    // A non-empty folder wins over the private program folder. A test that sets it clears it at
    // its end, because the application object is shared by the whole run and the next test expects
    // the staged probes again.
    QString applicationDirPath() const override { return folder.isEmpty() ? programFolder.path() : folder; }
    // Lives as long as the application object, which deletes the folder and the staged copies with
    // it.
    QTemporaryDir programFolder;
    // Another program folder for a while.
    QString folder;
};

// Runs once for the whole test run, from initTestCase. The copies are not checked here; a probe
// that did not arrive shows as a wrong extension count in pagesOfOneCamera.
void stageProbes(const QString& programFolder) {
    const QString plugins = programFolder + QStringLiteral("/plugins");
    QDir().mkpath(plugins);
    // The names differ in the case of base and suffix. pagesOfOneCamera expects all three to load,
    // so a lookup that took only lower-case ".so" would lose C.SO.
    for (const char* name : {"a.so", "B.so", "C.SO"}) {
        const QString file = QString::fromLatin1(name);
        QFile::copy(QStringLiteral(SHELL_PROBE_FOLDER "/") + file, plugins + '/' + file);
    }
}

// Works on its own copy, so the producer's device list keeps the real names. snprintf cuts a text
// that is too long for the field and still ends it with a zero.
vyxDeviceInfo renamed(vyxDeviceInfo info, const char* model, const char* serial) {
    std::snprintf(info.model, sizeof info.model, "%s", model);
    std::snprintf(info.serialNumber, sizeof info.serialNumber, "%s", serial);
    return info;
}

// The camera's DeviceProductNumber text, written behind the library.
void setProductNumber(const Producer& producer, std::uint32_t camera, const char* text) {
    // Zeroed first, and at most 31 characters are copied, so the text is terminated and the rest
    // of the field overwrites whatever was stored there before.
    char bytes[32] = {};
    std::strncpy(bytes, text, sizeof bytes - 1);
    // Eight words go out one after the other. "RQ004219-01" becomes "RQ00", "4219" and "-01" with
    // a zero byte, followed by five zero words. The memcpy keeps the bytes in text order and
    // avoids reading a char array through an integer pointer.
    for (std::uint64_t offset = 0; offset < sizeof bytes; offset += 4) {
        std::uint32_t word = 0;
        std::memcpy(&word, bytes + offset, 4);
        producer.control().reg_set(camera, kProductNumberAddress + offset, word);
    }
}

// A null tab widget gives an empty list, so a failed cast in a caller ends in a readable
// comparison failure and not in a crash.
QStringList tabTexts(const QTabWidget* tabs) {
    QStringList texts;
    for (int i = 0; tabs != nullptr && i < tabs->count(); ++i) texts << tabs->tabText(i);
    return texts;
}

// Counts the calls that reach the replaced transfer functions of fileTransfersAndNotices. It
// stands outside the test so that a lambda without captures can reach it, and it is atomic because
// a transfer may run on another thread.
std::atomic<int> g_transferCalls{0};

// The icons of the message boxes shown while it lives.
class BoxIcons : public QObject {
public:
    // A filter on the application object sees the events of the other objects too, so boxes
    // created deep inside the window are noticed without a pointer to them.
    BoxIcons() { qApp->installEventFilter(this); }
    ~BoxIcons() override { qApp->removeEventFilter(this); }
    // Looks at show events of message boxes and returns false in each case, so the box still
    // receives its event and opens as usual.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            if (auto* box = qobject_cast<QMessageBox*>(watched)) icons << box->icon();
        }
        return false;
    }
    QList<QMessageBox::Icon> icons;
};

}  // namespace

class PluginWindowTest : public QObject {
    Q_OBJECT

private slots:
    // The cast holds because main creates a TestApplication as the one application object. Staging
    // happens here, before a test function builds a window that looks for plug-ins.
    void initTestCase() {
        brindle::qttest::failOnConnectWarnings();
        stageProbes(static_cast<TestApplication*>(qApp)->programFolder.path());
    }
    // Runs before each test function, so settings that one of them left in the ini file do not
    // decide how the next window starts.
    void init() { QFile::remove(ConfigData::getIniFilePath()); }

    void pagesOfOneCamera();
    void modulesAndTheMapper();
    void fileTransfersAndNotices();
    void fileTransfersLeaveTheWindowServing();
    void productRuleKeepsPluginsOff();
    void hostsFollowTheCameras();
    void resetAndDiscoveryRebuildHosts();
    void shippedPagesForAProducerCamera();
    void anOpeningThatWaitsForTheCheckNamesTheFile();

private:
    // Opens the camera under an id chosen by the test. That id is the key of the window's hosts
    // and page widgets and is unrelated to the camera's index in the producer. Callers check the
    // returned pointer.
    Marlo::IDevice* open(MarloMainWindow& window, const vyxDeviceInfo& info, int id) {
        return window.openDevice(id, info, kOpenMode, kOpenTimeoutMs);
    }
};

void PluginWindowTest::pagesOfOneCamera() {
    MarloMainWindow window;
    Producer producer("devices=1");
    QVERIFY(!producer.devices.empty());
    window.resize(1200, 800);
    window.show();
    // The model has 17 letters to show the shortening in the tab text: the first 15, A to O, are
    // kept and the serial number follows after " - ".
    QVERIFY(open(window, renamed(producer.devices[0], "ABCDEFGHIJKLMNOPQ", "123"), 3));
    QVERIFY(window.pluginHosts().count(3) == 1);
    PluginHost* host = window.pluginHosts().at(3).get();
    QCOMPARE(host->extensions().size(), std::size_t{3});

    // The camera's tab in the device container, its groups in load order, pages within.
    QTabWidget* pages = window.devicePluginWidget(3);
    QVERIFY(pages != nullptr);
    QCOMPARE(pages->objectName(), QStringLiteral("pluginsTabWidget3"));
    // The first parent of a tab page is the stacked widget inside QTabWidget, and the second is
    // the tab widget itself, hence two steps up to the container.
    auto* container = qobject_cast<QTabWidget*>(pages->parentWidget()->parentWidget());
    QVERIFY(container != nullptr);
    QCOMPARE(tabTexts(container), QStringList({"ABCDEFGHIJKLMNO - 123"}));
    QCOMPARE(tabTexts(pages), QStringList({"Acquisition Control", "Special Functions"}));
    // The probes load as a, B, C. The first creates "Acquisition Control", B creates "Special
    // Functions", and C joins the group that is already there, so it stands beside a.
    QCOMPARE(tabTexts(qobject_cast<QTabWidget*>(pages->widget(0))), QStringList({"a", "C"}));
    QCOMPARE(tabTexts(qobject_cast<QTabWidget*>(pages->widget(1))), QStringList({"B"}));
    // An empty name asks for the camera's whole tab widget and a group name for that group's page.
    // The request is repeated, and the count checked below stays at 2, to show that asking adds no
    // tab.
    QCOMPARE(host->getWidget(QString()), pages);
    QCOMPARE(host->getWidget(QString()), pages);
    QCOMPARE(host->getWidget(QStringLiteral("Acquisition Control")), pages->widget(0));
    QCOMPARE(pages->count(), 2);

    window.findChild<QDockWidget*>(QStringLiteral("dwGrabbing"))->show();
    window.findChild<QDockWidget*>(QStringLiteral("dwGrabbing"))->raise();
    // Lets the pending show, raise and layout events run, so the screenshot taken next has the
    // dock in its final state.
    QTest::qWait(0);
    QVERIFY(!brindle::qttest::saveScreenshot(window.findChild<QDockWidget*>(QStringLiteral("dwGrabbing")), "tallowmere",
                                             "plugin_pages")
                 .isEmpty());

    // Features of the camera through its host, and the window's exceptions as they come.
    const QList<std::shared_ptr<VYX::Feature>> features = host->getModuleFeatures(3);
    // Two different threes meet here: getModuleFeatures takes a module number, where 3 is the
    // camera's own device module, while getDevice takes the camera id, which is also 3 in this
    // test.
    const auto own =
        static_cast<ModuleQt*>(window.deviceTable().getDevice(3))->module()->getFeatureManager()->getFeatures();
    QCOMPARE(features.size(), static_cast<qsizetype>(own.size()));
    // Equal length and identical first and last entries stand for the same feature objects in the
    // same order; the entries between are not compared.
    QVERIFY(!features.isEmpty() && features.first() == own.front() && features.last() == own.back());
    // Module 4 is a data stream and needs a stream identifier. This call has no parameter for one,
    // so the request ends in the exception about empty identifier information.
    QCOMPARE(thrownText<std::invalid_argument>([&] { host->getModuleFeatures(4); }),
             QStringLiteral("Data-Stream Interface module must be requested with the appropriate identifier-info. "
                            "Given data stream identifier information empty"));
    QCOMPARE(thrownText<VYX::InvalidParameterException>([&] { host->getModuleFeatures(5); }),
             QStringLiteral("The requested module with the enum value: 5 is invalid."));

    // An id without camera still gets a parent for its page, never shown.
    {
        ScopedLogCapture log;
        QTabWidget* orphan = window.getDevicePluginsTabWidget(QStringLiteral("Acquisition Control"), 9);
        // The caller gets a usable parent and not null, but it stays hidden and without tabs, and
        // the real container checked below still has its single tab.
        QVERIFY(orphan != nullptr && orphan->isHidden() && orphan->count() == 0);
        QCOMPARE(log->matching(QStringLiteral("There is no device")),
                 QStringList({"ERROR|MarloMainWindow::getDevicePluginsTabWidget|There is no device with id: 9"}));
        QCOMPARE(container->count(), 1);
    }

    // Unloading takes the pages; the next request starts a new container.
    window.unloadAllPlugins();
    QVERIFY(window.pluginHosts().empty());
    // The hosts are gone as soon as the call returns, but the tabs disappear while events are
    // handled, so the check polls for up to ten seconds.
    QTRY_VERIFY_WITH_TIMEOUT(container->count() == 0, 10000);
    // QPointer turns null when its object is destroyed, which proves that the next request deleted
    // the emptied container. The raw pointer container dangles from then on and must not be used
    // below that call.
    const QPointer<QTabWidget> old = container;
    window.getDevicePluginsTabWidget(QString(), 3);
    QVERIFY(old.isNull());
}

void PluginWindowTest::modulesAndTheMapper() {
    MarloMainWindow window;
    Producer producer("devices=2;streams=2");
    QVERIFY(producer.devices.size() == 2);
    Marlo::IDevice* three = open(window, producer.devices[0], 3);
    Marlo::IDevice* five = open(window, producer.devices[1], 5);
    QVERIFY(three && five);
    // The camera opened last is the selected one. The mapper checks further down rely on this,
    // because they ask for camera 3 while 5 is selected.
    QCOMPARE(window.getDeviceId(), std::uint64_t{5});
    // Stream identifiers as the library names them: camera 3's first, each camera in stream order.
    QStringList ids;
    // With two streams for each camera, ids[0] and ids[1] belong to camera 3, and ids[2] and
    // ids[3] to camera 5. The rows below use these positions.
    for (Marlo::IDevice* camera : {three, five}) {
        for (DataStreamQt* stream : camera->getDataStreams())
            ids << QString::fromStdString(stream->module()->getName());
    }
    QCOMPARE(ids.size(), 4);
    QCOMPARE(window.getAllDataStreamIds(), ids);

    // A row with an expected module must return exactly that object. A row with a null one must
    // throw, and error holds the complete text.
    struct Row {
        int module;
        QString stream;
        std::uint64_t id;
        VYX::ModuleInterface* expected;
        const char* error;
    };
    // In stream order, so streams[1] is the stream named by ids[1].
    const QList<DataStreamQt*> streams = three->getDataStreams();
    QCOMPARE(streams.size(), 2);
    // The rows also fix the order of the checks. Module 7 with camera 7 reports the invalid module
    // number, so the number is judged before the camera, and stream ids[0] with camera 7 reports
    // the missing device, so the camera is judged before the stream.
    const Row rows[] = {
        {0, QString(), 3, three->parentModule()->parentModule()->module(), nullptr},
        {1, QString(), 3, three->parentModule()->module(), nullptr},
        {2, QString(), 3, three->localDevice()->module(), nullptr},
        {3, QString(), 3, static_cast<ModuleQt*>(three)->module(), nullptr},
        {4, ids[1], 3, streams[1]->module(), nullptr},
        {4, QString(), 3, nullptr,
         "Data-Stream Interface module must be requested with the appropriate identifier-info. Given data stream "
         "identifier information empty"},
        {4, QStringLiteral("Stream7"), 3, nullptr,
         "The requested data stream cannot be found in the list of available data streams"},
        {3, QString(), 7, nullptr, "The Device Module is not available"},
        {4, ids[0], 7, nullptr, "The Device Module is not available"},
        // Another camera's stream is not this camera's.
        {4, ids[3], 3, nullptr, "The requested data stream cannot be found in the list of available data streams"},
        {7, QString(), 7, nullptr, "The requested module with the enum value: 7 is invalid."},
        {-1, QString(), 3, nullptr, "The requested module with the enum value: -1 is invalid."},
    };
    for (const Row& row : rows) {
        // Names the row in the failure message, because the line number is the same for each of
        // them.
        const QString label = QStringLiteral("module %1 stream '%2' id %3").arg(row.module).arg(row.stream).arg(row.id);
        if (row.expected != nullptr) {
            QVERIFY2(window.getModule(row.module, row.stream, row.id) == row.expected, qPrintable(label));
        } else {
            // The rows throw different types, so they are caught by the common base and told apart
            // by text; pagesOfOneCamera pins the exact type for two of the errors.
            QCOMPARE(thrownText<std::exception>([&] { window.getModule(row.module, row.stream, row.id); }),
                     QString::fromLatin1(row.error));
        }
    }
    // The same identifier that camera 3 refused in the table is served under its own camera:
    // ids[3] is the second stream of camera 5.
    QVERIFY(window.getModule(4, ids[3], 5) == five->getDataStreams()[1]->module());

    // The host's window is bound to its camera whatever the selection is.
    DeviceWindowMapper mapper(&window, 3);
    QCOMPARE(mapper.getDeviceId(), std::uint64_t{3});
    // The window itself refuses id 7 in the table above. Through the mapper the same request gives
    // camera 3's module, so the id passed in has no influence.
    QVERIFY(mapper.getModule(3, QString(), 7) == static_cast<ModuleQt*>(three)->module());
    QCOMPARE(mapper.getDevicePluginsTabWidget(QString(), 5), window.devicePluginWidget(3));
    // The list of streams is not narrowed to the bound camera. This is why the registration below
    // also tries camera 5's streams.
    QCOMPARE(mapper.getAllDataStreamIds(), window.getAllDataStreamIds());

    // A receiver of camera 3's host: one record for each of camera 5's streams, its own served.
    ScopedLogCapture log;
    PluginHost* host = window.pluginHosts().at(3).get();
    Receiver receiver;
    // Registration goes through all four listed identifiers. The two of camera 5 are not found in
    // camera 3 and leave one record each, without stopping the registration of the other two.
    host->registerRawImageReceiver(&receiver, false);
    QCOMPARE(log->matching(QStringLiteral("Failed to register callback for stream with ID: ")).size(), 2);
    // The mapper listens to camera 3's streams only.
    const std::shared_ptr<CallbackMapper> mapped = host->mapperOf(&receiver, PluginHost::kRawImageEvent);
    for (DataStreamQt* stream : streams) QVERIFY(mapped->isAttachedTo(stream));
    for (DataStreamQt* stream : five->getDataStreams()) QVERIFY(!mapped->isAttachedTo(stream));
    // The receiver is declared after the window and so is destroyed before it. Unregistering here
    // keeps the host from holding a pointer to a dead receiver.
    host->unregisterRawImageReceiver(&receiver);
}

void PluginWindowTest::fileTransfersAndNotices() {
    MarloMainWindow window;
    Producer producer("devices=1");
    QVERIFY(!producer.devices.empty());
    QVERIFY(open(window, producer.devices[0], 3));
    QTemporaryDir files;
    const QString upload = files.filePath(QStringLiteral("userset.bin"));
    // Short enough for the 256-byte buffer used to read it back below.
    const QByteArray content("user set of the test, 32 bytes!!");
    {
        QFile file(upload);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    brindle::qttest::ModalResponder responder;

    // Through the camera's host, as a plug-in asks for it.
    PluginHost* host = window.pluginHosts().at(3).get();
    // The arguments are the local path and the name of the file in the camera.
    host->uploadFile(upload, QStringLiteral("UserSet1"));
    QCOMPARE(responder.count(), 1);
    // The messages count direction from the camera's side: uploadFile reports a "download" to the
    // device and downloadFile an "upload". The camera file's name appears in capitals and runs
    // into the word "file" without a blank. The comparison is exact, so a changed wording fails
    // here.
    QCOMPARE(responder.seen().last().title, QStringLiteral("USERSET1file download completed"));
    QCOMPARE(responder.seen().last().text,
             QStringLiteral("USERSET1file download process to device completed successfully."));
    QByteArray stored(256, '\0');
    // Reads the camera's memory through the producer's control, past the window and the library.
    // The 0 is the camera's index in the producer, while the window knows the same camera as 3.
    const auto size = producer.control().file_get(0, "UserSet1", stored.data(), static_cast<size_t>(stored.size()));
    QCOMPARE(stored.left(static_cast<int>(size)), content);

    const QString download = files.filePath(QStringLiteral("back.bin"));
    host->downloadFile(download, QStringLiteral("UserSet1"));
    QCOMPARE(responder.seen().last().title, QStringLiteral("USERSET1file upload completed"));
    QFile back(download);
    QVERIFY(back.open(QIODevice::ReadOnly));
    // Compares only as many bytes as were uploaded, so bytes that may follow them in the file read
    // back are not judged.
    QCOMPARE(back.readAll().left(content.size()), content);

    const QString missing = files.filePath(QStringLiteral("missing.bin"));
    // The path was never created. The box then carries the general failure text and, on a second
    // line, the path with the reason.
    window.uploadFileToDevice(missing, QStringLiteral("UserSet1"), 3);
    QCOMPARE(responder.seen().last().title, QStringLiteral("USERSET1file download failed"));
    QCOMPARE(responder.seen().last().text,
             QStringLiteral("USERSET1file download process to device failed. Please try again.\n") + missing +
                 QStringLiteral(" does not exist."));

    // No camera under the id: a warning, and the library is not called.
    VYX::VyxCalls counting = VYX::libraryVyxCalls();
    // Starts from the library's real table and replaces two entries, so other library calls made
    // meanwhile work as before. The replacement reports success, so only the counter would betray
    // a call.
    counting.fileDownloadToDevice = [](vyxHandle, vyxHandle, const char*, const char*, std::uint64_t,
                                       vyxTransferCallback, void*) -> vyxErr {
        ++g_transferCalls;
        return 0;
    };
    // Both directions share one signature, so one function can count for both.
    counting.fileUploadFromDevice = counting.fileDownloadToDevice;
    {
        // The table is in force inside this block, while the window is asked for camera 9, which
        // is not open.
        VYX::ScopedVyxCalls scoped(counting);
        window.uploadFileToDevice(upload, QStringLiteral("UserSet1"), 9);
        window.downloadFileFromDevice(download, QStringLiteral("UserSet1"), 9);
    }
    QCOMPARE(g_transferCalls.load(), 0);
    // The last box belongs to the second of the two calls, the download from the device, which the
    // messages name an upload.
    QCOMPARE(responder.seen().last().title, QStringLiteral("USERSET1file upload failed"));
    QCOMPARE(responder.seen().last().text, QStringLiteral("There is no open device with id: 9"));

    // Notices by type; an unknown type shows nothing.
    const int before = responder.count();
    // Created after the transfers, so their boxes are not in its list and the three icons below
    // come from the notices alone.
    BoxIcons shown;
    // Types 0, 1 and 2 give a critical, a warning and an information box in this order; type 3
    // gives none, so four calls raise the count by three.
    for (int type : {0, 1, 2, 3}) window.sendNotification({type, QStringLiteral("T%1").arg(type), QStringLiteral("x")});
    QCOMPARE(responder.count(), before + 3);
    QCOMPARE(shown.icons,
             QList<QMessageBox::Icon>({QMessageBox::Critical, QMessageBox::Warning, QMessageBox::Information}));

    // The message log takes a plug-in's line; a request for an unknown reference type is
    // refused with a record.
    ScopedLogCapture log;
    host->logMessage(PlugInHostLogInfo, QStringLiteral("line of a plug-in"));
    // The text is read as a property, so the test does not depend on which text widget class the
    // log uses.
    QVERIFY(window.findChild<QWidget*>(QStringLiteral("messageLogEdit"))
                ->property("plainText")
                .toString()
                .contains(QStringLiteral("line of a plug-in")));
    host->generateReference(3);
    QCOMPARE(log->matching(QStringLiteral("|ToolLaunchers::createFlatFieldReference|")).size(), 1);
    // Neither the log line nor the refused reference request may open a box, so the count is still
    // the one reached after the notices.
    QCOMPARE(responder.count(), before + 3);
}

namespace {

// Set by a timer of the GUI thread; the scripted transfer waits for it (bounded), so it
// succeeds only while the GUI thread goes on serving during the transfer.
std::atomic<bool> g_guiTicked{false};
// Records where the scripted transfer ran; null after an upload means that it was never called.
std::atomic<QThread*> g_transferThread{nullptr};

// Replaces the library's download. It gives up after 30 seconds with -1, so a window that blocks
// its GUI thread during a transfer yields a failed test and not a hanging one.
vyxErr transferWaitingForTheGui(vyxHandle, vyxHandle, const char*, const char*, std::uint64_t, vyxTransferCallback,
                                void*) {
    g_transferThread = QThread::currentThread();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The steady clock keeps the limit right when the system time is changed, and the short sleep
    // keeps the wait from using up a processor.
    while (!g_guiTicked && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return g_guiTicked ? 0 : -1;
}

}  // namespace

void PluginWindowTest::fileTransfersLeaveTheWindowServing() {
    MarloMainWindow window;
    Producer producer("devices=1");
    QVERIFY(!producer.devices.empty());
    QVERIFY(open(window, producer.devices[0], 3));
    PluginHost* host = window.pluginHosts().at(3).get();
    QTemporaryDir files;
    brindle::qttest::ModalResponder responder;
    const QString failed = QStringLiteral("USERSET1file download process to device failed. Please try again.");

    // The library's work runs on another thread while the GUI thread's timers fire.
    {
        VYX::VyxCalls waiting = VYX::libraryVyxCalls();
        waiting.fileDownloadToDevice = &transferWaitingForTheGui;
        VYX::ScopedVyxCalls scoped(waiting);
        // Both marks are cleared before the timer starts, so what they show afterwards comes from
        // this transfer.
        g_guiTicked = false;
        g_transferThread = nullptr;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [] { g_guiTicked = true; });
        // The timer fires through the event loop of the thread that created it, here the GUI
        // thread. A tick during the upload therefore shows that this loop was running.
        tick.start(10);
        const QString any = files.filePath(QStringLiteral("any.bin"));
        QFile file(any);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
        // QFile buffers its writes, so without closing it the upload could find an empty file.
        file.close();
        host->uploadFile(any, QStringLiteral("UserSet1"));
        QVERIFY(g_transferThread.load() != nullptr);
        QVERIFY(g_transferThread.load() != QThread::currentThread());
        // The scripted function returns 0 only after a tick, so a completion message also proves
        // that the GUI thread was being served meanwhile.
        QCOMPARE(responder.seen().last().title, QStringLiteral("USERSET1file download completed"));
    }

    // A FIFO and a sparse file past any camera file: refused with the reason, the camera's
    // file untouched; nothing waits for a writer and nothing is read.
    const QByteArray before("stored before the refusals");
    // Known content is put into the camera first, so each refusal below can be checked to have
    // changed nothing.
    QCOMPARE(producer.control().file_put(0, "UserSet1", before.constData(), static_cast<size_t>(before.size())), 0);
    const QString fifo = files.filePath(QStringLiteral("fifo.bin"));
    // Opening a FIFO for reading normally blocks until someone opens it for writing, and here
    // nobody does. An upload that simply opened the path would hang.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString huge = files.filePath(QStringLiteral("huge.bin"));
    // Five times 2^30 is 5368709120 bytes, more than 32 bits can hold, so the shift must be done
    // in a 64-bit type. The same number appears in the expected message.
    const qint64 hugeSize = 5LL << 30;
    {
        QFile file(huge);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Growing the file without writing data leaves a hole, so on a file system with sparse
        // files it takes almost no disk space.
        QVERIFY(file.resize(hugeSize));
    }
    struct Case {
        QString path;
        QString reason;
    };
    for (const Case& c :
         {Case{fifo, fifo + QStringLiteral(" is not a regular file.")},
          Case{huge, huge + QStringLiteral(" is larger than a camera file can be (%1 bytes).").arg(hugeSize)}}) {
        const int shown = responder.count();
        window.uploadFileToDevice(c.path, QStringLiteral("UserSet1"), 3);
        // Exactly one box for each refusal, so the title and text checked next belong to this
        // case.
        QCOMPARE(responder.count(), shown + 1);
        QCOMPARE(responder.seen().last().title, QStringLiteral("USERSET1file download failed"));
        QCOMPARE(responder.seen().last().text, failed + QLatin1Char('\n') + c.reason);
        QByteArray stored(256, '\0');
        const auto size = producer.control().file_get(0, "UserSet1", stored.data(), static_cast<size_t>(stored.size()));
        QCOMPARE(stored.left(static_cast<int>(size)), before);
    }

    // A regular file of several read blocks and an odd tail still arrives byte for byte.
    QByteArray content(200003, '\0');
    // i * 7 alone would repeat after 256 bytes, and swapped or doubled blocks could go unnoticed.
    // Adding i / 251 shifts the pattern: byte 0 is 0, but byte 256 is 1792 + 1, masked to 1.
    for (int i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    const QString upload = files.filePath(QStringLiteral("blocks.bin"));
    {
        QFile file(upload);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), content.size());
    }
    host->uploadFile(upload, QStringLiteral("UserSet1"));
    QCOMPARE(responder.seen().last().title, QStringLiteral("USERSET1file download completed"));
    // The 64 spare bytes leave room for a file stored too long, which then differs from the
    // content in length.
    QByteArray stored(content.size() + 64, '\0');
    const auto size = producer.control().file_get(0, "UserSet1", stored.data(), static_cast<size_t>(stored.size()));
    QCOMPARE(stored.left(static_cast<int>(size)), content);
}

// The rule takes effect in enableConfigurationWidget: although it is asked to enable, it can leave
// plug-in loading and the action off. The test runs it with one open camera and then, for the
// matching product, with two.
void PluginWindowTest::productRuleKeepsPluginsOff() {
    struct Case {
        const char* product;
        bool pluginsWithOneCamera;
    };
    // The second number is the first one cut after seven characters, so sharing only that
    // beginning must not be enough to keep plug-ins off.
    for (const Case& c : {Case{"RQ004219-01", false}, Case{"RQ00421", true}}) {
        MarloMainWindow window;
        Producer producer("devices=2");
        QVERIFY(producer.devices.size() == 2);
        // Written before the camera is opened, so the text is in place when the window first looks
        // at the camera.
        setProductNumber(producer, 0, c.product);
        QAction* action = window.findChild<QAction*>(QStringLiteral("actionCamera_Configuration"));
        QVERIFY(open(window, producer.devices[0], 1));
        window.enableConfigurationWidget(true);
        QCOMPARE(window.config()->getConfiguration().m_loadPluginsEnabled, c.pluginsWithOneCamera);
        QCOMPARE(action->isEnabled(), c.pluginsWithOneCamera);
        if (!c.pluginsWithOneCamera) {
            QVERIFY(!action->isChecked());
            // Plug-ins off: a camera opened now gets no host and no page tab.
            QVERIFY(open(window, producer.devices[1], 2));
            // Camera 2 is opened while loading is switched off, so it works as a camera but has
            // neither a host nor a page widget under its id.
            QCOMPARE(window.pluginHosts().count(2), std::size_t{0});
            QVERIFY(window.devicePluginWidget(2) == nullptr);
            // With a second camera the rule does not hold.
            window.enableConfigurationWidget(true);
            // The same request that was turned down with one camera now succeeds, because two are
            // open.
            QVERIFY(window.config()->getConfiguration().m_loadPluginsEnabled);
            QVERIFY(action->isEnabled());
        }
    }
}

void PluginWindowTest::hostsFollowTheCameras() {
    MarloMainWindow window;
    Producer producer("devices=2");
    QVERIFY(producer.devices.size() == 2);
    // Nothing open: reloading does nothing.
    window.reloadPlugins();
    QVERIFY(window.pluginHosts().empty());

    QVERIFY(open(window, producer.devices[0], 0));
    QVERIFY(open(window, producer.devices[1], 1));
    QCOMPARE(window.pluginHosts().size(), std::size_t{2});
    // Follows the page widget itself. The number of hosts is the same before and after a reload,
    // so only the end of the old widget shows that they were really rebuilt.
    QPointer<QTabWidget> pages = window.devicePluginWidget(0);
    window.findChild<QAction*>(QStringLiteral("actionReload"))->trigger();
    QCOMPARE(window.pluginHosts().size(), std::size_t{2});
    // The old pages are deleted while events are handled, so their end has to be waited for.
    QTRY_VERIFY_WITH_TIMEOUT(pages.isNull(), 10000);
    QVERIFY(window.devicePluginWidget(0) != nullptr);

    // Closing a camera rebuilds the hosts of the others; closing the last one leaves none.
    QVERIFY(QMetaObject::invokeMethod(&window, "closeDevice", Q_ARG(int, 0)));
    QCOMPARE(window.pluginHosts().size(), std::size_t{1});
    // The remaining host is still found under id 1; closing camera 0 does not renumber the others.
    QCOMPARE(window.pluginHosts().count(1), std::size_t{1});
    pages = window.devicePluginWidget(1);
    // Called by name through the meta-object. invokeMethod returns false when no slot fits the
    // name and arguments, so the check also catches a renamed slot.
    QVERIFY(QMetaObject::invokeMethod(&window, "closeDevice", Q_ARG(int, 1)));
    QVERIFY(window.pluginHosts().empty());
    QTRY_VERIFY_WITH_TIMEOUT(pages.isNull(), 10000);
}

void PluginWindowTest::resetAndDiscoveryRebuildHosts() {
    // These times are shared by the whole program. The pause is set to zero to keep the test
    // short, and the defaults are put back further down for the tests that follow.
    brindle::shell::deviceTimes().resetPause = std::chrono::milliseconds(0);
    MarloMainWindow window;
    Producer producer("devices=1");
    QVERIFY(!producer.devices.empty());
    QVERIFY(open(window, producer.devices[0], 0));
    const QPointer<QTabWidget> pages = window.devicePluginWidget(0);
    brindle::qttest::ModalResponder responder;
    // Prepared before the reset is requested, because the question box opens during that call and
    // has to find its answer ready.
    responder.answerMessageBox(QMessageBox::Yes);
    QVERIFY(QMetaObject::invokeMethod(&window, "resetCamera"));
    // Dropped while the cameras reset, back once the reset has ended.
    QVERIFY(window.pluginHosts().empty());
    // The reset goes on after the call has returned, and the polling keeps the event loop running
    // so that it can end and bring the host back.
    QTRY_VERIFY_WITH_TIMEOUT(!window.isResetRunning(), 30000);
    QCOMPARE(window.pluginHosts().size(), std::size_t{1});
    QTRY_VERIFY_WITH_TIMEOUT(pages.isNull(), 10000);
    QVERIFY(window.devicePluginWidget(0) != nullptr);
    // A freshly built value brings back the default times, the pause changed above included.
    brindle::shell::deviceTimes() = brindle::shell::DeviceTimes{};

    // Discovery disconnects everything; its dialog's acceptance applies the dock settings.
    window.config()->setViewConfigWidgetEnabled(false);
    QVERIFY(QMetaObject::invokeMethod(&window, "deviceDiscovery"));
    QVERIFY(window.pluginHosts().empty());
    QVERIFY(window.discoveryDialog() != nullptr);
    auto* dock = window.findChild<QDockWidget*>(QStringLiteral("dwGrabbing"));
    // Shown first, so that finding it hidden afterwards is the effect of accepting the dialog with
    // the view setting switched off.
    dock->show();
    window.discoveryDialog()->accept();
    QVERIFY(dock->isHidden());
    QVERIFY(window.findChild<QAction*>(QStringLiteral("actionCamera_Configuration"))->isEnabled());
}

// The page plug-ins of the build for a camera of the test producer.
void PluginWindowTest::shippedPagesForAProducerCamera() {
    auto* app = static_cast<TestApplication*>(qApp);
    // Points the application at the build's own output, so the real page plug-ins are loaded in
    // place of the probes.
    app->folder = QStringLiteral(BRINDLE_BIN_FOLDER);
    const QStringList shipped = QDir(app->pluginsPath()).entryList({QStringLiteral("*.so")}, QDir::Files);
    // A build of this test alone would leave the folder nearly empty, and the checks below would
    // then pass without having looked at much.
    QVERIFY2(shipped.size() >= 10, "the page plug-ins are built with the whole project");
    // Loaded and initialised against the check's host without a camera, none is left out.
    const std::atomic<bool> cancel{false};
    // The returned verdicts name the plug-ins that were left out, with the reason, so an empty
    // result is the success case. The cancel flag stays false, and the check runs to its end.
    for (const auto& verdict : brindle::shell::screenPlugins(QStringLiteral(PLUGIN_CHECKER), app->pluginsPath(),
                                                             std::chrono::seconds(120), cancel))
        QFAIL(qPrintable(verdict.file + ": " + verdict.reason));
    {
        // The capture starts before the window exists, so loader errors from opening the camera
        // are in it. The block destroys window, producer and capture before the folder is switched
        // back.
        ScopedLogCapture log;
        MarloMainWindow window;
        Producer producer("devices=1");
        QVERIFY(!producer.devices.empty());
        QVERIFY(open(window, producer.devices[0], 0));
        QCOMPARE(window.pluginHosts().size(), std::size_t{1});
        QVERIFY(!window.pluginHosts().at(0)->extensions().empty());
        QVERIFY(log->matching(QStringLiteral("ERROR|PluginLoader")).isEmpty());
        const QStringList groups = tabTexts(window.devicePluginWidget(0));
        QVERIFY(!groups.isEmpty());
        for (const QString& group : groups) {
            // Each group must be one of these four, but not all four have to appear.
            QVERIFY2(QStringList(
                         {"Acquisition Control", "Camera Image Calibration", "Pixel processing", "Special Functions"})
                         .contains(group),
                     qPrintable(group));
        }
        window.reloadPlugins();
        QCOMPARE(window.pluginHosts().size(), std::size_t{1});
        QVERIFY(QMetaObject::invokeMethod(&window, "closeDevice", Q_ARG(int, 0)));
        QVERIFY(window.pluginHosts().empty());
    }
    app->folder.clear();
}

// A camera opened while the check is at a plug-in whose constructor never returns: the busy
// dialog keeps its text and names that file on a line of its own until the check gives up on
// it; the camera then opens with the sound pages.
void PluginWindowTest::anOpeningThatWaitsForTheCheckNamesTheFile() {
    auto* app = static_cast<TestApplication*>(qApp);
    QTemporaryDir program;
    QVERIFY(program.isValid());
    QVERIFY(QDir().mkpath(program.filePath(QStringLiteral("plugins"))));
    // Only these two files are staged, so the loaded extension and the file named in the dialog
    // can be told apart without doubt.
    for (const char* name : {"k_pages.so", "s_ctor_spins.so"})
        QVERIFY(QFile::copy(QStringLiteral(SHELL_FAULTY_PROBE_FOLDER "/") + name,
                            program.filePath(QStringLiteral("plugins/")) + name));
    // Set before the window is built, so that it works with the plug-ins of this folder from the
    // start.
    app->folder = program.path();
    {
        MarloMainWindow window;
        window.show();
        Producer producer("devices=1");
        QVERIFY(!producer.devices.empty());
        // Starts the check and returns while it is still going on, so the opening below meets it
        // in the middle of its work.
        window.screenPlugins(QStringLiteral(PLUGIN_CHECKER));
        QStringList texts;
        QTimer watch;
        // open does not return until the camera is ready, but its waiting lets timers run, so this
        // function can look at the busy dialog meanwhile. Each new text is noted once, in order of
        // appearance.
        connect(&watch, &QTimer::timeout, &window, [&] {
            for (WaitDialog* dialog : window.findChildren<WaitDialog*>()) {
                if (dialog->isVisible() && !texts.contains(dialog->message()->text()))
                    texts << dialog->message()->text();
            }
        });
        // A text shown for less than 20 ms could be missed, but the one looked for stays until the
        // check gives up on the spinning plug-in.
        watch.start(20);
        QVERIFY(open(window, producer.devices[0], 0) != nullptr);
        watch.stop();
        const QString opening =
            QStringLiteral("Opening [%1] in progress...").arg(QString::fromUtf8(producer.devices[0].deviceID));
        // The opening text must still be there, with the file name on a second line. On failure
        // the message lists all texts seen.
        QVERIFY2(texts.contains(opening + QStringLiteral("\nChecking plug-in file \"s_ctor_spins.so\"...")),
                 qPrintable(texts.join(" | ")));
        QVERIFY(window.pluginHosts().count(0) == 1);
        // One extension is left, from k_pages.so; the file that the check gave up on contributes
        // nothing.
        QCOMPARE(window.pluginHosts().at(0)->extensions().size(), std::size_t{1});
        QVERIFY(QMetaObject::invokeMethod(&window, "closeDevice", Q_ARG(int, 0)));
    }
    app->folder.clear();
}

// The names are set before the application object exists, so settings and paths that depend on
// them are right from its construction on. The resources are registered before the tests build
// their first window.
int main(int argc, char** argv) {
    QCoreApplication::setOrganizationName(brindle::shell::kOrganizationName);
    QCoreApplication::setApplicationName(brindle::shell::kApplicationName);
    TestApplication app(argc, argv);
    brindle::shell::registerResources();
    PluginWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "pluginwindow_test.moc"
