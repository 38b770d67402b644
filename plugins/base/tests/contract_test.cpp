// The page plug-in contract: probe plug-ins of the extension family loaded with
// QPluginLoader on two cameras of the page camera, and the family's variations and
// failures with the extension class in this process.
#include <memory>
#include <stdexcept>

#include <QPluginLoader>
#include <QPointer>
#include <QtTest>

#include <qttest/QtTestSupport.h>

#include "model/Exceptions.h"
#include "plugin_base/BasePluginWidget.h"
#include "plugin_base/PageExtension.h"
#include "plugin_testing/PageCameras.h"
#include "plugin_testing/RecordingHost.h"

using brindle::plugintest::PageCameras;
using brindle::plugintest::RecordingHost;
using brindle::plugintest::VersionOneHost;

namespace {

// The probe plug-ins and the rows built in this file use the same group title, so one lookup by
// kGroup finds the page's tab widget on a host in either case.
const QString kGroup = PageExtensionRow::kSpecialFunctions;

// A page that does nothing on a change and watches whatever feature names a test hands in.
// Watching a name the camera lacks is how the "page has no feature" row gets its page refused.
class TestPage : public BasePluginWidget {
public:
    TestPage(const FeatureVector& features, PlugInHostBaseInterface& host, QWidget* parent, const QStringList& watched)
        : BasePluginWidget(features, host, parent) {
        // Runs after the base constructor, which therefore cannot have seen these names; whatever
        // looks them up has to run later, once the page is fully built.
        m_featureNames = watched;
    }

protected:
    void updateChangedFeatures() override {}
};

// A host whose page groups cannot be made.
class NoGroupHost : public RecordingHost {
public:
    // An empty title still yields the real page tabs, so the extension gets as far as making its
    // page and fails only when it asks for the titled group.
    QTabWidget* getWidget(const QString& title) override {
        return title.isEmpty() ? RecordingHost::getWidget(title) : nullptr;
    }
};

// Flattens each recorded Log call to "level:text", for example "2:9_1_probe refreshed", so that a
// level and its message are compared as one string.
QStringList logsOf(const RecordingHost& host) {
    QStringList out;
    for (const auto& arguments : host.callsOf("Log")) out << arguments.join(':');
    return out;
}

}  // namespace

// The cameras and both loaded libraries live as long as the test object, so state carries over
// from one test to the next: a test unloads the hosts it initialized on a plug-in and puts back
// camera texts it changed.
class PluginContractTest : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs this once before the tests and skips them if it fails. The cameras get the
    // serial numbers 40001-0 and 40001-1, which the family accepts; with 39999 a page is refused,
    // as the "unsupported serial" row shows.
    void initTestCase() {
        brindle::qttest::failOnConnectWarnings();
        m_cameras = std::make_unique<PageCameras>(2);
        for (int camera = 0; camera < 2; ++camera) {
            m_cameras->modelManager(camera).setString("DeviceSerialNumber", "40001-" + std::to_string(camera));
        }
        for (auto* loader : {&m_first, &m_second}) {
            QVERIFY2(loader->load(), qPrintable(loader->errorString()));
        }
    }
    // Left to the destructor, the members would go in reverse order, loaders first and cameras
    // last. The reset releases the cameras while both loaders still exist.
    void cleanupTestCase() { m_cameras.reset(); }

    // The metadata is what a loader can read without creating the object. The two checks on the
    // instance then show that the object itself answers for the interface, by cast and by the
    // plain identifier string.
    void theMetadataNamesTheExtension() {
        const QJsonObject meta = m_first.metaData();
        QCOMPARE(meta.value("IID").toString(), QStringLiteral("com.nrv.Plugin.ProbeExtension/1.0"));
        QCOMPARE(meta.value("className").toString(), QStringLiteral("ProbeExtension"));
        QVERIFY(qobject_cast<ViewerExtensionInterface*>(m_first.instance()));
        QVERIFY(m_first.instance()->qt_metacast(ViewerExtensionInterface_iid));
    }

    void oneRootObjectServesTwoCamerasAndUnloadsPerHost() {
        // Loaders of the same file share one root object, so a second loader must return the very
        // pointer the first one has. The extension therefore has to keep its pages apart by host.
        QPluginLoader again(QStringLiteral(PROBE_ONE_PLUGIN));
        QCOMPARE(again.instance(), m_first.instance());
        auto* extension = qobject_cast<ViewerExtensionInterface*>(m_first.instance());
        RecordingHost hostA(2, 1), hostB(2, 2);
        m_cameras->serve(hostA, 0);
        m_cameras->serve(hostB, 1);
        QVERIFY(extension->initialize(&hostA));
        QVERIFY(extension->initialize(&hostB));
        // The exact call list fixes the order: version first, then features, then the page tabs,
        // and the titled group last. A refusal at an earlier step thus leaves no group behind.
        QCOMPARE(hostA.calls(),
                 QStringList({"version()", "getModuleFeatures(3)", "getWidget()", "getWidget(Special Functions)"}));
        QTabWidget* groupA = hostA.group(kGroup);
        QTabWidget* groupB = hostB.group(kGroup);
        QVERIFY(groupA && groupB);
        QCOMPARE(groupA->tabText(0), QStringLiteral("Probe"));
        // A QPointer turns null when its widget is deleted, so the checks after unload can ask
        // whether the page is gone without touching freed memory.
        QPointer<QWidget> pageA = groupA->widget(0);
        QPointer<QWidget> pageB = groupB->widget(0);
        QVERIFY(pageA && pageB && pageA != pageB);
        hostA.pageTabs()->resize(400, 200);
        hostA.pageTabs()->show();
        brindle::qttest::saveScreenshot(hostA.pageTabs(), "pages", "probe_group");

        QVERIFY(extension->unload(&hostA));
        // No event loop runs between unload and this check, so the page has to be deleted
        // directly; a deferred deletion would leave the pointer set here.
        QVERIFY(!pageA);
        QVERIFY(pageB);
        QCOMPARE(groupB->count(), 1);
        // The camera window may have deleted the tabs already: nothing is deleted twice.
        delete groupB;
        // The page is a child of the group and dies with it, so the unload below meets a host
        // whose page no longer exists and must still report success.
        QVERIFY(!pageB);
        QVERIFY(extension->unload(&hostB));
    }

    void hostsThatAreTooOldOrNotTheSecondInterfaceAreRefused() {
        auto* extension = qobject_cast<ViewerExtensionInterface*>(m_first.instance());
        RecordingHost versionOne(1);
        // This host reports version 2 but does not provide the second interface, so the number
        // alone must not be enough. It gets the same refusal and the same single warning as the
        // host that reports version 1.
        VersionOneHost notSecond(2);
        QVERIFY(!extension->initialize(&versionOne));
        QVERIFY(!extension->initialize(&notSecond));
        QCOMPARE(versionOne.calls(), QStringList({"version()", "Log(1,Host-Interface version mismatched.)"}));
        QCOMPARE(notSecond.calls(), QStringList({"version()", "Log(1,Host-Interface version mismatched.)"}));
    }

    // Each plug-in file has a logger of its own, which follows the newest living page of that
    // file. Two files on two hosts show the separation, then two pages of one file show the
    // handover and the return.
    void eachFileLogsToTheHostOfItsNewestLivingPage() {
        auto* one = qobject_cast<ViewerExtensionInterface*>(m_first.instance());
        auto* two = qobject_cast<ViewerExtensionInterface*>(m_second.instance());
        RecordingHost hostA(2, 1), hostB(2, 2);
        m_cameras->serve(hostA, 0);
        m_cameras->serve(hostB, 1);
        QVERIFY(one->initialize(&hostA));
        QVERIFY(two->initialize(&hostB));
        // The probe page writes its refresh line once it is shown and current. QTRY_VERIFY below
        // keeps processing events while it waits, so a line that arrives later than this call
        // still counts.
        hostA.pageTabs()->show();
        hostA.group(kGroup)->setCurrentIndex(0);
        // The first file's page logs to its own host although the second file built a page later.
        QTRY_VERIFY(logsOf(hostA).contains("2:9_1_probe refreshed"));
        QVERIFY(!logsOf(hostB).contains("2:9_1_probe refreshed"));

        // A newer page of the same file on the other camera takes the logger over ...
        QVERIFY(one->initialize(&hostB));
        // Host A already holds the refresh line from the first part. Without clearing it, the last
        // check on host A would pass on that old entry even if the logger had not come back.
        hostA.clearCalls();
        hostB.clearCalls();
        // The call goes by name to host A's page and runs at once in this thread, so the log can
        // be read on the next line. The page belongs to host A, yet its line must arrive at host
        // B.
        QMetaObject::invokeMethod(hostA.group(kGroup)->widget(0), "updateTimer");
        QVERIFY(logsOf(hostB).contains("2:9_1_probe refreshed"));
        // ... and gives it back when it goes.
        QVERIFY(one->unload(&hostB));
        QMetaObject::invokeMethod(hostA.group(kGroup)->widget(0), "updateTimer");
        QVERIFY(logsOf(hostA).contains("2:9_1_probe refreshed"));
        QVERIFY(one->unload(&hostA));
        QVERIFY(two->unload(&hostB));
    }

    // The family in this process: each row variation and each failure.
    void theFamilyRefusesAndCleansUp_data() {
        // A row names its variation and gives what initialize returns, the exact "level:text" log
        // lines, and whether the group exists on the host afterwards.
        QTest::addColumn<QString>("variation");
        QTest::addColumn<bool>("added");
        QTest::addColumn<QStringList>("logs");
        QTest::addColumn<bool>("groupMade");
        // No branch of the test body matches "pageFirst", so this row runs the unchanged setup and
        // serves as the base line for the others.
        QTest::newRow("page first") << "pageFirst" << true << QStringList() << true;
        // An exception from the host must not leave initialize: it becomes a false result and one
        // level 0 line, made of a fixed prefix and the exception's text.
        QTest::newRow("host throws")
            << "hostThrows" << false
            << QStringList{"0:Failed to initialize page: Feature manager for module was nullptr!"} << false;
        QTest::newRow("no features") << "noFeatures" << false << QStringList() << false;
        QTest::newRow("excluded product") << "excluded" << false << QStringList() << false;
        QTest::newRow("unsupported serial") << "serial" << false << QStringList() << false;
        // A camera without the feature gets no page, and nothing is logged: it is no error.
        QTest::newRow("extra check fails") << "extraCheck" << false << QStringList() << false;
        QTest::newRow("page has no feature") << "noPageFeature" << false << QStringList{"1:no features"} << false;
        // The group is asked for only once the page passed: no empty group tab.
        QTest::newRow("no key feature") << "noKeyFeature" << false << QStringList() << false;
        // One existing name among the key features is enough: KeyMissing is absent, LedFlashEnable
        // is there, and the page is added.
        QTest::newRow("one key feature") << "oneKeyFeature" << true << QStringList() << true;
        QTest::newRow("page not ready") << "notReady" << false << QStringList() << false;
        QTest::newRow("page throws") << "pageThrows" << false << QStringList{"0:Failed to initialize page: page broke"}
                                     << false;
        // Here the page exists before the group turns out to be missing, so the refusal also has
        // to delete a finished page.
        QTest::newRow("page first, no group") << "noGroup" << false << QStringList{"1:no group"} << false;
    }
    void theFamilyRefusesAndCleansUp() {
        QFETCH(QString, variation);
        QFETCH(bool, added);
        QFETCH(QStringList, logs);
        QFETCH(bool, groupMade);
        std::vector<QPointer<QWidget>> made;
        PageExtensionRow row;
        row.groupTitle = kGroup;
        row.tabTitle = QStringLiteral("Test");
        row.noFeatureWarning = QStringLiteral("no features");
        row.noGroupWarning = QStringLiteral("no group");
        QStringList watched{"LedFlashEnable"};
        // Captures by reference, so the change of the watched names further down still reaches the
        // page, although it comes after this lambda was written.
        row.makePage = [&](const FeatureVector& features, PlugInHostBaseInterface& host, QWidget* parent) {
            if (variation == "pageThrows") throw std::runtime_error("page broke");
            auto* page = new TestPage(features, host, parent, watched);
            // Noted before the extension receives the page, so a page that is refused afterwards
            // is still tracked and its deletion can be checked.
            made.emplace_back(page);
            return page;
        };
        const bool noGroup = variation == "noGroup";
        std::unique_ptr<RecordingHost> host =
            noGroup ? std::make_unique<NoGroupHost>() : std::make_unique<RecordingHost>();
        m_cameras->serve(*host, 0);
        if (variation == "noPageFeature") watched = {"Missing"};
        if (variation == "hostThrows") {
            host->moduleFeatures = [](int) -> QList<std::shared_ptr<VYX::Feature>> {
                throw VYX::NotFoundException("Feature manager for module was nullptr!");
            };
        }
        if (variation == "noFeatures")
            host->moduleFeatures = [](int) { return QList<std::shared_ptr<VYX::Feature>>{}; };
        if (variation == "excluded") m_cameras->modelManager(0).setString("DeviceProductNumber", "RQ004219-01");
        if (variation == "serial") m_cameras->modelManager(0).setString("DeviceSerialNumber", "39999");
        if (variation == "extraCheck") row.extraCheck = PageExtensionRow::featureAvailable("LedFlashMissing");
        if (variation == "noKeyFeature") row.keyFeatures = {"KeyMissing", "AlsoMissing"};
        if (variation == "oneKeyFeature") row.keyFeatures = {"KeyMissing", "LedFlashEnable"};
        if (variation == "notReady") row.pageReady = [](BasePluginWidget&) { return false; };

        {
            // The extension gets its own scope and ends before the host does; the loop after the
            // scope can then check what its destructor deletes.
            PageExtension extension(row);
            QCOMPARE(extension.initialize(host.get()), added);
            QCOMPARE(logsOf(*host), logs);
            QCOMPARE(host->group(kGroup) != nullptr, groupMade);
            QCOMPARE(extension.pagesOf(host.get()).size(), std::size_t(added ? 1 : 0));
            // A refused page must be gone by the time initialize returns, and an added one must
            // still live. Rows that made no page pass this loop without a check.
            for (const auto& page : made) QCOMPARE(page.isNull(), !added);
            // An empty list would satisfy the loop above in silence, so this row states separately
            // that the page was not even constructed.
            if (variation == "noKeyFeature") QVERIFY2(made.empty(), "a page was made without its key features");
            if (added) QCOMPARE(host->group(kGroup)->tabText(0), QStringLiteral("Test"));
        }
        // The extension's end deletes what it still holds.
        for (const auto& page : made) QVERIFY(page.isNull());
        // The camera is shared with later rows and tests, and the "excluded" and "serial" rows
        // changed these texts. Left in place, they would get those pages refused too.
        m_cameras->modelManager(0).setString("DeviceProductNumber", "RQ1");
        m_cameras->modelManager(0).setString("DeviceSerialNumber", "40001-0");
    }

    // One extension object serves both hosts, so cleaning up after the refusal on host B must
    // touch just that host's entry and leave host A's page and tab in place.
    void aRefusedSecondCameraKeepsTheFirstCamerasPage() {
        PageExtensionRow row;
        row.groupTitle = kGroup;
        row.tabTitle = QStringLiteral("Test");
        row.makePage = [](const FeatureVector& features, PlugInHostBaseInterface& host, QWidget* parent) {
            return new TestPage(features, host, parent, {"LedFlashEnable"});
        };
        PageExtension extension(row);
        RecordingHost hostA(2, 1), hostB(2, 2);
        m_cameras->serve(hostA, 0);
        // The second camera lacks the page's feature.
        auto features = m_cameras->features(1);
        std::erase_if(features, [](const auto& feature) {
            std::string name;
            feature->getName(name);
            return name == "LedFlashEnable";
        });
        // The filtered list is captured by value, so the host owns its copy. Host B is given its
        // features here directly, in place of the full camera that host A is served with.
        hostB.moduleFeatures = [features](int) {
            return QList<std::shared_ptr<VYX::Feature>>(features.begin(), features.end());
        };
        QVERIFY(extension.initialize(&hostA));
        QVERIFY(!extension.initialize(&hostB));
        QCOMPARE(extension.pagesOf(&hostA).size(), std::size_t(1));
        QCOMPARE(hostA.group(kGroup)->count(), 1);
    }

private:
    std::unique_ptr<PageCameras> m_cameras;
    // The path is fixed at build time by a macro. unload() is not called on the loaders, so the
    // libraries and their root objects stay in the process between tests.
    QPluginLoader m_first{QStringLiteral(PROBE_ONE_PLUGIN)};
    QPluginLoader m_second{QStringLiteral(PROBE_TWO_PLUGIN)};
};

// The pages are widgets and need the application object that this main function creates. The test
// class is defined in a source file, so its moc output has to be included below it.
QTEST_MAIN(PluginContractTest)
#include "contract_test.moc"
