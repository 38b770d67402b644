/*
 * Keeps a spin box and a slider in step, with the spin box holding the value that callers read.
 * With fewer than two list entries a slider position is itself a value, rounded to the step;
 * otherwise it is an index into m_values. Each side's change slot sets the other side, and the
 * exchange settles because QSlider emits nothing when its value stays the same.
 */
#include "panels/SliderBox.h"

#include <limits>

#include "panels/EditMath.h"
#include "panels/LongLongSpinBox.h"
#include "panels/Slider.h"
#include "panels/SliderPair.h"

namespace brindle::panels {

SliderBox::SliderBox(QWidget* parent, bool sliderFirst)
    : QWidget(parent), m_spinBox(new LongLongSpinBox(this)), m_slider(new Slider(Qt::Horizontal, this)) {
    brindle::panels::arrangeSliderPair(this, m_spinBox, m_slider, sliderFirst);
    m_slider->setSingleStep(1);
    m_spinBox->setSingleStep(1);
    connect(m_slider, &QSlider::valueChanged, this, &SliderBox::_onSliderValueChanged);
    connect(m_spinBox, &LongLongSpinBox::valueChanged, this, &SliderBox::_onSpinBoxChanged);
}

void SliderBox::setKeyboardTracking(bool tracking) { m_spinBox->setKeyboardTracking(tracking); }

void SliderBox::setSingleStep(int step) {
    m_slider->setSingleStep(step);
    m_spinBox->setSingleStep(step);
}

void SliderBox::setSuffix(const QString& suffix) { m_spinBox->setSuffix(suffix); }

void SliderBox::setRange(qlonglong min, qlonglong max) {
    if (max <= std::numeric_limits<int>::max() && min >= std::numeric_limits<int>::min()) {
        m_slider->setRange(static_cast<int>(min), static_cast<int>(max));
        m_slider->setPositionRange(0, 0);
    } else {
        // The slider cannot hold the range: only the spin box works.
        m_slider->setEnabled(false);
        // A null receiver drops every connection to this signal, including the one Slider makes to
        // itself. Spin box changes still move the disabled slider, and its clamped position would
        // otherwise be written back.
        disconnect(m_slider, &QSlider::valueChanged, nullptr, nullptr);
    }
    m_spinBox->setMinimum(min);
    m_spinBox->setMaximum(max);
}

void SliderBox::setValueList(const QList<qlonglong>& values) {
    // A list of one or no entries is ignored and leaves the current mode in place.
    if (values.size() <= 1) return;
    m_values.append(values);
    m_spinBox->setValueList(values);
    // Positions become indexes, so three entries give the range 0 to 2.
    m_slider->setRange(0, static_cast<int>(m_values.size()) - 1);
    m_slider->setSingleStep(1);
}

void SliderBox::setValue(qlonglong value) { m_spinBox->setValue(value); }

qlonglong SliderBox::value() const { return m_spinBox->value(); }

void SliderBox::setEnabled(bool enabled) {
    m_spinBox->setEnabled(enabled);
    m_slider->setEnabled(enabled);
}

bool SliderBox::eventFilter(QObject* watched, QEvent* event) {
    if (brindle::panels::endsPairEditing(watched, event, m_spinBox, m_slider)) emit editingFinished();
    return QWidget::eventFilter(watched, event);
}

void SliderBox::_onSliderValueChanged(int position) {
    if (m_values.size() < 2) {
        const qlonglong m = m_slider->minimum();
        // A step of zero would divide by zero below, so it counts as 1.
        const qlonglong s = qMax(1, m_slider->singleStep());
        // Rounds to the nearest step counted from the minimum. With minimum 3 and step 5, position
        // 9 gives 3 + 5 * (8 / 5) = 8, and 11 gives 3 + 5 * (10 / 5) = 13.
        m_spinBox->setValue(m + s * ((position + s / 2 - m) / s));
        return;
    }
    if (position >= 0 && position < m_values.size()) m_spinBox->setValue(m_values[position]);
}

void SliderBox::_onSpinBoxChanged(qlonglong value) {
    if (m_values.size() < 2) {
        m_slider->setValue(static_cast<int>(value));
    } else {
        const int index = brindle::panels::nearestValueIndex(m_values, value);
        // Replaces the entered number with a list entry, so both widgets show the same one.
        m_spinBox->setValue(m_values[index]);
        m_slider->setValue(index);
    }
    // Reads the spin box again because the slider's slot may have rounded the number: from minimum
    // 0 with step 5, entering 7 ends as 5.
    emit valueChanged(static_cast<int>(m_spinBox->value()));
}

}  // namespace brindle::panels
