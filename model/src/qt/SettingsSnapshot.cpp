// Settings files read through a private copy of checked bytes.
#include "model/qt/SettingsSnapshot.h"

#include <QTemporaryFile>

#include <brindle/os/inputfile.h>

namespace brindle::settings {

SettingsSnapshot::SettingsSnapshot(const QString& path, std::uint64_t maxBytes) {
    const auto read = brindle::os::readInputFile(path.toStdString(), maxBytes);
    m_missing = read.missing;
    if (!read.ok() && !read.missing) m_refusal = QString::fromStdString(read.refusal);
    if (read.ok()) m_bytes = QByteArray::fromStdString(read.bytes);
    m_copy = std::make_unique<QTemporaryFile>();
    // Without a place for the copy the values read as empty; the file itself is left alone.
    QString copied = QStringLiteral("/dev/null");
    if (m_copy->open()) {
        if (m_copy->write(m_bytes) == m_bytes.size() && m_copy->flush()) copied = m_copy->fileName();
        m_copy->close();
    }
    m_settings = std::make_unique<QSettings>(copied, QSettings::IniFormat);
}

SettingsSnapshot::~SettingsSnapshot() = default;

QString settingsFileRefusal(const QString& path, std::uint64_t maxBytes) {
    const brindle::os::InputFile file = brindle::os::openInputFile(path.toStdString(), maxBytes);
    if (file.isOpen() || file.reason() == "not found") return {};
    return QString::fromStdString(file.refusal());
}

}  // namespace brindle::settings
