#include "panels/RegisterText.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace brindle::panels {
namespace {

const QString kArray = QStringLiteral("RegisterList");
const QString kName = QStringLiteral("RegisterName");
const QString kAddress = QStringLiteral("RegisterAddress");
const QString kTarget = QStringLiteral("TargetValue");

}  // namespace

std::optional<std::uint32_t> parseHex32(const QString& text) {
    bool ok = false;
    const uint value = text.toUInt(&ok, 16);
    if (!ok) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

QString hex8(std::uint32_t value) { return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0')); }

QString registerErrorCode(std::int32_t result) {
    return QStringLiteral("0x") + hex8(static_cast<std::uint32_t>(result) & 0xFFFFu);
}

RegisterListRead readRegisterList(const QString& path) {
    RegisterListRead read;
    const QFileInfo info(path);
    if (!info.exists()) return read;
    read.found = true;
    auto refuse = [&](const QString& reason) {
        read.rows.clear();
        read.problem = QStringLiteral(
                           "The register list %1 could not be read (%2); it is kept as it is and not "
                           "saved over.")
                           .arg(path, reason);
        return read;
    };
    if (!info.isFile()) return refuse(QStringLiteral("not a regular file"));
    {
        // A list is a short text file; NUL bytes mean some other kind of file.
        QFile raw(path);
        if (!raw.open(QIODevice::ReadOnly)) return refuse(raw.errorString());
        if (raw.read(64 * 1024).contains('\0')) return refuse(QStringLiteral("not a text file"));
    }
    QSettings file(path, QSettings::IniFormat);
    if (file.status() != QSettings::NoError) return refuse(QStringLiteral("not an INI file"));
    if (info.size() > 0 && !file.contains(kArray + QStringLiteral("/size")))
        return refuse(QStringLiteral("no \"%1\" list in it").arg(kArray));
    bool ok = false;
    const qlonglong declared = file.value(kArray + QStringLiteral("/size")).toLongLong(&ok);
    if (info.size() > 0 && (!ok || declared < 0)) return refuse(QStringLiteral("the list's size is not a count"));
    // The size is only a claim: rows are read while they are there, up to the limit.
    const int size = file.beginReadArray(kArray);
    for (int i = 0; i < size; ++i) {
        file.setArrayIndex(i);
        if (!file.contains(kName) && !file.contains(kAddress) && !file.contains(kTarget)) break;
        if (i == kMaxRegisterRows) {
            file.endArray();
            return refuse(QStringLiteral("more than %1 rows").arg(kMaxRegisterRows));
        }
        read.rows.push_back(
            {file.value(kName).toString(), file.value(kAddress).toString(), file.value(kTarget).toString()});
    }
    file.endArray();
    return read;
}

bool writeRegisterList(const QString& path, const std::vector<RegisterListRow>& rows) {
    // QSettings writes through a temporary file, so a failed write keeps the old list.
    QSettings file(path, QSettings::IniFormat);
    file.clear();
    file.beginWriteArray(kArray, static_cast<int>(rows.size()));
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const RegisterListRow& row = rows[static_cast<std::size_t>(i)];
        file.setArrayIndex(i);
        file.setValue(kName, row.name.isEmpty() ? QStringLiteral("DefaultName") : row.name);
        file.setValue(kAddress, row.address.rightJustified(8, QLatin1Char('0')));
        file.setValue(kTarget, row.targetValue.rightJustified(8, QLatin1Char('0')));
    }
    file.endArray();
    file.sync();
    return file.status() == QSettings::NoError;
}

}  // namespace brindle::panels
