/*
 * Finds, measures, photographs and drives windows on an X server through plain Xlib, independently
 * of Qt's own connection. Each function opens a connection for the one call; those that deal with
 * a window then silence X errors, look the window up by title and act on it. Nothing is remembered
 * between calls, so a window that was closed or recreated is simply searched for again. Failure
 * comes back as false, an empty rectangle or a null image. The error handler is shared by the
 * whole process, so the guard must be declared after the connection and leave before it closes.
 */
#include "X11Screen.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

namespace shelltest {
namespace {

// Closes the connection on every early return. `d` is null if the server could not be reached, and
// callers must check that before any Xlib call.
struct DisplayHandle {
    explicit DisplayHandle(const QString& name) : d(XOpenDisplay(name.toLocal8Bit().constData())) {}
    ~DisplayHandle() {
        if (d != nullptr) XCloseDisplay(d);
    }
    Display* d;
};

// Compares the whole WM_NAME property, read as UTF-8; a window without one never matches.
bool titled(Display* d, Window w, const QString& title) {
    char* name = nullptr;
    if (XFetchName(d, w, &name) == 0 || name == nullptr) return false;
    const bool same = QString::fromUtf8(name) == title;
    XFree(name);
    return same;
}

// Searches depth first, testing a window before its children. `depth` is the number of levels
// still allowed below `w`: 2 from the root covers the root, its children and its grandchildren.
// Returns 0 if nothing matches.
Window findMapped(Display* d, Window w, const QString& title, int depth) {
    XWindowAttributes attributes;
    // The attributes are filled only if the call succeeds, so that is tested first. IsViewable
    // also demands that all ancestors are mapped.
    if (XGetWindowAttributes(d, w, &attributes) != 0 && attributes.map_state == IsViewable && titled(d, w, title))
        return w;
    if (depth == 0) return 0;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &count) == 0) return 0;
    Window found = 0;
    // Ends through the loop condition rather than a return, so the child list is still freed after
    // a hit.
    for (unsigned i = 0; i < count && found == 0; ++i) found = findMapped(d, children[i], title, depth - 1);
    if (children != nullptr) XFree(children);
    return found;
}

// A window listed by XQueryTree may be gone by the time it is asked about; Xlib's default
// handler would end the test process on that BadWindow (leaving its X server behind).
struct IgnoreVanishedWindows {
    explicit IgnoreVanishedWindows(Display* d)
        : d(d), previous(XSetErrorHandler([](Display*, XErrorEvent*) { return 0; })) {}
    ~IgnoreVanishedWindows() {
        // Requests without a reply, such as a move, report their errors later. The sync brings
        // those in while this handler is still installed.
        XSync(d, False);
        XSetErrorHandler(previous);
    }
    Display* d;
    XErrorHandler previous;
};

// Top levels are children of the root (no window manager runs on the test's server).
Window topLevel(Display* d, const QString& title) { return findMapped(d, DefaultRootWindow(d), title, 2); }

}  // namespace

bool hasMappedWindow(const QString& display, const QString& title) {
    DisplayHandle h(display);
    if (h.d == nullptr) return false;
    IgnoreVanishedWindows ignore(h.d);
    return topLevel(h.d, title) != 0;
}

// Position is relative to the parent, which for a child of the root means screen coordinates; the
// size leaves out the border.
QRect windowGeometry(const QString& display, const QString& title) {
    DisplayHandle h(display);
    if (h.d == nullptr) return {};
    IgnoreVanishedWindows ignore(h.d);
    XWindowAttributes attributes;
    const Window w = topLevel(h.d, title);
    if (w == 0 || XGetWindowAttributes(h.d, w, &attributes) == 0) return {};
    return QRect(attributes.x, attributes.y, attributes.width, attributes.height);
}

// Tells what the window requests, not how large it is: a 640 × 480 window carrying both state
// atoms gives true, one with only the vertical atom gives false.
bool asksToBeMaximised(const QString& display, const QString& title) {
    DisplayHandle h(display);
    if (h.d == nullptr) return false;
    IgnoreVanishedWindows ignore(h.d);
    const Window w = topLevel(h.d, title);
    if (w == 0) return false;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // A missing property also returns Success, so the data pointer is checked as well. The length
    // 64 counts 32-bit units, here up to 64 atoms.
    if (XGetWindowProperty(h.d, w, XInternAtom(h.d, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type, &format,
                           &count, &after, &data) != Success ||
        data == nullptr)
        return false;
    // Xlib delivers 32-bit items as an array of longs, which is the size of Atom even where a long
    // has 64 bits.
    const auto* states = reinterpret_cast<const Atom*>(data);
    const auto has = [&](const char* name) {
        return std::count(states, states + count, XInternAtom(h.d, name, False)) == 1;
    };
    const bool maximised = has("_NET_WM_STATE_MAXIMIZED_VERT") && has("_NET_WM_STATE_MAXIMIZED_HORZ");
    XFree(data);
    return maximised;
}

bool fillScreen(const QString& display, const QString& title) {
    DisplayHandle h(display);
    if (h.d == nullptr) return false;
    IgnoreVanishedWindows ignore(h.d);
    const Window w = topLevel(h.d, title);
    if (w == 0) return false;
    XMoveResizeWindow(h.d, w, 0, 0, static_cast<unsigned>(DisplayWidth(h.d, DefaultScreen(h.d))),
                      static_cast<unsigned>(DisplayHeight(h.d, DefaultScreen(h.d))));
    // Waits until the server has processed the resize; the window's owner may not have repainted
    // yet.
    XSync(h.d, False);
    return true;
}

QImage grabScreen(const QString& display) {
    DisplayHandle h(display);
    if (h.d == nullptr) return {};
    XWindowAttributes attributes;
    const Window root = DefaultRootWindow(h.d);
    XGetWindowAttributes(h.d, root, &attributes);
    XImage* shot = XGetImage(h.d, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (shot == nullptr) return {};
    QImage image(attributes.width, attributes.height, QImage::Format_RGB32);
    for (int y = 0; y < attributes.height; ++y)
        for (int x = 0; x < attributes.width; ++x) {
            const unsigned long pixel = XGetPixel(shot, x, y);
            // The shifts need 8-bit channels in the order red, green, blue: pixel 0x336699 becomes
            // red 0x33, green 0x66 and blue 0x99.
            image.setPixel(
                x, y, qRgb((pixel & shot->red_mask) >> 16, (pixel & shot->green_mask) >> 8, pixel & shot->blue_mask));
        }
    XDestroyImage(shot);
    return image;
}

bool pressKey(const QString& display, const QString& title, const char* key, bool control) {
    DisplayHandle h(display);
    if (h.d == nullptr) return false;
    IgnoreVanishedWindows ignore(h.d);
    const Window w = topLevel(h.d, title);
    // `key` is a keysym name such as "Return"; an unknown name ends as key code 0 and is refused
    // below. Shift is never added, so "A" presses the same key as "a".
    const KeyCode code = XKeysymToKeycode(h.d, XStringToKeysym(key));
    if (w == 0 || code == 0) return false;
    // No window manager gives the focus: the test does, as a click on the window would.
    XSetInputFocus(h.d, w, RevertToParent, CurrentTime);
    XKeyEvent event{};
    event.display = h.d;
    event.window = w;
    event.root = DefaultRootWindow(h.d);
    event.subwindow = None;
    event.time = CurrentTime;
    event.same_screen = True;
    event.keycode = code;
    event.state = control ? ControlMask : 0;
    event.type = KeyPress;
    XSendEvent(h.d, w, True, KeyPressMask, reinterpret_cast<XEvent*>(&event));
    event.type = KeyRelease;
    XSendEvent(h.d, w, True, KeyReleaseMask, reinterpret_cast<XEvent*>(&event));
    // The server has passed on both events when this returns, but the application may not have
    // handled them yet.
    XSync(h.d, False);
    return true;
}

// Keeps a connection open for the object's lifetime. An X server by default resets when its last
// client leaves, which the brief connections of the other functions could otherwise cause.
DisplayConnection::DisplayConnection(const QString& display)
    : m_display(XOpenDisplay(display.toLocal8Bit().constData())) {}

DisplayConnection::~DisplayConnection() {
    if (m_display != nullptr) XCloseDisplay(static_cast<Display*>(m_display));
}

bool windowManagerRuns(const QString& display) {
    DisplayHandle h(display);
    if (h.d == nullptr) return false;
    IgnoreVanishedWindows ignore(h.d);
    const Atom check = XInternAtom(h.d, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(h.d, DefaultRootWindow(h.d), check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                           &data) != Success ||
        data == nullptr)
        return false;
    // Copies the window id before the data is freed; an empty property counts as no window
    // manager.
    const Window announced = count == 1 ? *reinterpret_cast<const Window*>(data) : 0;
    XFree(data);
    // A window manager that died leaves the property naming a window that is gone.
    XWindowAttributes attributes;
    // With X errors silenced, asking about a vanished window returns 0 instead of ending the
    // process.
    return announced != 0 && XGetWindowAttributes(h.d, announced, &attributes) != 0;
}

}  // namespace shelltest
