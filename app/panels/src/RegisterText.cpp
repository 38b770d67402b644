/*
 * Converts register numbers to and from hex text, and reads and writes the register list as an INI
 * array. Reading is strict: readRegisterList() reports through problem anything it could not take
 * in whole, with found telling a missing file from one that was refused. writeRegisterList()
 * replaces the file without looking at it, so a caller must check problem before saving over a
 * list.
 */
#include "panels/RegisterText.h"

#include <map>

#include <QSettings>
#include <QStringList>

#include "model/qt/SettingsSnapshot.h"

namespace brindle::panels {
namespace {

const QString kArray = QStringLiteral("RegisterList");
const QString kName = QStringLiteral("RegisterName");
const QString kAddress = QStringLiteral("RegisterAddress");
const QString kTarget = QStringLiteral("TargetValue");

}  // namespace

// More than 32 bits fails like any other bad text: "FFFFFFFF" is accepted and "100000000" gives
// nullopt.
std::optional<std::uint32_t> parseHex32(const QString& text) {
    bool ok = false;
    const uint value = text.toUInt(&ok, 16);
    if (!ok) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

QString hex8(std::uint32_t value) { return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0')); }

// Keeps the low 16 bits of the result but prints eight digits, so -1 gives 0x0000ffff.
QString registerErrorCode(std::int32_t result) {
    return QStringLiteral("0x") + hex8(static_cast<std::uint32_t>(result) & 0xFFFFu);
}

RegisterListRead readRegisterList(const QString& path) {
    RegisterListRead read;
    const brindle::settings::SettingsSnapshot snapshot(path);
    if (snapshot.missing()) return read;
    read.found = true;
    // Clears rows already collected, so a refused file never yields part of a list; found stays
    // true.
    const auto refuse = [&](const QString& reason) {
        read.rows.clear();
        read.problem = QStringLiteral(
                           "The register list %1 could not be read (%2); it is kept as it is and not "
                           "saved over.")
                           .arg(path, reason);
        return read;
    };
    // Cuts the path and the two characters after it from the refusal text, since the message built
    // above names the path itself.
    if (!snapshot.usable()) return refuse(snapshot.refusal().mid(path.size() + 2));
    const QByteArray& bytes = snapshot.bytes();
    // A list is a short text file; NUL bytes mean some other kind of file.
    if (bytes.left(64 * 1024).contains('\0')) return refuse(QStringLiteral("not a text file"));
    const QSettings& file = snapshot.settings();
    if (file.status() != QSettings::NoError) return refuse(QStringLiteral("not an INI file"));
    // A file of zero bytes passes as an empty list, without a problem; any other file must state
    // its size.
    if (!bytes.isEmpty() && !file.contains(kArray + QStringLiteral("/size")))
        return refuse(QStringLiteral("no \"%1\" list in it").arg(kArray));
    bool ok = false;
    const qlonglong declared = file.value(kArray + QStringLiteral("/size")).toLongLong(&ok);
    if (!bytes.isEmpty() && (!ok || declared < 0)) return refuse(QStringLiteral("the list's size is not a count"));
    // The size is only a claim: the rows are those in the file, in their order. A row this
    // reader does not understand whole is skipped and named, and the file is then kept.
    std::map<qlonglong, QString> numbered;
    QStringList skipped;
    const QString prefix = kArray + QLatin1Char('/');
    for (const QString& key : file.allKeys()) {
        if (!key.startsWith(prefix)) continue;
        // For the key "RegisterList/2/TargetValue", rest is "2/TargetValue", row is "2" and field
        // is "TargetValue".
        const QString rest = key.mid(prefix.size());
        if (rest == QStringLiteral("size")) continue;
        const qsizetype slash = rest.indexOf(QLatin1Char('/'));
        const QString row = slash < 0 ? rest : rest.left(slash);
        const QString field = slash < 0 ? QString() : rest.mid(slash + 1);
        bool numberOk = false;
        const qlonglong number = row.toLongLong(&numberOk);
        const bool known = field == kName || field == kAddress || field == kTarget;
        // QSettings numbers array entries from 1, so the valid numbers are 1 to the declared size.
        // Gaps are allowed: a number without keys simply gives no row.
        if (!numberOk || number < 1 || number > declared || !known) {
            if (!skipped.contains(row)) skipped << row;
            continue;
        }
        // The map sorts by number, putting row 10 after row 2, where sorting by text would not. If
        // two spellings such as "1" and "01" give the same number, the first one met is kept.
        numbered.emplace(number, row);
    }
    for (const auto& [number, row] : numbered) {
        // One unknown key is enough to drop the whole row, even if its other keys were understood.
        if (skipped.contains(row)) continue;
        // Tested before adding, so exactly kMaxRegisterRows rows are accepted and one more refuses
        // the file.
        if (static_cast<int>(read.rows.size()) == kMaxRegisterRows)
            return refuse(QStringLiteral("more than %1 rows").arg(kMaxRegisterRows));
        const QString key = prefix + row + QLatin1Char('/');
        read.rows.push_back({file.value(key + kName).toString(), file.value(key + kAddress).toString(),
                             file.value(key + kTarget).toString()});
    }
    if (!skipped.isEmpty()) {
        // Unlike a refusal, this keeps the rows that were understood and names the others.
        read.skipped = skipped;
        read.problem = QStringLiteral(
                           "The register list %1 was not read whole, rows skipped (keys this list does not "
                           "know): %2; it is kept as it is and not saved over.")
                           .arg(path, skipped.join(QStringLiteral(", ")));
    }
    return read;
}

bool writeRegisterList(const QString& path, const std::vector<RegisterListRow>& rows) {
    // QSettings writes through a temporary file, so a failed write keeps the old list.
    QSettings file(path, QSettings::IniFormat);
    // Removes all keys, not just the old array, so rows beyond a now shorter list do not remain.
    file.clear();
    // Passing the count writes the size key even for zero rows, which readRegisterList() needs to
    // accept the file.
    file.beginWriteArray(kArray, static_cast<int>(rows.size()));
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const RegisterListRow& row = rows[static_cast<std::size_t>(i)];
        file.setArrayIndex(i);
        file.setValue(kName, row.name.isEmpty() ? QStringLiteral("DefaultName") : row.name);
        // Pads on the left, so "1F" is stored as "0000001F"; longer text is stored whole.
        file.setValue(kAddress, row.address.rightJustified(8, QLatin1Char('0')));
        file.setValue(kTarget, row.targetValue.rightJustified(8, QLatin1Char('0')));
    }
    file.endArray();
    // The file is written here, so the status is meaningful only after this call.
    file.sync();
    return file.status() == QSettings::NoError;
}

}  // namespace brindle::panels
