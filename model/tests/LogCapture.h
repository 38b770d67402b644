// Hands every message of the default logger to a callback while the capture lives; the
// logger takes every severity for that time and gets its own back afterwards.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <brindle/log/log.h>

namespace testlog {

class LogCapture {
public:
    explicit LogCapture(std::function<void(const std::string&)> onMessage)
        : m_previous(brindle::log::defaultLogger().maxSeverity()),
          m_sink(std::make_shared<brindle::log::CallbackSink>(
              [onMessage = std::move(onMessage)](brindle::log::Severity, const char* message) {
                  onMessage(message);
              })) {
        brindle::log::defaultLogger().setMaxSeverity(brindle::log::Severity::verbose);
        brindle::log::defaultLogger().addSink(m_sink);
    }
    ~LogCapture() {
        brindle::log::defaultLogger().removeSink(m_sink.get());
        brindle::log::defaultLogger().setMaxSeverity(m_previous);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

private:
    brindle::log::Severity m_previous;
    std::shared_ptr<brindle::log::CallbackSink> m_sink;
};

}  // namespace testlog
