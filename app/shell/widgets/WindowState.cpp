/*
 * Keeps the window's geometry, its dock arrangement and single remembered values in one INI file,
 * at a given path or in the data folder. Three groups are used: remembered values, the default
 * arrangement, saved once, and the modified one, saved anew on each call. Reads go through a
 * SettingsSnapshot whose refusal is checked first, and writes open a QSettings only after a
 * similar check. With an empty path nothing is read or written.
 */
#include "shell/WindowState.h"

#include <utility>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QSettings>
#include <QWidget>

#include <brindle/log/log.h>
#include <brindle/os/folders.h>

#include "model/qt/ConfigData.h"
#include "model/qt/SettingsSnapshot.h"
#include "shell/ObjectNames.h"

namespace brindle::shell {

namespace {

// Without a data folder the result is empty and not a bare separator plus file name, which would
// point to the root folder. Callers test for this.
QString defaultPath() {
    const QString folder = ConfigData::getDataFolderPath();
    return folder.isEmpty() ? QString() : folder + QDir::separator() + kWindowStateFileName;
}

// QSettings reads the slash as a group separator, so no beginGroup() is needed. The two-argument
// arg() fills both places in one pass, so a percent sign in the group name cannot disturb the key.
QString rememberedKey(const char* key) {
    return QStringLiteral("%1/%2").arg(QLatin1String(kRememberedGroup), QLatin1String(key));
}

// A file that is there but may not be read (a FIFO, a folder, a huge file) is neither read
// nor written over; the refusal is logged under the caller's tag.
bool refused(const QString& refusal, const char* tag) {
    if (refusal.isEmpty()) return false;
    BLOG_WARNING_TAG(tag) << "The window state is not used: " << refusal.toStdString();
    return true;
}

bool mayWrite(const QString& path, const char* tag) {
    return !refused(brindle::settings::settingsFileRefusal(path), tag);
}

}  // namespace

WindowState::WindowState(QString path) : m_path(std::move(path)) {}

// Worked out anew on each call, so a default path follows the current data folder.
QString WindowState::path() const { return m_path.isEmpty() ? defaultPath() : m_path; }

// Returns an empty string when the folder can be used. The tests form a chain, so only the first
// problem found is named.
QString WindowState::dataFolderProblem() {
    // This function has no object to translate for, so the context is given by name.
    const auto tr = [](const char* text) { return QCoreApplication::translate("MarloMainWindow", text); };
    const QString folder = ConfigData::getDataFolderPath();
    if (folder.isEmpty())
        return tr(
            "No data folder can be found (no home folder). Settings, the window arrangement and the log "
            "are not saved.");
    const QFileInfo info(folder);
    QString reason;
    if (!info.isDir())
        reason = tr("it is not a folder");
    else if (!brindle::os::isPrivateDirectory(folder.toStdString()))
        reason = tr("other users can write into it");
    else if (!info.isWritable())
        reason = tr("it cannot be written");
    if (reason.isEmpty()) return {};
    return tr("The data folder %1 cannot be used: %2. Settings, the window arrangement and the log are not "
              "saved until this is mended.")
        .arg(QDir::toNativeSeparators(folder), reason);
}

// The fallback is returned in three cases: no path, a refused file, or a key that is not there.
QVariant WindowState::value(const char* key, const QVariant& fallback) const {
    const QString path = this->path();
    if (path.isEmpty()) return fallback;
    const brindle::settings::SettingsSnapshot file(path);
    if (refused(file.refusal(), "WindowState::value")) return fallback;
    return file.settings().value(rememberedKey(key), fallback);
}

void WindowState::remember(const char* key, const QVariant& value) const {
    const QString path = this->path();
    if (path.isEmpty() || !mayWrite(path, "WindowState::remember")) return;
    // The value reaches the disk at the latest when this object is destroyed at the end of the
    // function.
    QSettings file(path, QSettings::IniFormat);
    file.setValue(rememberedKey(key), value);
}

// Saves only while the file has no default group, so the first arrangement stored stays the
// default. Called after restoreModified() on a file without that group, it would store the user's
// arrangement as the default.
void WindowState::saveDefault(const QMainWindow& window) const {
    const QString path = this->path();
    if (path.isEmpty()) return;
    {
        // The inner scope ends the snapshot before the same file is opened for writing.
        const brindle::settings::SettingsSnapshot old(path);
        if (refused(old.refusal(), "WindowState::saveDefault")) return;
        if (old.settings().childGroups().contains(kDefaultWindowStateGroup)) return;
    }
    QSettings file(path, QSettings::IniFormat);
    file.beginGroup(kDefaultWindowStateGroup);
    file.setValue(kGeometryKey, window.saveGeometry());
    // The version 0 has to match the one given to restoreState(), which otherwise refuses the data
    // and leaves the docks alone.
    file.setValue(kWindowStateKey, window.saveState(0));
    file.endGroup();
}

// Returns the stored dock state, or an empty array if nothing was read. The result of
// restoreState() is not looked at, so the bytes come back even if Qt refused them.
QByteArray WindowState::restoreModified(QMainWindow& window) const {
    const QString path = this->path();
    if (path.isEmpty()) return {};
    const brindle::settings::SettingsSnapshot snapshot(path);
    if (refused(snapshot.refusal(), "WindowState::restoreModified")) return {};
    const QSettings& file = snapshot.settings();
    if (!file.childGroups().contains(kModifiedWindowStateGroup)) return {};
    // The settings are const here and beginGroup() would change them, so the group is put in front
    // of each key.
    const QString group = QLatin1String(kModifiedWindowStateGroup) + QLatin1Char('/');
    window.restoreGeometry(file.value(group + QLatin1String(kGeometryKey)).toByteArray());
    const QByteArray state = file.value(group + QLatin1String(kWindowStateKey)).toByteArray();
    window.restoreState(state, 0);
    return state;
}

// Replaces the stored arrangement each time, unlike saveDefault().
void WindowState::saveModified(const QMainWindow& window) const {
    const QString path = this->path();
    if (path.isEmpty() || !mayWrite(path, "WindowState::saveModified")) return;
    QSettings file(path, QSettings::IniFormat);
    file.beginGroup(kModifiedWindowStateGroup);
    file.setValue(kGeometryKey, window.saveGeometry());
    file.setValue(kWindowStateKey, window.saveState(0));
}

void WindowState::restoreDefault(QMainWindow& window) const {
    const QString path = this->path();
    if (path.isEmpty()) return;
    const brindle::settings::SettingsSnapshot snapshot(path);
    if (refused(snapshot.refusal(), "WindowState::restoreDefault")) return;
    const QSettings& file = snapshot.settings();
    if (!file.childGroups().contains(kDefaultWindowStateGroup)) return;
    const QString group = QLatin1String(kDefaultWindowStateGroup) + QLatin1Char('/');
    const QByteArray geometry = file.value(group + QLatin1String(kGeometryKey)).toByteArray();
    // A maximised window restored to a maximised geometry would only be given the normal
    // size it keeps for later, and under a window manager it then fills just that part of
    // its maximised frame: it stays as it is, and the docks are arranged inside it.
    if (!(window.isMaximized() && isMaximisedGeometry(geometry))) window.restoreGeometry(geometry);
    // Comes after the geometry, so the docks are laid out in the window's final size.
    window.restoreState(file.value(group + QLatin1String(kWindowStateKey)).toByteArray(), 0);
}

// Lets Qt decode the bytes by applying them to a widget that is never shown, then reads its
// maximised state. Bytes that Qt refuses, such as an empty array, count as not maximised. Like any
// widget, the probe needs a running QApplication.
bool WindowState::isMaximisedGeometry(const QByteArray& geometry) {
    QWidget probe;
    return probe.restoreGeometry(geometry) && probe.isMaximized();
}

}  // namespace brindle::shell
