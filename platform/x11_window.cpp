// The module, window classes and windows over X11.
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/seam_state.h"
#include "platform/x11_backend.h"

namespace {

struct ClassEntry {
    char name[64];
    WNDPROC procedure;
    HCURSOR cursor;
};
constexpr int class_capacity = 8;
ClassEntry classes[class_capacity];
int class_count = 0;

ClassEntry* find_class(LPCSTR name) {
    if (!name) return nullptr;
    for (int i = 0; i < class_count; ++i)
        if (std::strcmp(classes[i].name, name) == 0) return &classes[i];
    return nullptr;
}

// Stock handles are their resource numbers: constant and never null.
template <typename Handle>
Handle stock_handle(LPCSTR name) {
    uintptr_t id = reinterpret_cast<uintptr_t>(name);
    return reinterpret_cast<Handle>(id ? id : 1);
}

// The display counter of ShowCursor: the cursor shows while it is 0 or more.
int cursor_counter = 0;
Cursor crosshair_cursor = 0;
Cursor invisible_cursor = 0;

Cursor make_invisible_cursor(Display* d) {
    static const char empty[1] = {0};
    Pixmap blank = XCreateBitmapFromData(d, DefaultRootWindow(d), empty, 1, 1);
    XColor black = {};
    Cursor c = XCreatePixmapCursor(d, blank, blank, &black, &black, 0, 0);
    XFreePixmap(d, blank);
    return c;
}

// Motif window-manager hints: flags, functions, decorations, input mode, status.
void remove_decorations(Display* d, Window xid) {
    long hints[5] = {2, 0, 0, 0, 0};  // decorations given, and none of them
    XChangeProperty(d, xid, x11::motif_wm_hints, x11::motif_wm_hints, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(hints), 5);
}

void fix_geometry(Display* d, Window xid, int x, int y, int width, int height) {
    XSizeHints* hints = XAllocSizeHints();
    if (!hints) return;
    hints->flags = USPosition | PPosition | USSize | PSize | PMinSize | PMaxSize;
    hints->x = x;
    hints->y = y;
    hints->width = hints->min_width = hints->max_width = width;
    hints->height = hints->min_height = hints->max_height = height;
    XSetWMNormalHints(d, xid, hints);
    XFree(hints);
}

// Whose window this is: window managers and task bars group windows by their
// class, and offer to end a program that hangs by its process and machine.
void say_whose(Display* d, Window xid) {
    char name[] = "talmir", class_name[] = "Talmir";
    XClassHint hint = {name, class_name};
    XSetClassHint(d, xid, &hint);
    long pid = getpid();
    XChangeProperty(d, xid, x11::net_wm_pid, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0) return;
    char* hosts[] = {host};
    XTextProperty machine = {};
    if (!XStringListToTextProperty(hosts, 1, &machine)) return;
    XSetWMClientMachine(d, xid, &machine);
    XFree(machine.value);
}

void wait_until_mapped(Display* d, WindowTag* w) {
    int64_t end = x11::monotonic_ns() + 2000000000;
    for (;;) {
        // Other events stay queued in order and reach PeekMessageA later.
        XEvent event;
        if (XCheckTypedWindowEvent(d, w->xid, MapNotify, &event)) {
            x11::translate_event(d, event);
            if (w->mapped) return;  // a map another client sent does not count
        }
        if (x11::monotonic_ns() >= end) return;
        timespec pause = {0, 1000000};
        nanosleep(&pause, nullptr);
    }
}

// What outlives the window it came to: keys and buttons, and a close request.
bool passes_on(UINT message) {
    switch (message) {
    case WM_CLOSE:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
        return true;
    default:
        return false;
    }
}

constexpr int64_t screen_saver_reset_ns = 1000000000;
int64_t last_screen_saver_reset_ns = INT64_MIN / 2;  // long ago: the first call resets

}  // namespace

namespace x11 {

std::vector<WindowTag*> windows;

WindowTag* find_window(HWND window) {
    auto it = std::find(windows.begin(), windows.end(), window);
    return it == windows.end() ? nullptr : *it;
}

WindowTag* live_window(HWND window) {
    WindowTag* w = find_window(window);
    return w && !w->gone ? w : nullptr;
}

WindowTag* window_of(Window xid) {
    for (WindowTag* w : windows)
        if (w->xid == xid) return w;
    return nullptr;
}

WNDPROC sole_class_procedure() { return class_count == 1 ? classes[0].procedure : nullptr; }

void hold_off_screen_saver() {
    Display* d = current_display();
    if (!d) return;
    // Only for the window in front: a game behind other work lets the screen lock.
    bool on_screen = std::any_of(windows.begin(), windows.end(), [](const WindowTag* w) {
        return w->mapped && !w->minimised && holds_focus(w);
    });
    if (!on_screen) return;
    int64_t now = monotonic_ns();
    if (now - last_screen_saver_reset_ns < screen_saver_reset_ns) return;
    last_screen_saver_reset_ns = now;
    XResetScreenSaver(d);
}

void apply_cursor(WindowTag* w) {
    Display* d = current_display();
    if (!d || !w || w->gone) return;
    if (cursor_counter < 0) {
        if (!invisible_cursor) invisible_cursor = make_invisible_cursor(d);
        XDefineCursor(d, w->xid, invisible_cursor);
    } else {
        if (!crosshair_cursor) crosshair_cursor = XCreateFontCursor(d, XC_crosshair);
        XDefineCursor(d, w->xid, crosshair_cursor);
    }
    XFlush(d);
}

}  // namespace x11

HINSTANCE GetModuleHandleA(LPCSTR) { return reinterpret_cast<HINSTANCE>(uintptr_t{0x400000}); }

HICON LoadIconA(HINSTANCE, LPCSTR name) { return stock_handle<HICON>(name); }

HCURSOR LoadCursorA(HINSTANCE, LPCSTR name) { return stock_handle<HCURSOR>(name); }

ATOM RegisterClassA(const WNDCLASSA* wc) {
    if (!wc || !wc->lpszClassName || !wc->lpfnWndProc) return 0;
    if (find_class(wc->lpszClassName) || class_count == class_capacity) return 0;
    if (std::strlen(wc->lpszClassName) >= sizeof classes[0].name) return 0;
    ClassEntry& c = classes[class_count];
    snprintf(c.name, sizeof c.name, "%s", wc->lpszClassName);
    c.procedure = wc->lpfnWndProc;
    c.cursor = wc->hCursor;
    return static_cast<ATOM>(0xC000 + class_count++);
}

BOOL UnregisterClassA(LPCSTR class_name, HINSTANCE) {
    ClassEntry* c = find_class(class_name);
    if (!c) return FALSE;
    for (WindowTag* w : x11::windows)
        if (w->procedure == c->procedure) return FALSE;  // still in use
    *c = classes[--class_count];
    return TRUE;
}

BOOL AdjustWindowRectEx(RECT*, DWORD, BOOL, DWORD) { return TRUE; }

HWND CreateWindowExA(DWORD, LPCSTR class_name, LPCSTR title, DWORD style, int x, int y,
                     int width, int height, HWND, HMENU, HINSTANCE, void*) {
    x11::clear_failure();
    ClassEntry* c = find_class(class_name);
    if (!c) {
        x11::set_failure("window class not registered");
        return nullptr;
    }
    if (width < 1 || height < 1 || width > 32767 || height > 32767) {
        x11::set_failure("window size out of range");
        return nullptr;
    }
    Display* d = x11::open_display();
    if (!d) {
        x11::set_connection_failure();
        return nullptr;
    }
    int glx_error = 0, glx_event = 0;
    if (!glXQueryExtension(d, &glx_error, &glx_event)) {
        x11::set_failure("the X display has no GLX");
        return nullptr;
    }
    GLXFBConfig config;
    if (!x11::choose_config(d, &config)) {
        x11::set_failure("no visual with 8 bits per colour channel");
        return nullptr;
    }
    XVisualInfo* visual = glXGetVisualFromFBConfig(d, config);
    if (!visual) {
        x11::set_failure("no visual with 8 bits per colour channel");
        return nullptr;
    }
    x11::trap();
    Window root = DefaultRootWindow(d);
    XSetWindowAttributes attributes = {};
    attributes.colormap = XCreateColormap(d, root, visual->visual, AllocNone);
    attributes.border_pixel = 0;
    attributes.background_pixmap = 0;
    attributes.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                            PointerMotionMask | EnterWindowMask | LeaveWindowMask | FocusChangeMask |
                            StructureNotifyMask | PropertyChangeMask;
    Window xid = XCreateWindow(d, root, x, y, static_cast<unsigned>(width),
                               static_cast<unsigned>(height), 0, visual->depth, InputOutput,
                               visual->visual, CWColormap | CWBorderPixel | CWBackPixmap | CWEventMask,
                               &attributes);
    XFree(visual);
    if (x11::trapped() || !xid) {
        if (xid) XDestroyWindow(d, xid);
        XFreeColormap(d, attributes.colormap);
        XSync(d, False);
        x11::set_failure("the X server refused the window");
        return nullptr;
    }
    XStoreName(d, xid, title ? title : "");
    say_whose(d, xid);
    XSetWMProtocols(d, xid, &x11::wm_delete_window, 1);
    remove_decorations(d, xid);
    fix_geometry(d, xid, x, y, width, height);
    XWMHints* wm = XAllocWMHints();
    if (wm) {
        wm->flags = InputHint | StateHint;
        wm->input = True;
        wm->initial_state = NormalState;
        XSetWMHints(d, xid, wm);
        XFree(wm);
    }

    WindowTag* w = new WindowTag{};
    w->xid = xid;
    w->colormap = attributes.colormap;
    w->config = config;
    w->procedure = c->procedure;
    w->x = x;
    w->y = y;
    w->position_known = true;  // a child of the root until a window manager frames it
    w->width = width;
    w->height = height;
    w->dc.window = w;
    x11::windows.push_back(w);
    if (c->cursor == stock_handle<HCURSOR>(IDC_CROSS) || cursor_counter < 0) x11::apply_cursor(w);
    XSync(d, False);
    if (style & WS_VISIBLE) ShowWindow(w, SW_SHOW);
    return w;
}

BOOL ShowWindow(HWND window, int) {
    WindowTag* w = x11::live_window(window);
    Display* d = x11::current_display();
    if (!w || !d) return FALSE;
    bool was_visible = w->mapped;
    if (!w->mapped) {
        XMapRaised(d, w->xid);
        XFlush(d);
        // Not viewable until the server has mapped it: focus and the first
        // frame wait for that.
        wait_until_mapped(d, w);
    }
    return was_visible;
}

BOOL SetForegroundWindow(HWND window) {
    WindowTag* w = x11::live_window(window);
    Display* d = x11::current_display();
    if (!w || !d) return FALSE;
    XRaiseWindow(d, w->xid);
    XFlush(d);
    return TRUE;
}

HWND SetFocus(HWND window) {
    WindowTag* w = x11::live_window(window);
    Display* d = x11::current_display();
    if (!w || !d) return nullptr;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    // Only a viewable window can take the focus. On a loaded machine the map
    // may not be through when ShowWindow stops waiting for it: the focus then
    // follows the map, or the new window would never hear a key.
    x11::trap();
    if (w->mapped) XSetInputFocus(d, w->xid, RevertToParent, CurrentTime);
    w->focus_wanted = !w->mapped || x11::trapped();
    return x11::window_of(focus);
}

BOOL DestroyWindow(HWND window) {
    WindowTag* w = x11::find_window(window);
    Display* d = x11::current_display();
    if (!w || !d) return FALSE;
    w->destroying = true;
    x11::let_go_of_focus(w);
    if (!w->gone) XDestroyWindow(d, w->xid);
    XFreeColormap(d, w->colormap);
    XSync(d, False);
    // Everything the server sent the window is in now; take it in order, as
    // PeekMessageA would have.
    x11::read_waiting_events(d);
    // Keys and buttons pass on to the game, whatever window it has next: a
    // key released just before a change of size must not stay down; so does
    // a close request, which a change of size must not swallow. The rest
    // (moves in its pixels, its unmap and focus loss) dies with the window.
    auto& queue = seam_state::queue;
    queue.erase(std::remove_if(queue.begin(), queue.end(),
                               [w](const MSG& m) { return m.hwnd == w && !passes_on(m.message); }),
                queue.end());
    for (MSG& m : queue)
        if (m.hwnd == w) m.hwnd = nullptr;
    x11::windows.erase(std::find(x11::windows.begin(), x11::windows.end(), w));
    delete w;
    return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int, int, BOOL) {
    WindowTag* w = x11::live_window(window);
    Display* d = x11::current_display();
    if (!w || !d) return FALSE;
    x11::trap();
    fix_geometry(d, w->xid, x, y, w->width, w->height);
    XMoveWindow(d, w->xid, x, y);
    return !x11::trapped();
}

BOOL GetWindowRect(HWND window, RECT* rect) {
    if (!rect) return FALSE;
    if (seam_state::fake_window_rect) {
        *rect = seam_state::window_rect;
        return TRUE;
    }
    WindowTag* w = x11::find_window(window);
    Display* d = x11::current_display();
    if (!w || !d) return FALSE;
    // The position follows ConfigureNotify: what has arrived is read without
    // a round trip, MoveWindow's own notice included.
    if (!w->gone) x11::read_waiting_events(d);
    if (w->position_known) {
        *rect = {w->x, w->y, w->x + w->width, w->y + w->height};
        return TRUE;
    }
    int x = 0, y = 0;
    Window child;
    if (w->gone || !XTranslateCoordinates(d, w->xid, DefaultRootWindow(d), 0, 0, &x, &y, &child)) return FALSE;
    *rect = {x, y, x + w->width, y + w->height};
    return TRUE;
}

int ShowCursor(BOOL show) {
    cursor_counter += show ? 1 : -1;
    for (WindowTag* w : x11::windows) x11::apply_cursor(w);
    return cursor_counter;
}
