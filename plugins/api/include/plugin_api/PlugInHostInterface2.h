// The host of today: camera features, page groups, dock widgets, settings and image
// receivers. Plug-ins reach it with a dynamic_cast from PlugInHostBaseInterface*.
#pragma once

#include <memory>

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "model/Feature.h"
#include "plugin_api/PlugInHostInterface1.h"
#include "plugin_api/StreamingInterface.h"

class QDockWidget;
class QMenu;
class QTabWidget;

class BRINDLE_PLUGIN_API PlugInHostInterface2 : public PlugInHostInterface1 {
public:
    ~PlugInHostInterface2() override = default;
    // Features of one module of the camera (3: the camera itself) in its manager's order.
    virtual QList<std::shared_ptr<VYX::Feature>> getModuleFeatures(int module) = 0;
    // Identifiers of the data streams of every open camera.
    virtual QStringList getDataStreamNames() = 0;
    // Empty title: the camera's page tab widget (parent of new pages); otherwise the
    // group tab of that exact title, made on first request.
    virtual QTabWidget* getWidget(const QString& title) = 0;
    virtual bool addDockWidget(QDockWidget* dock) = 0;
    // The application's settings as read now.
    virtual QMap<QString, QVariant> getSettings() = 0;
    virtual void registerRawImageReceiver(StreamingInterface* receiver, bool noLock) = 0;
    virtual void unregisterRawImageReceiver(StreamingInterface* receiver) = 0;
    virtual void registerDisplayImageReceiver(StreamingInterface* receiver, bool noLock) = 0;
    virtual void unregisterDisplayImageReceiver(StreamingInterface* receiver) = 0;
    // The main window's "Extensions" menu.
    virtual QMenu* getExtensionsMenu() = 0;
};
