// An INI settings file read the one safe way: the bytes come through the shared opening of
// input files (regular file, size bound, never waiting on a FIFO), and QSettings reads a
// private copy of them, so the file checked is the file read.
#pragma once

#include <cstdint>
#include <memory>

#include <QSettings>
#include <QString>

class QTemporaryFile;

namespace brindle::settings {

// The settings files of the data folder are a few kilobytes; this is far above any of them.
inline constexpr std::uint64_t kMaxSettingsFileBytes = 4u << 20;

class SettingsSnapshot {
public:
    explicit SettingsSnapshot(const QString& path, std::uint64_t maxBytes = kMaxSettingsFileBytes);
    ~SettingsSnapshot();
    SettingsSnapshot(const SettingsSnapshot&) = delete;
    SettingsSnapshot& operator=(const SettingsSnapshot&) = delete;

    // Nothing at the path: reads as an empty file.
    bool missing() const { return m_missing; }
    // "<path>: <reason>" when something is at the path that may not be read; empty otherwise.
    const QString& refusal() const { return m_refusal; }
    bool usable() const { return m_refusal.isEmpty(); }
    // The copy's values; empty when the file was refused.
    const QSettings& settings() const { return *m_settings; }
    // The file's bytes as read (empty when missing or refused).
    const QByteArray& bytes() const { return m_bytes; }

private:
    bool m_missing = false;
    QString m_refusal;
    QByteArray m_bytes;
    std::unique_ptr<QTemporaryFile> m_copy;
    std::unique_ptr<QSettings> m_settings;
};

// Why the settings file at `path` must not be written over (it is there but may not be read),
// or empty when it may.
QString settingsFileRefusal(const QString& path, std::uint64_t maxBytes = kMaxSettingsFileBytes);

}  // namespace brindle::settings
