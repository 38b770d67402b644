#include "panels/RegisterText.h"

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

QString hex8(std::uint32_t value) {
    return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0'));
}

QString registerErrorCode(std::int32_t result) {
    return QStringLiteral("0x") + hex8(static_cast<std::uint32_t>(result) & 0xFFFFu);
}

std::vector<RegisterListRow> readRegisterList(const QString& path) {
    QSettings file(path, QSettings::IniFormat);
    std::vector<RegisterListRow> rows;
    const int size = file.beginReadArray(kArray);
    for (int i = 0; i < size; ++i) {
        file.setArrayIndex(i);
        rows.push_back({file.value(kName).toString(), file.value(kAddress).toString(),
                        file.value(kTarget).toString()});
    }
    file.endArray();
    return rows;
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
