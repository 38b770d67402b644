/*
 * Line edit accepting 0x1F style hex or unsigned decimals such as 12.5 and .5; "12." remains
 * unfinished input.
 */
#include "panels/HexDoubleLineEdit.h"

#include <QRegularExpression>
#include <QRegularExpressionValidator>

namespace brindle::panels {

HexDoubleLineEdit::HexDoubleLineEdit(QWidget* parent) : QLineEdit(parent) {
    setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("0x[0-9A-Fa-f]{1,8}|[0-9]*\\.?[0-9]+")), this));
}

}  // namespace brindle::panels
