/*
 * Reports slider movement through ValueChanged, as the plain position or, in logarithmic mode, as
 * the value logSliderValue maps it to. positionForValue converts the other way from the same four
 * bounds, so both ranges must be set before either conversion is used.
 */
#include "panels/Slider.h"

#include "panels/EditMath.h"

namespace brindle::panels {

Slider::Slider(Qt::Orientation orientation, QWidget* parent) : QSlider(orientation, parent) {
    connect(this, &QSlider::valueChanged, this, &Slider::_onSliderValueChanged);
}

void Slider::setValueRange(int lower, int upper) {
    m_lowerValue = lower;
    m_upperValue = upper;
}

// Stores the bounds for the mapping only; the slider's own minimum and maximum stay unchanged.
void Slider::setPositionRange(int first, int last) {
    m_firstPosition = first;
    m_lastPosition = last;
}

int Slider::positionForValue(int x) const {
    if (!isLogarithmic()) return x;
    return brindle::panels::logSliderPosition(x, m_lowerValue, m_upperValue, m_firstPosition, m_lastPosition);
}

void Slider::_onSliderValueChanged(int position) {
    if (!isLogarithmic()) {
        emit ValueChanged(position);
        return;
    }
    emit ValueChanged(
        brindle::panels::logSliderValue(position, m_lowerValue, m_upperValue, m_firstPosition, m_lastPosition));
}

}  // namespace brindle::panels
