// The spin box of a LogSpinBox: one step up doubles the value, one step down halves it.
#pragma once

#include <QSpinBox>

class customSpinBox : public QSpinBox {
    Q_OBJECT

public:
    explicit customSpinBox(QWidget* parent = nullptr);

    // Only single steps; the spin box clamps every request to its range.
    void stepBy(int steps) override;
};
