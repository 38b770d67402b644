// The host as every page plug-in receives it: one per opened camera. The order of the
// operations is a contract with every plug-in file; append only in a new interface.
#pragma once

#include <QString>

#include "plugin_api/NotificationMessage.h"
#include "plugin_api/PlugInHostLogLevel.h"
#include "plugin_api/PluginApiExport.h"

class BRINDLE_PLUGIN_API PlugInHostBaseInterface {
public:
    virtual ~PlugInHostBaseInterface() = default;
    // The interface version; plug-ins refuse hosts below 2.
    virtual int version() = 0;
    // One program-log record.
    virtual void Log(PlugInHostLogLevel level, const QString& text) = 0;
    // Logs the text with the type as level, then shows the message; returns when it is closed.
    virtual void sendNotification(const NotificationMessage& message) = 0;
    // Logs, then appends the text to the camera window's message log.
    virtual void logMessage(PlugInHostLogLevel level, const QString& text) = 0;
    // 1 DSNU, 2 PRNU reference.
    virtual void generateReference(int type) = 0;
    // A PC file into the camera's file fileType; the host reports the outcome itself.
    virtual void uploadFile(QString filePath, QString fileType) = 0;
    // The camera's file fileType into a PC file.
    virtual void downloadFile(QString filePath, QString fileType) = 0;
};
