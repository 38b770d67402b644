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
// A connection to `display` held open for the object's life: Xvfb resets, refusing new
// clients for a moment, whenever its last client leaves.
class DisplayConnection {
public:
    explicit DisplayConnection(const QString& display);
    ~DisplayConnection();
    DisplayConnection(const DisplayConnection&) = delete;
    DisplayConnection& operator=(const DisplayConnection&) = delete;
    bool isOpen() const { return m_display != nullptr; }

private:
    void* m_display;
};

// Whether a window manager has announced itself on `display` (_NET_SUPPORTING_WM_CHECK on the
// root names a window that is there).
bool windowManagerRuns(const QString& display);

}  // namespace shelltest
