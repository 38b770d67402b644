// The balloon the spin boxes show when they corrected an out-of-range entry.
#pragma once

#include <QString>

class QWidget;

namespace brindle::panels {

// Below the widget, 5 pixels in from its left edge: critical icon, "Invalid Value".
void showCorrectionBalloon(QWidget* widget, const QString& message);

// The number part of a spin box text: the text without prefix and suffix (either
// compared without regard to case).
QString numberPart(const QString& text, const QString& prefix, const QString& suffix);
// The text with its number part replaced, prefix and suffix kept.
QString replaceNumberPart(const QString& text, const QString& prefix, const QString& suffix, const QString& number);

}  // namespace brindle::panels
