// A floating-point spin box that takes numbers in English or German writing, lets
// out-of-range numbers be typed, corrects them when editing finishes and explains
// the correction in a balloon.
#pragma once

#include <QDoubleSpinBox>

class DoubleSpinBox : public QDoubleSpinBox {
    Q_OBJECT

public:
    explicit DoubleSpinBox(QWidget* parent = nullptr);

    // The bounds the correction message names (the slider box sets them with the range).
    void setMessageRange(double lower, double upper);
    bool invalidEntry() const { return m_invalidEntry; }
    QValidator::State validate(QString& text, int& pos) const override;
    void fixup(QString& input) const override;

private slots:
    void _onEditingFinished();

private:
    mutable bool m_invalidEntry = false;
    double m_lower = 0.0;
    double m_upper = 0.0;
};
