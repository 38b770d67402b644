/*
 * Keeps the known and the selected producers, the extra search paths and the folders named in the
 * environment, and stores all but the last in the settings file. Each list is a map from a
 * lower-case key to the path as given. Construction merges the library's producers with the file,
 * drops what no longer fits and writes the result back. The later add and remove methods change
 * memory only, so writeSettings() must follow to keep their changes.
 */
#include "panels/ProducerListData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

#include <filesystem>

#include "model/VyxCalls.h"
#include "model/qt/ConfigData.h"
#include "model/qt/SettingsSnapshot.h"

namespace {

constexpr const char* kGroup = "DefaultProducers";
// The leading slash joins the key to the group name when the constructor reads. Inside
// beginGroup(), QSettings drops it, so both ways reach the same entry.
constexpr const char* kSelectedKey = "/SelectedProducerList";
constexpr const char* kSearchPathKey = "/AdditionalSearchPath";
constexpr const char* kProducerKey = "/ProducerList";

bool fileExists(const std::string& path) { return QFileInfo(QString::fromStdString(path)).isFile(); }

QStringList toStringList(const std::vector<std::string>& list) {
    QStringList out;
    for (const auto& s : list) out << QString::fromStdString(s);
    return out;
}

// An empty list is stored as no key at all. On the next load an empty selection therefore reads as
// no selection, and the library's producers stay selected.
void writeList(QSettings& settings, const char* key, const std::vector<std::string>& list) {
    if (list.empty()) {
        settings.remove(key);
    } else {
        settings.setValue(key, toStringList(list));
    }
}

}  // namespace

// Only ASCII letters are lowered; other UTF-8 bytes stay as they are. "/Opt/A.cti" and
// "/opt/a.cti" share one key and so count as one path.
std::string ProducerListData::keyOf(const std::string& path) {
    std::string key = path;
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
}

std::vector<std::string> ProducerListData::values(const PathMap& map) {
    std::vector<std::string> out;
    out.reserve(map.size());
    for (const auto& [key, value] : map) out.push_back(value);
    return out;
}

// A path whose key is already there replaces the earlier spelling. Empty paths are ignored.
void ProducerListData::insert(PathMap& map, const std::string& path) {
    if (path.empty()) return;
    map[keyOf(path)] = path;
}

ProducerListData ProducerListData::createFromLibrary() {
    std::vector<QString> paths;
    std::uint32_t count = 0;
    // A failed count is treated as zero producers, and a single path that cannot be fetched is
    // skipped below, so the other producers are still listed.
    if (VYX::vyx().getNumberOfTLProducers(&count) != 0) count = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        char path[512] = {};
        if (VYX::vyx().getTLProducerPathByIndex(path, sizeof(path), i) != 0) continue;
        // Guarantees a terminator even if the call filled the whole buffer.
        path[sizeof(path) - 1] = '\0';
        paths.push_back(QString::fromUtf8(path));
    }
    ProducerListData data(paths);
    // The constructor has already tried to write the settings; this tries again only if there is
    // still no file.
    if (!QFileInfo::exists(ConfigData::getIniFilePath())) data.writeSettings();
    return data;
}

ProducerListData::ProducerListData(const std::vector<QString>& libraryPaths) {
    for (const QString& path : libraryPaths) {
        addProducer(path.toStdString());
        addSelectedProducer(path.toStdString());
    }
    // Must come before the search paths are read from the file, because addAdditionalSearchPath()
    // turns away folders already known from the environment.
    readGenTLEnvironmentPaths();

    const QString iniPath = ConfigData::getIniFilePath();
    const brindle::settings::SettingsSnapshot file(iniPath);
    if (!file.missing() && file.usable()) {
        const QSettings& settings = file.settings();
        const QString group = QLatin1String(kGroup);
        if (settings.contains(group + kProducerKey)) {
            for (const QString& p : settings.value(group + kProducerKey).toStringList()) addProducer(p.toStdString());
        }
        const QStringList selected = settings.value(group + kSelectedKey).toStringList();
        if (!selected.isEmpty()) {
            // A stored selection replaces the one taken from the library, while stored producers
            // are only added to the library's.
            m_selectedProducerList.clear();
            for (const QString& p : selected) {
                const std::string path = p.toStdString();
                // A file that is gone is not selected. It still enters the producer list here, and
                // the clean-up below takes it out.
                if (fileExists(path)) addSelectedProducer(path);
                addProducer(path);
            }
        }
        const QStringList searchPaths = settings.value(group + kSearchPathKey).toStringList();
        if (!searchPaths.isEmpty()) {
            m_additionalSearchPaths.clear();
            for (const QString& p : searchPaths) addAdditionalSearchPath(p.toStdString());
        }
    }

    // The order matters: a search path counts as used only through a producer still in the list,
    // so producers must be dropped first.
    removeProducersOutsideSearchPaths();
    removeUnusedSearchPaths();
    writeSettings();
}

std::vector<std::string> ProducerListData::producerList() const { return values(m_producerList); }

std::vector<std::string> ProducerListData::selectedProducerList() const { return values(m_selectedProducerList); }

std::vector<std::string> ProducerListData::additionalSearchPaths() const { return values(m_additionalSearchPaths); }

std::vector<std::string> ProducerListData::genTLEnvironmentPaths() const { return values(m_genTLEnvironmentPaths); }

bool ProducerListData::isSelected(const std::string& path) const {
    return m_selectedProducerList.count(keyOf(path)) != 0;
}

void ProducerListData::addProducer(const std::string& path) { insert(m_producerList, path); }

// Does not add the path to the known producers; callers need addProducer() as well, as the
// constructor shows.
void ProducerListData::addSelectedProducer(const std::string& path) { insert(m_selectedProducerList, path); }

void ProducerListData::addAdditionalSearchPath(const std::string& folder) {
    if (folder.empty() || m_genTLEnvironmentPaths.count(keyOf(folder)) != 0) return;
    insert(m_additionalSearchPaths, folder);
}

// Erases from both maps, so a producer that is no longer known cannot stay selected.
void ProducerListData::removeProducer(const std::string& path) {
    const std::string key = keyOf(path);
    m_producerList.erase(key);
    m_selectedProducerList.erase(key);
}

void ProducerListData::removeSelectedProducer(const std::string& path) { m_selectedProducerList.erase(keyOf(path)); }

void ProducerListData::removeAdditionalSearchPath(const std::string& folder) {
    m_additionalSearchPaths.erase(keyOf(folder));
}

void ProducerListData::readGenTLEnvironmentPaths() {
    // Runs only while the list is empty, so a later change of the environment variable is not
    // picked up once folders are known.
    if (!m_genTLEnvironmentPaths.empty()) return;
    const QByteArray value = qgetenv("GENICAM_GENTL64_PATH");
    if (value.isNull()) return;
    std::string piece;
    // The added ';' closes the last piece. "/a:/b" gives "/a" and "/b", and the empty pieces of
    // doubled separators are dropped by insert().
    for (char c : value.toStdString() + ';') {
        if (c == ';' || c == ':') {
            insert(m_genTLEnvironmentPaths, piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
}

// Only the folder that directly holds the file is compared, so a producer in a subfolder of a
// search path does not match. An exception counts as not found.
bool ProducerListData::isInSearchPath(const std::string& path) const {
    try {
        const QString folder = QDir::toNativeSeparators(QFileInfo(QString::fromStdString(path)).absolutePath());
        const QString lowered = QString::fromStdString(keyOf(folder.toStdString()));
        std::vector<std::string> candidates;
        for (const auto& [key, value] : m_additionalSearchPaths) candidates.push_back(key);
        for (const auto& [key, value] : m_genTLEnvironmentPaths) candidates.push_back(key);
        for (const std::string& candidate : candidates) {
            QString c = QDir::toNativeSeparators(QString::fromStdString(candidate));
            if (c.isEmpty()) continue;
            // A trailing separator is cut to match absolutePath(), which has none; the length test
            // keeps the root folder "/" intact.
            if (c.size() > 1 && c.endsWith(QDir::separator())) c.chop(1);
            if (c.compare(lowered, Qt::CaseInsensitive) == 0) return true;
        }
    } catch (...) {}
    return false;
}

void ProducerListData::removeMissingProducers() {
    // producerList() returns a copy, so removing from the map does not disturb the loop.
    for (const std::string& path : producerList()) {
        bool exists = false;
        try {
            exists = fileExists(path);
        } catch (...) {}
        if (!exists) removeProducer(path);
    }
}

void ProducerListData::removeProducersOutsideSearchPaths() {
    removeMissingProducers();
    for (const std::string& path : producerList()) {
        if (!isInSearchPath(path)) removeProducer(path);
    }
}

// Drops each extra search path that holds no known producer directly. A folder must therefore have
// its producer added before this runs. The text must equal the producer's parent path exactly,
// including case.
void ProducerListData::removeUnusedSearchPaths() {
    // A copy, because removeAdditionalSearchPath() erases from the map while the loop runs.
    const PathMap searchPaths = m_additionalSearchPaths;
    for (const auto& [key, folder] : searchPaths) {
        bool used = false;
        for (const auto& [producerKey, producer] : m_producerList) {
            try {
                if (std::filesystem::path(producer).parent_path().string() == folder) {
                    used = true;
                    break;
                }
            } catch (...) {}
        }
        if (!used) removeAdditionalSearchPath(folder);
    }
}

void ProducerListData::writeSettings() {
    const QString iniPath = ConfigData::getIniFilePath();
    // The settings file is the user's to mend when it cannot be read; it is not written over.
    if (!brindle::settings::settingsFileRefusal(iniPath).isEmpty()) return;
    if (!QFileInfo::exists(iniPath)) {
        // QFile creates a missing file but no missing folders, so the folder comes first.
        QDir().mkpath(QFileInfo(iniPath).absolutePath());
        QFile file(iniPath);
        if (file.open(QIODevice::ReadWrite)) file.close();
    }
    m_settings = std::make_shared<QSettings>(iniPath, QSettings::IniFormat);
    m_settings->beginGroup(kGroup);
    m_settings->remove(kSelectedKey);
    m_settings->remove(kProducerKey);
    writeList(*m_settings, kSelectedKey, selectedProducerList());
    writeList(*m_settings, kSearchPathKey, additionalSearchPaths());
    writeList(*m_settings, kProducerKey, producerList());
    m_settings->endGroup();
    // Written now rather than at the next event loop turn, so a reader of the file
    // (the system report) never sees the old lists.
    m_settings->sync();
}
