// What the main window remembers across a restart, in windowDispState.ini in the data
// folder: the arrangement it had at its first start ("DefaultWindowState") and at its last
// close ("ModifiedWindowState"), and single values such as the discovery dialog's time-out
// and the folder the image Open dialog starts in ("Remembered"). Without a data folder
// nothing is read or kept.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

class QMainWindow;

namespace brindle::shell {

class WindowState {
public:
    // The file in the data folder, looked up at each use; `path` for another.
    WindowState() = default;
    explicit WindowState(QString path);

    // Empty without a data folder.
    QString path() const;
    // Why the data folder cannot hold settings (none, not a folder, writable by others,
    // read-only); empty when it can.
    static QString dataFolderProblem();

    // A remembered value; `fallback` when there is none.
    QVariant value(const char* key, const QVariant& fallback) const;
    void remember(const char* key, const QVariant& value) const;

    // Kept once: the arrangement of the first start.
    void saveDefault(const QMainWindow& window) const;
    // Geometry and docks as the last close left them; the dock state (empty when none) for
    // taking again once the window has its size.
    QByteArray restoreModified(QMainWindow& window) const;
    void saveModified(const QMainWindow& window) const;
    void restoreDefault(QMainWindow& window) const;

private:
    // Whether `geometry` (saveGeometry's bytes) is that of a maximised window.
    static bool isMaximisedGeometry(const QByteArray& geometry);

    QString m_path;  // empty: the data folder's file
};

}  // namespace brindle::shell
