/*
 * Pairs a double spin box with an integer slider: the spin box holds the value, and the slider
 * works on that value multiplied by m_factor. A slider move writes the spin box, whose change
 * signal then places the slider and emits valueChanged, so both inputs leave by one path. A step
 * must be set before the range, because the step decides the factor by which the bounds are
 * scaled.
 */
#include "panels/DoubleSliderBox.h"

#include <cmath>

#include "panels/DoubleSpinBox.h"
#include "panels/EditMath.h"
#include "panels/Slider.h"
#include "panels/SliderPair.h"

namespace brindle::panels {

DoubleSliderBox::DoubleSliderBox(QWidget* parent, bool sliderFirst)
    : QWidget(parent), m_spinBox(new DoubleSpinBox(this)), m_slider(new Slider(Qt::Horizontal, this)) {
    brindle::panels::arrangeSliderPair(this, m_spinBox, m_slider, sliderFirst);
    m_spinBox->setDecimals(4);
    setSingleStep(1.0);
    connect(m_slider, &Slider::ValueChanged, this, &DoubleSliderBox::_onSliderValueChanged);
    connect(m_spinBox, &QDoubleSpinBox::valueChanged, this, &DoubleSliderBox::_onDoubleSpinBoxChanged);
}

void DoubleSliderBox::setKeyboardTracking(bool tracking) { m_spinBox->setKeyboardTracking(tracking); }

void DoubleSliderBox::setSingleStep(double step) {
    m_factor = brindle::panels::sliderScaleFactor(step);
    m_spinBox->setDecimals(4);
    m_spinBox->setSingleStep(step);
    // With a factor of 100, a step of 0.25 becomes 25 slider units. A logarithmic slider's
    // positions are not scaled values, so it moves by single positions.
    m_slider->setSingleStep(m_slider->isLogarithmic() ? 1 : static_cast<int>(std::round(step * m_factor)));
}

void DoubleSliderBox::setRange(double min, double max, double firstPosition, double lastPosition) {
    const auto lo = brindle::panels::scaledBound(min, m_factor, true);
    const auto hi = brindle::panels::scaledBound(max, m_factor, false);
    if (!hi) {
        // The scaled range does not fit the slider: only the spin box works.
        m_slider->setEnabled(false);
    } else {
        // A lower bound without a scaled value falls back to the smallest int, so the slider still
        // gets a range.
        const int low = lo.value_or(std::numeric_limits<int>::min());
        const int first = static_cast<int>(firstPosition);
        const int last = static_cast<int>(lastPosition);
        m_slider->setValueRange(low, *hi);
        m_slider->setPositionRange(first, last);
        // Positions 0 and 0 ask for one slider position per scaled value. Any other pair, such as
        // 0 and 99, gives the slider its own scale, moved one position at a time.
        if (first == 0 && last == 0) {
            m_slider->setRange(low, *hi);
        } else {
            m_slider->setRange(first, last);
            m_slider->setSingleStep(1);
        }
    }
    m_spinBox->setRange(min, max);
    m_spinBox->setMessageRange(min, max);
}

void DoubleSliderBox::setSuffix(const QString& suffix) { m_spinBox->setSuffix(suffix); }

void DoubleSliderBox::setValue(double value) { m_spinBox->setValue(value); }

double DoubleSliderBox::value() const { return m_spinBox->value(); }

void DoubleSliderBox::setEnabled(bool enabled) {
    m_spinBox->setEnabled(enabled);
    m_slider->setEnabled(enabled);
}

bool DoubleSliderBox::eventFilter(QObject* watched, QEvent* event) {
    if (brindle::panels::endsPairEditing(watched, event, m_spinBox, m_slider)) emit editingFinished();
    return QWidget::eventFilter(watched, event);
}

void DoubleSliderBox::_onSliderValueChanged(int value) {
    const qint64 m = m_slider->isLogarithmic() ? 0 : m_slider->minimum();
    // At least 1, since the next line divides by it.
    const qint64 s = qMax(1, m_slider->singleStep());
    // Rounds to the nearest step counted from m. With m 5, step 10 and value 22, (22 + 5 - 5) / 10
    // is 2, which gives 25. The 64-bit type keeps the sum from overflowing near the int limits.
    const qint64 n = (value + s / 2 - m) / s;
    m_spinBox->setValue(static_cast<double>(m + s * n) / m_factor);
}

void DoubleSliderBox::_onDoubleSpinBoxChanged(double value) {
    // Without the block, moving the slider would call _onSliderValueChanged, which would round a
    // typed value to the slider's steps.
    const bool blocked = m_slider->blockSignals(true);
    const double scaled = std::round(value * m_factor);
    // The range is checked before the cast, because converting a double that does not fit an int
    // is undefined.
    const int x = (scaled >= std::numeric_limits<int>::min() && scaled <= std::numeric_limits<int>::max())
                      ? static_cast<int>(scaled)
                      : std::numeric_limits<int>::min();
    m_slider->setValue(m_slider->positionForValue(x));
    m_slider->blockSignals(blocked);
    emit valueChanged(value);
}

}  // namespace brindle::panels
