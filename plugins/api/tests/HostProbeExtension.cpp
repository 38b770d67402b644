/*
 * Drives a host from inside a plug-in and leaves what came back for the loading program to read.
 * One run of initialize asks the version through the base interface, casts the host to the wider
 * one and then makes a fixed sequence of calls with fixed arguments. The results travel as dynamic
 * properties, so the reader needs no header of this class.
 */
#include "HostProbeExtension.h"

#include <QDockWidget>
#include <QMenu>
#include <QStringList>
#include <QTabWidget>

#include "plugin_api/PlugInHostInterface2.h"

bool HostProbeExtension::initialize(PlugInHostBaseInterface* host) {
    QStringList answers;
    answers << QStringLiteral("version=%1").arg(host->version());
    auto* host2 = dynamic_cast<PlugInHostInterface2*>(host);
    // A host with only the base interface ends here: "answers" then holds just the version text,
    // and "receiver" is not touched.
    if (!host2) {
        setProperty("answers", answers);
        return false;
    }
    host->Log(PlugInHostLogWarning, QStringLiteral("probe log"));
    host->sendNotification(NotificationMessage{2, QStringLiteral("probe title"), QStringLiteral("probe note")});
    host->logMessage(PlugInHostLogDebug, QStringLiteral("probe message"));
    host->generateReference(2);
    host->uploadFile(QStringLiteral("/data/probe.dsnu"), QStringLiteral("DSNULUT1"));
    host->downloadFile(QStringLiteral("/data/probe.ini"), QStringLiteral("UserSet3"));
    // Only the size is used, so the list may hold null features.
    answers << QStringLiteral("features=%1").arg(host2->getModuleFeatures(3).size());
    answers << QStringLiteral("streams=") + host2->getDataStreamNames().join(',');
    QTabWidget* group = host2->getWidget(QStringLiteral("Acquisition Control"));
    answers << QStringLiteral("widget=") + (group ? group->objectName() : QStringLiteral("null"));
    // The host takes the dock over, as the main window does.
    bool docked = host2->addDockWidget(new QDockWidget(QStringLiteral("probe dock")));
    answers << QStringLiteral("dock=") + (docked ? "true" : "false");
    const auto settings = host2->getSettings();
    QStringList pairs;
    for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
        pairs << it.key() + ':' + it.value().toString();
    }
    answers << QStringLiteral("settings=") + pairs.join(',');
    // Each registration is undone before the next one, so unload has nothing to release.
    host2->registerRawImageReceiver(&m_receiver, true);
    host2->unregisterRawImageReceiver(&m_receiver);
    host2->registerDisplayImageReceiver(&m_receiver, false);
    host2->unregisterDisplayImageReceiver(&m_receiver);
    QMenu* menu = host2->getExtensionsMenu();
    answers << QStringLiteral("menu=") + (menu ? menu->title() : QStringLiteral("null"));
    setProperty("answers", answers);
    // The cast to the interface comes first so that the number is the same address the host was
    // given, even if the receiver gains another base.
    setProperty("receiver",
                QVariant::fromValue(reinterpret_cast<quintptr>(static_cast<StreamingInterface*>(&m_receiver))));
    return true;
}

bool HostProbeExtension::unload(PlugInHostBaseInterface*) { return true; }
