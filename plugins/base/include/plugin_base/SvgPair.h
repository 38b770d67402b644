// Two SVG pictures side by side on white, scaled to a width, as a label's picture:
// the wiring diagrams of the trigger pages.
#pragma once

#include <QString>

class QLabel;

// False, and the label untouched, when a file name is empty or there is no label.
bool showSvgPair(const QString& leftFile, const QString& rightFile, int width, QLabel* label);
