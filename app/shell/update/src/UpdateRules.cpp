/*
 * Holds the update dialogs' rules as free functions without widgets: which save filter and
 * checksum setting a category gets, which category fits a file type, how the lines of a package
 * list are read, where component files may lie, and how the last used paths are stored.
 * readLastPaths() and writeLastPaths() share one format, a single line of three fields separated
 * by semicolons.
 */
#include "update/UpdateRules.h"

#include <filesystem>
#include <system_error>

#include <QFile>
#include <QSaveFile>
#include <QTextStream>

namespace brindle::update {

// The first test that applies wins, so their order counts: "XML PRNU" gives *.xml. Comparisons
// with a whole name respect case, and "application" therefore falls through to *.*, while has()
// ignores case unless told otherwise.
QString downloadFilter(const QString& category) {
    const auto has = [&](const char* text, Qt::CaseSensitivity cs = Qt::CaseInsensitive) {
        return category.contains(QLatin1String(text), cs);
    };
    if (category == QLatin1String("Bitstream") || category == QLatin1String("Application"))
        return QStringLiteral("Download File (*.bin)");
    if (has("XML")) return QStringLiteral("Download File (*.xml)");
    if (has("SHC") || has("PRNU")) return QStringLiteral("Download File (*.prnu)");
    if (has("BREF") || has("DSNU")) return QStringLiteral("Download File (*.dsnu)");
    if (has("Zuzaro")) return QStringLiteral("Download File (*.bin)");
    if (has("Gamma", Qt::CaseSensitive)) return QStringLiteral("Download File (*.dd)");
    if (category == QLatin1String("User Data") || category == QLatin1String("UserData"))
        return QStringLiteral("Download File (*.dump)");
    if (has("user set") || has("userset")) return QStringLiteral("Download File (*.ini)");
    return QStringLiteral("Download File (*.*)");
}

bool isPackageListPath(const QString& path) {
    // The extension must be in lower case, the list names need not be: "/fw/PACKAGEFILE.ini"
    // passes, "/fw/listfile.INI" does not.
    const bool ini = path.contains(QLatin1String(".ini"), Qt::CaseSensitive);
    return ini && (path.contains(QLatin1String("listfile"), Qt::CaseInsensitive) ||
                   path.contains(QLatin1String("packagefile"), Qt::CaseInsensitive));
}

int matchingCategory(const QStringList& categories, const QString& type) {
    for (int i = 0; i < categories.size(); ++i) {
        const QString text = categories[i].simplified();
        QString squeezed = text;
        squeezed.remove(QLatin1Char(' '));
        // The copy without spaces lets the type "DSNULUT1" find "DSNU LUT 1". The first hit is
        // returned, so the order of the categories decides between several.
        if (text.contains(type, Qt::CaseInsensitive) || squeezed.contains(type, Qt::CaseInsensitive)) return i;
    }
    return -1;
}

bool isUserDefinedCategory(const QString& category) {
    return category.contains(QLatin1String("User Defined"), Qt::CaseSensitive);
}

bool checksumEnabledForCategory(const QString& category) {
    // Case counts: "UserSet1" turns the checksum off, "user data" leaves it on.
    return !category.contains(QLatin1String("User"), Qt::CaseSensitive) &&
           !category.contains(QLatin1String("Allocation Table"), Qt::CaseSensitive);
}

PackageLine parsePackageLine(const QString& line) {
    PackageLine result;
    // The markers count only at the very start of the line; " VERSION" with a leading space is
    // read as a component.
    if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1String("VERSION")) ||
        line.startsWith(QLatin1String("EXECUTE_COMMAND")))
        return result;
    result.component = true;
    // Split at the first equals sign, so the file name may contain another:
    // "Application=sub/app=1.bin" gives the file "sub/app=1.bin". Without one the whole line is
    // the key and the file stays empty.
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    result.key = eq < 0 ? line : line.left(eq);
    result.file = eq < 0 ? QString() : line.mid(eq + 1);
    return result;
}

QString componentPathInFolder(const QString& listFolder, const QString& file) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path folder = fs::canonical(fs::path(listFolder.toStdString()), ec);
    if (ec || file.isEmpty()) return {};
    // weakly_canonical resolves the existing part (links included) and normalises the rest.
    const fs::path joined = fs::weakly_canonical(folder / fs::path(file.toStdString()), ec);
    if (ec) return {};
    const fs::path relative = joined.lexically_relative(folder);
    // Both paths are resolved by now, so "sub/../app.bin" passes, while "../secret" starts with
    // ".." and is refused. "." would be the folder itself. A file that does not exist yet is
    // accepted.
    if (relative.empty() || relative == "." || *relative.begin() == "..") return {};
    return QString::fromStdString(joined.string());
}

LastPaths readLastPaths(const QString& file) {
    QFile in(file);
    // Before the first write all three fields hold the path of the log file itself; a file that
    // exists but cannot be opened gives empty fields.
    if (!in.exists()) return {file, file, file};
    LastPaths paths;
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text)) return paths;
    QTextStream stream(&in);
    const QStringList parts = stream.readLine().split(QLatin1Char(';'));
    // value() returns an empty text for a field the line does not have.
    paths.unused = parts.value(0);
    paths.upload = parts.value(1);
    paths.download = parts.value(2);
    return paths;
}

bool writeLastPaths(const QString& file, const LastPaths& paths) {
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // write keeps the old content.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) return false;
    const QByteArray line =
        (paths.unused + QLatin1Char(';') + paths.upload + QLatin1Char(';') + paths.download).toUtf8();
    if (out.write(line) != line.size()) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

}  // namespace brindle::update
