/*
 * Shares one logger among pages and forwards its messages to the host of the page attached last.
 * Without pages the sinks are empty and errors are dropped.
 */
#include "plugin_base/PluginLogger.h"

#include <algorithm>

PluginLogger& PluginLogger::instance() {
    static PluginLogger logger;
    return logger;
}

void PluginLogger::error(const QString& text) {
    if (m_logSink) m_logSink(PlugInHostLogError, text);
}

void PluginLogger::attachPage(const void* page, PlugInHostBaseInterface& host) {
    m_pages.emplace_back(page, &host);
    leadTo(&host);
}

// With pages one and two attached, detaching two leads back to the host of one; detaching one as
// well empties both sinks.
void PluginLogger::detachPage(const void* page) {
    std::erase_if(m_pages, [page](const auto& entry) { return entry.first == page; });
    leadTo(m_pages.empty() ? nullptr : m_pages.back().second);
}

void PluginLogger::leadTo(PlugInHostBaseInterface* host) {
    if (!host) {
        m_logSink = nullptr;
        m_notificationSink = nullptr;
        return;
    }
    // The sinks keep a bare pointer, so a host must outlive the attachment of its pages.
    m_logSink = [host](PlugInHostLogLevel level, const QString& text) { host->Log(level, text); };
    m_notificationSink = [host](PlugInHostLogLevel level, const QString& title, const QString& text) {
        host->sendNotification(NotificationMessage{level, title, text});
    };
}
