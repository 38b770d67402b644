// A line edit for integers written in hexadecimal ("0x" and up to eight digits)
// or in decimal.
#pragma once

#include <QLineEdit>

namespace brindle::panels {

class HexIntLineEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit HexIntLineEdit(QWidget* parent = nullptr);

    // True when the text holds "0x" (either case) followed by one to eight hex digits.
    bool isHexadecimal() const;
};

}  // namespace brindle::panels
