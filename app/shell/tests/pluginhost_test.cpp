// The plug-in host over a recording window, the loader over the probe plug-ins of the
// test tree, and the callback mapper on a stream of the test producer.
#include <atomic>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <thread>

#include <sys/stat.h>

#include <QApplication>
#include <QDockWidget>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QPixmap>
#include <QReadWriteLock>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <mockproducer/control.h>
#include <qttest/QtTestSupport.h>

#include "PluginTestSupport.h"
#include "model/Exceptions.h"
#include "model/RawFrame.h"
#include "model/qt/CameraQt.h"
#include "model/qt/ConfigData.h"
#include "model/qt/DataStreamQt.h"
#include "model/qt/GrabThread.h"
#include "plugin_api/StreamingInterface.h"
#include "plugin_api/ViewerExtensionInterface.h"
#include "shell/ApplicationInterface.h"
#include "shell/CallbackMapper.h"
#include "shell/DeviceWindowInterface.h"
#include "shell/MessageLoggerInterface.h"
#include "shell/NotificationSenderInterface.h"
#include "shell/PluginHost.h"
#include "shell/PluginLoader.h"
#include "shell/PluginScreening.h"
#include "shell/SignalSenderInterface.h"
#include "vyx/vyx.h"

using plugintest::Producer;
using plugintest::Receiver;
using plugintest::ScopedLogCapture;
using plugintest::thrownText;

namespace {

constexpr int kWaitMs = 20000;
constexpr std::uint32_t kMono8 = 0x01080001;
// The folder comes from the build. It holds the probes a, B, b_throws, C and y_refuses, and x.so,
// which is no loadable plug-in.
const QString kProbes = QStringLiteral(SHELL_PROBE_FOLDER);

// The window side a host forwards to, recording every call as "name(arg,arg)".
class RecordingWindow : public DeviceWindowInterface,
                        public NotificationSenderInterface,
                        public MessageLoggerInterface,
                        public SignalSenderInterface,
                        public ApplicationInterface {
public:
    // The settings live in a file of the temporary folder, so the tests never touch the user's own
    // settings.
    RecordingWindow() : m_settings(m_folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat) {}

    QTabWidget* getPluginsTabWidget(const QString& title) override {
        record("getPluginsTabWidget", {title});
        return &pages;
    }
    QTabWidget* getDevicePluginsTabWidget(const QString& title, std::uint64_t deviceId) override {
        record("getDevicePluginsTabWidget", {title, QString::number(deviceId)});
        return &pages;
    }
    QMenu* getExtensionsMenu() override {
        record("getExtensionsMenu", {});
        return &menu;
    }
    void addDockWidget(QDockWidget* dock, Qt::DockWidgetArea area) override {
        // Recorded before the refusal, so a dock the window turned down still appears among the
        // calls.
        record("addDockWidget", {dock->objectName(), QString::number(area)});
        if (refuseDocks) throw std::runtime_error("no room");
    }
    // Not recorded, so the expected call lists of the tests have no entry for it.
    QStringList getAllDataStreamIds() override { return streamIds; }
    // Module 4 is a stream and is looked up by name: an empty name and an unknown name throw
    // different exceptions, so that a test can tell which one came through. Any other number gives
    // the remote module, which is null until a test sets it.
    VYX::ModuleInterface* getModule(int module, const QString& streamId, std::uint64_t deviceId) override {
        record("getModule", {QString::number(module), streamId, QString::number(deviceId)});
        if (module == 4 && streamId.isEmpty()) throw std::invalid_argument("empty stream identifier");
        if (module == 4) {
            const auto found = streams.find(streamId);
            if (found == streams.end()) throw VYX::RuntimeError("no such stream");
            return found->second;
        }
        return remote;
    }
    // The window plays all the roles itself, so a single list keeps the order of calls across the
    // different interfaces.
    ApplicationInterface* getApplication() override { return this; }
    NotificationSenderInterface* getNotificationSender() override { return this; }
    MessageLoggerInterface* getMessageLogger() override { return this; }
    SignalSenderInterface* getSignalSender() override { return this; }
    // The id 3 turns up as the last argument of the forwarded calls and shows that the host took
    // it from here.
    std::uint64_t getDeviceId() override { return 3; }

    void sendNotification(const NotificationMessage& message) override {
        record("sendNotification", {QString::number(message.type), message.title, message.text});
    }
    void logMessage(const QString& text) override { record("logMessage", {text}); }
    void createFlatFieldReference(int type) override { record("createFlatFieldReference", {QString::number(type)}); }
    void uploadFileToDevice(QString filePath, QString fileType, std::uint64_t deviceId) override {
        record("uploadFileToDevice", {filePath, fileType, QString::number(deviceId)});
    }
    void downloadFileFromDevice(QString filePath, QString fileType, std::uint64_t deviceId) override {
        record("downloadFileFromDevice", {filePath, fileType, QString::number(deviceId)});
    }

    QSettings& settings() override { return m_settings; }
    QString applicationDirPath() const override { return m_folder.path(); }
    QString dataPath() const override { return m_folder.path(); }
    QString pluginsPath() const override { return plugins; }

    QStringList calls;
    QTabWidget pages;
    QMenu menu;
    bool refuseDocks = false;
    QStringList streamIds;
    std::map<QString, VYX::ModuleInterface*> streams;
    VYX::ModuleInterface* remote = nullptr;
    QString plugins = kProbes;

private:
    // Empty arguments keep their comma: module 3 without a stream name for device 0 becomes
    // "getModule(3,,0)".
    void record(const char* name, const QStringList& arguments) {
        calls << QString::fromLatin1(name) + '(' + arguments.join(',') + ')';
    }
    // Must stay before the settings, whose file path is made from it in the constructor.
    QTemporaryDir m_folder;
    QSettings m_settings;
};

// A module whose feature manager is missing.
class BareModule : public VYX::ModuleInterface {
public:
    void registerEvent(VYX::vyxEventType, std::shared_ptr<VYX::IEventListener>, VYX::CallbackUserData*) override {}
    void unregisterEvent(VYX::vyxEventType, std::shared_ptr<VYX::IEventListener>) override {}
    void getEventData(VYX::vyxEventType, VYX::EventRecord**) override {}
    vyxModuleLevel getLevel() override { return VYX::VYX_DEVICE_MODULE; }
    std::string getName() override { return "bare"; }
    // The null manager is the point of this class: the host has to turn it into an exception
    // instead of handing it to a plug-in.
    std::shared_ptr<VYX::FeatureManagerInterface> getFeatureManager() override { return nullptr; }
    vyxHandle nativeHandle() override { return 0; }
};

// An opened producer camera whose first stream grabs Mono8.
struct GrabbingCamera {
    explicit GrabbingCamera(const vyxDeviceInfo& info) : settings(std::make_shared<ConfigData>()) {
        camera = std::make_unique<CameraQt>(info, settings);
        camera->open(4, 1000);
        stream = camera->getDataStream(0);
        // The formats are set before the stream is opened; the tests that use this camera then
        // start the acquisition themselves.
        stream->setSupportedPixelFormats({kMono8});
        stream->open();
    }
    // A failed check returns from the test at once, perhaps with the grab still running, so the
    // camera is stopped here when the test did not get that far.
    ~GrabbingCamera() {
        if (camera->isAcquisitionRunning()) camera->stopAcquisition();
    }
    std::shared_ptr<ConfigData> settings;
    std::unique_ptr<CameraQt> camera;
    // Points into the camera and is valid only as long as it.
    DataStreamQt* stream = nullptr;
};

// The probes' own reports, in order ("initialize a", "unload B", ...).
QStringList probeReports(const plugintest::LogCapture& capture) {
    QStringList reports;
    for (const QString& line : capture.lines()) {
        // A captured line reads severity, function, message, parted by bars. From
        // "INFO|PluginHost::Log|initialize a" the last part gives "initialize a"; taking
        // everything from the third field on keeps bars inside a message.
        const QString message = line.section('|', 2);
        if (line.section('|', 1, 1) == QStringLiteral("PluginHost::Log") &&
            (message.startsWith(QStringLiteral("initialize ")) || message.startsWith(QStringLiteral("unload "))))
            reports << message;
    }
    return reports;
}

}  // namespace

class PluginHostTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        brindle::qttest::failOnConnectWarnings();
        // The library is opened once for all tests and closed in cleanupTestCase, so no test may
        // close it on its own.
        QVERIFY(vyxInit(0, nullptr, nullptr) == 0);
    }
    void cleanupTestCase() { vyxClose(); }

    void constructionAndLogLevels_data();
    void constructionAndLogLevels();
    void noticesAndForwarding();
    void moduleFeaturesAndDocks();
    void settingsAreASnapshot();
    void receiverTable();
    void loaderOrderAndRecords();
    void faultyPluginFiles_data();
    void faultyPluginFiles();
    void filesThatDoNotLoadSayWhy_data();
    void filesThatDoNotLoadSayWhy();
    void interruptedLoadIsNamedOnce();
    void hostsShareExtensionsAndUnloadInOrder();
    void mapperOnARealStream();
    void framesAfterTheHostIsGoneNeverReachTheReceiver();
};

void PluginHostTest::constructionAndLogLevels_data() {
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("severity");
    QTest::newRow("error") << 0 << "ERROR";
    QTest::newRow("warning") << 1 << "WARN";
    QTest::newRow("info") << 2 << "INFO";
    QTest::newRow("debug") << 3 << "DEBUG";
    // A level outside 0 to 3 is not dropped but logged with the highest severity; 7 and -1 try
    // both sides of the range.
    QTest::newRow("seven") << 7 << "FATAL";
    QTest::newRow("negative") << -1 << "FATAL";
}

void PluginHostTest::constructionAndLogLevels() {
    QFETCH(int, level);
    QFETCH(QString, severity);
    {
        ScopedLogCapture log;
        // A null window is refused while the host is being built, so no host without a window can
        // exist.
        QCOMPARE(thrownText<VYX::InvalidParameterException>([] { PluginHost host(nullptr); }),
                 QStringLiteral("mainWindow was nullptr"));
        PluginHost host(std::make_shared<RecordingWindow>());
        QCOMPARE(host.version(), 2);
        host.Log(static_cast<PlugInHostLogLevel>(level), QStringLiteral("text of a plug-in"));
        const QStringList lines = log->lines();
        // A host's start is a debug record: a camera opening is no warning.
        QCOMPARE(lines.count(QStringLiteral("DEBUG|PluginHost::PluginHost|pluginhost")), 2);
        QCOMPARE(lines.count(QStringLiteral("WARN|PluginHost::PluginHost|pluginhost")), 0);
        QCOMPARE(lines.last(), severity + QStringLiteral("|PluginHost::Log|text of a plug-in"));
    }
    // A logger limited to info keeps debug records out.
    ScopedLogCapture log(brindle::log::Severity::info);
    // With the limit at info, neither this host's start record nor the debug text below is
    // captured.
    PluginHost host(std::make_shared<RecordingWindow>());
    host.Log(PlugInHostLogDebug, QStringLiteral("quiet"));
    QVERIFY(log->matching(QStringLiteral("quiet")).isEmpty());
}

void PluginHostTest::noticesAndForwarding() {
    ScopedLogCapture log;
    auto window = std::make_shared<RecordingWindow>();
    PluginHost host(window);
    // A notice goes two ways: to the window with its type unchanged, and to the log with the type
    // used as the level. Type 0 becomes ERROR, and the unknown type 5 becomes FATAL.
    host.sendNotification({0, QStringLiteral("Title"), QStringLiteral("broken")});
    host.sendNotification({5, QStringLiteral("Odd"), QStringLiteral("odd type")});
    // The level matters only to the log record; the window is given the bare text.
    host.logMessage(PlugInHostLogInfo, QStringLiteral("to the pane"));
    host.generateReference(2);
    host.uploadFile(QStringLiteral("/tmp/in.bin"), QStringLiteral("UserSet1"));
    host.downloadFile(QStringLiteral("/tmp/out.bin"), QStringLiteral("UserSet2"));
    QCOMPARE(host.getWidget(QStringLiteral("Acquisition Control")), &window->pages);
    QCOMPARE(host.getExtensionsMenu(), &window->menu);
    window->streamIds = {QStringLiteral("Stream0"), QStringLiteral("Stream1")};
    QCOMPARE(host.getDataStreamNames(), window->streamIds);

    // The whole list is compared, so an extra call, a missing one or a changed order fails here.
    // Transfers and pages carry the device id 3 although the plug-in never named it.
    QCOMPARE(window->calls, QStringList({
                                "sendNotification(0,Title,broken)",
                                "sendNotification(5,Odd,odd type)",
                                "logMessage(to the pane)",
                                "createFlatFieldReference(2)",
                                "uploadFileToDevice(/tmp/in.bin,UserSet1,3)",
                                "downloadFileFromDevice(/tmp/out.bin,UserSet2,3)",
                                "getDevicePluginsTabWidget(Acquisition Control,3)",
                                "getExtensionsMenu()",
                            }));
    QCOMPARE(log->matching(QStringLiteral("|PluginHost::Log|")),
             QStringList({"ERROR|PluginHost::Log|broken", "FATAL|PluginHost::Log|odd type",
                          "INFO|PluginHost::Log|to the pane"}));
}

void PluginHostTest::moduleFeaturesAndDocks() {
    auto window = std::make_shared<RecordingWindow>();
    BareModule bare;
    // Module 3 now exists but has no feature manager, which tests the host's own check and not the
    // window's.
    window->remote = &bare;
    PluginHost host(window);
    QCOMPARE(thrownText<VYX::NotFoundException>([&] { host.getModuleFeatures(3); }),
             QStringLiteral("Feature manager for module was nullptr!"));
    // The window's own exception reaches the plug-in unchanged.
    QCOMPARE(thrownText<std::invalid_argument>([&] { host.getModuleFeatures(4); }),
             QStringLiteral("empty stream identifier"));
    // The module number goes to the window as it is, with an empty stream name and the device id
    // 0.
    QCOMPARE(window->calls.first(), QStringLiteral("getModule(3,,0)"));

    // A null dock stops in the host: the list of addDockWidget calls below holds just the two real
    // attempts.
    QCOMPARE(thrownText<VYX::InvalidParameterException>([&] { host.addDockWidget(nullptr); }),
             QStringLiteral("DockWidget parameter was nullptr!"));
    QDockWidget dock;
    dock.setObjectName(QStringLiteral("probeDock"));
    QVERIFY(host.addDockWidget(&dock));
    // An exception from the window becomes a false result here, whereas getModuleFeatures lets it
    // through. The 1 in the recorded calls is Qt's left dock area.
    window->refuseDocks = true;
    QVERIFY(!host.addDockWidget(&dock));
    QCOMPARE(window->calls.filter(QStringLiteral("addDockWidget")),
             QStringList({"addDockWidget(probeDock,1)", "addDockWidget(probeDock,1)"}));
}

void PluginHostTest::settingsAreASnapshot() {
    auto window = std::make_shared<RecordingWindow>();
    window->settings().setValue(QStringLiteral("Group/Key"), 5);
    window->settings().setValue(QStringLiteral("Top"), QStringLiteral("text"));
    PluginHost host(window);
    const QMap<QString, QVariant> taken = host.getSettings();
    // Changed after the copy was taken. The old text must still be in the copy, so a plug-in has
    // to ask again to see new settings.
    window->settings().setValue(QStringLiteral("Top"), QStringLiteral("changed"));
    // Keys inside a group come out as one flat name with a slash, in the sorted order of the map.
    QCOMPARE(taken.keys(), QStringList({"Group/Key", "Top"}));
    QCOMPARE(taken.value(QStringLiteral("Group/Key")).toInt(), 5);
    QCOMPARE(taken.value(QStringLiteral("Top")).toString(), QStringLiteral("text"));
}

void PluginHostTest::receiverTable() {
    ScopedLogCapture log;
    auto window = std::make_shared<RecordingWindow>();
    vyxDataStreamInfo info{};
    std::snprintf(info.streamId, sizeof(info.streamId), "Stream0");
    // A stream object without a camera behind it is enough, as only its subscriber counts are
    // looked at.
    DataStreamQt own(info, 0, 0, nullptr);
    // The second camera's streams are not this host's: the window refuses them.
    window->streamIds = {QStringLiteral("Stream0"), QStringLiteral("Other0"), QStringLiteral("Other1")};
    window->streams[QStringLiteral("Stream0")] = own.module();
    PluginHost host(window);
    Receiver receiver;

    const auto raw = PluginHost::kRawImageEvent;
    const auto display = PluginHost::kDisplayImageEvent;
    // One registration tries each stream the window lists. Those that fail are logged and passed
    // over, so the receiver still gets the stream that works.
    host.registerRawImageReceiver(&receiver, false);
    host.registerDisplayImageReceiver(&receiver, true);
    const auto rawMapper = host.mapperOf(&receiver, raw);
    // Raw frames and pictures each have a mapper of their own for the same receiver, so that one
    // can be unregistered without the other.
    QVERIFY(rawMapper && host.mapperOf(&receiver, display) && rawMapper != host.mapperOf(&receiver, display));
    QCOMPARE(own.frameSubscriberCount(), std::size_t{1});
    QCOMPARE(own.pictureSubscriberCount(), std::size_t{1});
    const QStringList failures = log->matching(QStringLiteral("Failed to register callback for stream with ID: "));
    // Two foreign streams times two kinds of registration make four failures.
    QCOMPARE(failures.size(), 4);
    QVERIFY(failures.first().startsWith(
        QStringLiteral("ERROR|PluginHost::RegisterReceivedCallbackForType|Failed to register callback for stream "
                       "with ID: Other0 Error: no such stream")));

    // The texts are compared letter for letter, so they are spelled here just as the host throws
    // them.
    const QString already = QStringLiteral("StremaingInterface already registered!");
    const QString missing = QStringLiteral("StremaingInterface not registered!");
    const QString null = QStringLiteral("StremaingInterface parameter was nullptr!");
    QCOMPARE(thrownText<VYX::InvalidParameterException>([&] { host.registerRawImageReceiver(&receiver, true); }),
             already);
    // The refused second registration must leave the first mapper in place.
    QCOMPARE(host.mapperOf(&receiver, raw), rawMapper);
    QCOMPARE(thrownText<VYX::InvalidParameterException>([&] { host.registerRawImageReceiver(nullptr, false); }), null);
    QCOMPARE(thrownText<VYX::InvalidParameterException>([&] { host.unregisterDisplayImageReceiver(nullptr); }), null);

    host.unregisterDisplayImageReceiver(&receiver);
    // Only the picture side has gone; the raw mapper is still there and is unregistered further
    // down.
    QCOMPARE(own.pictureSubscriberCount(), std::size_t{0});
    QCOMPARE(thrownText<VYX::InvalidParameterException>([&] { host.unregisterDisplayImageReceiver(&receiver); }),
             missing);
    // A receiver that was never registered gets the same answer as one that has already left.
    Receiver stranger;
    QCOMPARE(thrownText<VYX::InvalidParameterException>([&] { host.unregisterRawImageReceiver(&stranger); }), missing);
    // Unregistered, the mapper never calls again, even where a stream still holds it.
    host.unregisterRawImageReceiver(&receiver);
    // The test's own shared pointer keeps the mapper alive, so its state can still be asked after
    // the host has dropped it.
    QVERIFY(rawMapper->isDetached());
    QCOMPARE(own.frameSubscriberCount(), std::size_t{0});
    // A receiver may come back after it left.
    host.registerRawImageReceiver(&receiver, false);
    // The old mapper is still held here, so the new one cannot have been given its address, and
    // different pointers do mean different mappers.
    QVERIFY(host.mapperOf(&receiver, raw) && host.mapperOf(&receiver, raw) != rawMapper);
}

void PluginHostTest::loaderOrderAndRecords() {
    ScopedLogCapture log;
    auto window = std::make_shared<RecordingWindow>();
    PluginHost host(window);
    std::vector<ViewerExtensionInterface*> loaded;
    // Five probes are initialized, but only a, B and C accept: b_throws throws and y_refuses
    // declines. Neither stops the files after it.
    QCOMPARE(PluginLoader::loadPluginsFromFolder(loaded, kProbes, &host, {}), std::size_t{3});
    // Names in case-insensitive order; the throwing and the declining probe were asked too.
    QCOMPARE(probeReports(*log.capture), QStringList({"initialize a", "initialize B", "initialize b_throws",
                                                      "initialize C", "initialize y_refuses"}));
    const QString tag = QStringLiteral("|PluginLoader::loadPluginsFromFolder|");
    // A probe that throws and a file that is no plug-in are errors; one that merely declines is a
    // debug record, checked next.
    QCOMPARE(log->matching(QStringLiteral("ERROR") + tag),
             QStringList({"ERROR" + tag +
                              "Viewer extension failed to initialize - file name: \"b_throws.so\". Error: probe failed "
                              "to start",
                          "ERROR" + tag + "Plugin loader could not load the file as plugin: \"x.so\"."}));
    QCOMPARE(log->matching(QStringLiteral("did not load")),
             QStringList({"DEBUG" + tag + "Viewer extension did not load plugin - file name: \"y_refuses.so\"."}));
    QCOMPARE(log->matching(QStringLiteral("Loading plugins from path: ")),
             QStringList({"DEBUG" + tag + "Loading plugins from path: " + kProbes}));

    // Again into the same list: every probe is asked again, none is listed twice.
    const std::vector<ViewerExtensionInterface*> first = loaded;
    log->clear();
    // The result is again 3 although nothing is added: it counts the plug-ins of this run and not
    // the new entries. The same library gives the same object, which is how the loader can see
    // that it is listed already.
    QCOMPARE(PluginLoader::loadPluginsFromFolder(loaded, kProbes, &host, {}), std::size_t{3});
    QCOMPARE(loaded, first);
    QCOMPARE(probeReports(*log.capture).size(), 5);

    // The black list ignores case.
    log->clear();
    std::vector<ViewerExtensionInterface*> skipping;
    // "A.SO" keeps out a.so, which leaves B and C. The list holds file names, while the log record
    // gives the full path.
    QCOMPARE(PluginLoader::loadPluginsFromFolder(skipping, kProbes, &host, {QStringLiteral("A.SO")}), std::size_t{2});
    QCOMPARE(probeReports(*log.capture).first(), QStringLiteral("initialize B"));
    QCOMPARE(log->matching(QStringLiteral("black listed")),
             QStringList(
                 {"DEBUG" + tag + "\tPlugin file black listed: " + QFileInfo(kProbes + "/a.so").absoluteFilePath()}));

    // No folder: nothing.
    std::vector<ViewerExtensionInterface*> none;
    QCOMPARE(PluginLoader::loadPluginsFromFolder(none, kProbes + QStringLiteral("/missing"), &host, {}),
             std::size_t{0});
    // Each list is let go on its own. B and C are in both and are therefore unloaded once for
    // each.
    for (ViewerExtensionInterface* extension : first) extension->unload(&host);
    for (ViewerExtensionInterface* extension : skipping) extension->unload(&host);
}

void PluginHostTest::faultyPluginFiles_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("verdicts");  // "file: reason prefix", in folder order
    QTest::addColumn<int>("perRunSeconds");     // the check's time limit per child
    // The reasons tell the two stages apart: "its loading" covers opening the library and its
    // constructor, "its initialize()" the call that follows.
    const QString threw = QStringLiteral("f_ctor_throws.so: its loading threw an exception: probe cannot be made");
    const QString aborted = QStringLiteral("g_ctor_aborts.so: its loading ended the process abnormally");
    // The text file gets no verdict, since it neither throws nor crashes; that it is no plug-in is
    // left to the loader.
    QTest::newRow("sound and text only") << QStringList{"k_pages.so", "t_text.so"} << QStringList{} << 120;
    QTest::newRow("constructor throws") << QStringList{"f_ctor_throws.so", "k_pages.so"} << QStringList{threw} << 120;
    QTest::newRow("constructor aborts") << QStringList{"g_ctor_aborts.so", "k_pages.so"} << QStringList{aborted} << 120;
    // Two faulty files in a row show that the check goes on after a throw as well as after the
    // death of a child, and still reaches the later files.
    QTest::newRow("both, then more files")
        << QStringList{"f_ctor_throws.so", "g_ctor_aborts.so", "k_pages.so", "t_text.so"} << QStringList{threw, aborted}
        << 120;
    QTest::newRow("initialize crashes")
        << QStringList{"h_init_crashes.so", "k_pages.so"}
        << QStringList{"h_init_crashes.so: its initialize() ended the process abnormally (crash or abort)"} << 120;
    // The spinning probes would use up the whole limit, so these rows take 10 s. The others have
    // 120 s, which they should never come near even on a slow machine.
    QTest::newRow("initialize spins") << QStringList{"i_init_spins.so", "k_pages.so"}
                                      << QStringList{"i_init_spins.so: its initialize() did not finish within 10 s"}
                                      << 10;
    QTest::newRow("constructor spins") << QStringList{"k_pages.so", "s_ctor_spins.so"}
                                       << QStringList{"s_ctor_spins.so: its loading did not finish within 10 s"} << 10;
#if !defined(__SANITIZE_THREAD__)
    // ThreadSanitizer builds set no memory limit.
    QTest::newRow("constructor takes memory without bound")
        << QStringList{"k_pages.so", "m_ctor_eats.so"}
        << QStringList{"m_ctor_eats.so: its loading threw an exception: std::bad_alloc"} << 120;
#endif
}

// Every file is checked in a child: the faulty ones are named with the reason, the rest load
// in this process afterwards, and the folder is left as it was.
void PluginHostTest::faultyPluginFiles() {
    QFETCH(QStringList, files);
    QFETCH(QStringList, verdicts);
    QFETCH(int, perRunSeconds);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // Only the files of this row are copied into a folder of their own, so the order and the
    // number of checks are known.
    for (const QString& file : files)
        QVERIFY(QFile::copy(QStringLiteral(SHELL_FAULTY_PROBE_FOLDER "/") + file, folder.filePath(file)));
    // Never set here: each check runs until it ends or meets its time limit.
    const std::atomic<bool> cancel{false};
    QStringList checked;
    const std::vector<brindle::shell::PluginVerdict> found = brindle::shell::screenPlugins(
        QStringLiteral(PLUGIN_CHECKER), folder.path(), std::chrono::seconds(perRunSeconds), cancel,
        [&checked](const QString& file) { checked << file; });
    // Each file is told as its check begins (a file after a failed one in a new child).
    QCOMPARE(checked, files);
    QStringList named;
    for (const auto& verdict : found) named << verdict.file + ": " + verdict.reason;
    // The number of verdicts is compared first, so a sound file wrongly named fails here and the
    // loop below stays within both lists.
    QCOMPARE(named.size(), verdicts.size());
    // Only the beginning is compared, so a reason may carry more detail after the expected words.
    for (int i = 0; i < named.size(); ++i) QVERIFY2(named[i].startsWith(verdicts[i]), qPrintable(named[i]));
    QCOMPARE(brindle::shell::pluginFiles(folder.path()), files);

    // Left out, the others load here; the sound page plug-in comes up.
    ScopedLogCapture log;
    QStringList skipped;
    // The verdicts become the loader's skip list. This is what keeps a file that would crash or
    // hang out of the test's own process.
    for (const auto& verdict : found) skipped << verdict.file;
    auto window = std::make_shared<RecordingWindow>();
    PluginHost host(window);
    std::vector<ViewerExtensionInterface*> loaded;
    // Of the files used here only k_pages.so can come up: the faulty ones are skipped and
    // t_text.so is no plug-in.
    const std::size_t expected = files.contains("k_pages.so") ? 1 : 0;
    QCOMPARE(PluginLoader::loadPluginsFromFolder(loaded, folder.path(), &host, skipped), expected);
    for (ViewerExtensionInterface* extension : loaded) extension->unload(&host);
}

void PluginHostTest::filesThatDoNotLoadSayWhy_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");  // in the loader's own words, part of them
    // An empty reason means that the exact words are not fixed. Each text contains the empty
    // string, so for these rows only the length check at the end of the test counts.
    QTest::newRow("zero bytes") << "empty"
                                << "";
    QTest::newRow("unresolved symbol") << "unresolved"
                                       << "undefined symbol: loader_probe_defined_nowhere";
    QTest::newRow("dangling link") << "dangling"
                                   << "";
    QTest::newRow("symbolic link loop") << "loop"
                                        << "";
}

// A file that is no loadable plug-in keeps its record, and the loader's own reason follows on
// a line of its own, in the camera window's message log too; folders and FIFOs are no files.
void PluginHostTest::filesThatDoNotLoadSayWhy() {
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("n_bad.so"));
    if (kind == "empty") {
        QFile empty(file);
        QVERIFY(empty.open(QIODevice::WriteOnly));
    } else if (kind == "unresolved") {
        QVERIFY(QFile::copy(QStringLiteral(SHELL_FAULTY_PROBE_FOLDER "/u_unresolved.so"), file));
    } else if (kind == "dangling") {
        // The link is made, but the file it points to never exists.
        QVERIFY(QFile::link(folder.filePath(QStringLiteral("gone.so")), file));
    } else {
        // The two links point at each other, so following either one never reaches a file.
        QVERIFY(QFile::link(folder.filePath(QStringLiteral("o_loop.so")), file));
        QVERIFY(QFile::link(file, folder.filePath(QStringLiteral("o_loop.so"))));
    }
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("d_folder.so")));
    // Opening a FIFO for reading blocks until someone writes to it, so a loader that did not pass
    // over it could hang here.
    QVERIFY(::mkfifo(folder.filePath(QStringLiteral("p_fifo.so")).toLocal8Bit().constData(), 0600) == 0);
    // Its name sorts after the bad ones, so loading it shows that the loader went on past them.
    QVERIFY(QFile::copy(QStringLiteral(SHELL_FAULTY_PROBE_FOLDER "/k_pages.so"), folder.filePath("z_pages.so")));

    ScopedLogCapture log;
    auto window = std::make_shared<RecordingWindow>();
    PluginHost host(window);
    std::vector<ViewerExtensionInterface*> loaded;
    QCOMPARE(PluginLoader::loadPluginsFromFolder(loaded, folder.path(), &host, {}), std::size_t{1});
    const QString tag = QStringLiteral("|PluginLoader::loadPluginsFromFolder|");
    QStringList records = log->matching(QStringLiteral("ERROR") + tag);
    QStringList expectedRecords{"ERROR" + tag + "Plugin loader could not load the file as plugin: \"n_bad.so\"."};
    // Both links of the loop are broken plug-in files, so there are two records. They are sorted
    // on both sides because their order does not matter here.
    if (kind == "loop") {
        expectedRecords.prepend("ERROR" + tag + "Plugin loader could not load the file as plugin: \"o_loop.so\".");
        records.sort();
        expectedRecords.sort();
    }
    QCOMPARE(records, expectedRecords);
    const QString said = QStringLiteral("[ERROR] - Plugin file \"n_bad.so\" could not be loaded: ");
    QStringList shown;
    for (const QString& call : window->calls) {
        // The reason reaches the window as a logMessage call, so the recorded text begins with
        // that name and a bracket.
        if (call.startsWith(QStringLiteral("logMessage(") + said)) shown << call;
    }
    QCOMPARE(shown.size(), 1);
    // "logMessage(" has 11 characters and the closing bracket 1. A call longer than the fixed text
    // plus 12 therefore has at least one character of reason in it.
    QVERIFY2(shown.first().contains(reason) && shown.first().size() > said.size() + 12, qPrintable(shown.first()));
    QCOMPARE(log->matching(said).size(), 1);
    // Folders and FIFOs named like plug-ins are passed over without a word; a record about them
    // would only mislead.
    QVERIFY(log->matching(QStringLiteral("d_folder.so")).isEmpty());
    QVERIFY(log->matching(QStringLiteral("p_fifo.so")).isEmpty());
    for (ViewerExtensionInterface* extension : loaded) extension->unload(&host);
}

// A constructor that throws inside the program is caught around the loading, named, and the
// next files still load; the note names the file only while it loads.
void PluginHostTest::interruptedLoadIsNamedOnce() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    for (const QString file : {"f_ctor_throws.so", "k_pages.so"})
        QVERIFY(QFile::copy(QStringLiteral(SHELL_FAULTY_PROBE_FOLDER "/") + file, folder.filePath(file)));
    const QString note = folder.filePath(QStringLiteral("note.txt"));
    // The path belongs to the loader class and not to one host, so it is cleared again after this
    // load and the other tests run without a note.
    PluginLoader::setLoadNotePath(note);
    ScopedLogCapture log;
    auto window = std::make_shared<RecordingWindow>();
    PluginHost host(window);
    std::vector<ViewerExtensionInterface*> loaded;
    // The throwing file comes first, so the 1 shows that the loader carried on to k_pages.so.
    QCOMPARE(PluginLoader::loadPluginsFromFolder(loaded, folder.path(), &host, {}), std::size_t{1});
    PluginLoader::setLoadNotePath(QString());
    const QString tag = QStringLiteral("|PluginLoader::loadPluginsFromFolder|");
    QCOMPARE(log->matching(QStringLiteral("ERROR") + tag),
             QStringList({"ERROR" + tag +
                          "Plugin file threw while loading: \"f_ctor_throws.so\". Error: probe cannot be made"}));
    // One record per file, written before its fate is known: the file that throws is counted too.
    QCOMPARE(log->matching(QStringLiteral("Loading plugin file: ")).size(), 2);
    // The note is gone after both files, the throwing one included. A note still there at the next
    // start therefore means that the process itself ended during a load.
    QVERIFY(!QFileInfo::exists(note));
    for (ViewerExtensionInterface* extension : loaded) extension->unload(&host);

    // A note left behind names its file once.
    QFile left(note);
    QVERIFY(left.open(QIODevice::WriteOnly));
    // Written by hand to play a run that died; the line break at the end is not part of the name
    // that comes back.
    left.write("g_ctor_aborts.so\n");
    left.close();
    QCOMPARE(brindle::shell::takeInterruptedLoad(note), QStringLiteral("g_ctor_aborts.so"));
    // Taking the name also uses up the note, so one crash makes the program skip the file at one
    // start and not at all later ones.
    QCOMPARE(brindle::shell::takeInterruptedLoad(note), QString());
}

void PluginHostTest::hostsShareExtensionsAndUnloadInOrder() {
    ScopedLogCapture log;
    auto firstWindow = std::make_shared<RecordingWindow>();
    auto secondWindow = std::make_shared<RecordingWindow>();
    auto first = std::make_unique<PluginHost>(firstWindow);
    auto second = std::make_unique<PluginHost>(secondWindow);
    first->LoadAllPlugins({});
    second->LoadAllPlugins({});
    QCOMPARE(first->extensions().size(), std::size_t{3});
    // One library, one root object, whichever host loads it.
    QCOMPARE(first->extensions(), second->extensions());
    QCOMPARE(log->matching(QStringLiteral("Num plugins found: ")),
             QStringList(2, QStringLiteral("INFO|PluginHost::LoadAllPlugins|Num plugins found: 3")));
    // Each of the three extensions put one page into this window. The objects are shared between
    // the hosts, but the pages are not.
    QCOMPARE(firstWindow->pages.count(), 3);

    log->clear();
    // Destroying a host unloads its extensions in the order they were loaded and takes away only
    // the pages of its own window. An extension must therefore keep its pages apart by host, since
    // the second one is still using it.
    first.reset();
    QCOMPARE(probeReports(*log.capture), QStringList({"unload a", "unload B", "unload C"}));
    QCOMPARE(firstWindow->pages.count(), 0);
    QCOMPARE(secondWindow->pages.count(), 3);

    // A failing unload is logged; the extensions after it still let go of their pages.
    log->clear();
    // The probes run inside this process, so a variable set here reaches them. It is removed right
    // after the host is gone, so that no other unload fails by it.
    qputenv("LOADER_PROBE_FAIL_UNLOAD", "B");
    second.reset();
    qunsetenv("LOADER_PROBE_FAIL_UNLOAD");
    // B reports its unload and then throws, yet C is still asked; otherwise C's page would stay
    // behind in a window that has lost its host.
    QCOMPARE(probeReports(*log.capture), QStringList({"unload a", "unload B", "unload C"}));
    QCOMPARE(log->matching(QStringLiteral("~PluginHost")),
             QStringList({"ERROR|PluginHost::~PluginHost|Error when unloading all plugins: probe failed to stop"}));
    QCOMPARE(secondWindow->pages.count(), 0);
}

void PluginHostTest::mapperOnARealStream() {
    Producer producer("period_us=0");
    QVERIFY(!producer.devices.empty());
    GrabbingCamera grab(producer.devices.front());
    DataStreamQt* stream = grab.stream;
    Receiver locked;
    Receiver unlocked;
    // The second argument says whether the receiver does its own locking: false has the mapper
    // hold the write lock during the call, true leaves the lock alone. The counters at the end
    // tell the two apart.
    auto rawLocked = std::make_shared<CallbackMapper>(&locked, false);
    auto rawUnlocked = std::make_shared<CallbackMapper>(&unlocked, true);
    // Shares its receiver with the first raw mapper. The receiver counts raw frames and pictures
    // separately, so the two do not mix.
    auto pictures = std::make_shared<CallbackMapper>(&locked, false);
    pictures->attachDisplayImages(stream);
    grab.camera->startAcquisition(-1);
    // Frames are triggered only once the grab thread listens for new buffers; an earlier trigger
    // could pass before anyone waits for it.
    QTRY_VERIFY_WITH_TIMEOUT(grab.stream->grabThread() && grab.stream->grabThread()->isEventRegistered(), kWaitMs);
    // One raw mapper at a time: each gets the frames of the stream while it is attached.
    for (const auto& [mapper, receiver] : {std::pair{rawLocked, &locked}, std::pair{rawUnlocked, &unlocked}}) {
        mapper->attachRawImages(stream);
        QVERIFY(mapper->isAttachedTo(stream));
        MockControl(producer.library).trigger(0, 2);
        QTRY_VERIFY_WITH_TIMEOUT(receiver->raw.count >= 1, kWaitMs);
        // Detached before the next round, so the second batch of frames cannot add to the first
        // receiver's raw count.
        mapper->detach();
    }
    // Pictures are handed over through the GUI thread's event loop, which this wait keeps running.
    QTRY_VERIFY_WITH_TIMEOUT(locked.display.count >= 1, kWaitMs);
    // Stop the source, detach, then empty the event queue: only after this do the counters stand
    // still, and the comparisons below need that.
    grab.camera->stopAcquisition();
    pictures->detach();
    QCoreApplication::processEvents();

    // Raw frames on the delivering thread, write-locked unless asked otherwise.
    QCOMPARE(locked.raw.onGuiThread.load(), 0);
    // The receiver tries for a read lock in each call. It never gets one here, because the write
    // lock is held around the call.
    QCOMPARE(locked.raw.readLockTaken.load(), 0);
    QCOMPARE(unlocked.raw.onGuiThread.load(), 0);
    // Without the lock the attempt succeeds for each frame, so the two counts must be equal.
    QCOMPARE(unlocked.raw.readLockTaken.load(), unlocked.raw.count.load());
    // Taken over both receivers, no raw frame may be counted as delivered without the lock it was
    // promised.
    QCOMPARE(locked.raw.withoutLock.load() + unlocked.raw.withoutLock.load(), 0);
    // Pictures on the GUI thread.
    QCOMPARE(locked.display.onGuiThread.load(), locked.display.count.load());
    QCOMPARE(locked.display.readLockTaken.load(), 0);
    QCOMPARE(locked.pictures.load(), locked.display.count.load());
    QCOMPARE(locked.lastStream, QString::fromStdString(stream->getName()));

    // A detached mapper takes no stream again, and a frame the stream hands out now reaches nobody.
    const int before = locked.raw.count + locked.display.count;
    rawLocked->attachRawImages(stream);
    pictures->attachDisplayImages(stream);
    // A null stream is accepted too and has no effect on a detached mapper.
    rawLocked->attachRawImages(nullptr);
    QVERIFY(!rawLocked->isAttachedTo(stream) && !pictures->isAttachedTo(stream));
    VYX::vyxNewBufferEventData record{};
    record.imageInfo = VYX::vyxImageInfo{4, 1, 4, 1, 0x01080001};
    // The frame is handed to the stream directly, with the camera already stopped, so there is
    // exactly one and its moment is known.
    stream->publish(std::make_shared<VYX::RawFrame>(&record));
    // A picture would arrive through the event queue, so the queue is emptied before the counts
    // are compared.
    QCoreApplication::processEvents();
    QCOMPARE(locked.raw.count + locked.display.count, before);
}

void PluginHostTest::framesAfterTheHostIsGoneNeverReachTheReceiver() {
    // Frames keep coming on their own while the host goes.
    Producer producer("period_us=500");
    QVERIFY(!producer.devices.empty());
    GrabbingCamera grab(producer.devices.front());
    auto window = std::make_shared<RecordingWindow>();
    // The same name goes into the list and into the map: the host reads the list and then asks the
    // window for the module by that name.
    const QString name = QString::fromStdString(grab.stream->module()->getName());
    window->streamIds = {name};
    window->streams[name] = grab.stream->module();
    auto host = std::make_unique<PluginHost>(window);
    auto receiver = std::make_unique<Receiver>();
    host->registerRawImageReceiver(receiver.get(), false);
    host->registerDisplayImageReceiver(receiver.get(), false);
    // Held by the test so that the mapper can still be asked after the host has gone.
    std::shared_ptr<CallbackMapper> mapper = host->mapperOf(receiver.get(), PluginHost::kRawImageEvent);
    grab.camera->startAcquisition(-1);
    // Five frames first, so that the host is taken away in the middle of a working delivery and
    // not before it began.
    QTRY_VERIFY_WITH_TIMEOUT(receiver->raw.count >= 5, kWaitMs);

    // What a plug-in's unload does: its receivers go with it. This one stays allocated
    // and counts what still reaches it.
    host.reset();
    // Set only after the host's destructor has returned. Calls during the destructor are allowed;
    // from here on each one counts as late.
    receiver->retired = true;
    QVERIFY(mapper->isDetached());
    // The starting point for the wait below, which needs 20 more frames. Underruns are added
    // because a frame that found no free buffer still shows that the producer is running.
    const MockCounters gone = producer.counters();
    // Pictures already queued for the GUI thread and frames still coming find no receiver.
    QTRY_VERIFY_WITH_TIMEOUT(producer.counters().framesDelivered + producer.counters().underruns >=
                                 gone.framesDelivered + gone.underruns + 20,
                             kWaitMs);
    QCoreApplication::processEvents();
    // Stopped before the count is read, so no frame can arrive between the check and the end of
    // the test.
    grab.camera->stopAcquisition();
    QCOMPARE(receiver->lateCalls.load(), 0);
}

QTEST_MAIN(PluginHostTest)
#include "pluginhost_test.moc"
