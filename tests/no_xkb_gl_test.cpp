// The game on a connection without the keyboard extension, as Xlib gives it
// with XKB_DISABLE set (or a server without XKB): the keys take their codes
// from the core keyboard mapping.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "shell/input.h"
// Last: Xlib's macros would clash with the headers above.
#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include "platform/x11_backend.h"
#include "tests/support/game_window_test.h"
#include "tests/support/held_keys.h"

namespace {

// Xlib reads it once, at a connection's first use of the extension: it must
// be set before any connection of this process.
const int xkb_disabled = setenv("XKB_DISABLE", "1", 1);

class NoXkb : public GameWindowTest {
protected:
    void SetUp() override {
        ASSERT_EQ(xkb_disabled, 0);
        GameWindowTest::SetUp();
        if (HasFatalFailure()) return;
        XkbDescPtr xkb = XkbGetMap(x11::current_display(), XkbKeySymsMask, XkbUseCoreKbd);
        if (xkb) XkbFreeKeyboard(xkb, 0, True);
        ASSERT_EQ(xkb, nullptr) << "the game's connection has no XKB";
    }

    // A tap of the key, and the codes its messages went out as.
    std::vector<MSG> tap(unsigned keycode) {
        std::vector<MSG> seen;
        input.key(keycode, true);
        input.key(keycode, false);
        probe::pump_until(
            [&seen] {
                for (const MSG& m : seen)
                    if (m.message == WM_KEYUP) return true;
                return false;
            },
            10000, [&seen](const MSG& m) { seen.push_back(m); });
        return seen;
    }
};

struct KeyCase {
    unsigned keycode;
    int vk;
};

// The US layout's keys, by their key codes on the test's server.
const KeyCase us_keys[] = {{9, VK_ESCAPE}, {58, 'M'},     {10, '1'},     {11, '2'},  {18, '9'}, {19, '0'},
                           {37, VK_CONTROL}, {105, VK_CONTROL}, {67, VK_F1}, {75, VK_F9}, {27, 'R'},
                           {34, VK_OEM_4}, {35, VK_OEM_6}, {87, VK_END}, {50, VK_SHIFT}};

TEST_F(NoXkb, KeysTakeTheirCodesFromTheCoreMap) {
    for (const KeyCase& k : us_keys) EXPECT_EQ(x11::vk_of_keycode(k.keycode), k.vk) << "key code " << k.keycode;
}

TEST_F(NoXkb, PressesReachTheMessagesAndThePolls) {
    for (const KeyCase& k : us_keys) {
        SCOPED_TRACE(testing::Message() << "key code " << k.keycode);
        input.key(k.keycode, true);
        EXPECT_TRUE(probe::pump_until([&k] { return is_key_down(k.vk) == 1; }));
        EXPECT_TRUE(probe::pump_until([&k] { return key_down[k.vk] == 1; }));
        input.key(k.keycode, false);
        EXPECT_TRUE(probe::pump_until([&k] { return is_key_down(k.vk) == 0 && key_down[k.vk] == 0; }));
    }
}

// Without detectable auto-repeat the server repeats a held key as releases
// and presses of one time stamp: the game still sees presses only.
TEST_F(NoXkb, AHeldKeyRepeatsAsPressesOnly) {
    std::vector<MSG> seen;
    auto record = [&seen](const MSG& m) { seen.push_back(m); };
    auto count = [&seen](UINT message) {
        size_t n = 0;
        for (const MSG& m : seen) n += m.message == message;
        return n;
    };
    input.key(28, true);  // T
    probe::pump_until([&] { return count(WM_KEYDOWN) >= 4; }, 10000, record);
    EXPECT_GE(count(WM_KEYDOWN), 4u) << "auto-repeat delivers key-downs";
    EXPECT_EQ(count(WM_KEYUP), 0u);
    EXPECT_EQ(key_down['T'], 1);
    input.key(28, false);
    probe::pump_until([] { return key_down['T'] == 0; }, 10000, record);
    EXPECT_EQ(count(WM_KEYUP), 1u);
}

// A new key map comes as MappingNotify, after which the table is the new one.
TEST_F(NoXkb, ANewKeyMapIsTakenAtOnce) {
    struct Restore {
        ~Restore() { std::system("env -u XKB_DISABLE setxkbmap -layout us"); }
    } restore;
    // setxkbmap itself needs the extension.
    ASSERT_EQ(std::system("env -u XKB_DISABLE setxkbmap -layout fr"), 0) << "setxkbmap (x11-xkb-utils) runs";
    // AZERTY: the digits shifted, A and Q swapped, M right of L.
    const KeyCase fr_keys[] = {{10, '1'}, {19, '0'}, {24, 'A'}, {38, 'Q'}, {47, 'M'}, {9, VK_ESCAPE}};
    EXPECT_TRUE(probe::pump_until([] { return x11::vk_of_keycode(24) == 'A'; }));
    for (const KeyCase& k : fr_keys) EXPECT_EQ(x11::vk_of_keycode(k.keycode), k.vk) << "key code " << k.keycode;
    std::vector<MSG> seen = tap(47);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().wParam, static_cast<WPARAM>('M'));

    KeySym sym = XK_F6;
    XChangeKeyboardMapping(probe_display, 47, 1, &sym, 1);
    XSync(probe_display, False);
    EXPECT_TRUE(probe::pump_until([] { return x11::vk_of_keycode(47) == VK_F6; }));
    // A keypad key whose shifted symbol is a digit is still no digit.
    KeySym keypad[] = {XK_KP_End, XK_1};
    XChangeKeyboardMapping(probe_display, 87, 2, keypad, 1);
    XSync(probe_display, False);
    EXPECT_TRUE(probe::pump_until([] { return x11::vk_of_keycode(87) == VK_END; }));
}

// Held, a key is the code it went down as until it is let go, through a
// change of the core map and of the focus, its repeats coming as releases
// and presses; with either way of polling.
TEST_F(NoXkb, AHeldKeyIsTheCodeItWentDownAsUntilItIsLetGo) {
    ASSERT_TRUE(probe::pump_until([] { return x11::focus_held(); }));
    held_keys::Run run(probe_display, window, input);
    for (bool raw : {true, false}) {
        SCOPED_TRACE(raw ? "raw events" : "asking the server");
        x11::use_raw_input(raw);
        for (const held_keys::Case& c : held_keys::cases) run.run(c, raw);
    }
    x11::use_raw_input(true);
}

}  // namespace
