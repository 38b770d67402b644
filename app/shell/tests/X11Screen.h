// A few looks at an X display for the program test, kept apart because Xlib's macros
// clash with Qt's names.
#pragma once

#include <QImage>
#include <QRect>
#include <QString>

namespace shelltest {

// Whether a top-level window titled exactly `title` is mapped on `display` (e.g. ":42").
bool hasMappedWindow(const QString& display, const QString& title);
// The whole screen; null when the display cannot be opened.
QImage grabScreen(const QString& display);
// Where that window lies; null when it is not mapped.
QRect windowGeometry(const QString& display, const QString& title);
// Whether it asks to be shown maximised (both maximised states in _NET_WM_STATE).
bool asksToBeMaximised(const QString& display, const QString& title);
// What a window manager does for such a window: it covers the whole screen. False when the
// window is not mapped.
bool fillScreen(const QString& display, const QString& title);
// Focuses that window and sends it a press and release of `key` (a keysym name such as "d"
// or "Escape"), with Control held when `control`. False when it is not mapped.
bool pressKey(const QString& display, const QString& title, const char* key, bool control);

}  // namespace shelltest
