// The texts and the list file of the register editor, without widgets.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

namespace brindle::panels {

// A hexadecimal unsigned 32-bit number; nothing when the text is not one.
std::optional<std::uint32_t> parseHex32(const QString& text);
// 8 lower-case hexadecimal digits.
QString hex8(std::uint32_t value);
// "0x" and the low 16 bits of a library result as 8 hexadecimal digits (-100: 0x0000ff9c).
QString registerErrorCode(std::int32_t result);

// One saved row of RegisterList.ini (array "RegisterList").
struct RegisterListRow {
    QString name;
    QString address;
    QString targetValue;
};

// The most rows a list may hold.
inline constexpr int kMaxRegisterRows = 10000;

struct RegisterListRead {
    bool found = false;  // the file exists
    std::vector<RegisterListRow> rows;
    QString problem;      // set: the file could not be read whole, and it must not be replaced
    QStringList skipped;  // the rows (as numbered in the file) left out; `rows` holds the others
};

// The rows of the file, read while they are there (the stored size is a claim); a missing
// entry of a row gives an empty text. A file that is no register list (binary, no list,
// more than kMaxRegisterRows rows, not a regular file) gives `problem` naming file and reason.
// Rows with keys this reader does not know are skipped, named in `skipped` and `problem`, and
// the rows it understood are given.
RegisterListRead readRegisterList(const QString& path);
// Replaces the file's contents by `rows`: an empty name is saved as "DefaultName",
// address and value are padded with "0" to 8 characters. False when the file could not
// be written (the old file then stays).
bool writeRegisterList(const QString& path, const std::vector<RegisterListRow>& rows);

}  // namespace brindle::panels
