/*
 * Holds the application's settings in memory behind a mutex and mirrors them in an INI file. The
 * constructor reads the file once through tables of keys, or writes the defaults when there is no
 * usable section yet. After that a setter changes the value under the lock and emits
 * onConfigChange, whose direct slot writes the file. A file that cannot be read blocks saving for
 * the life of the object. The last image format and save folder bypass the in-memory values and go
 * straight to and from the file.
 */
#include "model/qt/ConfigData.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QVariantMap>

#include <brindle/log/log.h>
#include <brindle/os/folders.h>

#include "IniLineParser.h"
#include "model/qt/SettingsSnapshot.h"

namespace {

using brindle::settings::IniLookupResult;

constexpr const char* kIniFileName = "Brenn.ini";
constexpr const char* kLookupTag = "ConfigData::set_ini_file_error";
constexpr const char* kSettings = "Settings";

// The file as read once: its text, or nothing when it could not be read.
struct SettingsText {
    bool opened = false;
    QByteArray text;
};

// One key of section `Settings`; each failed lookup is logged under the reader's tag.
std::optional<QByteArray> lookupSetting(const SettingsText& file, const char* key) {
    // A file that was not opened is turned into a lookup result as well, so the switch below
    // handles all outcomes alike.
    const auto found = file.opened ? brindle::settings::lookupIniValue(file.text, kSettings, key)
                                   : brindle::settings::IniLookup{IniLookupResult::FileNotOpened, {}};
    switch (found.result) {
        case IniLookupResult::Found: return found.value;
        case IniLookupResult::FileNotOpened:
            BLOG_VERBOSE_TAG(kLookupTag) << "[WARNING] - Brenn.ini: could not be opened";
            break;
        case IniLookupResult::SectionNotFound:
            BLOG_VERBOSE_TAG(kLookupTag) << "[WARNING] - Brenn.ini: section not found";
            break;
        case IniLookupResult::KeyNotFound:
            BLOG_VERBOSE_TAG(kLookupTag) << "[WARNING] - Brenn.ini: key [" << key << "] not found";
            break;
    }
    return std::nullopt;
}

// A whole number in [low, high] (base 16: "0x" optional); anything else gives nothing and one
// warning, so the caller keeps the default. The bounds are those the options allow.
std::optional<qlonglong> ranged(const char* key, const QByteArray& text, qlonglong low, qlonglong high, int base = 10) {
    QByteArray digits = text.trimmed();
    // With base 16, "0x01080001" becomes "01080001" and parses to 17301505. With base 10 the
    // prefix stays, so "0x10" is rejected as not a number.
    if (base == 16 && (digits.startsWith("0x") || digits.startsWith("0X"))) digits.remove(0, 2);
    bool ok = false;
    const qlonglong value = digits.toLongLong(&ok, base);
    // The ok flag has to be tested as well: a failed conversion yields 0, which lies inside many
    // of the ranges.
    if (ok && value >= low && value <= high) return value;
    BLOG_WARNING_TAG("ConfigData::ConfigData")
        << "Brenn.ini: " << key << " " << text.constData() << " is not a " << (base == 16 ? "hexadecimal " : "")
        << "number from " << low << " to " << high << "; the default is used";
    return std::nullopt;
}

constexpr qlonglong kMaxBuffers = 99;  // the buffer options' spin boxes
constexpr qlonglong kMaxU32 = 0xFFFFFFFFLL;

// Reads `key` into `field` when it is in range; the default stays otherwise.
template <auto Field, qlonglong Low, qlonglong High, int Base = 10>
void readRanged(const char* key, ConfigValues& v, const QByteArray& t) {
    using T = std::remove_reference_t<decltype(v.*Field)>;
    // The cast is unchecked, so Low and High must themselves fit the field's type; 0 to 1 for a
    // bool, 0 to 255 for a byte.
    if (const auto value = ranged(key, t, Low, High, Base)) v.*Field = static_cast<T>(*value);
}

// Builds one KeyReader row. The key serves both the lookup and the warning, so the two cannot
// drift apart. The lambda captures nothing, which lets it convert to the plain function pointer in
// the row. The optional last argument is the number base.
#define BRENN_RANGED(key, field, low, high, ...)                                   \
    {                                                                              \
        key, [](ConfigValues& v, const QByteArray& t) {                            \
            readRanged<&ConfigValues::field, low, high, ##__VA_ARGS__>(key, v, t); \
        }                                                                          \
    }

// One table row: the INI key and the function that converts its text into a field. It is applied
// only when the key was found.
struct KeyReader {
    const char* key;
    void (*apply)(ConfigValues&, const QByteArray&);
};

// In the order the reader looks the keys up; the log flags come in between.
const KeyReader kLeadingKeys[] = {
    BRENN_RANGED("Display_Corrupt_Frames", m_displayCorruptFrames, 0, 1),
    BRENN_RANGED("Draw_Images", m_drawImages, 0, 2),
    BRENN_RANGED("Global_Num_Buffers", m_globalNumBuffers, 1, kMaxBuffers),
};

// A flag set to 1 picks its level; the last one set wins.
template <std::int32_t Level>
void readLogFlag(const char* key, ConfigValues& v, const QByteArray& t) {
    // A flag that is 0, or whose text is invalid, leaves the level alone. Info 1, Warning 0 and
    // Error 1 end at the error level.
    if (ranged(key, t, 0, 1).value_or(0) != 0) v.m_logDetail = Level;
}

// The order decides the outcome, since a later flag overrides an earlier one; Error has to stay
// last to win over the others.
const KeyReader kLogFlags[] = {
    {"Detailed_Log_Info",
     [](ConfigValues& v, const QByteArray& t) {
         readLogFlag<ConfigValues::kLogDetailInfo>("Detailed_Log_Info", v, t);
     }},
    {"Detailed_Log_Warning",
     [](ConfigValues& v, const QByteArray& t) {
         readLogFlag<ConfigValues::kLogDetailWarning>("Detailed_Log_Warning", v, t);
     }},
    {"Detailed_Log_Error",
     [](ConfigValues& v, const QByteArray& t) {
         readLogFlag<ConfigValues::kLogDetailError>("Detailed_Log_Error", v, t);
     }},
};

// The switches without a range compare with the exact text "true", the form in which QSettings
// writes a bool, so "1" or "TRUE" reads as false.
const KeyReader kTrailingKeys[] = {
    BRENN_RANGED("Swap_Word", m_swapWord, 0, 1),
    BRENN_RANGED("Ignore_Image_Timeout", m_ignoreImageTimeout, 0, 1),
    // The library's waits are 32-bit; all ones waits without limit.
    BRENN_RANGED("Image_Wait_Timeout_Milliseconds", m_imageWaitTimeoutMs, 0, kMaxU32),
    BRENN_RANGED("Default_Packet_Delay", m_defaultPacketDelay, 0, kMaxU32),
    BRENN_RANGED("PacketsOutOfOrder", m_packetsOutOfOrder, 0, 255),
    BRENN_RANGED("FindMaxPacketSize", m_findMaxPacketSize, 0, 1),
    BRENN_RANGED("Stops_On_Error", m_stopsOnError, 0, 1),
    BRENN_RANGED("Display_Pixel_Format", m_displayPixelFormat, 0, kMaxU32, 16),
    {"XML_Caching_Enabled", [](ConfigValues& v, const QByteArray& t) { v.m_xmlCachingEnabled = t == "true"; }},
    {"View_Config_Widget_Enabled",
     [](ConfigValues& v, const QByteArray& t) { v.m_viewConfigWidgetEnabled = t == "true"; }},
    {"Load_Plugins_Enabled", [](ConfigValues& v, const QByteArray& t) { v.m_loadPluginsEnabled = t == "true"; }},
    {"LSB_Enabled", [](ConfigValues& v, const QByteArray& t) { v.m_lsbEnabled = t == "true"; }},
    // The user levels Beginner to Developer.
    BRENN_RANGED("Feature_Visibility_Level", m_featureVisibilityLevel, 1, 4),
};

#undef BRENN_RANGED

template <std::size_t N>
void readKeys(const SettingsText& file, const KeyReader (&keys)[N], ConfigValues& values) {
    for (const KeyReader& reader : keys) {
        // A missing key leaves its field untouched, so whatever the values held before remains.
        if (const auto text = lookupSetting(file, reader.key)) reader.apply(values, *text);
    }
}

// The INI writer reports failures only through its status after a sync.
bool syncSettings(QSettings& settings, const char* tag) {
    settings.sync();
    if (settings.status() == QSettings::NoError) return true;
    BLOG_ERROR_TAG(tag) << "Could not write " << settings.fileName().toStdString();
    return false;
}

}  // namespace

ConfigData::ConfigData(QObject* parent) : QObject(parent) {
    // Direct, so the file is written on the thread that changed the setting and before the setter
    // returns. Loading assigns the values without this signal and therefore does not write the
    // file back.
    connect(this, &ConfigData::onConfigChange, this, &ConfigData::toWriteConfigFile, Qt::DirectConnection);
    const QString path = getIniFilePath();
    // Read once, whole and bounded; a FIFO, a folder or a huge file in its place is refused at
    // once, the defaults stay and the file is never written over.
    const brindle::settings::SettingsSnapshot file(path);
    if (!path.isEmpty() && !file.usable()) {
        // A non-empty text here also makes fileMayBeWritten refuse every later save.
        m_fileProblem = file.refusal();
        BLOG_ERROR_TAG("ConfigData::ConfigData")
            << "Brenn.ini cannot be read, the defaults are used and nothing is saved: " << m_fileProblem.toStdString();
        return;
    }
    // No settings yet is the normal first start: the defaults are written, nothing is looked up.
    if (!path.isEmpty() && !file.missing() && hasSettingsSection(file.bytes()))
        readFile(file);
    else
        toWriteConfigFile();
}

// Looks up one key only to learn whether the section exists. A section without that key gives
// KeyNotFound and still counts, so such a file is read rather than replaced with defaults.
bool ConfigData::hasSettingsSection(const QByteArray& text) {
    const auto found = brindle::settings::lookupIniValue(text, kSettings, "Global_Num_Buffers");
    return found.result != IniLookupResult::SectionNotFound;
}

QString ConfigData::fileProblem() const { return m_fileProblem; }

// The gate that each writer of the INI file passes first. The problem text is set during
// construction and not cleared afterwards, so repairing the file takes effect only with a new
// object.
bool ConfigData::fileMayBeWritten(const char* tag) const {
    if (m_fileProblem.isEmpty()) return true;
    BLOG_ERROR_TAG(tag) << "Brenn.ini not written: " << m_fileProblem.toStdString();
    return false;
}

// Copies a built-in default to the data folder unless the target exists. An existing file is left
// as it is and counts as success. On failure the reason is logged, except for an empty data folder
// path, and false is returned.
bool ConfigData::provideDefaultFile(const QString& resource, const QString& relativePath) {
    constexpr const char* kTag = "ConfigData::provideDefaultFile";
    const QString folder = getDataFolderPath();
    if (folder.isEmpty()) return false;
    const QString target = folder + QLatin1Char('/') + relativePath;
    if (QFileInfo::exists(target)) return true;
    if (!brindle::os::isPrivateDirectory(folder.toStdString())) {
        BLOG_ERROR_TAG(kTag) << target.toStdString() << " not provided: no private data folder";
        return false;
    }
    // The relative path may contain subfolders: "recipe/a.json" needs the recipe folder to be
    // created before the file can be opened.
    const std::filesystem::path parent = std::filesystem::path(target.toStdString()).parent_path();
    if (const std::error_code ec = brindle::os::ensurePrivateDirectory(parent)) {
        BLOG_ERROR_TAG(kTag) << target.toStdString() << " not provided: " << ec.message();
        return false;
    }
    QFile source(resource);
    if (!source.open(QIODevice::ReadOnly)) {
        BLOG_ERROR_TAG(kTag) << "No default for " << target.toStdString() << " (" << resource.toStdString() << ")";
        return false;
    }
    const QByteArray bytes = source.readAll();
    // Written whole or not at all: a half-written default would be read as the user's file.
    QSaveFile out(target);
    // QSaveFile writes to a temporary file and replaces the target only in commit. A short write
    // skips the commit, and the temporary file is then discarded.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        BLOG_ERROR_TAG(kTag) << target.toStdString() << " not provided: " << out.errorString().toStdString();
        return false;
    }
    BLOG_INFO_TAG(kTag) << "Default file provided: " << target.toStdString();
    return true;
}

// Empty when the user's data location cannot be determined. The folder is created when needed, so
// even a plain path query can touch the disk.
QString ConfigData::getDataFolderPath() {
    std::filesystem::path folder;
    try {
        folder = brindle::os::userDataDir() / brindle::os::kSuiteFolderName / "Marlo2";
    } catch (const std::exception& e) {
        BLOG_ERROR_TAG("ConfigData::getDataFolderPath") << e.what();
        return {};
    }
    // Failure is logged but the path is still returned, so existing settings can be read.
    // toWriteConfigFile and provideDefaultFile test the folder again before they write.
    if (const std::error_code ec = brindle::os::ensurePrivateDirectory(folder)) {
        BLOG_ERROR_TAG("ConfigData::getDataFolderPath")
            << "The data folder " << folder.string() << " is not a private folder of this user: " << ec.message();
    }
    return QString::fromStdString(std::filesystem::absolute(folder).lexically_normal().string());
}

QString ConfigData::getIniFilePath() {
    const QString folder = getDataFolderPath();
    // An empty folder must give an empty path; appending the name to it would point at the file
    // system root.
    return folder.isEmpty() ? QString() : folder + QDir::separator() + kIniFileName;
}

QString ConfigData::getColvixCalcRecipePath() {
    const QString folder = getDataFolderPath();
    if (folder.isEmpty()) return {};
    return folder + QDir::separator() + "recipe" + QDir::separator() + "QDImageProcessing.ColvixCalcRecipe.json";
}

// Fills a local set of values and publishes it with one assignment under the lock, so other
// threads see either the old settings or the complete new ones. Keys that are missing or out of
// range keep their defaults.
void ConfigData::readFile(const brindle::settings::SettingsSnapshot& file) {
    const SettingsText text{true, file.bytes()};
    ConfigValues values;
    readKeys(text, kLeadingKeys, values);
    // Reset first, so that a file whose flags are all 0 or absent ends with no detailed log,
    // whatever the default level is.
    values.m_logDetail = ConfigValues::kLogDetailNone;
    readKeys(text, kLogFlags, values);
    readKeys(text, kTrailingKeys, values);

    {
        const QSettings& settings = file.settings();
        // The counts per stream are stored as a map in QSettings' own encoding, so they are read
        // through QSettings and not through the text lookup.
        const QVariantMap perStream = settings.value("Settings/Num_Buffers_Per_Stream").toMap();
        for (auto it = perStream.cbegin(); it != perStream.cend(); ++it) {
            bool ok = false;
            const qlonglong count = it.value().toLongLong(&ok);
            // Counts of 1 to 99 pass. A stream whose entry is 0, 100 or not a number is skipped
            // and falls back to the global count; the other streams are still read.
            if (!ok || count < 1 || count > kMaxBuffers) {
                BLOG_WARNING_TAG("ConfigData::ConfigData")
                    << "Brenn.ini: the buffer count of stream " << it.key().toStdString()
                    << " is not a number from 1 to " << kMaxBuffers << " and ignored";
                continue;
            }
            values.m_numBuffersPerStream[it.key()] = static_cast<std::int32_t>(count);
        }
    }

    std::lock_guard lock(m_mutex);
    m_values = values;
}

// Writes the settings in one go, after checking that the file was readable at start and that the
// folder is private. Failures are logged and not reported to the setter that caused the write.
void ConfigData::toWriteConfigFile() {
    if (!fileMayBeWritten("ConfigData::toWriteConfigFile")) return;
    const QString folder = getDataFolderPath();
    if (folder.isEmpty() || !brindle::os::isPrivateDirectory(folder.toStdString())) {
        BLOG_ERROR_TAG("ConfigData::toWriteConfigFile") << "Brenn.ini not written: no private data folder";
        return;
    }
    // A copy, so the mutex is not held during file access and the written values belong together.
    const ConfigValues v = getConfiguration();
    QSettings settings(getIniFilePath(), QSettings::IniFormat);

    settings.beginGroup(kSettings);
    // Switches read through a numeric range are written as 0 or 1, while those compared with
    // "true" are written as bool. Writer and reader must keep the same form for each key.
    settings.setValue("Display_Corrupt_Frames", v.m_displayCorruptFrames ? 1 : 0);
    settings.setValue("Draw_Images", static_cast<int>(v.m_drawImages));
    settings.setValue("Global_Num_Buffers", static_cast<uint>(v.m_globalNumBuffers));
    settings.setValue("Image_Wait_Timeout_Milliseconds", static_cast<qulonglong>(v.m_imageWaitTimeoutMs));
    settings.setValue("XML_Caching_Enabled", v.m_xmlCachingEnabled);
    settings.setValue("View_Config_Widget_Enabled", v.m_viewConfigWidgetEnabled);
    settings.setValue("Load_Plugins_Enabled", v.m_loadPluginsEnabled);
    settings.setValue("LSB_Enabled", v.m_lsbEnabled);
    // The flags are cleared first and the switch below then sets at most one. Otherwise a flag
    // left in the file from an earlier level would still be there at the next start.
    settings.setValue("Detailed_Log_Info", 0);
    settings.setValue("Detailed_Log_Warning", 0);
    settings.setValue("Detailed_Log_Error", 0);
    settings.setValue("Detailed_Log_Register", 0);
    if (!v.m_numBuffersPerStream.isEmpty()) {
        QVariantMap perStream;
        for (auto it = v.m_numBuffersPerStream.cbegin(); it != v.m_numBuffersPerStream.cend(); ++it) {
            perStream.insert(it.key(), static_cast<uint>(it.value()));
        }
        settings.setValue("Num_Buffers_Per_Stream", perStream);
    }
    switch (v.m_logDetail) {
        case ConfigValues::kLogDetailError: settings.setValue("Detailed_Log_Error", 1); break;
        case ConfigValues::kLogDetailWarning: settings.setValue("Detailed_Log_Warning", 1); break;
        case ConfigValues::kLogDetailInfo: settings.setValue("Detailed_Log_Info", 1); break;
        default: break;
    }
    settings.setValue("Swap_Word", v.m_swapWord ? 1 : 0);
    settings.setValue("Ignore_Image_Timeout", v.m_ignoreImageTimeout ? 1 : 0);
    settings.setValue("Default_Packet_Delay", static_cast<uint>(v.m_defaultPacketDelay));
    settings.setValue("PacketsOutOfOrder", static_cast<int>(v.m_packetsOutOfOrder));
    settings.setValue("FindMaxPacketSize", v.m_findMaxPacketSize ? 1 : 0);
    settings.setValue("Stops_On_Error", v.m_stopsOnError ? 1 : 0);
    // Written as eight hexadecimal digits to match the base 16 reader: 17301505 becomes 0x01080001
    // and reads back as the same number.
    settings.setValue("Display_Pixel_Format", QString::asprintf("0x%08x", v.m_displayPixelFormat));
    settings.setValue("Feature_Visibility_Level", static_cast<uint>(v.m_featureVisibilityLevel));
    settings.endGroup();

    settings.beginGroup("SNR");
    settings.setValue("XPos", v.m_snrXPos);
    settings.setValue("YPos", v.m_snrYPos);
    settings.setValue("Count", v.m_snrCount);
    settings.endGroup();

    syncSettings(settings, "ConfigData::toWriteConfigFile");
}

// Shared path of the simple setters; the member pointer selects the field. Setting the value it
// already has returns early, with no signal and no file write.
template <class T>
void ConfigData::update(T ConfigValues::*member, T value) {
    {
        std::lock_guard lock(m_mutex);
        if (m_values.*member == value) return;
        m_values.*member = value;
    }
    // Emitted after the lock is released: the direct slot calls getConfiguration, which locks
    // m_mutex again on this same thread.
    emit onConfigChange();
}

bool ConfigData::getDisplayCorruptFrames() const {
    std::lock_guard lock(m_mutex);
    return m_values.m_displayCorruptFrames;
}

void ConfigData::setDisplayCorruptFrames(bool value) { update(&ConfigValues::m_displayCorruptFrames, value); }

std::uint8_t ConfigData::getDrawImages() const {
    std::lock_guard lock(m_mutex);
    return m_values.m_drawImages;
}

void ConfigData::setDrawImages(std::uint8_t value) { update(&ConfigValues::m_drawImages, value); }

std::int32_t ConfigData::getDrawImageInterval() const {
    std::lock_guard lock(m_mutex);
    return m_values.m_drawImageInterval;
}

void ConfigData::setDrawImageInterval(std::int32_t value) {
    // The viewers draw every n-th image by a remainder: n below 1 would divide by zero.
    update(&ConfigValues::m_drawImageInterval, std::max<std::int32_t>(value, 1));
}

std::uint64_t ConfigData::getImageWaitTimeout() const {
    std::lock_guard lock(m_mutex);
    return m_values.m_imageWaitTimeoutMs;
}

void ConfigData::setImageWaitTimeout(std::uint64_t milliseconds) {
    update(&ConfigValues::m_imageWaitTimeoutMs, milliseconds);
}

bool ConfigData::getIgnoreImageTimeout() const {
    std::lock_guard lock(m_mutex);
    return m_values.m_ignoreImageTimeout;
}

void ConfigData::setIgnoreImageTimeout(bool value) { update(&ConfigValues::m_ignoreImageTimeout, value); }

bool ConfigData::getStopsOnError() const {
    std::lock_guard lock(m_mutex);
    return m_values.m_stopsOnError;
}

void ConfigData::setStopsOnError(bool value) { update(&ConfigValues::m_stopsOnError, value); }

void ConfigData::setXmlCachingEnabled(bool value) { update(&ConfigValues::m_xmlCachingEnabled, value); }

void ConfigData::setViewConfigWidgetEnabled(bool value) { update(&ConfigValues::m_viewConfigWidgetEnabled, value); }

void ConfigData::setLoadPluginsEnabled(bool value) { update(&ConfigValues::m_loadPluginsEnabled, value); }

bool ConfigData::getLsbEnabled() const {
    std::lock_guard lock(m_mutex);
    return m_values.m_lsbEnabled;
}

void ConfigData::setLsbEnabled(bool value) { update(&ConfigValues::m_lsbEnabled, value); }

std::int32_t ConfigData::getFeatureVisibilityLevel() const {
    std::lock_guard lock(m_mutex);
    return m_values.m_featureVisibilityLevel;
}

// Levels are stored unchecked; when the file is read at the next start, only 1 to 4 are accepted.
void ConfigData::setFeatureVisibilityLevel(std::int32_t level) {
    update(&ConfigValues::m_featureVisibilityLevel, level);
}

// Lives in memory only, as the file has no key for it, yet a change still emits onConfigChange
// like the other setters.
void ConfigData::setAcquisitionBurstFrameCount(std::uint64_t count) {
    update(&ConfigValues::m_acquisitionBurstFrameCount, count);
}

// A stream without its own entry uses the global count. With a global count of 10 and an entry of
// 20 for one stream, that stream gets 20 and the others 10.
std::int32_t ConfigData::getNumBuffersForStream(const QString& streamName) const {
    std::lock_guard lock(m_mutex);
    return m_values.m_numBuffersPerStream.value(streamName, m_values.m_globalNumBuffers);
}

// Tells an own entry from the global fallback, which getNumBuffersForStream does not reveal.
bool ConfigData::hasNumBuffersForStream(const QString& streamName) const {
    std::lock_guard lock(m_mutex);
    return m_values.m_numBuffersPerStream.contains(streamName);
}

// A null or empty name sets the global count; other names set that stream's own entry. Counts
// below 1 throw before anything changes. The upper limit of 99 is applied only when the file is
// read.
void ConfigData::setNumBuffersForStream(const char* streamName, std::int32_t count) {
    const QString name = QString::fromUtf8(streamName ? streamName : "");
    if (count < 1) {
        throw std::invalid_argument("A data stream needs at least one buffer: " + name.toStdString());
    }
    {
        std::lock_guard lock(m_mutex);
        if (name.isEmpty()) {
            if (m_values.m_globalNumBuffers == count) return;
            m_values.m_globalNumBuffers = count;
        } else {
            const auto it = m_values.m_numBuffersPerStream.constFind(name);
            // Only an existing entry with the same count is skipped. A count equal to the global
            // one still creates an entry, which keeps the stream independent of later global
            // changes.
            if (it != m_values.m_numBuffersPerStream.cend() && it.value() == count) return;
            m_values.m_numBuffersPerStream.insert(name, count);
        }
    }
    emit onConfigChange();
}

// One lock for the whole copy, so the fields are consistent with each other; separate getter calls
// could straddle a change.
ConfigValues ConfigData::getConfiguration() const {
    std::lock_guard lock(m_mutex);
    return m_values;
}

// Read from the file on each call because the format is not part of ConfigValues. A missing entry
// gives an empty string.
QString ConfigData::getLastImageFormat() const {
    const brindle::settings::SettingsSnapshot file(getIniFilePath());
    return file.settings().value("Settings/Last_Image_Format").toString();
}

QString ConfigData::getImageSavePath() const {
    const brindle::settings::SettingsSnapshot file(getIniFilePath());
    const QString folder = file.settings().value("Path/Image_Save_Path").toString();
    // A remembered folder that has since been deleted or replaced by a file gives an empty string,
    // so callers need their own fallback.
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

// Remembers the extension of a picture that has already been saved; the file must exist. Only the
// last suffix counts, so "a.tar.gz" stores "gz". No onConfigChange is emitted.
void ConfigData::saveImageFormat(const QString& filePath) {
    const QFileInfo file(filePath);
    if (!file.exists()) {
        BLOG_ERROR_TAG("ConfigData::saveImageFormat") << "File does not exist";
        return;
    }
    if (file.suffix().isEmpty()) {
        BLOG_ERROR_TAG("ConfigData::saveImageFormat") << "File has no extension";
        return;
    }
    if (!fileMayBeWritten("ConfigData::saveImageFormat")) return;
    QSettings settings(getIniFilePath(), QSettings::IniFormat);
    settings.setValue("Settings/Last_Image_Format", file.suffix());
    syncSettings(settings, "ConfigData::saveImageFormat");
}

void ConfigData::saveImageSavePath(const QString& filePath) {
    if (!fileMayBeWritten("ConfigData::saveImageSavePath")) return;
    QSettings settings(getIniFilePath(), QSettings::IniFormat);
    // Keeps the folder only: "/data/run/a.png" stores "/data/run". A path that already names a
    // folder without a trailing slash would therefore store its parent.
    settings.setValue("Path/Image_Save_Path", QFileInfo(filePath).absolutePath());
    syncSettings(settings, "ConfigData::saveImageSavePath");
}
