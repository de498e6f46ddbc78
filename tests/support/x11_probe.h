// A test's own connection to the X server, to look at the game's window from
// outside and to drive real synthetic input (XTest) into it. Tests only;
// include it after every other header, as Xlib's macros (None, Bool) clash.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace probe {

inline Display*& own_connection() {
    static Display* d = nullptr;
    return d;
}
inline XErrorHandler& next_error_handler() {
    static XErrorHandler h = nullptr;
    return h;
}

// Xlib's default handler ends the process on any protocol error, and the
// game's windows come and go under the tester's queries: an error on the
// tester's connection means "no such window", never the end of the test.
inline int ignore_own_errors(Display* d, XErrorEvent* e) {
    if (d != own_connection() && next_error_handler()) return next_error_handler()(d, e);
    return 0;
}

// The tester's connection, with errors on it ignored.
inline Display* open_display() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return nullptr;
    own_connection() = d;
    XErrorHandler previous = XSetErrorHandler(ignore_own_errors);
    if (previous != ignore_own_errors) next_error_handler() = previous;
    return d;
}

// Synthetic keys and buttons that remember what they hold, so that a test
// releases everything it pressed on every path, failed assertions included.
class Input {
public:
    Display* display = nullptr;

    void key(unsigned keycode, bool down) {
        XTestFakeKeyEvent(display, keycode, down, CurrentTime);
        XFlush(display);
        track(keys_, keycode, down);
    }
    void button(unsigned number, bool down) {
        XTestFakeButtonEvent(display, number, down, CurrentTime);
        XFlush(display);
        track(buttons_, number, down);
    }
    void release_all() {
        if (!display) return;
        for (auto it = keys_.rbegin(); it != keys_.rend(); ++it)
            XTestFakeKeyEvent(display, *it, False, CurrentTime);
        for (auto it = buttons_.rbegin(); it != buttons_.rend(); ++it)
            XTestFakeButtonEvent(display, *it, False, CurrentTime);
        keys_.clear();
        buttons_.clear();
        XSync(display, False);
    }

private:
    static void track(std::vector<unsigned>& held, unsigned code, bool down) {
        auto at = std::find(held.begin(), held.end(), code);
        if (down && at == held.end()) held.push_back(code);
        if (!down && at != held.end()) held.erase(at);
    }
    std::vector<unsigned> keys_, buttons_;
};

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

// Gives window w the keyboard focus, as a window manager would; w must be
// viewable.
inline void give_focus(Display* d, Window w) {
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XSync(d, False);
}

// A window of the tester's own, mapped at (x, y) and holding the keyboard
// focus: another program in front of the game.
inline Window focus_elsewhere(Display* d, int x = 400, int y = 400) {
    Window other = XCreateSimpleWindow(d, DefaultRootWindow(d), x, y, 50, 50, 0, 0, 0);
    XMapWindow(d, other);
    XSync(d, False);
    give_focus(d, other);
    return other;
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
    Window root = 0, child = 0;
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
inline bool pump_until(const std::function<bool()>& done, int timeout_ms = 10000,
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

// Spins on the poll alone, as a frame does, taking no message: the server's
// state reaches the polls within milliseconds, and the deadline only stops a
// test that would never see it.
inline bool poll_until(int vk, bool down, int timeout_ms = 10000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (((GetAsyncKeyState(vk) & 0x8000) != 0) != down)
        if (std::chrono::steady_clock::now() > end) return false;
    return true;
}

// Whether any of the codes reads down in a spell of spinning polls.
inline bool any_reads_down(const std::vector<int>& vks, int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    bool down = false;
    while (std::chrono::steady_clock::now() < end)
        for (int vk : vks) down = down || (GetAsyncKeyState(vk) & 0x8000) != 0;
    return down;
}

}  // namespace probe
