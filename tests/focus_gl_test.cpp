// Input while the game's window is not in front, over the real X backend:
// real synthetic input (XTest) and a second client's window taking the
// keyboard focus, as another program on the desktop would. Keys and buttons
// act only while the game's window holds the focus, the key flags follow the
// focus's loss and return, and the polls stay fresh where the timer's signal
// is blocked.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/seam.h"
#include "shell/gl_window.h"
#include "shell/input.h"
#include "shell/winmain.h"
#include "world/world.h"
#include "tests/support/game_state.h"
// Last: Xlib's macros would clash with the headers above.
#include <X11/keysym.h>

#include "platform/x11_backend.h"
#include "tests/support/game_window_test.h"
#include "tests/support/held_keys.h"
#include "tests/support/sent_xkb.h"

namespace {

using probe::any_reads_down;
using probe::poll_until;

using Clock = std::chrono::steady_clock;
using Input = std::vector<std::pair<UINT, WPARAM>>;

constexpr UINT presses[] = {WM_KEYDOWN, WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
constexpr UINT releases[] = {WM_KEYUP, WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};

bool is_release(UINT message) { return std::ranges::find(releases, message) != std::end(releases); }
bool is_input(UINT message) { return is_release(message) || std::ranges::find(presses, message) != std::end(presses); }

// Records the key and button messages that `wanted` picks, as the game takes them.
std::function<void(const MSG&)> record(Input& into, bool (*wanted)(UINT) = is_input) {
    return [&into, wanted](const MSG& m) {
        if (wanted(m.message)) into.emplace_back(m.message, m.message == WM_KEYDOWN || m.message == WM_KEYUP ? m.wParam : 0);
    };
}

Input first(const Input& all, size_t n) { return Input(all.begin(), all.begin() + static_cast<long>(std::min(n, all.size()))); }

// The game's window open and in front; both ways of polling, raw events or
// asking the server (as on a server without XInput2).
class Focus : public GameWindowTest, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        x11::use_raw_input(GetParam());
        GameWindowTest::SetUp();
        if (HasFatalFailure()) return;
        buttons = XGetPointerMapping(probe_display, pointer_map, sizeof pointer_map);
        ASSERT_TRUE(probe::pump_until([] { return x11::focus_held(); })) << "the window takes the focus at its open";
    }
    void TearDown() override {
        input.release_all();
        if (probe_display) {
            // The server's settings outlive the test: put them back.
            XAutoRepeatOn(probe_display);
            XSetPointerMapping(probe_display, pointer_map, buttons);
        }
        GameWindowTest::TearDown();
        x11::use_raw_input(true);
    }

    void key(KeySym sym, bool down) {
        input.key(XKeysymToKeycode(probe_display, sym), down);
        XSync(probe_display, False);
    }
    // Without repeats a key held in another program never reaches the
    // game's window as a press, however long it is held.
    void no_auto_repeat() {
        XAutoRepeatOff(probe_display);
        XSync(probe_display, False);
    }
    // The first three buttons' mapping; the others keep theirs.
    void map_buttons(const std::array<unsigned char, 3>& first) {
        unsigned char map[256];
        std::copy(pointer_map, pointer_map + buttons, map);
        std::copy(first.begin(), first.end(), map);
        ASSERT_EQ(XSetPointerMapping(probe_display, map, buttons), MappingSuccess);
        XSync(probe_display, False);
    }
    void button(unsigned b, bool down) {
        input.button(b, down);
        XSync(probe_display, False);
    }
    void move_pointer(int x, int y) {
        XTestFakeMotionEvent(probe_display, DefaultScreen(probe_display), x, y, CurrentTime);
        XSync(probe_display, False);
    }
    // Another program's window in front, at (400, 400), once the game knows.
    void focus_elsewhere() {
        probe::focus_elsewhere(probe_display);
        ASSERT_TRUE(probe::pump_until([] { return !x11::focus_held(); }));
    }
    void focus_back() {
        probe::give_focus(probe_display, window);
        ASSERT_TRUE(probe::pump_until([] { return x11::focus_held(); }));
    }
    // Everything the server has sent the game so far, taken: the test's
    // requests are through, and the game's own round trip comes back after
    // whatever they had the server send it. Returns the requests that the
    // game made while taking it.
    unsigned long take_what_the_server_sent(const std::function<void(const MSG&)>& seen = nullptr) {
        Display* game = x11::current_display();
        XSync(probe_display, False);
        XSync(game, False);
        unsigned long first = XNextRequest(game);
        probe::pump(seen);
        return XNextRequest(game) - first;
    }
    // No window manager, and the keys go to the window under the pointer.
    void focus_follows_the_pointer() {
        XSetInputFocus(probe_display, PointerRoot, RevertToPointerRoot, CurrentTime);
        take_what_the_server_sent();
    }
    bool server_holds(KeySym sym) {
        char keys[32];
        XQueryKeymap(probe_display, keys);
        KeyCode k = XKeysymToKeycode(probe_display, sym);
        return (keys[k / 8] & (1 << (k % 8))) != 0;
    }

    unsigned char pointer_map[256] = {};
    int buttons = 0;
};

INSTANTIATE_TEST_SUITE_P(RawAndAsked, Focus, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "RawEvents" : "AskingTheServer");
                         });

// Keys and buttons meant for another program: a 2 there must not build a new
// world, nor a click there fly the player.
TEST_P(Focus, KeysAndButtonsHeldWhileAnotherWindowHasTheFocusReadUp) {
    no_auto_repeat();
    focus_elsewhere();
    move_pointer(420, 420);  // over the other window
    const struct {
        KeySym sym;
        int vk;
    } keys[] = {{XK_2, '2'}, {XK_bracketright, VK_OEM_6}, {XK_m, 'M'}, {XK_Control_L, VK_CONTROL}, {XK_l, 'L'}};
    std::vector<int> vks = {VK_LBUTTON, VK_RBUTTON};
    for (const auto& k : keys) {
        key(k.sym, true);
        ASSERT_TRUE(server_holds(k.sym));
        vks.push_back(k.vk);
    }
    button(1, true);
    button(3, true);
    EXPECT_FALSE(any_reads_down(vks, 200));
    probe::pump();
    EXPECT_EQ(key_down['2'], 0);
    // In front again: they went down elsewhere, and still read up.
    focus_back();
    EXPECT_FALSE(any_reads_down(vks, 200));
}

TEST_P(Focus, KeyCommandTypedIntoAnotherProgramDoesNotAct) {
    focus_elsewhere();
    key(XK_bracketright, true);
    POINT p = {};
    auto end = Clock::now() + std::chrono::milliseconds(100);
    while (Clock::now() < end) {
        probe::pump();
        ASSERT_EQ(run_key_commands(&p), 1);
    }
    EXPECT_EQ(view_radius, 12);
    EXPECT_TRUE(seam::sleeps().empty());
    focus_back();
    key(XK_bracketright, false);
    key(XK_bracketright, true);  // pressed in the game
    ASSERT_TRUE(poll_until(VK_OEM_6, true));
    ASSERT_EQ(run_key_commands(&p), 1);
    EXPECT_EQ(view_radius, 13);
    EXPECT_EQ(seam::sleeps(), std::vector<DWORD>{RADIUS_KEY_DELAY_MS});
}

// The releases happen where the game cannot hear them: the flags let go
// when the focus goes, keys by code, then the buttons.
TEST_P(Focus, FocusLossReleasesTheHeldKeysAndButtonsInOrder) {
    move_pointer(20, 20);  // over the game's window
    key(XK_F6, true);
    key(XK_a, true);
    button(1, true);
    ASSERT_TRUE(probe::pump_until([] { return key_down[VK_F6] == 1 && key_down['A'] == 1 && mouse_button[0] == 1; }));
    Input ups;
    probe::focus_elsewhere(probe_display);
    EXPECT_TRUE(probe::pump_until([] { return key_down[VK_F6] == 0 && key_down['A'] == 0 && mouse_button[0] == 0; },
                                  10000, record(ups, is_release)));
    EXPECT_EQ(first(ups, 3), (Input{{WM_KEYUP, 'A'}, {WM_KEYUP, VK_F6}, {WM_LBUTTONUP, 0}}));
    key(XK_F6, false);
    key(XK_a, false);
    button(1, false);
    focus_back();
    probe::pump_for(50);
    EXPECT_EQ(key_down[VK_F6], 0) << "released elsewhere, it stays up";
    EXPECT_EQ(key_down['A'], 0);
    EXPECT_EQ(mouse_button[0], 0);
}

// What the game saw go down and is still held when the focus comes back goes
// down again, keys by code, then the buttons; what went down elsewhere
// meanwhile does not. Without raw events the game cannot tell a key held
// through the spell elsewhere from one let go and pressed again there: only
// the buttons, whose releases come to the window that saw them go down.
TEST_P(Focus, FocusGainGivesBackWhatTheGameSawGoDownInAFixedOrder) {
    const bool raw = GetParam();
    no_auto_repeat();
    move_pointer(20, 20);  // over the game's window
    key(XK_F6, true);
    key(XK_a, true);
    button(3, true);
    ASSERT_TRUE(probe::pump_until([] { return key_down[VK_F6] == 1 && key_down['A'] == 1 && mouse_button[2] == 1; }));
    focus_elsewhere();
    ASSERT_TRUE(probe::pump_until([] { return key_down[VK_F6] == 0 && key_down['A'] == 0 && mouse_button[2] == 0; }));
    key(XK_t, true);  // typed into the other program
    Input seen;
    probe::give_focus(probe_display, window);
    EXPECT_TRUE(probe::pump_until([] { return mouse_button[2] == 1; }, 10000, record(seen)));
    probe::pump_for(50, record(seen));
    if (raw) {
        EXPECT_EQ(seen, (Input{{WM_KEYDOWN, 'A'}, {WM_KEYDOWN, VK_F6}, {WM_RBUTTONDOWN, 0}}));
        EXPECT_TRUE(poll_until('A', true));
    } else {
        EXPECT_EQ(seen, (Input{{WM_RBUTTONDOWN, 0}}));
        EXPECT_FALSE(any_reads_down({'A', VK_F6}, 50));
    }
    EXPECT_TRUE(poll_until(VK_RBUTTON, true));
    EXPECT_FALSE(any_reads_down({'T'}, 50));
}

// The game's own pauses (a fifth of a second per radius step, half a second
// for lights, a second per save step) poll nothing. A key let go and pressed
// again in another program during one was pressed there, not in the game:
// with the focus back it reads up, and it counts once pressed in the game.
TEST_P(Focus, AKeyLetGoAndPressedAgainElsewhereDuringAPauseDoesNotCount) {
    no_auto_repeat();
    key(XK_bracketright, true);
    ASSERT_TRUE(probe::pump_until([] { return key_down[VK_OEM_6] == 1; }));
    ASSERT_TRUE(poll_until(VK_OEM_6, true));
    seam::set_sleep_hook([this](DWORD) {
        probe::focus_elsewhere(probe_display);
        key(XK_bracketright, false);
        key(XK_bracketright, true);
    });
    POINT p = {};
    ASSERT_EQ(run_key_commands(&p), 1);
    seam::set_sleep_hook(nullptr);
    ASSERT_EQ(view_radius, 13);
    ASSERT_TRUE(probe::pump_until([] { return !x11::focus_held(); }));
    focus_back();
    EXPECT_FALSE(any_reads_down({VK_OEM_6}, 100));
    seam::clear_sleeps();
    ASSERT_EQ(run_key_commands(&p), 1);
    EXPECT_EQ(view_radius, 13) << "pressed in another program";
    EXPECT_TRUE(seam::sleeps().empty());
    key(XK_bracketright, false);
    key(XK_bracketright, true);
    EXPECT_TRUE(poll_until(VK_OEM_6, true)) << "pressed in the game";
    ASSERT_EQ(run_key_commands(&p), 1);
    EXPECT_EQ(view_radius, 14);
}

// A key pressed where the game could not hear it and still held when the
// focus comes back: Alt+Tab and then ESC to cancel, ESC closing a menu or a
// dialog that hands the focus back, a program that grabs the keyboard and
// lets go on the press. It reads up and posts nothing until it is let go;
// pressed again in the game, it counts.
TEST_P(Focus, KeyPressedWhereTheGameCouldNotHearItReadsUpOnceTheFocusIsBack) {
    no_auto_repeat();
    const struct {
        KeySym sym;
        int vk;
    } keys[] = {{XK_Escape, VK_ESCAPE}, {XK_F2, VK_F2}, {XK_F6, VK_F6}, {XK_s, 'S'}};
    for (bool grab : {false, true}) {
        for (const auto& k : keys) {
            SCOPED_TRACE(testing::Message() << (grab ? "a keyboard grab ends" : "another window gives the focus back")
                                            << ", vk 0x" << std::hex << k.vk);
            if (grab) {
                ASSERT_EQ(XGrabKeyboard(probe_display, DefaultRootWindow(probe_display), False, GrabModeAsync,
                                        GrabModeAsync, CurrentTime),
                          GrabSuccess);
                XSync(probe_display, False);
                ASSERT_TRUE(probe::pump_until([] { return !x11::focus_held(); }));
            } else {
                focus_elsewhere();
            }
            key(k.sym, true);
            if (grab) {
                XUngrabKeyboard(probe_display, CurrentTime);
                XSync(probe_display, False);
            } else {
                probe::give_focus(probe_display, window);
            }
            Input seen;
            ASSERT_TRUE(probe::pump_until([] { return x11::focus_held(); }, 10000, record(seen)));
            EXPECT_FALSE(any_reads_down({k.vk}, 100));
            probe::pump_for(20, record(seen));
            EXPECT_EQ(key_down[k.vk], 0);
            key(k.sym, false);
            probe::pump_for(20, record(seen));
            EXPECT_EQ(std::ranges::count(seen, std::pair<UINT, WPARAM>{WM_KEYDOWN, k.vk}), 0);
            key(k.sym, true);
            EXPECT_TRUE(poll_until(k.vk, true)) << "pressed in the game";
            EXPECT_TRUE(probe::pump_until([&k] { return key_down[k.vk] == 1; }));
            key(k.sym, false);
            EXPECT_TRUE(probe::pump_until([&k] { return key_down[k.vk] == 0; }));
        }
    }
}

// Held elsewhere, a key that repeats while the game holds the focus reaches
// its window as a press: it counts from then on.
TEST_P(Focus, AKeyHeldElsewhereCountsOnceItRepeatsInTheGame) {
    focus_elsewhere();
    key(XK_t, true);
    focus_back();
    EXPECT_TRUE(probe::pump_until([] { return key_down['T'] == 1; }));
    EXPECT_TRUE(poll_until('T', true));
    key(XK_t, false);
    EXPECT_TRUE(probe::pump_until([] { return key_down['T'] == 0; }));
    EXPECT_TRUE(poll_until('T', false));
}

// A button counts only where its press reached the game's window: not over
// another program's window, nor where a window manager's grab took it
// (Alt+drag of the window). Pressed in the window, it holds while the
// pointer leaves.
TEST_P(Focus, ButtonsCountOnlyWhereTheirPressReachedTheWindow) {
    Window other = XCreateSimpleWindow(probe_display, DefaultRootWindow(probe_display), 400, 400, 50, 50, 0, 0, 0);
    XMapWindow(probe_display, other);
    XSync(probe_display, False);
    move_pointer(420, 420);  // over the other window; the game keeps the focus
    button(1, true);
    EXPECT_FALSE(any_reads_down({VK_LBUTTON}, 100));
    probe::pump_for(20);
    EXPECT_EQ(mouse_button[0], 0);
    button(1, false);

    XGrabButton(probe_display, Button1, Mod1Mask, window, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                GrabModeAsync, GrabModeAsync, 0, 0);
    XSync(probe_display, False);
    move_pointer(20, 20);
    key(XK_Alt_L, true);
    button(1, true);
    move_pointer(60, 60);
    EXPECT_FALSE(any_reads_down({VK_LBUTTON}, 100));
    probe::pump_for(20);
    EXPECT_EQ(mouse_button[0], 0);
    button(1, false);
    key(XK_Alt_L, false);
    XUngrabButton(probe_display, Button1, Mod1Mask, window);
    XSync(probe_display, False);

    button(1, true);
    EXPECT_TRUE(poll_until(VK_LBUTTON, true));
    move_pointer(420, 420);
    EXPECT_TRUE(probe::pump_until([] { return mouse_button[0] == 1; }));
    EXPECT_TRUE(poll_until(VK_LBUTTON, true)) << "held from the window, it stays held outside";
    button(1, false);
    EXPECT_TRUE(poll_until(VK_LBUTTON, false));
    EXPECT_TRUE(probe::pump_until([] { return mouse_button[0] == 0; }));
    XDestroyWindow(probe_display, other);
    XSync(probe_display, False);
}

// Buttons follow the pointer mapping: a disabled button is none, and a
// left-handed mapping swaps the left and right ones.
TEST_P(Focus, ButtonsFollowThePointerMapping) {
    const struct {
        std::array<unsigned char, 3> mapping;
        unsigned physical;
        int vk;  // 0: no button
        UINT down;
    } rows[] = {{{0, 2, 3}, 1, 0, 0},
                {{3, 2, 1}, 1, VK_RBUTTON, WM_RBUTTONDOWN},
                {{3, 2, 1}, 3, VK_LBUTTON, WM_LBUTTONDOWN},
                {{1, 3, 2}, 2, VK_RBUTTON, WM_RBUTTONDOWN}};
    move_pointer(20, 20);  // over the game's window
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "pointer = " << int{r.mapping[0]} << ' ' << int{r.mapping[1]} << ' '
                                        << int{r.mapping[2]} << ", button " << r.physical);
        map_buttons(r.mapping);
        Input seen;
        button(r.physical, true);
        if (r.vk) {
            EXPECT_TRUE(poll_until(r.vk, true));
            EXPECT_TRUE(probe::pump_until(
                [&] { return std::ranges::count(seen, std::pair<UINT, WPARAM>{r.down, 0}) == 1; }, 10000,
                record(seen)));
        } else {
            EXPECT_FALSE(any_reads_down({VK_LBUTTON, VK_RBUTTON, VK_MBUTTON}, 100));
            probe::pump_for(20, record(seen));
            EXPECT_TRUE(seen.empty());
        }
        button(r.physical, false);
        for (int vk : {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON}) EXPECT_TRUE(poll_until(vk, false));
        EXPECT_TRUE(probe::pump_until(
            [] { return mouse_button[0] == 0 && mouse_button[1] == 0 && mouse_button[2] == 0; }));
    }
}

// With the focus following the pointer, as some window managers keep it,
// the keys go to the window under the pointer: the game's while it is there.
// A key pressed before the pointer came in went elsewhere.
TEST_P(Focus, FocusThatFollowsThePointerHoldsWhileThePointerIsIn) {
    no_auto_repeat();
    move_pointer(1000, 900);  // clear of the window
    XSetInputFocus(probe_display, PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(probe_display, False);
    ASSERT_TRUE(probe::pump_until([] { return !x11::focus_held(); }));
    key(XK_a, true);
    EXPECT_FALSE(any_reads_down({'A'}, 50));
    move_pointer(20, 20);
    EXPECT_TRUE(probe::pump_until([] { return x11::focus_held(); }));
    key(XK_b, true);
    EXPECT_TRUE(probe::pump_until([] { return key_down['B'] == 1; }));
    EXPECT_TRUE(poll_until('B', true));
    EXPECT_EQ(key_down['A'], 0) << "it went down before the keys came to the game";
    EXPECT_FALSE(any_reads_down({'A'}, 50));
    move_pointer(1000, 900);
    EXPECT_TRUE(probe::pump_until([] { return !x11::focus_held() && key_down['B'] == 0; }));
    EXPECT_FALSE(any_reads_down({'B'}, 50));
}

// With the focus following the pointer, the keys go to the window that the
// pointer is in, through any grab of the pointer; the game learns where the
// pointer is from its crossings, which another program's grab keeps from it.
// So the end of a grab, which says where the pointer is, counts like any
// crossing, and a grab that takes the pointer from the game's window takes
// the keys until it ends: where the pointer goes meanwhile the game cannot
// see. A grab that brings the pointer in brings no keys.
TEST_P(Focus, FocusThatFollowsThePointerFollowsItThroughGrabs) {
    no_auto_repeat();
    Window root = DefaultRootWindow(probe_display);
    Window other = XCreateSimpleWindow(probe_display, root, 400, 400, 50, 50, 0, 0, 0);
    XSelectInput(probe_display, other, ButtonPressMask | ButtonReleaseMask);  // a press there grabs the pointer
    XMapWindow(probe_display, other);
    focus_follows_the_pointer();
    enum Grab { press_over_other, press_in_game, grab_for_other, grab_on_game };
    const POINT in_game = {20, 20}, over_other = {420, 420}, clear = {1000, 900};
    const struct {
        const char* name;
        POINT start;
        Grab grab;
        POINT end;
        bool held_during, held_after;
    } rows[] = {
        {"a drag from another window let go in the game's", over_other, press_over_other, in_game, false, true},
        {"a drag from the game's window let go outside", in_game, press_in_game, clear, true, false},
        {"another program's grab, the pointer staying in the game's window", in_game, grab_for_other, in_game, false,
         true},
        {"another program's grab, the pointer leaving the game's window", in_game, grab_for_other, clear, false, false},
        {"another program's grab on the game's window, the pointer outside", clear, grab_on_game, clear, false, false},
        {"another program's grab on the game's window, the pointer leaving it", in_game, grab_on_game, clear, true,
         false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        move_pointer(r.start.x, r.start.y);
        bool starts_in = r.start.x == in_game.x;
        ASSERT_TRUE(probe::pump_until([starts_in] { return x11::focus_held() == starts_in; }));
        if (r.grab == press_over_other || r.grab == press_in_game) {
            button(1, true);
        } else {
            ASSERT_EQ(XGrabPointer(probe_display, r.grab == grab_on_game ? window : other, False,
                                   ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                                   GrabModeAsync, 0, 0, CurrentTime),
                      GrabSuccess);
        }
        take_what_the_server_sent();
        EXPECT_EQ(x11::focus_held(), r.held_during) << "while the grab lasts";
        move_pointer(r.end.x, r.end.y);
        if (r.grab == press_over_other || r.grab == press_in_game)
            button(1, false);
        else
            XUngrabPointer(probe_display, CurrentTime);
        take_what_the_server_sent();
        if (r.held_after)
            EXPECT_TRUE(probe::pump_until([] { return x11::focus_held(); })) << "once the grab is over";
        else
            EXPECT_FALSE(x11::focus_held()) << "once the grab is over";
        // What the keys do now: `]` widens the view only where the game has them.
        key(XK_bracketright, true);
        if (r.held_after) {
            EXPECT_TRUE(poll_until(VK_OEM_6, true));
        } else {
            EXPECT_FALSE(any_reads_down({VK_OEM_6}, 50));
        }
        key(XK_bracketright, false);
        EXPECT_TRUE(poll_until(VK_OEM_6, false));
        probe::pump();
    }
    XDestroyWindow(probe_display, other);
    XSync(probe_display, False);
}

// The game never grabs the keyboard: a grab on its window is another
// program's, which takes the keys for itself, so the focus it gives the
// window is not the game's. A key held from the game stays up meanwhile.
TEST_P(Focus, AKeyboardGrabByAnotherProgramOnTheGamesWindowGivesTheGameNoFocus) {
    no_auto_repeat();
    for (bool follows_pointer : {false, true}) {
        SCOPED_TRACE(follows_pointer ? "the focus following the pointer, which is in the game's window"
                                     : "the focus on another program's window");
        focus_back();
        move_pointer(20, 20);
        key(XK_bracketright, true);
        ASSERT_TRUE(probe::pump_until([] { return key_down[VK_OEM_6] == 1; }));
        if (follows_pointer) {
            focus_follows_the_pointer();
            ASSERT_TRUE(probe::pump_until([] { return x11::focus_held(); }));
        } else {
            focus_elsewhere();
        }
        Input seen;
        ASSERT_EQ(XGrabKeyboard(probe_display, window, False, GrabModeAsync, GrabModeAsync, CurrentTime),
                  GrabSuccess);
        take_what_the_server_sent(record(seen));
        EXPECT_FALSE(x11::focus_held());
        EXPECT_FALSE(any_reads_down({VK_OEM_6}, 50));
        EXPECT_EQ(std::ranges::count(seen, std::pair<UINT, WPARAM>{WM_KEYDOWN, VK_OEM_6}), 0);
        XUngrabKeyboard(probe_display, CurrentTime);
        XSync(probe_display, False);
        if (follows_pointer)
            EXPECT_TRUE(probe::pump_until([] { return x11::focus_held(); })) << "the keys come back to the pointer";
        else
            take_what_the_server_sent();
        EXPECT_EQ(x11::focus_held(), follows_pointer);
        key(XK_bracketright, false);
        EXPECT_TRUE(poll_until(VK_OEM_6, false));
    }
}

// Held, a key is the code it went down as until it is let go, whatever the
// key map became meanwhile and wherever the focus went: its messages, the
// polls and the focus's return say so, and a key of the same code let go
// meanwhile changes nothing. Its next press takes the new map.
TEST_P(Focus, AHeldKeyIsTheCodeItWentDownAsUntilItIsLetGo) {
    held_keys::Run run(probe_display, window, input);
    for (const held_keys::Case& c : held_keys::cases) run.run(c, GetParam());
}

// F3 makes a new window while F7 is held; each may be let go before the new
// window has the focus, where no window hears it. As the loop does, the
// caller clears F3's flag once the window is made.
TEST_P(Focus, KeysLetGoWhileTheWindowIsMadeAnewAreLetGo) {
    move_pointer(1000, 900);  // clear of both windows
    // No repeats: a held key here must come down once only.
    for (KeySym sym : {XK_F3, XK_F7}) {
        XKeyboardControl once = {};
        once.key = XKeysymToKeycode(probe_display, sym);
        once.auto_repeat_mode = AutoRepeatModeOff;
        XChangeKeyboardControl(probe_display, KBKey | KBAutoRepeatMode, &once);
    }
    for (bool let_go : {true, false}) {
        SCOPED_TRACE(let_go ? "let go in between" : "held through");
        key(XK_F7, true);
        key(XK_F3, true);
        ASSERT_TRUE(probe::pump_until([] { return key_down[VK_F7] == 1 && key_down[VK_F3] == 1; }));
        close_gl_window();
        if (let_go) {
            key(XK_F7, false);
            key(XK_F3, false);
        }
        ASSERT_EQ(open_gl_window("TALMIR", 640, 480, COLOR_BITS, 1), 1) << platform_failure_text();
        key_down[VK_F3] = 0;
        window = probe::find_window(probe_display, "TALMIR");
        ASSERT_TRUE(probe::pump_until([] { return x11::focus_held(); }));
        if (let_go) {
            EXPECT_TRUE(probe::pump_until([] { return key_down[VK_F7] == 0; })) << "F7's walls let go";
        } else {
            probe::pump_for(100);
            EXPECT_EQ(key_down[VK_F7], 1) << "still held";
            EXPECT_EQ(key_down[VK_F3], 0) << "held F3 makes no second window";
            key(XK_F7, false);
            key(XK_F3, false);
            EXPECT_TRUE(probe::pump_until([] { return key_down[VK_F7] == 0; }));
        }
        EXPECT_EQ(key_down[VK_F3], 0);
    }
    XKeyboardControl repeat = {};
    repeat.auto_repeat_mode = AutoRepeatModeDefault;
    XChangeKeyboardControl(probe_display, KBAutoRepeatMode, &repeat);
}

// Another client can send the game's window any event (XSendEvent, as
// `xdotool key --window` does); only the server's own say what happened.
// The test's move of the window comes after the sent event, in order: once
// the game knows the new place, it has taken the sent event too.
TEST_P(Focus, EventsSentByAnotherClientChangeNothing) {
    move_pointer(20, 20);  // over the game's window
    Window root = DefaultRootWindow(probe_display);
    KeyCode escape = XKeysymToKeycode(probe_display, XK_Escape), a = XKeysymToKeycode(probe_display, XK_a);
    key(XK_a, true);  // held in the game: a sent release must not let it go
    ASSERT_TRUE(probe::pump_until([] { return key_down['A'] == 1; }));
    auto key_event = [&](int type, KeyCode code) {
        XEvent e = {};
        e.xkey = {type, 0, False, probe_display, window, root, 0, CurrentTime, 20, 20, 20, 20, 0, code, True};
        return e;
    };
    auto focus_event = [&](int type) {
        XEvent e = {};
        e.xfocus = {type, 0, False, probe_display, window, NotifyNormal, NotifyNonlinear};
        return e;
    };
    struct Case {
        const char* name;
        bool focus_elsewhere;  // another program's window in front first
        XEvent event;
        std::function<void()> check;
    };
    XEvent button = {}, motion = {}, enter = {}, unmap = {}, destroy = {}, configure = {};
    button.xbutton = {ButtonPress, 0, False, probe_display, window, root, 0, CurrentTime, 5, 6, 5, 6, 0, Button1, True};
    motion.xmotion = {MotionNotify, 0, False, probe_display, window, root, 0, CurrentTime, 5, 6, 5, 6, 0, 0, True};
    enter.xcrossing = {EnterNotify, 0,       False, probe_display, window, root, 0, CurrentTime, 5, 6, 5, 6,
                       NotifyNormal, NotifyNonlinear, True, True, 0};
    unmap.xunmap = {UnmapNotify, 0, False, probe_display, window, window, False};
    destroy.xdestroywindow = {DestroyNotify, 0, False, probe_display, window, window};
    configure.xconfigure = {ConfigureNotify, 0, False, probe_display, window, window, 123, 45, 100, 80, 0, 0, False};
    auto holds_nothing_else = [] {
        EXPECT_EQ(key_down[VK_ESCAPE], 0);
        EXPECT_EQ(mouse_button[0], 0);
        EXPECT_EQ(GetAsyncKeyState(VK_LBUTTON), 0);
    };
    const Case cases[] = {
        {"KeyPress of ESC", false, key_event(KeyPress, escape), [] { EXPECT_EQ(key_down[VK_ESCAPE], 0); }},
        {"KeyRelease of a held key", false, key_event(KeyRelease, a),
         [] {
             EXPECT_EQ(key_down['A'], 1);
             EXPECT_TRUE(poll_until('A', true));
         }},
        {"ButtonPress", false, button, holds_nothing_else},
        {"MotionNotify", false, motion, [] { EXPECT_NE(mouse_x, 5) << "the sent move's x"; }},
        {"FocusOut", false, focus_event(FocusOut),
         [] {
             EXPECT_TRUE(x11::focus_held());
             EXPECT_EQ(key_down['A'], 1);
         }},
        {"UnmapNotify", false, unmap, [] { EXPECT_EQ(window_active, 1); }},
        {"ConfigureNotify", false, configure,
         [] {
             RECT r = {};
             ASSERT_TRUE(GetWindowRect(main_window, &r));
             EXPECT_EQ(r.right - r.left, 320) << "the size stays the server's";
             EXPECT_EQ(r.bottom - r.top, 240);
         }},
        {"DestroyNotify", false, destroy, [] { EXPECT_NE(x11::live_window(main_window), nullptr); }},
        {"FocusIn", true, focus_event(FocusIn), [] { EXPECT_FALSE(x11::focus_held()); }},
        {"EnterNotify", true, enter, [] { EXPECT_FALSE(x11::focus_held()); }},
    };
    int place = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.focus_elsewhere) focus_elsewhere();
        Input seen;
        std::vector<UINT> messages;
        XEvent e = c.event;
        XSendEvent(probe_display, window, False, NoEventMask, &e);
        ++place;
        XMoveWindow(probe_display, window, place, place);
        XSync(probe_display, False);
        EXPECT_TRUE(probe::pump_until(
            [place] {
                RECT r = {};
                return GetWindowRect(main_window, &r) && r.left == place && r.top == place;
            },
            10000, [&messages](const MSG& m) { messages.push_back(m.message); }));
        for (UINT m : {WM_KEYDOWN, WM_KEYUP, WM_LBUTTONDOWN, WM_MOUSEMOVE, WM_SIZE, WM_CLOSE, WM_ACTIVATE})
            EXPECT_EQ(std::ranges::count(messages, m), 0) << "message 0x" << std::hex << m;
        c.check();
        if (c.focus_elsewhere) {
            focus_back();
            key(XK_a, false);  // held through the spell elsewhere, it counts once pressed again
            key(XK_a, true);
            ASSERT_TRUE(probe::pump_until([] { return key_down['A'] == 1; }));
        }
    }
    // A sent map of a window that the server has unmapped does not show it again.
    XUnmapWindow(probe_display, window);
    XSync(probe_display, False);
    ASSERT_TRUE(probe::pump_until([] { return window_active == 0; }));
    XEvent map = {};
    map.xmap = {MapNotify, 0, False, probe_display, window, window, False};
    XSendEvent(probe_display, window, False, NoEventMask, &map);
    XMoveWindow(probe_display, window, 77, 77);
    XSync(probe_display, False);
    EXPECT_TRUE(probe::pump_until([] {
        RECT r = {};
        return GetWindowRect(main_window, &r) && r.left == 77;
    }));
    EXPECT_EQ(window_active, 0) << "still minimised";
}

// A change of the key map makes the game read it again from the server,
// several round trips: a notice that another program sends is no change.
// 20,000 of them cost the game not one request, so they cannot hold up ESC
// however slow the server. Nor does a sent notice of a new parent move the
// window's place, which puts the crosshair under the pointer.
TEST_P(Focus, KeyMapAndParentNoticesSentByAnotherClientChangeNothing) {
    RECT before = {};
    ASSERT_TRUE(GetWindowRect(main_window, &before));
    const int builds = x11::key_table_builds();
    XEvent keys = {}, pointer = {}, parent = {};
    keys.xmapping = {MappingNotify, 0, False, probe_display, window, MappingKeyboard, 8, 248};
    pointer.xmapping = {MappingNotify, 0, False, probe_display, window, MappingPointer, 0, 0};
    parent.xreparent = {ReparentNotify, 0, False, probe_display, window, window, DefaultRootWindow(probe_display),
                        123, 45, False};
    auto send = [&](XEvent& e) { XSendEvent(probe_display, window, False, NoEventMask, &e); };
    // Behind another window, where the game makes no request of its own (in
    // front it holds off the screen saver once a second).
    focus_elsewhere();
    unsigned long requests = 0;
    for (int i = 0; i < 20000; ++i) {
        send(keys);
        if (i % 100 == 0) {
            send(pointer);
            ASSERT_TRUE(probe::send_xkb_notice(probe_display, window, probe::XkbNotice::key_map));
            ASSERT_TRUE(probe::send_xkb_notice(probe_display, window, probe::XkbNotice::new_keyboard));
        }
        if (i % 1000 == 999) requests += take_what_the_server_sent();
    }
    send(parent);
    requests += take_what_the_server_sent();
    EXPECT_EQ(requests, 0u) << "the game asked the server something for the notices";
    EXPECT_EQ(x11::key_table_builds(), builds) << "the key map was read again";
    RECT after = {};
    ASSERT_TRUE(GetWindowRect(main_window, &after));
    EXPECT_EQ(after.left, before.left) << "the window stays where the server has it";
    EXPECT_EQ(after.top, before.top);
    focus_back();
    key(XK_Escape, true);
    EXPECT_TRUE(probe::pump_until([] { return key_down[VK_ESCAPE] == 1; }));
    key(XK_Escape, false);
    // A change that the server makes is read: the same symbols given to a key again.
    KeyCode f12 = XKeysymToKeycode(probe_display, XK_F12);
    int per_key = 0;
    KeySym* syms = XGetKeyboardMapping(probe_display, f12, 1, &per_key);
    ASSERT_NE(syms, nullptr);
    XChangeKeyboardMapping(probe_display, f12, per_key, syms, 1);
    XFree(syms);
    XSync(probe_display, False);
    EXPECT_TRUE(probe::pump_until([builds] { return x11::key_table_builds() > builds; }));
}

// A launcher may start the game with SIGALRM blocked (a mask survives exec),
// or something may block it later: the polls must still follow the device.
struct BlockedSignal {
    bool raw;
    bool from_the_start;  // else once the polls' timer runs
};

class BlockedAgingSignal : public testing::TestWithParam<BlockedSignal> {};

// Bytes the server has sent to the game's connection that nothing has read yet.
int unread_bytes() {
    int bytes = 0;
    ioctl(ConnectionNumber(x11::current_display()), FIONREAD, &bytes);
    return bytes;
}

// A frame's polls, counted rather than timed, so that a starved machine
// makes them all: the first millisecond's, then many more than the layer
// makes between two looks at the clock. Those look at it after the state
// has aged, however few polls the millisecond had.
void polls_of_a_frame() {
    auto aged = Clock::now() + std::chrono::milliseconds(2);
    while (Clock::now() < aged) GetAsyncKeyState('T');
    for (int i = 0; i < 100000; ++i) GetAsyncKeyState('T');
}

// In a process of its own, as a launched game: 0 when every change was seen,
// else the number of the check that failed.
int polls_with_the_signal_blocked(BlockedSignal c) {
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    if (c.from_the_start) pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
    x11::use_raw_input(c.raw);
    Display* probe_display = probe::open_display();
    if (!probe_display) return 10;
    if (open_gl_window("TALMIR", 320, 240, COLOR_BITS, 1) != 1) return 11;
    auto end = Clock::now() + std::chrono::seconds(10);
    while (!x11::focus_held() && Clock::now() < end) GetAsyncKeyState('T');
    if (!x11::focus_held()) return 12;
    if (!c.from_the_start) pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
    probe::Input input;
    input.display = probe_display;
    KeyCode t = XKeysymToKeycode(probe_display, XK_t);
    int failed = 0;
    // Polls spinning as a frame's do see a press and a release.
    for (bool down : {true, false}) {
        input.key(t, down);
        XSync(probe_display, False);
        if (!failed && !poll_until('T', down)) failed = 1;
    }
    // After a frame's polls and a quiet spell longer than the state lives,
    // the first poll sees the change.
    for (bool down : {true, false}) {
        if (failed) break;
        polls_of_a_frame();
        input.key(t, down);
        XSync(probe_display, False);
        auto limit = Clock::now() + std::chrono::seconds(5);
        while (c.raw && unread_bytes() == 0 && Clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        if (((GetAsyncKeyState('T') & 0x8000) != 0) != down) failed = 2;
    }
    input.release_all();
    return failed;
}

TEST_P(BlockedAgingSignal, PollsStillSeeEveryChange) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        _exit(polls_with_the_signal_blocked(GetParam()));
    }
    int status = 0;
    auto end = Clock::now() + std::chrono::seconds(120);
    pid_t got = 0;
    while ((got = waitpid(pid, &status, WNOHANG)) == 0 && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (got != pid) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the polls never saw the change";
    }
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: spinning polls missed a change; 2: the first poll after a quiet "
                                         "spell answered from before it; 10-12: no display, window or focus";
}

INSTANTIATE_TEST_SUITE_P(RawAndAsked, BlockedAgingSignal,
                         testing::Values(BlockedSignal{true, true}, BlockedSignal{true, false},
                                         BlockedSignal{false, true}, BlockedSignal{false, false}),
                         [](const testing::TestParamInfo<BlockedSignal>& info) {
                             return std::string(info.param.raw ? "RawEvents" : "AskingTheServer") +
                                    (info.param.from_the_start ? "BlockedFromTheStart" : "BlockedLater");
                         });

}  // namespace
