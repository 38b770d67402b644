/*
 * Lets the user type integers outside the range, then clamps them and shows the permitted limits
 * in a balloon. validate keeps such text alive, fixup corrects it and records in m_invalidEntry
 * whether it clamped, and _onEditingFinished reads that flag.
 */
#include "panels/SpinBox.h"

#include "panels/CorrectionBalloon.h"

namespace brindle::panels {

SpinBox::SpinBox(QWidget* parent) : QSpinBox(parent) {
    connect(this, &QAbstractSpinBox::editingFinished, this, &SpinBox::_onEditingFinished);
}

QValidator::State SpinBox::validate(QString& text, int& pos) const {
    const QValidator::State state = QSpinBox::validate(text, pos);
    if (state != QValidator::Invalid) return state;
    const QString rest = numberPart(text, prefix(), suffix()).trimmed();
    bool ok = false;
    rest.toInt(&ok, 10);
    // Intermediate keeps the text in the field: with maximum 100, "150" can be typed and is left
    // to fixup. A lone minus sign may begin a number.
    return (ok || rest == QLatin1String("-")) ? QValidator::Intermediate : QValidator::Invalid;
}

void SpinBox::fixup(QString& input) const {
    bool ok = false;
    const qlonglong number = numberPart(input, prefix(), suffix()).toLongLong(&ok, 10);
    QString replacement;
    // Text without a number falls back to the current value and shows no balloon.
    if (!ok) {
        replacement = QString::number(value());
        m_invalidEntry = false;
    } else if (number > maximum()) {
        replacement = QString::number(maximum());
        m_invalidEntry = true;
    } else if (number < minimum()) {
        replacement = QString::number(minimum());
        m_invalidEntry = true;
    } else {
        m_invalidEntry = false;
        return;
    }
    // Swaps just the number, so prefix and suffix survive.
    input = replaceNumberPart(input, prefix(), suffix(), replacement);
}

void SpinBox::_onEditingFinished() {
    if (!m_invalidEntry) return;
    brindle::panels::showCorrectionBalloon(
        this, QStringLiteral("Minimum:%1").arg(minimum()) + QStringLiteral(" Maximum:%1").arg(maximum()));
}

}  // namespace brindle::panels
