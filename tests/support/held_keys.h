// A key held through a change of the key map, and of the focus, on the
// game's window: it is the code it went down as, in its messages and the
// polls and in what the focus's return gives back, until it is let go; the
// new map takes it at its next press. Shared by the tests with and without
// the keyboard extension. Tests only; include it after every other header,
// as Xlib's macros clash.
#pragma once

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstddef>
#include <utility>
#include <vector>

#include "platform/x11_backend.h"
#include "shell/input.h"
#include "tests/support/x11_probe.h"

namespace held_keys {

enum class Focus {
    stays,
    remapped_while_away,          // in another program's window
    away_and_back_then_remapped,  // the focus's return gives the key back first
};

struct Case {
    const char* name;
    unsigned keycode;  // on the test server's US layout
    int vk;            // what it goes down as
    KeySym new_sym;    // its only symbol from the change on
    int new_vk;
    Focus focus;
    bool repeats;   // the server repeats it while held
    unsigned twin;  // 0, or a key of the same code held first and let go while the key is held
};

// ESC would end the game and lose the world played, 1 would make a new one
// on every pass, and F5 would stay down, its walls back after F7's.
inline const Case cases[] = {
    {"A mapped to ESC while the focus is away", 38, 'A', XK_Escape, VK_ESCAPE, Focus::remapped_while_away, false, 0},
    {"A mapped to ESC while the focus is away, repeating", 38, 'A', XK_Escape, VK_ESCAPE,
     Focus::remapped_while_away, true, 0},
    {"F5 held through a change of focus, then mapped to F6", 71, VK_F5, XK_F6, VK_F6,
     Focus::away_and_back_then_remapped, false, 0},
    {"F5 mapped to F6 while the focus is away", 71, VK_F5, XK_F6, VK_F6, Focus::remapped_while_away, false, 0},
    {"A mapped to 1, repeating", 38, 'A', XK_1, '1', Focus::stays, true, 0},
    {"right Ctrl mapped to F6, left Ctrl let go meanwhile", 105, VK_CONTROL, XK_F6, VK_F6, Focus::stays, false, 37},
};

using KeyMessages = std::vector<std::pair<UINT, WPARAM>>;

class Run {
public:
    Run(Display* d, Window game, probe::Input& input) : d_(d), game_(game), input_(input) {}

    // `raw`: the polls answer from raw events, else they ask the server.
    void run(const Case& c, bool raw) {
        SCOPED_TRACE(c.name);
        seen_.clear();
        saved_ = XGetKeyboardMapping(d_, static_cast<KeyCode>(c.keycode), 1, &per_key_);
        ASSERT_NE(saved_, nullptr);
        hold_and_let_go(c, raw);
        input_.release_all();
        XChangeKeyboardMapping(d_, static_cast<int>(c.keycode), per_key_, saved_, 1);
        XFree(saved_);
        saved_ = nullptr;
        for (unsigned k : {c.keycode, c.twin})
            if (k) repeat(k, AutoRepeatModeDefault);
        XSync(d_, False);
        EXPECT_TRUE(pump_until([&c] { return x11::vk_of_keycode(c.keycode) == c.vk; })) << "the map put back";
    }

private:
    void hold_and_let_go(const Case& c, bool raw) {
        if (c.twin) {
            repeat(c.twin, AutoRepeatModeOff);
            key(c.twin, true);
        }
        repeat(c.keycode, c.repeats ? AutoRepeatModeOn : AutoRepeatModeOff);
        key(c.keycode, true);
        ASSERT_TRUE(pump_until([&c] { return key_down[c.vk] == 1; }));
        ASSERT_TRUE(probe::poll_until(c.vk, true));
        if (c.focus != Focus::stays) {
            probe::focus_elsewhere(d_);
            ASSERT_TRUE(pump_until([] { return !x11::focus_held(); }));
            if (c.focus == Focus::remapped_while_away) {
                ASSERT_TRUE(remap(c));
            }
            probe::give_focus(d_, game_);
            ASSERT_TRUE(pump_until([] { return x11::focus_held(); }));
        }
        if (c.focus != Focus::remapped_while_away) {
            ASSERT_TRUE(remap(c));
        }
        take_what_the_server_sent();
        if (c.repeats) {
            size_t before = downs();
            ASSERT_TRUE(pump_until([&] { return downs() >= before + 2; })) << "it repeats";
        }
        if (c.twin) {
            key(c.twin, false);
            ASSERT_TRUE(pump_until([&c] { return key_down[c.vk] == 0; }));
        }

        // Without raw events, a key held through a spell elsewhere counts
        // again only once it repeats in the game.
        const bool counts = raw || c.focus == Focus::stays || c.repeats;
        if (counts) {
            EXPECT_TRUE(probe::poll_until(c.vk, true)) << "held, it is what it went down as";
        }
        EXPECT_FALSE(probe::any_reads_down({c.new_vk}, 100)) << "not what the map makes it now";
        EXPECT_EQ(key_down[c.vk], counts && !c.twin ? 1 : 0);
        EXPECT_EQ(key_down[c.new_vk], 0);

        key(c.keycode, false);
        EXPECT_TRUE(probe::poll_until(c.vk, false));
        take_what_the_server_sent();
        EXPECT_GE(downs(), 1u);
        KeyMessages as_other_codes;
        for (const auto& m : seen_)
            if (m.second != static_cast<WPARAM>(c.vk)) as_other_codes.push_back(m);
        EXPECT_EQ(as_other_codes, KeyMessages{}) << "all of them: " << testing::PrintToString(seen_);
        ASSERT_FALSE(seen_.empty());
        EXPECT_EQ(seen_.back(), std::make_pair(UINT{WM_KEYUP}, static_cast<WPARAM>(c.vk)));
        EXPECT_EQ(key_down[c.vk], 0);
        EXPECT_EQ(key_down[c.new_vk], 0);

        // Pressed again, it is the new code.
        seen_.clear();
        repeat(c.keycode, AutoRepeatModeOff);
        key(c.keycode, true);
        EXPECT_TRUE(probe::poll_until(c.new_vk, true));
        EXPECT_FALSE(probe::any_reads_down({c.vk}, 50));
        key(c.keycode, false);
        EXPECT_TRUE(probe::poll_until(c.new_vk, false));
        take_what_the_server_sent();
        EXPECT_EQ(seen_, (KeyMessages{{WM_KEYDOWN, c.new_vk}, {WM_KEYUP, c.new_vk}}));
        EXPECT_EQ(key_down[c.new_vk], 0);
    }

    // What xmodmap -e 'keycode K = SYM' does, once the game has read it.
    bool remap(const Case& c) {
        KeySym sym = c.new_sym;
        XChangeKeyboardMapping(d_, static_cast<int>(c.keycode), 1, &sym, 1);
        XSync(d_, False);
        return pump_until([&c] { return x11::vk_of_keycode(c.keycode) == c.new_vk; });
    }
    void repeat(unsigned keycode, int mode) {
        XKeyboardControl control = {};
        control.key = static_cast<int>(keycode);
        control.auto_repeat_mode = mode;
        XChangeKeyboardControl(d_, KBKey | KBAutoRepeatMode, &control);
    }
    void key(unsigned keycode, bool down) {
        input_.key(keycode, down);
        XSync(d_, False);
    }
    void record(const MSG& m) {
        if (m.message == WM_KEYDOWN || m.message == WM_KEYUP) seen_.emplace_back(m.message, m.wParam);
    }
    bool pump_until(const std::function<bool()>& done) {
        return probe::pump_until(done, 10000, [this](const MSG& m) { record(m); });
    }
    // The test's requests are through, and the game's own round trip comes
    // back after whatever they had the server send it.
    void take_what_the_server_sent() {
        XSync(d_, False);
        XSync(x11::current_display(), False);
        probe::pump([this](const MSG& m) { record(m); });
    }
    size_t downs() const {
        size_t n = 0;
        for (const auto& m : seen_) n += m.first == WM_KEYDOWN;
        return n;
    }

    Display* d_;
    Window game_;
    probe::Input& input_;
    KeySym* saved_ = nullptr;
    int per_key_ = 0;
    KeyMessages seen_;
};

}  // namespace held_keys
