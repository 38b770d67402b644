// A line edit for a hexadecimal integer ("0x" and up to eight digits) or a decimal
// number with at most one point.
#pragma once

#include <QLineEdit>

namespace brindle::panels {

class HexDoubleLineEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit HexDoubleLineEdit(QWidget* parent = nullptr);
};

}  // namespace brindle::panels
