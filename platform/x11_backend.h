// Shared state of the X11/GLX backend. Includes Xlib and GLX, so only the
// backend's own sources (platform/x11_*.cpp) may include it.
#pragma once

#include <X11/Xlib.h>
#include <GL/glx.h>

#include <cstdint>
#include <vector>

#include "platform/platform.h"

// A window's own device context (every window of the game's class keeps one).
struct DeviceContextTag {
    WindowTag* window;
    int format;  // 0 until SetPixelFormat
};

struct WindowTag {
    Window xid;
    Colormap colormap;
    GLXFBConfig config;  // chosen at creation: X fixes the visual then
    WNDPROC procedure;
    int x, y;            // last known position on the root window
    bool position_known; // false while a frame's real ConfigureNotify left it relative
    bool reparented;     // inside a window manager's frame
    int width, height;
    bool mapped;
    bool minimised;
    // Keys reach the window: the focus is on it, or the pointer is in it while
    // the focus is on the root or an ancestor. Both follow focus events.
    bool focused;
    bool pointer_focused;
    bool destroying;    // inside the game's own DestroyWindow: its focus events change nothing
    bool gone;          // destroyed by another client: no request may name it again
    bool focus_wanted;  // SetFocus came before the server had mapped it
    DeviceContextTag dc;
};

struct GlContextTag {
    GLXContext context;
};

namespace x11 {

// The one connection of the process. display() opens it on first use and,
// after a failed attempt, tries again at most once a second; open_display()
// tries at once; current_display() never tries.
Display* display();
Display* open_display();
Display* current_display();

// The monotonic clock in nanoseconds.
int64_t monotonic_ns();

void set_failure(const char* text);
void clear_failure();
// The failure where the connection could not be opened.
void set_connection_failure();

// Protocol errors go to the backend's own handler, which records them. trap()
// forgets earlier errors; trapped() waits for the server and tells whether a
// request since trap() failed.
void trap();
bool trapped();
// The request (major opcode) and error code of the last error recorded.
struct TrappedError {
    int request, code;
};
TrappedError trapped_error();

extern Atom wm_protocols, wm_delete_window, motif_wm_hints, net_wm_state, net_wm_state_hidden, net_wm_pid;
// The first event number of XKB, 0 where the server has none.
extern int xkb_event_base;

// Windows alive now; a handle not in the list is refused.
extern std::vector<WindowTag*> windows;
WindowTag* find_window(HWND window);
// The same, but null for a window that another client has destroyed.
WindowTag* live_window(HWND window);
WindowTag* window_of(Window xid);

// Procedure of the only registered class, for messages without a live window.
WNDPROC sole_class_procedure();

// A double-buffered RGBA config with depth >= 16 and exactly 8 bits per colour channel.
bool choose_config(Display* d, GLXFBConfig* config);

// Virtual-key code of a key code (0: the key has none), from the keyboard
// description (x11_keys.cpp): read_key_table reads it again, build_key_table
// does so and counts it, whenever the key map changes. The table gives a key
// its code as the key goes down; a key held stays the code it went down as
// (x11_input.cpp), whatever the table says since.
void read_key_table(Display* d);
int vk_of_keycode(unsigned keycode);
void build_key_table(Display* d);

// The server's idle timer starts both the screen saver and the display's
// power saving, and a game played with the mouse held still gives it no
// input for minutes. While a window is shown, not minimised and holds the
// keyboard focus this resets the timer, at most once a second; the request
// goes out with the next flush.
void hold_off_screen_saver();

// Whether one of the layer's windows holds the keyboard focus. Only then do
// the polls answer from the device, and only for what the game's windows
// saw go down: keys typed into other programs never act in the game.
bool focus_held();
inline bool holds_focus(const WindowTag* w) { return w->focused || w->pointer_focused; }
// Before the game destroys its own window: the focus it loses that way is no
// loss to the game, which goes on with its next window, so nothing is
// released; that window's focus brings the key flags in line again.
void let_go_of_focus(WindowTag* w);

// Waits until an event comes on the connection, at most `ms` milliseconds;
// returns at once when one is already queued.
void wait_for_event(Display* d, int ms);

// The cursor the window shows for the current ShowCursor counter.
void apply_cursor(WindowTag* w);

// Appends a message to the layer's queue.
void post(HWND window, UINT message, WPARAM wparam, LPARAM lparam, DWORD time);
// Turns one X event into queued messages.
void translate_event(Display* d, XEvent& event);

// Key and button state from XInput2 raw events, selected on the root window
// so that they come whatever window has the focus. Without XInput2 the polls
// ask the server instead.
void start_device_tracking(Display* d);
// Tests: whether the polls answer from raw events, where the server has
// XInput2 (else they ask the server), and whether the one-shot timer decides
// that the device is due to be read again (else the clock, at every poll).
// Both are on at start; a change takes effect at the next poll.
void use_raw_input(bool on);
void use_aging_timer(bool on);
// Tests: how many times the key table has been built since the start.
int key_table_builds();
// Takes whatever the socket already holds, without blocking or a round trip:
// raw events update the device state, the rest go to the message queue.
void read_waiting_events(Display* d);

}  // namespace x11
