// The main window's message log.
#pragma once

#include <QString>

class MessageLoggerInterface {
public:
    virtual ~MessageLoggerInterface() = default;
    virtual void logMessage(const QString& text) = 0;
};
