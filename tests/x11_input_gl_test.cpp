// The real X backend's messages and polls, driven by real synthetic input
// (XTest) from the test's own connection.
#include <gtest/gtest.h>

#include <sys/ioctl.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "platform/seam.h"
#include "shell/gl_window.h"
#include "shell/input.h"
#include "world/world.h"
#include "tests/support/game_state.h"
// Last: Xlib's macros would clash with the headers above.
#include <X11/keysym.h>

#include "platform/x11_backend.h"
#include "tests/support/game_window_test.h"

namespace {

class RealInput : public GameWindowTest {
protected:
    void SetUp() override {
        GameWindowTest::SetUp();
        if (HasFatalFailure()) return;
        int event, error, major, minor;
        ASSERT_TRUE(XTestQueryExtension(probe_display, &event, &error, &major, &minor));
    }
    void TearDown() override {
        x11::use_raw_input(true);
        GameWindowTest::TearDown();
        x11::use_raw_input(true);
        x11::use_aging_timer(true);
    }

    KeyCode keycode(KeySym sym) { return XKeysymToKeycode(probe_display, sym); }
    void key(KeySym sym, bool down) {
        KeyCode k = keycode(sym);
        ASSERT_NE(k, 0) << "no key for the symbol";
        input.key(k, down);
        XSync(probe_display, False);
    }
    void button(unsigned b, bool down) {
        input.button(b, down);
        XSync(probe_display, False);
    }
    // Another window of the test, holding the focus, once the game knows.
    Window focus_elsewhere() {
        Window other = probe::focus_elsewhere(probe_display);
        EXPECT_TRUE(probe::pump_until([] { return !x11::focus_held(); }));
        return other;
    }
    // The focus back on the game's window, once the game knows.
    void focus_back() {
        probe::give_focus(probe_display, window);
        EXPECT_TRUE(probe::pump_until([] { return x11::focus_held(); }));
    }
    void move_pointer(int x, int y) {
        XTestFakeMotionEvent(probe_display, DefaultScreen(probe_display), x, y, CurrentTime);
        XSync(probe_display, False);
    }
};

using probe::poll_until;

struct Requests {
    unsigned long count;
    double ms;  // how long the run took
};

// Requests the game's connection sends while `run` runs, and the time it took.
Requests requests_during(const std::function<void()>& run) {
    Display* d = x11::current_display();
    auto start = std::chrono::steady_clock::now();
    unsigned long before = XNextRequest(d);
    run();
    unsigned long count = XNextRequest(d) - before;
    std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    return {count, took.count()};
}

std::vector<MSG> messages_of(const std::vector<MSG>& all, UINT message) {
    std::vector<MSG> out;
    for (const MSG& m : all)
        if (m.message == message) out.push_back(m);
    return out;
}

TEST_F(RealInput, KeyPressSetsTheFlagAndReleaseClearsIt) {
    key(XK_a, true);
    EXPECT_TRUE(probe::pump_until([] { return key_down['A'] == 1; }));
    key(XK_a, false);
    EXPECT_TRUE(probe::pump_until([] { return key_down['A'] == 0; }));
}

TEST_F(RealInput, HeldKeyRepeatsKeyDownWithNoKeyUpBetween) {
    std::vector<MSG> seen;
    auto record = [&seen](const MSG& m) { seen.push_back(m); };
    key(XK_t, true);
    bool stayed_down = true;
    // Longer than the server's auto-repeat delay, so that repeats come.
    probe::pump_until(
        [&] {
            if (!seen.empty() && key_down['T'] != 1) stayed_down = false;
            return messages_of(seen, WM_KEYDOWN).size() >= 4;
        },
        10000, record);
    EXPECT_TRUE(stayed_down);
    EXPECT_GE(messages_of(seen, WM_KEYDOWN).size(), 4u) << "auto-repeat delivers key-downs";
    EXPECT_TRUE(messages_of(seen, WM_KEYUP).empty()) << "and no key-up while held";
    EXPECT_EQ(key_down['T'], 1);
    key(XK_t, false);
    probe::pump_until([] { return key_down['T'] == 0; }, 10000, record);
    probe::pump_for(50, record);
    EXPECT_EQ(messages_of(seen, WM_KEYUP).size(), 1u);
    EXPECT_EQ(key_down['T'], 0);
}

TEST_F(RealInput, KeysDeliverTheirVirtualCodesWhateverTheShiftState) {
    const struct {
        KeySym sym;
        int vk;
    } keys[] = {{XK_Escape, VK_ESCAPE}, {XK_Control_L, VK_CONTROL}, {XK_Control_R, VK_CONTROL},
                {XK_F1, VK_F1},         {XK_F9, VK_F9},             {XK_Shift_R, VK_SHIFT},
                {XK_Alt_L, VK_MENU},    {XK_minus, 0xBD},             {XK_F12, VK_F12},
                {XK_bracketleft, 0xDB}, {XK_bracketright, 0xDD},    {XK_0, '0'},
                {XK_9, '9'},            {XK_z, 'Z'},                {XK_space, VK_SPACE}};
    for (bool shifted : {false, true}) {
        if (shifted) {
            key(XK_Shift_L, true);
            probe::pump_until([] { return key_down[VK_SHIFT] == 1; });
        }
        for (const auto& k : keys) {
            SCOPED_TRACE(testing::Message() << "vk 0x" << std::hex << k.vk << (shifted ? " shifted" : ""));
            std::vector<MSG> seen;
            key(k.sym, true);
            key(k.sym, false);
            probe::pump_until([&] { return !messages_of(seen, WM_KEYUP).empty(); }, 10000,
                              [&seen](const MSG& m) { seen.push_back(m); });
            std::vector<MSG> downs = messages_of(seen, WM_KEYDOWN), ups = messages_of(seen, WM_KEYUP);
            ASSERT_EQ(downs.size(), 1u);
            ASSERT_EQ(ups.size(), 1u);
            EXPECT_EQ(downs[0].wParam, static_cast<WPARAM>(k.vk));
            EXPECT_EQ(ups[0].wParam, static_cast<WPARAM>(k.vk));
        }
        if (shifted) key(XK_Shift_L, false);
    }
}

// A key's code belongs to the key: the first of its symbols, over its groups
// and their levels, that is ESC, F1-F9 or Ctrl unshifted, or a digit, letter
// or bracket unshifted or shifted (so AZERTY's digit row, whose digits are
// shifted, gives its digits), never a digit on the keypad; else the US
// layout's digit, letter or bracket at its place (so ru,us, and AZERTY's
// comma key, reach M); else its first symbol with a code that no command
// has (neo's ü, with Escape on its fifth level, and workman's Caps Lock, with
// Escape shifted, never quit). The layouts are set on the test's own server,
// as setxkbmap does, while the window is open.
TEST_F(RealInput, KeysTakeTheirCodesOnEveryLayout) {
    struct Restore {
        ~Restore() { std::system("setxkbmap -layout us"); }
    } restore;
    const struct {
        const char* layout;  // setxkbmap's arguments
        unsigned keycode;
        int vk;
    } rows[] = {
        {"fr", 10, '1'}, {"fr", 11, '2'}, {"fr", 13, '4'}, {"fr", 15, '6'}, {"fr", 19, '0'},
        {"fr", 24, 'A'}, {"fr", 25, 'Z'}, {"fr", 38, 'Q'}, {"fr", 39, 'S'}, {"fr", 46, 'L'},
        {"fr", 47, 'M'}, {"fr", 58, 'M'}, {"fr", 27, 'R'}, {"fr", 28, 'T'}, {"fr", 34, VK_OEM_4},
        {"fr", 35, VK_OEM_6},
        {"-layout ru,us", 24, 'Q'}, {"-layout ru,us", 39, 'S'}, {"-layout ru,us", 46, 'L'},
        {"-layout ru,us", 58, 'M'}, {"-layout ru,us", 27, 'R'}, {"-layout ru,us", 28, 'T'},
        {"-layout ru,us", 52, 'Z'}, {"-layout ru,us", 34, VK_OEM_4}, {"-layout ru,us", 35, VK_OEM_6},
        {"-layout ru,us", 11, '2'}, {"-layout ru,us", 37, VK_CONTROL}, {"-layout ru,us", 9, VK_ESCAPE},
        {"-layout ru,us", 67, VK_F1},
        {"de", 29, 'Z'}, {"de", 52, 'Y'}, {"de", 17, '8'}, {"de", 34, VK_OEM_4}, {"de", 35, VK_OEM_6},
        {"-layout us", 20, VK_OEM_MINUS}, {"-layout us", 50, VK_SHIFT}, {"-layout us", 65, VK_SPACE},
        {"-layout us", 79, VK_HOME},
        {"de neo", 52, 'Z'}, {"de neo", 9, VK_ESCAPE}, {"-layout us -variant workman", 66, VK_BACK},
        {"-layout ara -variant digits", 87, VK_END}, {"-layout ara -variant digits", 88, VK_DOWN},
        {"-layout ara -variant digits", 11, '2'}, {"-layout in -variant hin-wx", 49, VK_OEM_3},
        {"-layout cm -variant dvorak", 10, '1'},
    };
    move_pointer(20, 20);
    std::string layout;
    int place = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "setxkbmap " << r.layout << ", key code " << r.keycode);
        if (layout != r.layout) {
            layout = r.layout;
            ASSERT_EQ(std::system(("setxkbmap " + layout).c_str()), 0) << "setxkbmap (x11-xkb-utils) runs";
            // The server told the game of the new key map before this move.
            ++place;
            XMoveWindow(probe_display, window, place, place);
            XSync(probe_display, False);
            ASSERT_TRUE(probe::pump_until([place] {
                RECT rect = {};
                return GetWindowRect(main_window, &rect) && rect.left == place;
            }));
        }
        EXPECT_EQ(x11::vk_of_keycode(r.keycode), r.vk);
        std::vector<MSG> seen;
        input.key(r.keycode, true);
        XSync(probe_display, False);
        EXPECT_TRUE(poll_until(r.vk, true));
        input.key(r.keycode, false);
        XSync(probe_display, False);
        EXPECT_TRUE(poll_until(r.vk, false));
        probe::pump_until([&seen] { return !messages_of(seen, WM_KEYUP).empty(); }, 10000,
                          [&seen](const MSG& m) { seen.push_back(m); });
        std::vector<MSG> downs = messages_of(seen, WM_KEYDOWN);
        EXPECT_EQ(downs.size(), 1u);
        if (!downs.empty()) {
            EXPECT_EQ(downs[0].wParam, static_cast<WPARAM>(r.vk));
        }
    }
}

TEST_F(RealInput, PointerMoveArrivesInClientPixels) {
    std::vector<MSG> seen;
    move_pointer(100, 50);
    ASSERT_TRUE(probe::pump_until([] { return mouse_x == 100 && mouse_y == 50; }, 10000,
                                  [&seen](const MSG& m) { seen.push_back(m); }));
    std::vector<MSG> moves = messages_of(seen, WM_MOUSEMOVE);
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves.back().lParam, LPARAM{(50 << 16) | 100});
    move_pointer(319, 239);
    EXPECT_TRUE(probe::pump_until([] { return mouse_x == 319 && mouse_y == 239; }));
    // The polled cursor is in screen pixels, within a couple of milliseconds.
    POINT p = {0, 0};
    EXPECT_TRUE(probe::pump_until([&p] { return GetCursorPos(&p) && p.x == 319 && p.y == 239; }, 10000));
    // A moved window measures the cursor from its own corner.
    ASSERT_TRUE(MoveWindow(main_window, 200, 100, 320, 240, TRUE));
    move_pointer(210, 105);
    EXPECT_TRUE(probe::pump_until([] { return mouse_x == 10 && mouse_y == 5; }));
    EXPECT_TRUE(probe::pump_until([] { return cursor_window_x(main_window) == 10; }, 10000));
    EXPECT_EQ(cursor_window_y(main_window), 240 - 5);
}

// While a button is held X reports the pointer's moves beyond the window too
// (the implicit grab); the game hears only those over its client area.
TEST_F(RealInput, HeldButtonReportsOnlyMovesOverTheClientArea) {
    ASSERT_TRUE(MoveWindow(main_window, 400, 300, 320, 240, TRUE));
    move_pointer(450, 350);
    ASSERT_TRUE(probe::pump_until([] { return mouse_x == 50 && mouse_y == 50; }));
    button(1, true);
    ASSERT_TRUE(probe::pump_until([] { return mouse_button[0] == 1; }));
    std::vector<MSG> seen;
    auto record = [&seen](const MSG& m) { seen.push_back(m); };
    const struct {
        POINT outside;  // on the screen, just past an edge or far off
        POINT inside;   // client pixels of the next move over the window
    } moves[] = {{{390, 290}, {1, 1}},   {{399, 350}, {0, 50}},   {{450, 299}, {50, 0}},
                 {{720, 350}, {319, 50}}, {{450, 540}, {50, 239}}, {{1500, 1100}, {319, 239}},
                 {{0, 0}, {7, 9}}};
    for (const auto& m : moves) {
        SCOPED_TRACE(testing::Message() << "outside at " << m.outside.x << ", " << m.outside.y);
        move_pointer(m.outside.x, m.outside.y);
        move_pointer(400 + m.inside.x, 300 + m.inside.y);
        // Moves arrive in order: once the inside one is in, the outside one was handled.
        EXPECT_TRUE(probe::pump_until(
            [&] { return mouse_x == m.inside.x && mouse_y == m.inside.y; }, 2000, record));
    }
    for (const MSG& m : messages_of(seen, WM_MOUSEMOVE)) {
        EXPECT_LT(m.lParam & 0xFFFF, 320) << "x of a move";
        EXPECT_LT(m.lParam >> 16 & 0xFFFF, 240) << "y of a move";
    }
    button(1, false);
    EXPECT_TRUE(probe::pump_until([] { return mouse_button[0] == 0; }));
}

TEST_F(RealInput, ButtonsArePolledAndReachTheProcedure) {
    move_pointer(20, 20);
    const struct {
        unsigned x_button;
        int vk;
        int index;  // in mouse_button
    } buttons[] = {{1, VK_LBUTTON, 0}, {3, VK_RBUTTON, 2}, {2, VK_MBUTTON, 1}};
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.vk);
        EXPECT_EQ(is_key_down(b.vk), 0);
        button(b.x_button, true);
        EXPECT_TRUE(probe::pump_until([&] { return is_key_down(b.vk) == 1; }, 10000));
        EXPECT_TRUE(probe::pump_until([&] { return mouse_button[b.index] == 1; }));
        button(b.x_button, false);
        EXPECT_TRUE(probe::pump_until([&] { return is_key_down(b.vk) == 0 && mouse_button[b.index] == 0; }));
    }
}

// A key held while another window has the focus reaches neither the poll
// nor the flags, not even once the game's window has the focus again; let go
// and pressed there, both see it.
TEST_F(RealInput, PollSeesKeysOnlyWhileTheWindowHasTheFocus) {
    XAutoRepeatOff(probe_display);  // a repeat in the game's window would be a press there
    Window other = focus_elsewhere();
    EXPECT_EQ(window_active, 1) << "losing the focus does not stop the frames";
    key(XK_m, true);
    probe::pump_for(50);
    EXPECT_EQ(is_key_down('M'), 0) << "typed into another program";
    EXPECT_EQ(key_down['M'], 0) << "the game's window got no key message";
    focus_back();
    probe::pump_for(50);
    EXPECT_EQ(is_key_down('M'), 0) << "it went down in another program";
    EXPECT_EQ(key_down['M'], 0);
    key(XK_m, false);
    key(XK_m, true);
    EXPECT_TRUE(probe::pump_until([] { return is_key_down('M') == 1 && key_down['M'] == 1; }, 10000));
    key(XK_m, false);
    EXPECT_TRUE(probe::pump_until([] { return is_key_down('M') == 0 && key_down['M'] == 0; }, 10000));
    XAutoRepeatOn(probe_display);
    XDestroyWindow(probe_display, other);
    XSync(probe_display, False);
}

TEST_F(RealInput, CloseRequestFromTheWindowManagerPostsQuit) {
    probe::send_close_request(probe_display, window);
    std::vector<MSG> seen;
    probe::pump_until([&seen] { return !messages_of(seen, WM_QUIT).empty(); }, 10000,
                      [&seen](const MSG& m) { seen.push_back(m); });
    ASSERT_EQ(messages_of(seen, WM_CLOSE).size(), 1u);
    ASSERT_EQ(messages_of(seen, WM_QUIT).size(), 1u);
    EXPECT_EQ(messages_of(seen, WM_QUIT)[0].wParam, 0u);
    EXPECT_NE(main_window, nullptr) << "the window stays until shutdown";
}

TEST_F(RealInput, MinimisingStopsTheFramesAndRestoringStartsThem) {
    EXPECT_EQ(window_active, 1);
    XUnmapWindow(probe_display, window);
    XSync(probe_display, False);
    EXPECT_TRUE(probe::pump_until([] { return window_active == 0; }));
    XMapWindow(probe_display, window);
    XSync(probe_display, False);
    EXPECT_TRUE(probe::pump_until([] { return window_active == 1; }));
}

TEST_F(RealInput, ReCreatedWindowTakesTheKeys) {
    close_gl_window();
    ASSERT_EQ(open_gl_window("TALMIR", 640, 480, COLOR_BITS, 1), 1);
    probe::pump();
    EXPECT_EQ(window_active, 1) << "nothing of the old window arrives afterwards";
    key(XK_l, true);
    EXPECT_TRUE(probe::pump_until([] { return key_down['L'] == 1; }));
    key(XK_l, false);
    EXPECT_TRUE(probe::pump_until([] { return key_down['L'] == 0; }));
}

TEST_F(RealInput, ShowCursorCountsAndKeepsTheWindowWorking) {
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_EQ(ShowCursor(FALSE), -2);
    EXPECT_EQ(ShowCursor(TRUE), -1);
    EXPECT_EQ(ShowCursor(TRUE), 0);
    EXPECT_EQ(ShowCursor(FALSE), -1);
    close_gl_window();  // the count outlives the window
    ASSERT_EQ(open_gl_window("TALMIR", 320, 240, COLOR_BITS, 1), 1);
    EXPECT_EQ(ShowCursor(TRUE), 0);
}

// Both ways of polling, raw events or asking the server (as on a server
// without XInput2), each with either way of telling that the device is due to
// be read again: the timer, or the clock at every poll.
struct Polling {
    bool raw, timer;
};

class PollMode : public RealInput, public testing::WithParamInterface<Polling> {
protected:
    void SetUp() override {
        x11::use_raw_input(GetParam().raw);
        x11::use_aging_timer(GetParam().timer);
        RealInput::SetUp();
    }
};

// The pointer over another program's window changes nothing for the keys
// while the game's window holds the focus: the poll reads the device. The
// buttons are pressed over the game's window, where they count.
TEST_P(PollMode, PollSeesKeysAndButtonsAtOnceWhileTheWindowHasTheFocus) {
    Window other = XCreateSimpleWindow(probe_display, DefaultRootWindow(probe_display), 400, 400, 50, 50, 0, 0, 0);
    XMapWindow(probe_display, other);
    XSync(probe_display, False);
    move_pointer(420, 420);  // over the other window
    ASSERT_TRUE(probe::pump_until([] { return x11::focus_held(); }));
    for (KeySym sym : {XK_m, XK_Control_R, XK_F3}) {
        int vk = sym == XK_m ? 'M' : sym == XK_F3 ? VK_F3 : VK_CONTROL;
        SCOPED_TRACE(vk);
        key(sym, true);
        EXPECT_TRUE(poll_until(vk, true));
        key(sym, false);
        EXPECT_TRUE(poll_until(vk, false));
    }
    move_pointer(20, 20);
    for (unsigned b : {1u, 3u, 2u}) {
        int vk = b == 1 ? VK_LBUTTON : b == 3 ? VK_RBUTTON : VK_MBUTTON;
        SCOPED_TRACE(vk);
        button(b, true);
        EXPECT_TRUE(poll_until(vk, true));
        button(b, false);
        EXPECT_TRUE(poll_until(vk, false));
    }
    XDestroyWindow(probe_display, other);
    XSync(probe_display, False);
}

// Raw events: no poll asks the server. Asking: the polls take a fresh
// snapshot (a key map and a pointer query) once the last is a millisecond
// old, never more often, however slowly the machine runs them.
TEST_P(PollMode, PollsAskTheServerOnlyWithoutRawEvents) {
    probe::pump_for(20);
    if (GetParam().raw) {
        Requests r = requests_during([] {
            for (int i = 0; i < 100000; ++i) GetAsyncKeyState('T');
        });
        EXPECT_EQ(r.count, 0u);
    } else {
        Requests r = requests_during([] {
            auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            Display* d = x11::current_display();
            unsigned long before = XNextRequest(d);
            while (XNextRequest(d) - before < 10 && std::chrono::steady_clock::now() < end)
                GetAsyncKeyState('T');
        });
        EXPECT_GE(r.count, 10u) << "stale snapshots are renewed";
        EXPECT_LE(r.count, 2 * (static_cast<unsigned long>(r.ms) + 1)) << "a snapshot a millisecond";
    }
    // The crosshair asks for the cursor and the window twice a frame: one
    // snapshot (in the asked mode, its two requests) unless a millisecond passes.
    Requests crosshair = requests_during([] {
        POINT p;
        RECT r;
        for (int i = 0; i < 2; ++i) {
            GetCursorPos(&p);
            GetWindowRect(main_window, &r);
        }
    });
    EXPECT_LE(crosshair.count, 2 * (static_cast<unsigned long>(crosshair.ms) + 1));
}

// Bytes the server has sent to the game's connection that nothing has read yet.
int unread_bytes() {
    int bytes = 0;
    ioctl(ConnectionNumber(x11::current_display()), FIONREAD, &bytes);
    return bytes;
}

// However long nothing polled, the first poll after the spell answers with
// the device as it is, not as it was at the last poll.
TEST_P(PollMode, FirstPollAfterAQuietSpellSeesTheChange) {
    for (bool down : {true, false}) {
        SCOPED_TRACE(down ? "press" : "release");
        ASSERT_TRUE(poll_until('T', !down, 2000));
        probe::pump_for(20);
        ASSERT_TRUE(poll_until('T', !down, 2000)) << "a fresh answer before the change";
        key(XK_t, down);
        if (GetParam().raw) {
            auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (unread_bytes() == 0 && std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            ASSERT_GT(unread_bytes(), 0) << "the raw event reached the game's connection";
        }
        // Longer than the device state lives.
        auto quiet_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(3);
        while (std::chrono::steady_clock::now() < quiet_until)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        EXPECT_EQ((GetAsyncKeyState('T') & 0x8000) != 0, down);
    }
}

INSTANTIATE_TEST_SUITE_P(RawAndAsked, PollMode,
                         testing::Values(Polling{true, true}, Polling{true, false},
                                         Polling{false, true}, Polling{false, false}),
                         [](const testing::TestParamInfo<Polling>& info) {
                             return std::string(info.param.raw ? "RawEvents" : "AskingTheServer") +
                                    (info.param.timer ? "Timed" : "Clocked");
                         });

// A change of size destroys the window while the frame's polls may already
// have read its input off the socket: every key and button message of the old
// window still reaches the game, in order, so no key stays down for ever.
TEST_P(PollMode, KeysAndButtonsPendingForAClosedWindowReachTheGameInOrder) {
    move_pointer(20, 20);
    key(XK_F5, true);
    ASSERT_TRUE(probe::pump_until([] { return key_down[VK_F5] == 1; }));
    key(XK_F5, false);
    key(XK_Escape, true);
    key(XK_Escape, false);
    button(3, true);
    // A frame's worth of polls, no message taken; then F1's new window.
    ASSERT_TRUE(poll_until(VK_RBUTTON, true));
    for (int i = 0; i < 1000; ++i) GetAsyncKeyState('T');
    close_gl_window();
    ASSERT_EQ(open_gl_window("TALMIR", 640, 480, COLOR_BITS, 1), 1) << platform_failure_text();
    std::vector<std::pair<UINT, WPARAM>> input;
    probe::pump_until([] { return mouse_button[2] == 1; }, 10000,
                      [&input](const MSG& m) {
                          if (m.message == WM_KEYDOWN || m.message == WM_KEYUP || m.message == WM_RBUTTONDOWN)
                              input.emplace_back(m.message, m.wParam);
                      });
    std::vector<std::pair<UINT, WPARAM>> expected = {
        {WM_KEYUP, VK_F5}, {WM_KEYDOWN, VK_ESCAPE}, {WM_KEYUP, VK_ESCAPE}, {WM_RBUTTONDOWN, 0}};
    EXPECT_EQ(input, expected);
    EXPECT_EQ(key_down[VK_F5], 0);
    EXPECT_EQ(mouse_button[2], 1);
    EXPECT_EQ(window_active, 1) << "the old window's unmap and focus loss do not arrive";
}

// Events the polls read on the way stay in the message queue, in order.
TEST_F(RealInput, PollsHandTheWindowsKeyMessagesOnInOrder) {
    probe::pump_for(20);
    key(XK_a, true);
    key(XK_b, true);
    EXPECT_TRUE(poll_until('B', true));
    key(XK_a, false);
    key(XK_b, false);
    EXPECT_TRUE(poll_until('B', false));
    EXPECT_EQ(XEventsQueued(x11::current_display(), QueuedAlready), 0) << "the polls took them";
    std::vector<std::pair<UINT, WPARAM>> keys;
    probe::pump_until([&] { return keys.size() >= 4; }, 10000, [&keys](const MSG& m) {
        if (m.message == WM_KEYDOWN || m.message == WM_KEYUP) keys.emplace_back(m.message, m.wParam);
    });
    std::vector<std::pair<UINT, WPARAM>> expected = {
        {WM_KEYDOWN, 'A'}, {WM_KEYDOWN, 'B'}, {WM_KEYUP, 'A'}, {WM_KEYUP, 'B'}};
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(key_down['A'], 0);
    EXPECT_EQ(key_down['B'], 0);
}

bool window_rect_is(int left, int top) {
    RECT r = {};
    return GetWindowRect(main_window, &r) && r.left == left && r.top == top &&
           r.right == left + 320 && r.bottom == top + 240;
}

bool eventually(const std::function<bool()>& done) {
    return probe::pump_until(done, 10000);
}

TEST_F(RealInput, WindowRectFollowsMovesWithoutAskingTheServer) {
    probe::pump_for(20);
    probe::Geometry g = probe::geometry(probe_display, window);
    EXPECT_TRUE(window_rect_is(g.x, g.y));
    EXPECT_EQ(requests_during([] { window_rect_is(0, 0); }).count, 0u);
    // Moved by another client: known once its notice has arrived, no messages taken.
    XMoveWindow(probe_display, window, 300, 200);
    XSync(probe_display, False);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!window_rect_is(300, 200) && std::chrono::steady_clock::now() < end) {
    }
    EXPECT_TRUE(window_rect_is(300, 200));
    ASSERT_TRUE(MoveWindow(main_window, 40, 30, 320, 240, TRUE));
    EXPECT_TRUE(window_rect_is(40, 30)) << "at once after MoveWindow";
}

// A window manager's frame: the corner is still measured on the root.
TEST_F(RealInput, FramedWindowMeasuresItsCornerOnTheRoot) {
    probe::pump_for(20);
    Window frame = XCreateSimpleWindow(probe_display, DefaultRootWindow(probe_display), 50, 60, 400,
                                       300, 0, 0, 0);
    XMapWindow(probe_display, frame);
    XReparentWindow(probe_display, window, frame, 7, 9);
    XSync(probe_display, False);
    EXPECT_TRUE(eventually([] { return window_rect_is(57, 69); }));
    // The frame moves, the window within it does not: no notice reaches the game.
    XMoveWindow(probe_display, frame, 100, 120);
    XSync(probe_display, False);
    EXPECT_TRUE(eventually([] { return window_rect_is(107, 129); }));
    // Resized in the frame: the real notice is relative to the frame.
    XMoveResizeWindow(probe_display, window, 3, 4, 320, 240);
    XSync(probe_display, False);
    EXPECT_TRUE(eventually([] { return window_rect_is(103, 124); }));
    XReparentWindow(probe_display, window, DefaultRootWindow(probe_display), 20, 30);
    XSync(probe_display, False);
    EXPECT_TRUE(eventually([] { return window_rect_is(20, 30); }));
    EXPECT_EQ(requests_during([] { window_rect_is(20, 30); }).count, 0u) << "known again on the root";
    XDestroyWindow(probe_display, frame);
    XSync(probe_display, False);
}

}  // namespace
