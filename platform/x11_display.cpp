// The X display connection, the protocol error handler and failure texts.
#include <X11/XKBlib.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Whether anything takes a connection at the address: a server that is
// there but turns the game away still does. A server that does not answer
// within a few seconds counts as none.
bool answers(const sockaddr* address, socklen_t size) {
    int fd = socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    bool connected = connect(fd, address, size) == 0;
    if (!connected && errno == EINPROGRESS) {
        pollfd p = {fd, POLLOUT, 0};
        int error = 0;
        socklen_t error_size = sizeof error;
        connected = poll(&p, 1, 3000) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &error_size) == 0 &&
                    error == 0;
    }
    close(fd);
    return connected;
}

// A local server's socket, in the abstract namespace or as the file.
bool local_answers(int display, bool abstract) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    char* path = address.sun_path + (abstract ? 1 : 0);
    int length = snprintf(path, sizeof address.sun_path - 1, "/tmp/.X11-unix/X%d", display);
    socklen_t size = abstract ? static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length)
                              : static_cast<socklen_t>(sizeof address);
    return answers(reinterpret_cast<sockaddr*>(&address), size);
}

// A server over TCP at port 6000 + display; `found` false where the host
// name leads to no address. An IPv6 address may stand in brackets.
bool remote_answers(char* host, int display, bool* found) {
    addrinfo hints = {};
    hints.ai_socktype = SOCK_STREAM;
    char* bracket = strrchr(host, ']');
    if (host[0] == '[' && bracket && bracket[1] == '\0') {
        *bracket = '\0';
        ++host;
        hints.ai_flags |= AI_NUMERICHOST;
        hints.ai_family = AF_INET6;
    }
    *found = true;
    if (display < 0 || display > 65535 - 6000) return false;
    addrinfo* addresses = nullptr;
    char port[16];
    snprintf(port, sizeof port, "%d", 6000 + display);
    *found = getaddrinfo(*host ? host : "localhost", port, &hints, &addresses) == 0;
    if (!*found) return false;
    bool any = false;
    for (addrinfo* a = addresses; a && !any; a = a->ai_next) any = answers(a->ai_addr, a->ai_addrlen);
    freeaddrinfo(addresses);
    return any;
}

enum class NoConnection { UNREADABLE, NO_HOST, NO_SERVER, NO_SCREEN, REFUSED };

// Why the display `name` gave no connection, read as Xlib reads it:
// "[protocol/][host]:display[.screen]", a local socket where the host is
// empty or "unix" (or the protocol is "unix"), else TCP to the host; an
// empty host falls back to TCP on this machine. A server that is there has
// screen 0, so only another screen asks it once more for its screens.
NoConnection why_no_connection(const char* name, int* screen) {
    char* host = nullptr;
    int display = 0;
    if (!xcb_parse_display(name, &host, &display, screen)) return NoConnection::UNREADABLE;
    const char* slash = strrchr(name, '/');
    bool unix_protocol = slash && slash - name == 4 && strncmp(name, "unix", 4) == 0;
    bool local = unix_protocol || !*host || strcmp(host, "unix") == 0;
    bool named = *host != '\0', found = true, there = false;
    if (local) there = local_answers(display, true) || local_answers(display, false);
    if (!there && (!local || (!slash && !named))) there = remote_answers(host, display, &found);
    free(host);
    if (!found && named) return NoConnection::NO_HOST;
    if (!there) return NoConnection::NO_SERVER;
    if (*screen != 0) {
        int ignored = 0;
        xcb_connection_t* c = xcb_connect(name, &ignored);
        bool no_screen = xcb_connection_has_error(c) == XCB_CONN_CLOSED_INVALID_SCREEN;
        xcb_disconnect(c);
        if (no_screen) return NoConnection::NO_SCREEN;
    }
    return NoConnection::REFUSED;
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
    // The name is outside input: only its printable characters reach the
    // terminal.
    const char* name = getenv("DISPLAY");
    if (!name || !*name) {
        set_failure("no X display");
        return;
    }
    char shown[67];
    size_t length = 0;
    for (; name[length] && length < 63; ++length)
        shown[length] = name[length] >= 0x20 && name[length] < 0x7F ? name[length] : '?';
    snprintf(shown + length, sizeof shown - length, "%s", name[length] ? "..." : "");
    int screen = 0;
    switch (why_no_connection(name, &screen)) {
    case NoConnection::UNREADABLE:
        snprintf(failure, sizeof failure, "the X display name %s cannot be read", shown);
        break;
    case NoConnection::NO_HOST:
        snprintf(failure, sizeof failure, "the host of the X display %s cannot be found", shown);
        break;
    case NoConnection::NO_SERVER:
        snprintf(failure, sizeof failure, "there is no X server at %s", shown);
        break;
    case NoConnection::NO_SCREEN:
        snprintf(failure, sizeof failure, "the X display %s has no screen %d", shown, screen);
        break;
    case NoConnection::REFUSED:
        snprintf(failure, sizeof failure, "the X display %s refused the connection", shown);
        break;
    }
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
