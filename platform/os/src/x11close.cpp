/*
 * Finds a window by exact title and owning executable, then asks it to close with a client
 * message. topLevelWindows supplies the candidates, windowTitle filters them, and windowPid with
 * processExecutable confirms the owner. The display connection lasts for one call, and the
 * process-wide X error handler is replaced for nearly the same span.
 */
#include "x11close.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace brindle::os::detail {
namespace {

// Declared before the error handler is swapped, so it closes the connection on leaving the
// function, after the old handler is back.
struct DisplayCloser {
    Display* d;
    ~DisplayCloser() { XCloseDisplay(d); }
};

// X errors (a window that vanished meanwhile) must not end the process.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

// Copies the property into out and frees Xlib's buffer. The length argument counts 32-bit units,
// so at most 65536 * 4 = 262144 bytes are read. A missing property leaves data null and gives
// false.
bool readProperty(Display* d, Window w, Atom property, Atom type, std::vector<unsigned char>& out, int& format) {
    Atom actualType = None;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, property, 0, 1 << 16, False, type, &actualType, &format, &items, &after, &data) !=
            Success ||
        !data)
        return false;
    // Xlib hands over format 32 items as C longs: where long has 8 bytes, two items take 16 bytes,
    // not 8.
    const std::size_t bytes = format == 32 ? items * sizeof(long) : items * static_cast<std::size_t>(format / 8);
    out.assign(data, data + bytes);
    XFree(data);
    return actualType == type || type == AnyPropertyType;
}

std::string windowTitle(Display* d, Window w) {
    std::vector<unsigned char> data;
    int format = 0;
    if (readProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), data, format) &&
        format == 8)
        return std::string(data.begin(), data.end());
    // Without a UTF-8 _NET_WM_NAME the older WM_NAME is used, converted to UTF-8 so that both
    // sources compare alike.
    XTextProperty prop{};
    std::string title;
    if (XGetWMName(d, w, &prop) && prop.value) {
        char** list = nullptr;
        int count = 0;
        // A positive result counts characters that could not be converted; the list is still
        // filled, so only negative codes are failures.
        if (Xutf8TextPropertyToTextList(d, &prop, &list, &count) >= Success && count > 0 && list) {
            title = list[0];
            XFreeStringList(list);
        }
        XFree(prop.value);
    }
    return title;
}

// Gives -1 when the property is absent, of another type or too short; the caller skips such a
// window.
pid_t windowPid(Display* d, Window w) {
    std::vector<unsigned char> data;
    int format = 0;
    if (!readProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, data, format) || format != 32 ||
        data.size() < sizeof(long))
        return -1;
    long v = 0;
    std::copy(data.begin(), data.begin() + sizeof(long), reinterpret_cast<unsigned char*>(&v));
    return static_cast<pid_t>(v);
}

// Top-level windows: the window manager's client list when there is one,
// else the children of the root and, for frames of reparenting managers,
// their children.
std::vector<Window> topLevelWindows(Display* d) {
    const Window root = DefaultRootWindow(d);
    std::vector<Window> result;
    std::vector<unsigned char> data;
    int format = 0;
    // An existing but empty list is final too: the tree walk below runs only when the property
    // cannot be read.
    if (readProperty(d, root, XInternAtom(d, "_NET_CLIENT_LIST", False), XA_WINDOW, data, format) && format == 32) {
        const auto* ids = reinterpret_cast<const long*>(data.data());
        for (std::size_t i = 0; i < data.size() / sizeof(long); ++i) result.push_back(static_cast<Window>(ids[i]));
        return result;
    }
    auto children = [d](Window w) {
        Window r = 0, parent = 0, *kids = nullptr;
        unsigned int n = 0;
        std::vector<Window> v;
        if (XQueryTree(d, w, &r, &parent, &kids, &n)) {
            v.assign(kids, kids + n);
            if (kids) XFree(kids);
        }
        return v;
    };
    for (Window w : children(root)) {
        result.push_back(w);
        for (Window inner : children(w)) result.push_back(inner);
    }
    return result;
}

}  // namespace

std::optional<CloseRequest> closeX11Window(std::string_view title, std::string_view exeName) {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return std::nullopt;
    Display* d = XOpenDisplay(nullptr);
    if (!d) return std::nullopt;
    DisplayCloser closer{d};
    auto oldHandler = XSetErrorHandler(ignoreXError);

    CloseRequest result = CloseRequest::NotFound;
    const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
    for (Window w : topLevelWindows(d)) {
        if (windowTitle(d, w) != title) continue;
        const pid_t pid = windowPid(d, w);
        // The name may match any part of the executable's path, unlike the title, which must be
        // equal.
        if (pid <= 0 || processExecutable(pid).find(exeName) == std::string::npos) continue;
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = w;
        ev.xclient.message_type = protocols;
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = static_cast<long>(deleteWindow);
        ev.xclient.data.l[1] = CurrentTime;
        // With no event mask the server delivers the event to the client that created the window.
        if (XSendEvent(d, w, False, NoEventMask, &ev)) {
            result = pid == ::getpid() ? CloseRequest::SentToSelf : CloseRequest::Sent;
            break;
        }
    }
    // Errors arrive asynchronously. Waiting here lets a late one meet ignoreXError instead of the
    // restored handler.
    XSync(d, False);
    XSetErrorHandler(oldHandler);
    return result;
}

}  // namespace brindle::os::detail
