/*
 * Stands in for the viewer that a plugin talks to: it notes the calls a plugin makes with their
 * arguments as text and answers from fields the test fills in. Pages live in one outer tab widget
 * that getWidget makes on first use, with an inner tab widget per title; group looks these up
 * without making or recording anything.
 */
#include "plugin_testing/RecordingHost.h"

#include "model/Exceptions.h"

namespace brindle::plugintest {

RecordingHost::RecordingHost(int version, quint64 deviceId)
    : RecordingHostBase<PlugInHostInterface2>(version),
      m_deviceId(deviceId),
      m_extensionsMenu(QStringLiteral("Extensions")) {}

RecordingHost::~RecordingHost() = default;

// Hexadecimal, so 255 gives "0xff". A receiver has the same text when registered and unregistered,
// which lets a test pair the two calls.
QString RecordingHost::pointerText(const void* pointer) {
    return QStringLiteral("0x") + QString::number(reinterpret_cast<quintptr>(pointer), 16);
}

QList<std::shared_ptr<VYX::Feature>> RecordingHost::getModuleFeatures(int module) {
    record(QStringLiteral("getModuleFeatures"), {QString::number(module)});
    // The callback may be unset; the plugin then sees a module without features.
    return moduleFeatures ? moduleFeatures(module) : QList<std::shared_ptr<VYX::Feature>>{};
}

QStringList RecordingHost::getDataStreamNames() {
    record(QStringLiteral("getDataStreamNames"), {});
    return dataStreamNames;
}

QTabWidget* RecordingHost::getWidget(const QString& title) {
    record(QStringLiteral("getWidget"), {title});
    if (!m_pageTabs) {
        m_pageTabs = std::make_unique<QTabWidget>();
        m_pageTabs->setObjectName(QStringLiteral("pluginsTabWidget") + QString::number(m_deviceId));
    }
    // An empty title asks for the outer widget itself, not for a group.
    if (title.isEmpty()) return m_pageTabs.get();
    if (QTabWidget* existing = group(title)) return existing;
    auto* made = new QTabWidget;
    made->setObjectName(title);
    // addTab makes the outer widget the parent of the new group, which is then deleted with it.
    m_pageTabs->addTab(made, title);
    return made;
}

QTabWidget* RecordingHost::group(const QString& title) const {
    if (!m_pageTabs) return nullptr;
    for (int i = 0; i < m_pageTabs->count(); ++i) {
        // The first tab with this title decides; the cast gives null when its page is not a tab
        // widget.
        if (m_pageTabs->tabText(i) == title) return qobject_cast<QTabWidget*>(m_pageTabs->widget(i));
    }
    return nullptr;
}

bool RecordingHost::addDockWidget(QDockWidget* dock) {
    // Checked before recording, so a refused null dock leaves no call behind.
    if (!dock) throw VYX::InvalidParameterException("DockWidget parameter was nullptr!");
    record(QStringLiteral("addDockWidget"), {dock->windowTitle()});
    m_docks.emplace_back(dock);
    return true;
}

QMap<QString, QVariant> RecordingHost::getSettings() {
    record(QStringLiteral("getSettings"), {});
    return settings;
}

void RecordingHost::registerRawImageReceiver(StreamingInterface* receiver, bool noLock) {
    record(QStringLiteral("registerRawImageReceiver"),
           {pointerText(receiver), noLock ? QStringLiteral("true") : QStringLiteral("false")});
}

void RecordingHost::unregisterRawImageReceiver(StreamingInterface* receiver) {
    record(QStringLiteral("unregisterRawImageReceiver"), {pointerText(receiver)});
}

void RecordingHost::registerDisplayImageReceiver(StreamingInterface* receiver, bool noLock) {
    record(QStringLiteral("registerDisplayImageReceiver"),
           {pointerText(receiver), noLock ? QStringLiteral("true") : QStringLiteral("false")});
}

void RecordingHost::unregisterDisplayImageReceiver(StreamingInterface* receiver) {
    record(QStringLiteral("unregisterDisplayImageReceiver"), {pointerText(receiver)});
}

QMenu* RecordingHost::getExtensionsMenu() {
    record(QStringLiteral("getExtensionsMenu"), {});
    return &m_extensionsMenu;
}

}  // namespace brindle::plugintest
