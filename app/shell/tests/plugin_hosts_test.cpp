// The plug-in hosts part without cameras, over a fake desktop: the notices a page sends,
// transfers and modules asked for a camera that is not open, a page parent for such a
// camera, the file a previous run ended in, and no host while plug-ins are off.
#include <stdexcept>

#include <QAction>
#include <QDockWidget>
#include <QFile>
#include <QMainWindow>
#include <QMenu>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

#include "model/Exceptions.h"
#include "model/qt/ConfigData.h"
#include "shell/DeviceTable.h"
#include "shell/MessageLog.h"
#include "shell/PluginHosts.h"
#include "PartTest.h"
#include "LogCapture.h"

using brindle::shell::PluginHosts;

namespace {

// The members depend on their order. Hosts comes last because it is given pointers and references
// to the others, so it is destroyed first. The layout and the contents go before the dock that
// becomes their parent, so Qt never tries to delete these members as children.
struct Rig {
    Rig() {
        contents.setLayout(&layout);
        configurationDock.setWidget(&contents);
    }
    QMainWindow window;
    QDockWidget configurationDock;
    QWidget contents;
    QVBoxLayout layout;
    QMenu extensions;
    QDockWidget logDock;
    QAction configurationAction;
    QAction reload;
    // No test here opens a camera, so this table stays empty and each id asked for is unknown.
    DeviceTable devices{&window};
    QTextEdit pane;
    parttest::FakeDesktop desktop;
    brindle::shell::MessageLog log{&pane, &window, desktop.services(), QString(), QString()};
    std::shared_ptr<ConfigData> config = std::make_shared<ConfigData>();
    PluginHosts hosts{
        {&window, &configurationDock, &contents, &layout, &extensions, &logDock, &configurationAction, &reload},
        nullptr,
        devices,
        log,
        desktop.services(),
        config};
};

}  // namespace

class PluginHostsTest : public parttest::PartTest {
    Q_OBJECT

private slots:
    void notices_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("icon");  // -1: no box
        QTest::newRow("critical") << 0 << int(QMessageBox::Critical);
        QTest::newRow("warning") << 1 << int(QMessageBox::Warning);
        QTest::newRow("information") << 2 << int(QMessageBox::Information);
        // Types 0 to 2 each have an icon; a number on either side of that range opens no box.
        QTest::newRow("other") << 3 << -1;
        QTest::newRow("negative") << -1 << -1;
    }
    void notices() {
        QFETCH(int, type);
        QFETCH(int, icon);
        Rig rig;
        rig.hosts.sendNotification(
            NotificationMessage{type, QStringLiteral("Page title"), QStringLiteral("Page text")});
        if (icon < 0) {
            QVERIFY(rig.desktop.boxes.empty());
            return;
        }
        // The size is checked before the first box is read below.
        QCOMPARE(rig.desktop.boxes.size(), std::size_t{1});
        QCOMPARE(int(rig.desktop.boxes[0].icon), icon);
        QCOMPARE(rig.desktop.boxTexts(), QStringList({"Page title: Page text"}));
        QCOMPARE(rig.desktop.boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }

    // No camera under the id: the page hears why, and nothing reaches the library.
    void transferWithoutCamera_data() {
        QTest::addColumn<bool>("toDevice");
        QTest::addColumn<QString>("title");
        // The titles name the transfer the other way round from the methods: uploadFile reports a
        // failed download, and downloadFile a failed upload.
        QTest::newRow("to the camera") << true << "XMLfile download failed";
        QTest::newRow("from the camera") << false << "XMLfile upload failed";
    }
    void transferWithoutCamera() {
        QFETCH(bool, toDevice);
        QFETCH(QString, title);
        Rig rig;
        if (toDevice)
            rig.hosts.uploadFile(QStringLiteral("/no/such/file"), QStringLiteral("xml"), 7);
        else
            rig.hosts.downloadFile(QStringLiteral("/tmp/out"), QStringLiteral("xml"), 7);
        QCOMPARE(rig.desktop.boxTexts(), QStringList({title + ": There is no open device with id: 7"}));
        QCOMPARE(rig.desktop.boxes[0].icon, QMessageBox::Warning);
    }

    void modulesOfNoCamera() {
        Rig rig;
        // Module numbers 5 and -1 are refused as parameters, whatever is open. Number 3 is
        // accepted as a module and fails only because there is no camera, hence the other
        // exception type below.
        QVERIFY_THROWS_EXCEPTION(VYX::InvalidParameterException, rig.hosts.module(5, QString(), 0));
        QVERIFY_THROWS_EXCEPTION(VYX::InvalidParameterException, rig.hosts.module(-1, QString(), 0));
        QVERIFY_THROWS_EXCEPTION(VYX::RuntimeError, rig.hosts.module(3, QString(), 0));
        QVERIFY(rig.hosts.dataStreamIds().isEmpty());
    }

    // A page of an id without camera still gets a parent, never shown, and a line in the log.
    void pagesOfNoCamera() {
        plugintest::ScopedLogCapture records;
        Rig rig;
        QTabWidget* pages = rig.hosts.devicePluginsTabWidget(QStringLiteral("Acquisition Control"), 9);
        QVERIFY(pages != nullptr && pages->isHidden() && pages->count() == 0);
        QCOMPARE(records->matching(QStringLiteral("There is no device")),
                 QStringList({"ERROR|MarloMainWindow::getDevicePluginsTabWidget|There is no device with id: 9"}));
        // The parent made for the unknown id is kept, so asking for the pages of 9 finds the same
        // widget again.
        QCOMPARE(rig.hosts.devicePages(9), pages);
        QTabWidget* global = rig.hosts.pluginsTabWidget(QString());
        QCOMPARE(global->objectName(), QString("pluginsTabWidget"));
        // The first request for a group adds its tab and the second finds it, so the count below
        // is 1 and not 2.
        QCOMPARE(rig.hosts.pluginsTabWidget(QStringLiteral("Group")),
                 rig.hosts.pluginsTabWidget(QStringLiteral("Group")));
        QCOMPARE(global->count(), 1);
    }

    // The note of a run that ended while loading a file: that file is skipped and said so.
    void fileThePreviousRunEndedIn() {
        QFile note(ConfigData::getDataFolderPath() + QStringLiteral("/pluginLoading.txt"));
        QVERIFY(note.open(QIODevice::WriteOnly));
        note.write("q_hangs.so\n");
        note.close();
        Rig rig;
        // Hidden first, so that a visible dock afterwards must come from screen().
        rig.logDock.hide();
        // The checker does not exist, so the skipped file can come only from the note.
        rig.hosts.screen(QStringLiteral("/no/such/checker"));
        QCOMPARE(rig.hosts.skippedPlugins(), QStringList({"q_hangs.so"}));
        QVERIFY(!rig.logDock.isHidden());
        QVERIFY(rig.pane.toPlainText().endsWith(
            "[ERROR] - Plugin file \"q_hangs.so\" is skipped: the program ended while loading it at the last start."));
        QVERIFY(!note.exists());
        // The next start knows nothing of it.
        Rig next;
        // A second rig stands for the next program start. The first one removed the note, so
        // nothing is left to skip.
        next.hosts.screen(QStringLiteral("/no/such/checker"));
        QVERIFY(next.hosts.skippedPlugins().isEmpty());
    }

    void noHostWhilePluginsAreOff() {
        Rig rig;
        // The hosts share this configuration object, so the change reaches them without a call.
        rig.config->setLoadPluginsEnabled(false);
        rig.hosts.loadPlugins(0);
        rig.hosts.loadPluginsForAllDevices();
        QVERIFY(rig.hosts.hosts().empty());
        // One call switches both the menu action and the stored setting; both are checked in each
        // direction so that they cannot drift apart.
        rig.hosts.enableConfigurationWidget(false);
        QVERIFY(!rig.configurationAction.isEnabled());
        QVERIFY(!rig.config->getConfiguration().m_loadPluginsEnabled);
        rig.hosts.enableConfigurationWidget(true);
        QVERIFY(rig.configurationAction.isEnabled());
        QVERIFY(rig.config->getConfiguration().m_loadPluginsEnabled);
    }
};

QTEST_MAIN(PluginHostsTest)
#include "plugin_hosts_test.moc"
