// Shared by the shell tests: the records of the default logger while a test looks.
#pragma once

#include <memory>
#include <mutex>

#include <QString>
#include <QStringList>

#include <brindle/log/log.h>

namespace plugintest {

// Every record of the default logger while it lives, as "SEVERITY|tag|message".
class LogCapture : public brindle::log::Sink {
public:
    static std::shared_ptr<LogCapture> attach(brindle::log::Severity max = brindle::log::Severity::debug) {
        auto capture = std::make_shared<LogCapture>();
        capture->m_previous = brindle::log::defaultLogger().maxSeverity();
        brindle::log::defaultLogger().setMaxSeverity(max);
        brindle::log::defaultLogger().addSink(capture);
        return capture;
    }
    ~LogCapture() override = default;
    void detach() {
        brindle::log::defaultLogger().removeSink(this);
        brindle::log::defaultLogger().setMaxSeverity(m_previous);
    }
    void write(const brindle::log::Record& record) override {
        std::lock_guard lock(m_mutex);
        m_lines << QStringLiteral("%1|%2|%3")
                       .arg(QString::fromLatin1(brindle::log::severityName(record.severity)),
                            QString::fromUtf8(record.tag.data(), static_cast<int>(record.tag.size())),
                            QString::fromUtf8(record.message.data(), static_cast<int>(record.message.size())));
    }
    QStringList lines() const {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    // The lines whose text contains `part`.
    QStringList matching(const QString& part) const { return lines().filter(part); }
    void clear() {
        std::lock_guard lock(m_mutex);
        m_lines.clear();
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
    brindle::log::Severity m_previous = brindle::log::Severity::none;
};

// Detaches the capture at the end of a scope.
struct ScopedLogCapture {
    explicit ScopedLogCapture(brindle::log::Severity max = brindle::log::Severity::debug)
        : capture(LogCapture::attach(max)) {}
    ~ScopedLogCapture() { capture->detach(); }
    LogCapture* operator->() const { return capture.get(); }
    std::shared_ptr<LogCapture> capture;
};

}  // namespace plugintest
