// A plug-in host for tests: records every operation a plug-in calls, in order, as
// "name(arg,arg)", and builds page groups as the camera window does.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QDockWidget>
#include <QList>
#include <QMap>
#include <QMenu>
#include <QString>
#include <QStringList>
#include <QTabWidget>
#include <QVariant>

#include "plugin_api/PlugInHostInterface2.h"

namespace brindle::plugintest {

// Records the base operations; Interface picks how much of the host chain it offers.
template <typename Interface>
class RecordingHostBase : public Interface {
public:
    explicit RecordingHostBase(int version) : m_version(version) {}

    int version() override {
        record(QStringLiteral("version"), {});
        return m_version;
    }
    void Log(PlugInHostLogLevel level, const QString& text) override {
        record(QStringLiteral("Log"), {QString::number(level), text});
    }
    void sendNotification(const NotificationMessage& message) override {
        record(QStringLiteral("sendNotification"), {QString::number(message.type), message.title, message.text});
    }
    void logMessage(PlugInHostLogLevel level, const QString& text) override {
        record(QStringLiteral("logMessage"), {QString::number(level), text});
    }
    void generateReference(int type) override { record(QStringLiteral("generateReference"), {QString::number(type)}); }
    void uploadFile(QString filePath, QString fileType) override {
        record(QStringLiteral("uploadFile"), {filePath, fileType});
    }
    void downloadFile(QString filePath, QString fileType) override {
        record(QStringLiteral("downloadFile"), {filePath, fileType});
    }

    // Every call so far, "name(arg,arg)".
    const QStringList& calls() const { return m_calls; }
    // The argument lists of one operation, in order.
    QList<QStringList> callsOf(const QString& name) const {
        QList<QStringList> out;
        for (const auto& [operation, arguments] : m_records) {
            if (operation == name) out << arguments;
        }
        return out;
    }
    void clearCalls() {
        m_calls.clear();
        m_records.clear();
    }

protected:
    void record(const QString& name, const QStringList& arguments) {
        m_calls << name + '(' + arguments.join(',') + ')';
        m_records.append({name, arguments});
    }

private:
    int m_version;
    QStringList m_calls;
    QList<std::pair<QString, QStringList>> m_records;
};

// The host of today. Page groups: the empty title gives the camera's page tab widget
// ("pluginsTabWidget<id>"), any other title the tab of that exact text in it, made on
// first request with the title as object name.
class RecordingHost : public RecordingHostBase<PlugInHostInterface2> {
public:
    explicit RecordingHost(int version = 2, quint64 deviceId = 0);
    ~RecordingHost() override;

    QList<std::shared_ptr<VYX::Feature>> getModuleFeatures(int module) override;
    QStringList getDataStreamNames() override;
    QTabWidget* getWidget(const QString& title) override;
    bool addDockWidget(QDockWidget* dock) override;
    QMap<QString, QVariant> getSettings() override;
    void registerRawImageReceiver(StreamingInterface* receiver, bool noLock) override;
    void unregisterRawImageReceiver(StreamingInterface* receiver) override;
    void registerDisplayImageReceiver(StreamingInterface* receiver, bool noLock) override;
    void unregisterDisplayImageReceiver(StreamingInterface* receiver) override;
    QMenu* getExtensionsMenu() override;

    // What getModuleFeatures answers for a module; unset: an empty list.
    std::function<QList<std::shared_ptr<VYX::Feature>>(int)> moduleFeatures;
    QStringList dataStreamNames;
    QMap<QString, QVariant> settings;

    // The camera's page tab widget, null until a plug-in asked for it; deleting the
    // host deletes it (and the pages in it), as the camera window does after unload.
    QTabWidget* pageTabs() const { return m_pageTabs.get(); }
    // The group tab of that title, null when none was made.
    QTabWidget* group(const QString& title) const;
    static QString pointerText(const void* pointer);

private:
    quint64 m_deviceId;
    std::unique_ptr<QTabWidget> m_pageTabs;
    std::vector<std::unique_ptr<QDockWidget>> m_docks;
    QMenu m_extensionsMenu;
};

// A version-1 host: no PlugInHostInterface2 behind the base pointer.
using VersionOneHost = RecordingHostBase<PlugInHostInterface1>;

}  // namespace brindle::plugintest
