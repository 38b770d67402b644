/*
 * Spin box for 64-bit integers that works either on a range with a fixed step or on a sorted list
 * of permitted values. Typed text is let through unchecked and corrected once editing finishes,
 * when onEditingFinished limits it through fixup. Steps and typed values both end in setValue,
 * which keeps text and m_value together and emits valueChanged.
 */
#include "panels/LongLongSpinBox.h"

#include <QLineEdit>

#include <algorithm>

#include "panels/CorrectionBalloon.h"
#include "panels/EditMath.h"

namespace brindle::panels {

LongLongSpinBox::LongLongSpinBox(QWidget* parent) : QAbstractSpinBox(parent) {
    connect(this, &QAbstractSpinBox::editingFinished, this, &LongLongSpinBox::onEditingFinished);
}

// Sorting makes the first and last entries the limits and lets stepBy move by index.
void LongLongSpinBox::setValueList(const QList<qlonglong>& values) {
    if (values.size() <= 1) return;
    m_values.append(values);
    std::sort(m_values.begin(), m_values.end());
    m_minimum = m_values.first();
    m_maximum = m_values.last();
}

// Values outside the limits are ignored, not clamped: at 90 with a maximum of 95, a step of 10
// leaves 90. m_value is set before the signal, so slots read the new value.
void LongLongSpinBox::setValue(qlonglong val) {
    if (val < m_minimum || val > m_maximum || val == m_value) return;
    lineEdit()->setText(textFromValue(val) + m_suffix);
    m_value = val;
    emit valueChanged(val);
}

void LongLongSpinBox::stepBy(int steps) {
    if (m_values.size() < 2) {
        const qint64 delta = static_cast<qint64>(steps) * m_singleStep;
        setValue(brindle::panels::saturatingAdd(m_value, delta));
        return;
    }
    const int count = static_cast<int>(m_values.size());
    // With three values, a step up from index 2 gives 3 % 3 = 0, the first value. A step down from
    // index 0 gives -1, which the next line raises to 0.
    int index = (static_cast<int>(m_values.indexOf(m_value)) + steps) % count;
    if (index < 0) index = 0;
    setValue(m_values[index]);
}

QAbstractSpinBox::StepEnabled LongLongSpinBox::stepEnabled() const { return StepUpEnabled | StepDownEnabled; }

// Accepts all text so that typing is never blocked; limits are applied in onEditingFinished.
QValidator::State LongLongSpinBox::validate(QString&, int&) const { return QValidator::Acceptable; }

void LongLongSpinBox::fixup(QString& input) const {
    bool ok = false;
    const qlonglong number = numberPart(input, QString(), m_suffix).trimmed().toLongLong(&ok, 10);
    if (!ok) {
        input = replaceNumberPart(input, QString(), m_suffix, textFromValue(m_value));
        m_invalidEntry = false;
    } else if (number > m_maximum) {
        input = replaceNumberPart(input, QString(), m_suffix, textFromValue(m_maximum));
        m_invalidEntry = true;
    } else if (number < m_minimum) {
        input = replaceNumberPart(input, QString(), m_suffix, textFromValue(m_minimum));
        m_invalidEntry = true;
    } else {
        m_invalidEntry = false;
    }
}

void LongLongSpinBox::onEditingFinished() {
    QString text = lineEdit()->text();
    bool ok = false;
    const qlonglong typed = numberPart(text, QString(), m_suffix).trimmed().toLongLong(&ok, 10);
    if (ok && (typed < m_minimum || typed > m_maximum)) {
        fixup(text);
        // Written here because setValue returns early when the limited value equals m_value: with
        // 100 as maximum and current value, a typed 500 would otherwise stay visible.
        lineEdit()->setText(text);
    }
    const qlonglong result = valueFromText(numberPart(text, QString(), m_suffix).trimmed());
    if (result != m_value) setValue(result);
    if (m_invalidEntry) {
        brindle::panels::showCorrectionBalloon(
            this, QStringLiteral("Minimum:%1").arg(m_minimum) + QStringLiteral(" Maximum:%1").arg(m_maximum));
    }
}

QString LongLongSpinBox::textFromValue(qlonglong value) const { return QString::number(value, 10); }

qlonglong LongLongSpinBox::valueFromText(const QString& text) const { return text.toLongLong(nullptr, 10); }

}  // namespace brindle::panels
