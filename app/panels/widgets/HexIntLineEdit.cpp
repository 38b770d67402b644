/*
 * Line edit accepting unsigned decimals or 0x with one to eight hex digits, and telling whether
 * text it accepted is the hex form.
 */
#include "panels/HexIntLineEdit.h"

#include <QRegularExpression>
#include <QRegularExpressionValidator>

namespace brindle::panels {

HexIntLineEdit::HexIntLineEdit(QWidget* parent) : QLineEdit(parent) {
    setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("0x[0-9A-Fa-f]{1,8}|[0-9]+")), this));
}

bool HexIntLineEdit::isHexadecimal() const {
    static const QRegularExpression hex(QStringLiteral("0[xX][0-9A-Fa-f]{1,8}"));
    return hex.match(text()).hasMatch();
}

}  // namespace brindle::panels
