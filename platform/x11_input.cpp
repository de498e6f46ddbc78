// Key and pointer polling, and the message queue fed from X events.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/XInput2.h>

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include "platform/seam_state.h"
#include "platform/x11_backend.h"

namespace {

// The device state is read at most once a millisecond and every poll in
// between answers from it: a frame polls once per cell, up to millions of
// times, and even a clock read per poll would be a good part of its cost.
constexpr int64_t device_state_life_ns = 1000000;

// What the device holds: keys by key code, buttons by their number after the
// pointer mapping (1 to 3; the wheel and extra buttons are never polled).
struct Held {
    uint8_t key[256];
    uint8_t button[4];
};

// The device state, asked of the server: the scheme when the server has no
// XInput2.
struct Snapshot {
    Held held;
    POINT cursor;
    bool cursor_known;
};
Snapshot snapshot;

// With XInput2 the server reports every change of the device as a raw event,
// whatever window has the focus; the polls read the socket without a round
// trip, at most once a millisecond. Raw events give a button's physical
// number, before the pointer mapping.
struct Tracking {
    bool wanted = true;
    bool selected;  // raw events come on this connection
    bool on;        // and the polls answer from them
    int opcode;
    uint8_t physical_button_held[256];
    Held held;
};
Tracking tracking;

// The button that each physical button is after the pointer mapping; 0 for
// a disabled one.
uint8_t pointer_map[256];

// The cursor of the polls while raw events give the keys: one query serves
// every GetCursorPos of the same millisecond (the crosshair asks twice).
struct CursorSnapshot {
    bool valid;
    int64_t taken_ns;
    POINT cursor;
    bool known;
};
CursorSnapshot cursor_snapshot;

// Buttons that the game saw go down: pressed in its window. Only these count
// while held, and a button stays seen until it is found up.
uint8_t button_seen_down[4];

// Each key's hold, by key code. The press that begins a hold gives the key
// the key table's code, and the key is that code until it is let go: in its
// repeats and its release, in the polls and in what a return of the focus
// gives back, whatever the key map became meanwhile; its next press takes the
// new map. Each key holds on its own, so of two keys of one code (the Ctrl
// keys) one let go leaves the other held.
//
// Only a key that the game saw go down counts while held: its press reached
// the window, which holds the focus when the server sends it one. A key
// pressed in another program and still down when the focus comes back (ESC
// closing a dialog, say) does not act. A key stays seen until it is found up,
// wherever it is let go: one held through a change of window, or (with raw
// events) through a spell in another program, still counts. A repeat is a
// press.
struct KeyHold {
    uint8_t vk;        // the code it went down as
    bool held;         // not found up since: a press is a repeat
    bool seen;         // its press reached the game's window
    bool release_due;  // its release event is still to come, and goes up as vk
};
KeyHold holds[256];

// A press, raw or in the window: a key found up begins a hold.
KeyHold& press_key(unsigned keycode) {
    KeyHold& h = holds[keycode];
    if (!h.held) h = {static_cast<uint8_t>(x11::vk_of_keycode(keycode)), true, false, true};
    return h;
}

// Found up, by a reading of the device or a raw event: the release event,
// where one comes, follows.
void let_go(KeyHold& h) { h.held = h.seen = false; }

// The polls' answers by virtual-key code: held and seen to go down, made
// again whenever either changes. The polls read them while a window of the
// layer holds the keyboard focus, else a table of keys all up.
uint8_t answers[256];
bool focus_is_held;
const uint8_t keys_all_up[256] = {};
const uint8_t* poll_answers = keys_all_up;

void choose_poll_answers() { poll_answers = focus_is_held ? answers : keys_all_up; }

struct ButtonMessages {
    int number;  // after the pointer mapping
    int vk;
    UINT down, up;
};
constexpr ButtonMessages button_messages[] = {{Button1, VK_LBUTTON, WM_LBUTTONDOWN, WM_LBUTTONUP},
                                              {Button3, VK_RBUTTON, WM_RBUTTONDOWN, WM_RBUTTONUP},
                                              {Button2, VK_MBUTTON, WM_MBUTTONDOWN, WM_MBUTTONUP}};

bool is_button_vk(int vk) { return vk == VK_LBUTTON || vk == VK_RBUTTON || vk == VK_MBUTTON; }

// By virtual-key code: a code is down while one of the keys that went down
// as it, or its button, is held and was seen to go down.
void fill_answers(uint8_t (&down)[256], const Held& held) {
    std::fill(std::begin(down), std::end(down), 0);
    for (int keycode = 0; keycode < 256; ++keycode)
        if (held.key[keycode] && holds[keycode].seen) down[holds[keycode].vk] = 1;
    down[0] = 0;
    for (const ButtonMessages& b : button_messages)
        down[b.vk] = held.button[b.number] && button_seen_down[b.number];
}

const Held& device_held() { return tracking.on ? tracking.held : snapshot.held; }

void derive_answers() { fill_answers(answers, device_held()); }

// What is found up was let go, wherever that happened.
void forget_released(const Held& held) {
    for (int keycode = 0; keycode < 256; ++keycode)
        if (!held.key[keycode]) let_go(holds[keycode]);
    for (int number = 1; number <= 3; ++number)
        if (!held.button[number]) button_seen_down[number] = 0;
}

// The mapped buttons the raw events hold.
void map_tracked_buttons() {
    std::fill(std::begin(tracking.held.button), std::end(tracking.held.button), 0);
    for (int physical = 1; physical < 256; ++physical) {
        int number = pointer_map[physical];
        if (tracking.physical_button_held[physical] && number >= 1 && number <= 3) tracking.held.button[number] = 1;
    }
}

// Codes whose down message went to the game without an up since, keys and
// buttons (at their virtual-key codes) alike: what key_down and mouse_button
// have been told.
uint8_t posted_down[256];

void note_posted(UINT message, WPARAM wparam) {
    if ((message == WM_KEYDOWN || message == WM_KEYUP) && wparam < 256 && !is_button_vk(static_cast<int>(wparam))) {
        posted_down[wparam] = message == WM_KEYDOWN;
        return;
    }
    for (const ButtonMessages& b : button_messages) {
        if (message == b.down) posted_down[b.vk] = 1;
        if (message == b.up) posted_down[b.vk] = 0;
    }
}

}  // namespace

namespace x11 {

int64_t monotonic_ns() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace x11

namespace {

using x11::monotonic_ns;

// Freshness without a clock read per poll: each read of the device arms a
// one-shot timer whose signal raises device_state_aged a millisecond later,
// and until then a poll answers from what was read. The signal goes to this
// thread alone, and what it interrupts is restarted. Where the timer cannot
// be had (the signal already has another handler, or no timer is left)
// the flag stays raised and the clock decides at every poll.
volatile std::sig_atomic_t device_state_aged = 1;

// Whatever becomes of the signal, every so many polls read the clock: an
// answer is never older than a millisecond by more than that many polls. A
// timer whose signal is found blocked or overdue there is given up for the
// clock.
constexpr int polls_per_clock_check = 4096;
constexpr int64_t overdue_signal_ns = 50000000;
int polls_before_clock_check = polls_per_clock_check;

constexpr int aging_signal = SIGALRM;

struct AgingTimer {
    bool wanted = true;
    bool tried;
    bool on;
    timer_t id;
    int64_t read_ns;  // when the device was last read
};
AgingTimer aging;

void raise_aged(int) { device_state_aged = 1; }

bool raises_aged(const struct sigaction& action) {
    return !(action.sa_flags & SA_SIGINFO) && action.sa_handler == raise_aged;
}

bool start_aging_timer() {
    struct sigaction previous;
    if (sigaction(aging_signal, nullptr, &previous) != 0) return false;
    if (!raises_aged(previous)) {
        if ((previous.sa_flags & SA_SIGINFO) || previous.sa_handler != SIG_DFL) return false;
        struct sigaction action = {};
        action.sa_handler = raise_aged;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        if (sigaction(aging_signal, &action, nullptr) != 0) return false;
    }
    // A signal mask survives exec, and a launcher may have blocked this one:
    // blocked, it would never raise the flag. The handler is in place first,
    // so a signal already pending only raises it.
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, aging_signal);
    if (pthread_sigmask(SIG_UNBLOCK, &only, nullptr) != 0) return false;
    sigevent event = {};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = aging_signal;
    event._sigev_un._tid = gettid();
    return timer_create(CLOCK_MONOTONIC, &event, &aging.id) == 0;
}

// Whether the timer's signal still reaches this thread and raises the flag.
bool aging_signal_arrives() {
    sigset_t mask;
    if (pthread_sigmask(SIG_BLOCK, nullptr, &mask) != 0 || sigismember(&mask, aging_signal)) return false;
    struct sigaction current;
    return sigaction(aging_signal, nullptr, &current) == 0 && raises_aged(current);
}

void stop_aging_timer() {
    if (aging.on) timer_delete(aging.id);
    aging.on = false;
    device_state_aged = 1;
}

bool aging_timer_on() {
    if (aging.wanted && !aging.tried) {
        aging.tried = true;
        aging.on = start_aging_timer();
    }
    return aging.on;
}

// Lowers the flag and has the timer raise it a millisecond from now.
bool arm_aging_timer() {
    device_state_aged = 0;
    itimerspec once = {};
    once.it_value.tv_nsec = device_state_life_ns;
    if (timer_settime(aging.id, 0, &once, nullptr) == 0) return true;
    stop_aging_timer();
    return false;
}

// The next poll reads the device, whatever its last read.
void age_device_state() {
    device_state_aged = 1;
    aging.read_ns = INT64_MIN / 2;
}

// The cursor on the root window and the button mask, one round trip.
bool query_pointer(Display* d, POINT* cursor, unsigned int* buttons) {
    Window root, child;
    int root_x, root_y, win_x, win_y;
    *buttons = 0;
    if (!XQueryPointer(d, DefaultRootWindow(d), &root, &child, &root_x, &root_y, &win_x, &win_y,
                       buttons))
        return false;
    *cursor = {root_x, root_y};
    return true;
}

// The server's key map and pointer: two round trips.
struct DeviceReading {
    char keys[32];
    unsigned int buttons;
    POINT cursor;
    bool cursor_known;
};

void read_device(Display* d, DeviceReading* r) {
    XQueryKeymap(d, r->keys);
    r->cursor_known = query_pointer(d, &r->cursor, &r->buttons);
}

// Which button each physical one is: raw events give the physical number.
void read_pointer_map(Display* d) {
    unsigned char map[256] = {};
    int count = XGetPointerMapping(d, map, sizeof map);
    std::fill(std::begin(pointer_map), std::end(pointer_map), 0);
    for (int physical = 1; physical <= count && physical < 256; ++physical) pointer_map[physical] = map[physical - 1];
    map_tracked_buttons();
}

// The server's pointer mask holds the buttons after the mapping.
Held held_in(const DeviceReading& r) {
    Held held = {};
    for (int keycode = 0; keycode < 256; ++keycode) held.key[keycode] = (r.keys[keycode / 8] >> (keycode % 8)) & 1;
    held.button[Button1] = (r.buttons & Button1Mask) != 0;
    held.button[Button2] = (r.buttons & Button2Mask) != 0;
    held.button[Button3] = (r.buttons & Button3Mask) != 0;
    return held;
}

void take_snapshot() {
    snapshot.held = {};
    snapshot.cursor_known = false;
    Display* d = x11::display();
    if (!d) {  // no display: every key reads up
        derive_answers();
        return;
    }
    DeviceReading r = {};
    read_device(d, &r);
    snapshot.held = held_in(r);
    snapshot.cursor = r.cursor;
    snapshot.cursor_known = r.cursor_known;
    // Every event that came before the answer is in now: what it shows up
    // was let go, and what it shows held counts once its press is taken.
    // Taking the focus changes also lets the polls follow the focus where no
    // message is taken.
    forget_released(snapshot.held);
    derive_answers();
    x11::read_waiting_events(d);
}

// Another client may send a window any event (XSendEvent); only the
// server's own tell what the keys, the pointer, the window and the key map
// did.
bool sent_by_a_client(const XEvent& event) {
    if (event.type == x11::xkb_event_base && x11::xkb_event_base) return event.xany.send_event;
    switch (event.type) {
    case KeyPress:
    case KeyRelease:
    case ButtonPress:
    case ButtonRelease:
    case MotionNotify:
    case EnterNotify:
    case LeaveNotify:
    case FocusIn:
    case FocusOut:
    case MapNotify:
    case UnmapNotify:
    case DestroyNotify:
    case ReparentNotify:
    case MappingNotify:
    case GenericEvent:
        return event.xany.send_event;
    default:
        return false;
    }
}

bool is_raw_event(const XEvent& event) {
    return tracking.selected && event.type == GenericEvent && event.xcookie.extension == tracking.opcode;
}

// Returns whether the event was a raw one (taken, whatever its kind).
bool take_raw_event(Display* d, XEvent& event) {
    if (!is_raw_event(event)) return false;
    if (event.xcookie.send_event || !XGetEventData(d, &event.xcookie)) return true;
    const XIRawEvent* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
    int detail = raw->detail;
    // The server sends a device change as a raw event first, then as the
    // window's event: a release read here is let go wherever it happened.
    switch (event.xcookie.evtype) {
    case XI_RawKeyPress:
    case XI_RawKeyRelease:
        if (detail >= 0 && detail < 256) {
            bool press = event.xcookie.evtype == XI_RawKeyPress;
            tracking.held.key[detail] = press;
            if (tracking.on && press) press_key(static_cast<unsigned>(detail));
            if (tracking.on && !press) let_go(holds[detail]);
        }
        break;
    case XI_RawButtonPress:
    case XI_RawButtonRelease:
        if (detail >= 1 && detail < 256) {
            bool press = event.xcookie.evtype == XI_RawButtonPress;
            tracking.physical_button_held[detail] = press;
            map_tracked_buttons();
            int number = pointer_map[detail];
            if (!press && tracking.on && number >= 1 && number <= 3 && !tracking.held.button[number])
                button_seen_down[number] = 0;
        }
        break;
    default:
        break;
    }
    XFreeEventData(d, &event.xcookie);
    derive_answers();
    return true;
}

// For a poll that finds device_state_aged raised or its clock check due.
void refresh_device_state() {
    polls_before_clock_check = polls_per_clock_check;
    int64_t now = monotonic_ns();
    int64_t age = now - aging.read_ns;
    if (!(aging.on && device_state_aged)) {
        if (age < device_state_life_ns) return;
        // Old, and the timer has not said so: its signal is late, or cannot come.
        if (aging.on && (age > device_state_life_ns + overdue_signal_ns || !aging_signal_arrives()))
            stop_aging_timer();
    }
    aging.read_ns = now;
    if (aging_timer_on()) arm_aging_timer();
    if (tracking.on)
        x11::read_waiting_events(x11::current_display());
    else
        take_snapshot();
}

void refresh_cursor_snapshot() {
    int64_t now = monotonic_ns();
    if (cursor_snapshot.valid && now - cursor_snapshot.taken_ns < device_state_life_ns) return;
    cursor_snapshot.valid = true;
    cursor_snapshot.taken_ns = now;
    cursor_snapshot.known = false;
    Display* d = x11::current_display();
    if (!d) return;
    unsigned int mask = 0;
    cursor_snapshot.known = query_pointer(d, &cursor_snapshot.cursor, &mask);
}

LPARAM point_lparam(int x, int y) {
    uint32_t packed = (static_cast<uint32_t>(y) & 0xFFFFu) << 16 | (static_cast<uint32_t>(x) & 0xFFFFu);
    return static_cast<LPARAM>(packed);
}

WPARAM activation(bool active, bool minimised) {
    return (active ? 1u : 0u) | (minimised ? 0x10000u : 0u);
}

bool window_state_hidden(Display* d, Window xid) {
    Atom type;
    int format;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    bool hidden = false;
    if (XGetWindowProperty(d, xid, x11::net_wm_state, 0, 64, False, XA_ATOM, &type, &format, &count,
                           &remaining, &data) == Success &&
        data && format == 32) {
        const Atom* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count; ++i)
            if (atoms[i] == x11::net_wm_state_hidden) hidden = true;
    }
    if (data) XFree(data);
    return hidden;
}

void set_minimised(WindowTag* w, bool minimised, DWORD time) {
    if (w->minimised == minimised) return;
    w->minimised = minimised;
    x11::post(w, WM_ACTIVATE, activation(!minimised, minimised), 0, time);
}

// Without detectable auto-repeat a held key arrives as release-press pairs
// with one timestamp: the release is then no release. The pair may reach the
// socket apart. Raw events may come between the two; the queue is only
// looked at, never changed.
struct NextEvent {
    bool found;
    XEvent event;
};

Bool look_at_next(Display*, XEvent* event, XPointer data) {
    NextEvent* next = reinterpret_cast<NextEvent*>(data);
    if (next->found || is_raw_event(*event)) return False;
    next->found = true;
    next->event = *event;
    return False;
}

// A copy of the first waiting event that is not a raw one, if there is one;
// the queue is only looked at, never changed.
bool next_waiting_event(Display* d, XEvent* out) {
    if (XEventsQueued(d, QueuedAfterReading) == 0) return false;
    NextEvent next = {};
    XEvent unused;
    XCheckIfEvent(d, &unused, look_at_next, reinterpret_cast<XPointer>(&next));
    if (next.found) *out = next.event;
    return next.found;
}

bool is_repeat_press(const XEvent& next, const XKeyEvent& release) {
    return next.type == KeyPress && !next.xkey.send_event && next.xkey.keycode == release.keycode &&
           next.xkey.time == release.time && next.xkey.window == release.window;
}

bool is_repeat_release(Display* d, const XKeyEvent& release) {
    if (release.send_event) return false;  // not the server's: dropped, and asks nothing
    // A repeat makes no raw events: a real release's raw one came first.
    if (tracking.on) return tracking.held.key[release.keycode & 0xFF];
    XEvent next;
    if (next_waiting_event(d, &next)) return is_repeat_press(next, release);
    // Nothing behind it yet: the server, asked, has sent what came before
    // its answer, and a key that its repeat's release left down is down.
    char keys[32];
    XQueryKeymap(d, keys);
    if (next_waiting_event(d, &next)) return is_repeat_press(next, release);
    return (keys[release.keycode / 8 & 31] >> (release.keycode % 8)) & 1;
}

// The events of one change of focus come together (an out, then an in):
// the game hears of the change once the last is in, not of the moment
// between them.
bool focus_change_goes_on(Display* d) {
    XEvent next;
    if (!next_waiting_event(d, &next)) return false;
    bool focus_kind = next.type == FocusIn || next.type == FocusOut || next.type == EnterNotify ||
                      next.type == LeaveNotify;
    return focus_kind && !next.xany.send_event && x11::window_of(next.xany.window);
}

// The messages that tell the game what changed while its window could not
// hear the keys: keys by code ascending, then the buttons.
void post_changes(WindowTag* w, const uint8_t (&down)[256]) {
    for (int vk = 1; vk < 256; ++vk)
        if (!is_button_vk(vk) && down[vk] != posted_down[vk])
            x11::post(w, down[vk] ? WM_KEYDOWN : WM_KEYUP, static_cast<WPARAM>(vk), 0, 0);
    for (const ButtonMessages& b : button_messages)
        if (down[b.vk] != posted_down[b.vk]) x11::post(w, down[b.vk] ? b.down : b.up, 0, 0, 0);
}

void focus_changed(Display* d, WindowTag* w) {
    bool held = std::any_of(x11::windows.begin(), x11::windows.end(), x11::holds_focus);
    if (held == focus_is_held) return;
    focus_is_held = held;
    choose_poll_answers();
    // Keys and buttons released elsewhere never reach the window: at the
    // return they are up. What the game saw go down and is held still goes
    // down again, as the code it went down as; what went down elsewhere
    // counts only once it repeats here.
    uint8_t down[256] = {};
    if (held) {
        DeviceReading r = {};
        read_device(d, &r);
        Held now = held_in(r);
        forget_released(now);
        if (!tracking.on) snapshot.held = now;
        derive_answers();
        fill_answers(down, now);
    } else if (!tracking.on) {
        // Without raw events a release elsewhere shows only in a snapshot,
        // and the game's pauses take none: a key let go and pressed again
        // meanwhile would read as held through. None is taken to be: keys
        // count again once they repeat or are pressed in the game, a repeat
        // as the code the key went down as. A button's release comes to the
        // window that saw its press.
        for (KeyHold& h : holds) h.seen = false;
        derive_answers();
    }
    post_changes(w, down);
}

void settle_focus(Display* d, WindowTag* w) {
    if (!focus_change_goes_on(d)) focus_changed(d, w);
}

// Focus events tell where the keys go. A grab's focus-out counts: another
// client takes the keys. Its focus-in does not: the game never grabs the
// keyboard, so a grab on its window is another client's, which has the keys.
// Those while a grab lasts do not count either, as the keys go to the grab
// until its end says where they go next.
bool focus_event_counts(const XFocusChangeEvent& e) {
    return e.mode != NotifyWhileGrabbed && !(e.type == FocusIn && e.mode == NotifyGrab);
}

void follow_focus(Display* d, WindowTag* w, const XFocusChangeEvent& e) {
    bool in = e.type == FocusIn;
    if (focus_event_counts(e) && !w->destroying) {
        switch (e.detail) {
        case NotifyPointer:
            w->pointer_focused = in;
            break;
        case NotifyInferior:
            // Out: the focus went to a window inside this one, whose keys are its own.
            if (in) w->focused = true;
            break;
        case NotifyAncestor:
        case NotifyVirtual:
        case NotifyNonlinear:
        case NotifyNonlinearVirtual:
            w->focused = in;
            break;
        default:
            break;
        }
    }
    settle_focus(d, w);
}

// With the focus on the root, or following the pointer, the keys go to the
// window under the pointer, and the pointer's crossings move them with no
// focus event. A crossing's focus flag says whether the keys may follow it.
// The keys follow the pointer itself, even while a grab holds it, but the
// crossings of another client's grab go to that client: the game cannot
// see where the pointer goes. So the end of a grab, which tells where the
// pointer is, counts as any crossing does; a grab's leave takes the keys
// away until then, and a grab's entry, which moves no pointer, gives none.
void follow_crossing(Display* d, WindowTag* w, const XCrossingEvent& e) {
    bool enter = e.type == EnterNotify;
    if (e.detail != NotifyInferior && !w->destroying && (e.mode != NotifyGrab || !enter))
        w->pointer_focused = enter && e.focus && !w->focused;
    settle_focus(d, w);
}

void take_event(Display* d, XEvent& event) {
    if (take_raw_event(d, event)) return;
    if (event.type == KeyRelease && is_repeat_release(d, event.xkey)) return;
    x11::translate_event(d, event);
}

void pump_events() {
    Display* d = x11::current_display();
    if (!d) return;
    while (XPending(d) > 0) {
        XEvent event;
        XNextEvent(d, &event);
        take_event(d, event);
    }
}

int key_table_build_count;

}  // namespace

namespace x11 {

void build_key_table(Display* d) {
    ++key_table_build_count;
    read_key_table(d);
}

void start_device_tracking(Display* d) {
    tracking.on = false;
    read_pointer_map(d);
    derive_answers();
    age_device_state();
    if (!tracking.wanted) return;
    int event = 0, error = 0;
    if (!XQueryExtension(d, "XInputExtension", &tracking.opcode, &event, &error)) return;
    int major = 2, minor = 2;
    if (XIQueryVersion(d, &major, &minor) != Success || major < 2) return;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    XIEventMask mask = {XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    trap();
    XISelectEvents(d, DefaultRootWindow(d), &mask, 1);
    if (trapped()) return;
    tracking.selected = true;
    // Selected first, asked second: a change after the answer also comes as
    // an event, and applying it again changes nothing.
    DeviceReading r = {};
    read_device(d, &r);
    tracking.held = held_in(r);
    for (int physical = 1; physical < 256; ++physical) {
        int number = pointer_map[physical];
        tracking.physical_button_held[physical] = number >= 1 && number <= 3 && tracking.held.button[number];
    }
    tracking.on = true;
    derive_answers();
}

void use_raw_input(bool on) {
    tracking.wanted = on;
    Display* d = current_display();
    if (on && d && !tracking.on) start_device_tracking(d);
    if (!on) tracking.on = false;
    derive_answers();
    age_device_state();
}

bool focus_held() { return focus_is_held; }

int key_table_builds() { return key_table_build_count; }

void let_go_of_focus(WindowTag* w) {
    w->focused = w->pointer_focused = false;
    focus_is_held = std::any_of(windows.begin(), windows.end(), holds_focus);
    choose_poll_answers();
}

void use_aging_timer(bool on) {
    aging.wanted = on;
    if (!on) stop_aging_timer();
    if (on && !aging.on) aging.tried = false;
    age_device_state();
}

void read_waiting_events(Display* d) {
    if (!d) return;
    // Reads the socket only once Xlib's own queue is empty, and never waits.
    while (XEventsQueued(d, QueuedAfterReading) > 0) {
        XEvent event;
        XNextEvent(d, &event);
        take_event(d, event);
    }
}

void wait_for_event(Display* d, int ms) {
    if (!d || XEventsQueued(d, QueuedAfterFlush) > 0) return;
    // The aging timer's signal interrupts poll; the rest goes on to its end.
    int64_t end = monotonic_ns() + int64_t{ms} * 1000000;
    for (;;) {
        int64_t left_ms = (end - monotonic_ns() + 999999) / 1000000;
        if (left_ms <= 0) return;
        pollfd socket = {ConnectionNumber(d), POLLIN, 0};
        int ready = poll(&socket, 1, static_cast<int>(left_ms));
        if (ready >= 0 || errno != EINTR) return;
    }
}

void post(HWND window, UINT message, WPARAM wparam, LPARAM lparam, DWORD time) {
    MSG msg = {};
    msg.hwnd = window;
    msg.message = message;
    msg.wParam = wparam;
    msg.lParam = lparam;
    msg.time = time;
    seam_state::queue.push_back(msg);
    note_posted(message, wparam);
}

void translate_event(Display* d, XEvent& event) {
    if (sent_by_a_client(event)) return;
    if (event.type == xkb_event_base && xkb_event_base) {
        int kind = reinterpret_cast<const XkbAnyEvent&>(event).xkb_type;
        if (kind == XkbNewKeyboardNotify || kind == XkbMapNotify) build_key_table(d);
        return;
    }
    if (event.type == MappingNotify) {
        if (event.xmapping.request == MappingPointer) {
            read_pointer_map(d);
            derive_answers();
            return;
        }
        XRefreshKeyboardMapping(&event.xmapping);
        build_key_table(d);
        return;
    }
    WindowTag* w = window_of(event.xany.window);
    if (!w) return;
    switch (event.type) {
    case KeyPress:
    case KeyRelease: {
        // A key event reaches the window that holds the focus (or has the
        // pointer while the focus is on the root): the game sees it.
        if (event.xkey.keycode >= 256) return;
        int vk = 0;
        if (event.type == KeyPress) {
            KeyHold& h = press_key(event.xkey.keycode);
            h.seen = true;
            vk = h.vk;
        } else {
            KeyHold& h = holds[event.xkey.keycode];
            vk = h.release_due ? h.vk : vk_of_keycode(event.xkey.keycode);
            h = {};
        }
        derive_answers();
        if (vk == 0) return;  // keys without a code are not delivered
        post(w, event.type == KeyPress ? WM_KEYDOWN : WM_KEYUP, static_cast<WPARAM>(vk),
             static_cast<LPARAM>(event.xkey.keycode) << 16 | 1, static_cast<DWORD>(event.xkey.time));
        return;
    }
    case MotionNotify:
        // While a button is held the window hears the pointer everywhere (the
        // implicit grab); the game follows it only over the client area.
        if (!event.xmotion.same_screen || event.xmotion.x < 0 || event.xmotion.y < 0 ||
            event.xmotion.x >= w->width || event.xmotion.y >= w->height)
            return;
        post(w, WM_MOUSEMOVE, 0, point_lparam(event.xmotion.x, event.xmotion.y),
             static_cast<DWORD>(event.xmotion.time));
        return;
    case ButtonPress:
    case ButtonRelease: {
        // The press came to the window, not to another program's or to a
        // window manager's grab; its release comes here too, wherever the
        // pointer is. The number is the mapped one.
        bool press = event.type == ButtonPress;
        for (const ButtonMessages& b : button_messages) {
            if (static_cast<int>(event.xbutton.button) != b.number) continue;
            button_seen_down[b.number] = press;
            derive_answers();
            post(w, press ? b.down : b.up, 0, point_lparam(event.xbutton.x, event.xbutton.y),
                 static_cast<DWORD>(event.xbutton.time));
        }
        return;  // the wheel and extra buttons are not delivered
    }
    case FocusIn:
    case FocusOut:
        if (event.xfocus.detail != NotifyPointer && event.xfocus.detail != NotifyInferior &&
            focus_event_counts(event.xfocus))
            post(w, WM_ACTIVATE, activation(event.type == FocusIn, w->minimised), 0, 0);
        follow_focus(d, w, event.xfocus);
        return;
    case EnterNotify:
    case LeaveNotify:
        follow_crossing(d, w, event.xcrossing);
        return;
    case MapNotify:
        w->mapped = true;
        set_minimised(w, false, 0);
        if (w->focus_wanted) {
            w->focus_wanted = false;
            XSetInputFocus(d, w->xid, RevertToParent, CurrentTime);
        }
        return;
    case UnmapNotify:
        w->mapped = false;
        set_minimised(w, true, 0);
        return;
    case PropertyNotify:
        if (event.xproperty.atom == net_wm_state)
            set_minimised(w, window_state_hidden(d, w->xid), static_cast<DWORD>(event.xproperty.time));
        return;
    case ReparentNotify:
        w->reparented = event.xreparent.parent != DefaultRootWindow(d);
        w->position_known = !w->reparented;
        w->x = event.xreparent.x;
        w->y = event.xreparent.y;
        return;
    case ConfigureNotify:
        // A framed window's real notices are relative to the frame. A window
        // manager sends one on the root after a move, but any client can send
        // one: of a sent notice only the position counts, never the size.
        w->position_known = !w->reparented || event.xconfigure.send_event;
        if (w->position_known) {
            w->x = event.xconfigure.x;
            w->y = event.xconfigure.y;
        }
        if (event.xconfigure.send_event) return;
        if (event.xconfigure.width != w->width || event.xconfigure.height != w->height) {
            w->width = event.xconfigure.width;
            w->height = event.xconfigure.height;
            post(w, WM_SIZE, 0, point_lparam(w->width, w->height), 0);
        }
        return;
    case DestroyNotify:
        // Another client destroyed the window (the game's own DestroyWindow
        // marks it first): the game cannot go on without it, so this is the
        // close request, and the shutdown that follows must not touch it.
        if (event.xdestroywindow.window != w->xid || w->destroying || w->gone) return;
        w->gone = true;
        w->mapped = false;
        let_go_of_focus(w);  // keys typed elsewhere meanwhile are not the game's
        set_minimised(w, true, 0);
        post(w, WM_CLOSE, 0, 0, 0);
        return;
    case ClientMessage:
        if (event.xclient.message_type == wm_protocols && event.xclient.format == 32 &&
            static_cast<Atom>(event.xclient.data.l[0]) == wm_delete_window)
            post(w, WM_CLOSE, 0, 0, 0);
        return;
    default:
        return;
    }
}

}  // namespace x11

SHORT GetAsyncKeyState(int vk) {
    if (seam_state::fake_keys) {
        seam_state::key_poll_log.push_back(vk);
        return vk >= 0 && vk < 256 ? static_cast<SHORT>(seam_state::key_table[vk]) : 0;
    }
    if (vk < 0 || vk >= 256) return 0;
    if (device_state_aged || --polls_before_clock_check == 0) refresh_device_state();
    return poll_answers[vk] ? static_cast<SHORT>(0x8000) : 0;
}

BOOL GetCursorPos(POINT* point) {
    if (!point) return FALSE;
    if (seam_state::fake_cursor) {
        *point = seam_state::cursor;
        return TRUE;
    }
    if (!tracking.on) {
        if (device_state_aged) refresh_device_state();
        if (!snapshot.cursor_known) return FALSE;
        *point = snapshot.cursor;
        return TRUE;
    }
    refresh_cursor_snapshot();
    if (!cursor_snapshot.known) return FALSE;
    *point = cursor_snapshot.cursor;
    return TRUE;
}

BOOL PeekMessageA(MSG* msg, HWND, UINT, UINT, UINT remove) {
    x11::hold_off_screen_saver();  // the draining below flushes it
    pump_events();
    if (seam_state::queue.empty()) {
        // Nothing waits: the record is left empty, so a loop that ends
        // without a quit message (ESC) ends with wParam 0.
        *msg = MSG{};
        return FALSE;
    }
    *msg = seam_state::queue.front();
    if (remove & PM_REMOVE) seam_state::queue.pop_front();
    return TRUE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageA(const MSG* msg) {
    if (!msg || msg->message == WM_QUIT) return 0;
    WindowTag* w = x11::find_window(msg->hwnd);
    WNDPROC procedure = w ? w->procedure : x11::sole_class_procedure();
    return procedure ? procedure(msg->hwnd, msg->message, msg->wParam, msg->lParam) : 0;
}

LRESULT DefWindowProcA(HWND, UINT message, WPARAM, LPARAM) {
    if (seam_state::default_handling_recorded) seam_state::default_log.push_back(message);
    return 0;
}

void PostQuitMessage(int code) { x11::post(nullptr, WM_QUIT, static_cast<WPARAM>(code), 0, 0); }
