// The firmware and file update dialog's rules that need no widget: the save filter of a
// download category, the package list format, the recommended upload category and the
// dialog's last-paths file.
#pragma once

#include <QString>
#include <QStringList>

namespace brindle::update {

// The save dialog's filter for a download category ("Download File (*.bin)" ...).
QString downloadFilter(const QString& category);

// Whether a path names a firmware package list ("listfile" or "packagefile" in any
// case together with ".ini" in lower case).
bool isPackageListPath(const QString& path);

// The index of the first category that contains `type` (ignoring case), also when the
// category's spaces are removed; -1 when none does.
int matchingCategory(const QStringList& categories, const QString& type);

// Upload flags by category text (case counts).
bool isUserDefinedCategory(const QString& category);
bool checksumEnabledForCategory(const QString& category);

// One line of a package list.
struct PackageLine {
    bool component = false;  // false: empty, comment, VERSION or EXECUTE_COMMAND
    QString key;             // FileSelector value of the target category
    QString file;            // relative to the list's folder
};
PackageLine parsePackageLine(const QString& line);

// The component file as a canonical path inside `listFolder` (symbolic links resolved),
// or an empty text when it would lie outside. The file itself need not exist.
QString componentPathInFolder(const QString& listFolder, const QString& file);

// The three last paths of the dialog.
struct LastPaths {
    QString unused;    // read and written back only
    QString upload;    // last file chosen for upload
    QString download;  // last download target
    bool operator==(const LastPaths&) const = default;
};

// Reads the first line split at ';'; a missing file gives the file's own path in all
// three fields, a missing part an empty text.
LastPaths readLastPaths(const QString& file);
// Replaces the file through a temporary file; false when it could not be written
// (the old file stays).
bool writeLastPaths(const QString& file, const LastPaths& paths);

}  // namespace brindle::update
