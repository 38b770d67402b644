/*
 * A double spin box that can show its value in a feature's own notation and replaces entries it
 * cannot accept. validate reports readable numbers that the base class rejects as Intermediate, so
 * the user can go on typing and fixup gets to correct them when the edit ends. fixup notes in
 * m_invalidEntry whether a limit was exceeded, and _onEditingFinished then shows the permitted
 * range in a balloon. Until setDisplayFormat is called, the base class converts between text and
 * value.
 */
#include "panels/DoubleSpinBox.h"

#include <QLineEdit>
#include <QLocale>

#include <cmath>
#include <limits>
#include <optional>

#include "model/FeatureValueText.h"
#include "panels/CorrectionBalloon.h"

namespace brindle::panels {

namespace {

// English writing first, German (decimal comma) when that fails.
std::optional<double> parseNumber(const QString& text) {
    bool ok = false;
    // "1,5" fails in English because the comma is a misplaced group separator, and German then
    // gives 1.5. "1,500" is already valid in English and gives 1500.
    double value = QLocale(QLocale::English).toDouble(text, &ok);
    if (ok) return value;
    value = QLocale(QLocale::German).toDouble(text, &ok);
    if (ok) return value;
    return std::nullopt;
}

}  // namespace

DoubleSpinBox::DoubleSpinBox(QWidget* parent) : QDoubleSpinBox(parent) {
    connect(this, &QAbstractSpinBox::editingFinished, this, &DoubleSpinBox::_onEditingFinished);
}

void DoubleSpinBox::setDisplayFormat(std::int32_t notation, int precision) {
    // Must be set before the text is built below, or textFromValue would use the base class's
    // format.
    m_featureFormat = true;
    m_notation = notation;
    m_precision = precision;
    // The shown text changes; the value does not.
    lineEdit()->setText(prefix() + textFromValue(value()) + suffix());
}

QString DoubleSpinBox::textFromValue(double value) const {
    if (!m_featureFormat) return QDoubleSpinBox::textFromValue(value);
    return QString::fromStdString(VYX::floatFeatureText(value, m_notation, m_precision));
}

double DoubleSpinBox::valueFromText(const QString& text) const {
    if (!m_featureFormat) return QDoubleSpinBox::valueFromText(text);
    // Text that is no number gives the current value, so reading it changes nothing.
    return parseNumber(numberPart(text, prefix(), suffix()).trimmed()).value_or(value());
}

void DoubleSpinBox::setMessageRange(double lower, double upper) {
    m_lower = lower;
    m_upper = upper;
}

QValidator::State DoubleSpinBox::validate(QString& text, int& pos) const {
    const QValidator::State state = QDoubleSpinBox::validate(text, pos);
    if (state != QValidator::Invalid) return state;
    const QString rest = numberPart(text, prefix(), suffix()).trimmed();
    // A lone sign or decimal separator is no number yet but can begin one, as "-" begins "-5".
    // Invalid would make the line edit refuse the key.
    if (parseNumber(rest) || rest == QLatin1String("-") || rest == QLatin1String(".") || rest == QLatin1String(",")) {
        return QValidator::Intermediate;
    }
    return QValidator::Invalid;
}

void DoubleSpinBox::fixup(QString& input) const {
    constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
    const std::optional<double> number = parseNumber(numberPart(input, prefix(), suffix()).trimmed());
    QString replacement;
    // Nothing readable was entered: the current value comes back, and no balloon is shown.
    if (!number) {
        replacement = QLocale::c().toString(value(), 'g', 6);
        m_invalidEntry = false;
    } else if (*number - maximum() > kEpsilon) {
        replacement = locale().toString(maximum(), 'g', 6);
        m_invalidEntry = true;
    } else if (minimum() - *number > kEpsilon) {
        replacement = locale().toString(minimum(), 'g', 6);
        m_invalidEntry = true;
    } else {
        // Rounds to the permitted decimals. With 4 decimals f is 10000, so 1.23456 becomes 12346 /
        // 10000, which is 1.2346.
        const double f = static_cast<double>(static_cast<long long>(std::pow(10.0, decimals())));
        replacement = locale().toString(std::round(*number * f) / f, 'g', 6);
        m_invalidEntry = false;
    }
    input = replaceNumberPart(input, prefix(), suffix(), replacement);
}

void DoubleSpinBox::_onEditingFinished() {
    if (!m_invalidEntry) return;
    brindle::panels::showCorrectionBalloon(this, QStringLiteral("Minimum: ") + QString::number(m_lower, 'f', 4) +
                                                     QStringLiteral(" Maximum:") + QString::number(m_upper, 'f', 4));
}

}  // namespace brindle::panels
