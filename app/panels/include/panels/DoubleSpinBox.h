// A floating-point spin box that takes numbers in English or German writing, lets
// out-of-range numbers be typed, corrects them when editing finishes and explains
// the correction in a balloon.
#pragma once

#include <QDoubleSpinBox>

#include <cstdint>

namespace brindle::panels {

class DoubleSpinBox : public QDoubleSpinBox {
    Q_OBJECT

public:
    explicit DoubleSpinBox(QWidget* parent = nullptr);

    // The bounds the correction message names (the slider box sets them with the range).
    void setMessageRange(double lower, double upper);
    bool invalidEntry() const { return m_invalidEntry; }
    // Shows the value as a float feature's value reads elsewhere (its display notation and
    // precision) instead of with a fixed number of decimals.
    void setDisplayFormat(std::int32_t notation, int precision);
    QValidator::State validate(QString& text, int& pos) const override;
    void fixup(QString& input) const override;
    QString textFromValue(double value) const override;
    double valueFromText(const QString& text) const override;

private slots:
    void _onEditingFinished();

private:
    mutable bool m_invalidEntry = false;
    double m_lower = 0.0;
    double m_upper = 0.0;
    bool m_featureFormat = false;
    std::int32_t m_notation = 0;
    int m_precision = 0;
};

}  // namespace brindle::panels
