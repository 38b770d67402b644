// The host interfaces across a plug-in boundary: a plug-in built with the project's
// hidden default visibility gets a PlugInHostBaseInterface*, casts it to
// PlugInHostInterface2 and every call lands on the matching host operation.
#include <QPluginLoader>
#include <QtTest>

#include <qttest/QtTestSupport.h>

#include "plugin_api/ViewerExtensionInterface.h"
#include "plugin_testing/RecordingHost.h"

using brindle::plugintest::RecordingHost;
using brindle::plugintest::VersionOneHost;

// One plug-in instance serves all the tests, while each test that needs a host makes its own.
// Every initialize replaces the probe's "answers" property, so no test depends on what an earlier
// one left there.
class HostInterfaceTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once before the tests and skips them all if a check here fails, so they
    // use m_probe without a null check.
    void initTestCase() {
        brindle::qttest::failOnConnectWarnings();
        m_loader.setFileName(QStringLiteral(HOSTPROBE_PLUGIN));
        QVERIFY2(m_loader.load(), qPrintable(m_loader.errorString()));
        // For a declared interface this cast asks the object for the interface id string, so it
        // works without the plug-in's own class being known here.
        m_probe = qobject_cast<ViewerExtensionInterface*>(m_loader.instance());
        QVERIFY(m_probe);
    }

    void everyOperationLandsOnItsHostOperation() {
        RecordingHost host(2, 7);
        // Only module 3 gets features, so a module number lost on the way would show as
        // "features=0" instead of "features=2". The entries can be null because the probe just
        // counts them.
        host.moduleFeatures = [](int module) {
            return module == 3 ? QList<std::shared_ptr<VYX::Feature>>{nullptr, nullptr}
                               : QList<std::shared_ptr<VYX::Feature>>{};
        };
        host.dataStreamNames = {QStringLiteral("Stream0"), QStringLiteral("Stream1")};
        host.settings = {{QStringLiteral("Load_Plugins_Enabled"), true}};

        QVERIFY(m_probe->initialize(&host));

        // Readable only after initialize, which stores the address as its last step.
        const QString receiver =
            RecordingHost::pointerText(reinterpret_cast<void*>(m_probe->property("receiver").value<quintptr>()));
        // Slot order of the host interfaces, 1 to 17.
        const QStringList expected = {
            "version()",
            "Log(1,probe log)",
            "sendNotification(2,probe title,probe note)",
            "logMessage(3,probe message)",
            "generateReference(2)",
            "uploadFile(/data/probe.dsnu,DSNULUT1)",
            "downloadFile(/data/probe.ini,UserSet3)",
            "getModuleFeatures(3)",
            "getDataStreamNames()",
            "getWidget(Acquisition Control)",
            "addDockWidget(probe dock)",
            "getSettings()",
            "registerRawImageReceiver(" + receiver + ",true)",
            "unregisterRawImageReceiver(" + receiver + ")",
            "registerDisplayImageReceiver(" + receiver + ",false)",
            "unregisterDisplayImageReceiver(" + receiver + ")",
            "getExtensionsMenu()",
        };
        // The whole list is compared, so a missing, extra or swapped call fails as surely as a
        // wrong argument.
        QCOMPARE(host.calls(), expected);
        // And each answer of the host reached the plug-in unchanged.
        QCOMPARE(m_probe->property("answers").toStringList(),
                 QStringList({"version=2", "features=2", "streams=Stream0,Stream1", "widget=Acquisition Control",
                              "dock=true", "settings=Load_Plugins_Enabled:true", "menu=Extensions"}));
        QVERIFY(host.group(QStringLiteral("Acquisition Control")));
        // The 7 given to the host's constructor ends up in this object name.
        QCOMPARE(host.pageTabs()->objectName(), QStringLiteral("pluginsTabWidget7"));
    }

    // The refusal must come after version() and before any other call; the single answer also
    // shows that the texts of an earlier run are gone.
    void aHostWithoutTheSecondInterfaceIsNotCast() {
        VersionOneHost host(1);
        QVERIFY(!m_probe->initialize(&host));
        QCOMPARE(host.calls(), QStringList{"version()"});
        QCOMPARE(m_probe->property("answers").toStringList(), QStringList{"version=1"});
    }

    // Two different ids are involved: the metadata carries the plug-in's own, while the cast to
    // the interface relies on the one tested second.
    void theRootObjectAnswersTheInterfaceId() {
        QCOMPARE(m_loader.metaData().value(QStringLiteral("IID")).toString(),
                 QStringLiteral("com.nrv.Plugin.HostProbeExtension/1.0"));
        QVERIFY(m_loader.instance()->qt_metacast(ViewerExtensionInterface_iid));
    }

private:
    QPluginLoader m_loader;
    ViewerExtensionInterface* m_probe = nullptr;
};

QTEST_MAIN(HostInterfaceTest)
#include "host_interface_test.moc"
