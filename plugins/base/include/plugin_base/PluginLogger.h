// The plug-in file's logger: a log sink and a notification sink that lead to the host
// of the newest living page of this file. Each plug-in file has its own instance.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include <QString>

#include "plugin_api/PlugInHostBaseInterface.h"

class PluginLogger {
public:
    static PluginLogger& instance();

    // Callers test that a sink is set before calling it.
    std::function<void(PlugInHostLogLevel, const QString&)> m_logSink;
    std::function<void(PlugInHostLogLevel, const QString&, const QString&)> m_notificationSink;

    // Level 0 through the log sink; dropped while no page lives.
    void error(const QString& text);

    // A page was built for host: the sinks lead to it from now on.
    void attachPage(const void* page, PlugInHostBaseInterface& host);
    // A page is going away: the sinks lead to the host of the newest page still alive,
    // or are emptied, so that they never reach a host that may be gone.
    void detachPage(const void* page);

private:
    PluginLogger() = default;
    void leadTo(PlugInHostBaseInterface* host);

    std::vector<std::pair<const void*, PlugInHostBaseInterface*>> m_pages;
};
