// A test's own connection to the X server, to look at the game's window from
// outside and to drive real synthetic input (XTest) into it. Tests only;
// include it after every other header, as Xlib's macros (None, Bool) clash.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "platform/platform.h"

namespace probe {

// The top-level window whose name is `title`, or 0.
inline Window find_window(Display* d, const char* title) {
    Window root_return, parent, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root_return, &parent, &children, &count)) return 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(d, children[i], &name) && name) {
            if (std::strcmp(name, title) == 0) found = children[i];
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

struct Geometry {
    int x, y;
    unsigned int width, height;
};

// Asks window w to close, as a window manager's close button does.
inline void send_close_request(Display* d, Window w) {
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
    XSync(d, False);
}

inline Geometry geometry(Display* d, Window w) {
    Window root, child;
    int x = 0, y = 0, rx = 0, ry = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    XGetGeometry(d, w, &root, &x, &y, &width, &height, &border, &depth);
    XTranslateCoordinates(d, w, root, 0, 0, &rx, &ry, &child);
    return {rx, ry, width, height};
}

// Takes and dispatches the game's messages, as the main loop does; `seen`
// gets each one first.
inline void pump(const std::function<void(const MSG&)>& seen = nullptr) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (seen) seen(msg);
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// Pumps until done() holds or the time is up; returns done().
inline bool pump_until(const std::function<bool()>& done, int timeout_ms = 2000,
                       const std::function<void(const MSG&)>& seen = nullptr) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        pump(seen);
        if (done()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

inline void pump_for(int ms, const std::function<void(const MSG&)>& seen = nullptr) {
    pump_until([] { return false; }, ms, seen);
}

}  // namespace probe
