/*
 * Notes each write to a camera feature as text, then passes it on and returns the inner feature's
 * own result. Wrappers that are given the same WriteLog share one list in call order, and its
 * mutex lets threads write and read it together. Values give entries such as "Gain=1.5", commands
 * "Start()".
 */
#include "plugin_testing/RecordingFeature.h"

namespace brindle::plugintest {

void WriteLog::add(const QString& entry) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries << entry;
}

QStringList WriteLog::entries() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The copy is made while the lock is held, so the caller's list does not change with later
    // writes.
    return m_entries;
}

void WriteLog::clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.clear();
}

RecordingFeature::RecordingFeature(std::shared_ptr<VYX::Feature> inner, std::shared_ptr<WriteLog> log)
    : m_inner(std::move(inner)), m_log(std::move(log)) {}

// Runs before the inner call, so a write that the inner feature refuses is listed too.
void RecordingFeature::record(const QString& value) {
    std::string name;
    m_inner->getName(name);
    m_log->add(QString::fromStdString(name) + value);
}

vyxErr RecordingFeature::setString(const std::string& value) {
    record('=' + QString::fromStdString(value));
    return m_inner->setString(value);
}

vyxErr RecordingFeature::setString(const char* value) {
    // A null is logged as empty text, but the inner feature still receives the null.
    record('=' + QString::fromUtf8(value ? value : ""));
    return m_inner->setString(value);
}

vyxErr RecordingFeature::setBool(bool value) {
    record(value ? QStringLiteral("=true") : QStringLiteral("=false"));
    return m_inner->setBool(value);
}

vyxErr RecordingFeature::setFloat(double value) {
    // Fifteen significant digits hide binary rounding: 0.1 is logged as "=0.1".
    record('=' + QString::number(value, 'g', 15));
    return m_inner->setFloat(value);
}

vyxErr RecordingFeature::setInt(std::int64_t value) {
    record('=' + QString::number(value));
    return m_inner->setInt(value);
}

vyxErr RecordingFeature::setInt(std::int32_t value) {
    record('=' + QString::number(value));
    return m_inner->setInt(value);
}

vyxErr RecordingFeature::execute() {
    record(QStringLiteral("()"));
    return m_inner->execute();
}

std::vector<std::shared_ptr<VYX::Feature>> recordWrites(const std::vector<std::shared_ptr<VYX::Feature>>& features,
                                                        std::shared_ptr<WriteLog> log) {
    std::vector<std::shared_ptr<VYX::Feature>> wrapped;
    wrapped.reserve(features.size());
    for (const auto& feature : features) wrapped.push_back(std::make_shared<RecordingFeature>(feature, log));
    return wrapped;
}

}  // namespace brindle::plugintest
