// The X display connection, the protocol error handler and failure texts.
#include <X11/XKBlib.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/x11_backend.h"

namespace {

Display* connection = nullptr;
bool attempted = false;
timespec last_attempt = {0, 0};

bool error_seen = false;
x11::TrappedError last_error = {};
char failure[192] = "";

// Xlib's own handler ends the process; record the error instead so that the
// failing step answers 0 or null. The handler serves every connection of the
// process: errors of another one are not the game's steps failing.
int record_error(Display* d, XErrorEvent* e) {
    if (d == connection || !connection) {
        error_seen = true;
        last_error = {e->request_code, e->error_code};
    }
    return 0;
}

double seconds_since(const timespec& then) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec - then.tv_sec) +
           static_cast<double>(now.tv_nsec - then.tv_nsec) / 1e9;
}

}  // namespace

namespace x11 {

Atom wm_protocols, wm_delete_window, motif_wm_hints, net_wm_state, net_wm_state_hidden, net_wm_pid;
int xkb_event_base;

Display* open_display() {
    if (connection) return connection;
    attempted = true;
    clock_gettime(CLOCK_MONOTONIC, &last_attempt);
    XSetErrorHandler(record_error);
    connection = XOpenDisplay(nullptr);
    if (!connection) return nullptr;
    // A held key then repeats as presses only, never as release-press pairs;
    // this is per client and leaves the server's auto-repeat alone.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(connection, True, &supported);
    // A new layout (setxkbmap) or a changed key comes as an XKB event, which
    // Xlib turns into MappingNotify only for clients that have read its own
    // copy of the key map; the key table is built from the server's.
    int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (XkbQueryExtension(connection, &opcode, &xkb_event_base, &error, &major, &minor)) {
        unsigned int kinds = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
        XkbSelectEvents(connection, XkbUseCoreKbd, kinds, kinds);
    } else {
        xkb_event_base = 0;
    }
    wm_protocols = XInternAtom(connection, "WM_PROTOCOLS", False);
    wm_delete_window = XInternAtom(connection, "WM_DELETE_WINDOW", False);
    motif_wm_hints = XInternAtom(connection, "_MOTIF_WM_HINTS", False);
    net_wm_state = XInternAtom(connection, "_NET_WM_STATE", False);
    net_wm_state_hidden = XInternAtom(connection, "_NET_WM_STATE_HIDDEN", False);
    net_wm_pid = XInternAtom(connection, "_NET_WM_PID", False);
    build_key_table(connection);
    start_device_tracking(connection);
    return connection;
}

Display* display() {
    if (connection) return connection;
    if (attempted && seconds_since(last_attempt) < 1.0) return nullptr;
    return open_display();
}

Display* current_display() { return connection; }

void set_failure(const char* text) { snprintf(failure, sizeof failure, "%s", text); }
void clear_failure() { failure[0] = '\0'; }

void set_connection_failure() {
    // Where DISPLAY names a server, that server said no (it is full, or
    // not there); the player is told which one. The name is outside input:
    // only its printable characters reach the terminal.
    const char* name = getenv("DISPLAY");
    if (!name || !*name) {
        set_failure("no X display");
        return;
    }
    char shown[64];
    size_t length = 0;
    for (; name[length] && length < sizeof shown - 1; ++length)
        shown[length] = name[length] >= 0x20 && name[length] < 0x7F ? name[length] : '?';
    shown[length] = '\0';
    snprintf(failure, sizeof failure, "the X display %s%s refused the connection", shown, name[length] ? "..." : "");
}

void trap() {
    if (connection) XSync(connection, False);
    error_seen = false;
}

bool trapped() {
    if (connection) XSync(connection, False);
    return error_seen;
}

TrappedError trapped_error() { return last_error; }

}  // namespace x11

const char* platform_failure_text() { return failure; }
