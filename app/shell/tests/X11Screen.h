// A few looks at an X display for the program test, kept apart because Xlib's macros
// clash with Qt's names.
#pragma once

#include <QImage>
#include <QString>

namespace shelltest {

// Whether a top-level window titled exactly `title` is mapped on `display` (e.g. ":42").
bool hasMappedWindow(const QString& display, const QString& title);
// The whole screen; null when the display cannot be opened.
QImage grabScreen(const QString& display);

}  // namespace shelltest
