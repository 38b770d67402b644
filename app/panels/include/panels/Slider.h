// A slider whose positions may map logarithmically onto a value range; it reports
// the mapped value with ValueChanged.
#pragma once

#include <QSlider>

namespace brindle::panels {

class Slider : public QSlider {
    Q_OBJECT

public:
    explicit Slider(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);

    void setValueRange(int lower, int upper);
    void setPositionRange(int first, int last);
    int lowerValue() const { return m_lowerValue; }
    int upperValue() const { return m_upperValue; }
    int firstPosition() const { return m_firstPosition; }
    int lastPosition() const { return m_lastPosition; }
    // Logarithmic exactly when a position bound is set.
    bool isLogarithmic() const { return m_firstPosition != 0 || m_lastPosition != 0; }
    // The position that shows value `x` under the current mapping.
    int positionForValue(int x) const;

signals:
    void ValueChanged(int value);

private slots:
    void _onSliderValueChanged(int position);

private:
    int m_lowerValue = 0;
    int m_upperValue = 0;
    int m_firstPosition = 0;
    int m_lastPosition = 0;
};

}  // namespace brindle::panels
