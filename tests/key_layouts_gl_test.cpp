// Every keyboard layout and variant of the machine's keyboard data, set on
// the test's own server while the game's window is open: every key has
// exactly the code that the layout rule gives it, worked out here from the
// server's own symbols and key names, with the keyboard extension and from
// the core keyboard map.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "shell/input.h"
// Last: Xlib's macros would clash with the headers above.
#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include "platform/x11_backend.h"
#include "tests/support/game_window_test.h"

extern char** environ;

namespace {

struct Layout {
    std::string layout, variant;
};

std::string name_of(const Layout& l) { return l.variant.empty() ? l.layout : l.layout + "(" + l.variant + ")"; }

constexpr const char* layout_list = "/usr/share/X11/xkb/rules/evdev.lst";

// The '! layout' and '! variant' sections: "  name  description" and
// "  variant  layout: description".
std::vector<Layout> machine_layouts() {
    static const std::vector<Layout> all = [] {
        std::vector<Layout> found;
        std::ifstream in(layout_list);
        std::string line, section;
        while (std::getline(in, line)) {
            if (line.rfind("! ", 0) == 0) {
                section = line.substr(2);
                continue;
            }
            std::istringstream words(line);
            std::string first, second;
            if (!(words >> first)) continue;
            if (section == "layout") found.push_back({first, ""});
            if (section == "variant" && (words >> second) && second.size() > 1 && second.back() == ':')
                found.push_back({second.substr(0, second.size() - 1), first});
        }
        return found;
    }();
    return all;
}

// Runs a program with its complaints kept out of the log; true when it
// exits with status 0.
bool run_quietly(std::vector<std::string> words) {
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// setxkbmap, as a user runs it.
bool set_layout(const Layout& l) {
    return run_quietly({"setxkbmap", "-layout", l.layout, "-variant", l.variant, "-option", ""});
}

// Whether the machine's keyboard data builds the layout at all, compiled
// apart from any server (the `custom` layout has no data of its own).
// xkbcomp deletes its output file when it fails: it writes into a folder of
// the test's own.
bool data_builds(const Layout& l) {
    char folder[] = "/tmp/talmir-layout-XXXXXX";
    if (!mkdtemp(folder)) return true;
    std::string keymap = std::string(folder) + "/keymap.xkb";
    bool built = run_quietly({"sh", "-c", "setxkbmap -layout \"$1\" -variant \"$2\" -option '' -print | xkbcomp -w0 - -xkb \"$3\"",
                              "sh", l.layout, l.variant, keymap});
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return built;
}

// The US layout again at the end, for the tests that share the server.
struct RestoreLayout {
    ~RestoreLayout() { set_layout({"us", ""}); }
};

// The commands' codes, each with the symbol that shows it and the US
// layout's key that has it.
struct Command {
    int vk;
    KeySym sym;        // lower case for letters
    const char* us;    // the US key's position name; null for ESC and F1-F9
};
const std::vector<Command>& commands() {
    static const std::vector<Command> all = [] {
        std::vector<Command> c = {{VK_ESCAPE, XK_Escape, nullptr}, {VK_OEM_4, XK_bracketleft, "AD11"},
                                  {VK_OEM_6, XK_bracketright, "AD12"}};
        static const char* digit_keys[10] = {"AE10", "AE01", "AE02", "AE03", "AE04",
                                             "AE05", "AE06", "AE07", "AE08", "AE09"};
        for (int d = 0; d < 10; ++d) c.push_back({'0' + d, static_cast<KeySym>(XK_0 + d), digit_keys[d]});
        static const char* letter_keys[26] = {"AC01", "AB05", "AB03", "AC03", "AD03", "AC04", "AC05",
                                              "AC06", "AD08", "AC07", "AC08", "AC09", "AB07", "AB06",
                                              "AD09", "AD10", "AD01", "AD04", "AC02", "AD05", "AD07",
                                              "AB04", "AD02", "AB02", "AD06", "AB01"};
        for (int l = 0; l < 26; ++l) c.push_back({'A' + l, static_cast<KeySym>(XK_a + l), letter_keys[l]});
        for (int f = 0; f < 9; ++f) c.push_back({VK_F1 + f, static_cast<KeySym>(XK_F1 + f), nullptr});
        return c;
    }();
    return all;
}

// ESC, Ctrl and F1-F9: only a key's unshifted symbol gives them.
bool is_control(int vk) { return vk == VK_ESCAPE || vk == VK_CONTROL || (vk >= VK_F1 && vk <= VK_F9); }

// The usual Windows codes of the symbols that give no command, which a key
// without a command takes from the first of its symbols that has one.
const std::map<KeySym, int>& other_codes() {
    static const std::map<KeySym, int> all = [] {
        const struct {
            const char* name;
            int code;
        } named[] = {
            {"BackSpace", 0x08}, {"Tab", 0x09},       {"ISO_Left_Tab", 0x09}, {"Return", 0x0D},
            {"KP_Enter", 0x0D},  {"Shift_L", 0x10},   {"Shift_R", 0x10},      {"Alt_L", 0x12},
            {"Alt_R", 0x12},     {"Meta_L", 0x12},    {"Meta_R", 0x12},       {"ISO_Level3_Shift", 0x12},
            {"Pause", 0x13},     {"Caps_Lock", 0x14}, {"space", 0x20},        {"Prior", 0x21},
            {"KP_Prior", 0x21},  {"Next", 0x22},      {"KP_Next", 0x22},      {"End", 0x23},
            {"KP_End", 0x23},    {"Home", 0x24},      {"KP_Home", 0x24},      {"Left", 0x25},
            {"KP_Left", 0x25},   {"Up", 0x26},        {"KP_Up", 0x26},        {"Right", 0x27},
            {"KP_Right", 0x27},  {"Down", 0x28},      {"KP_Down", 0x28},      {"Print", 0x2C},
            {"Insert", 0x2D},    {"KP_Insert", 0x2D}, {"Delete", 0x2E},       {"KP_Delete", 0x2E},
            {"Super_L", 0x5B},   {"Super_R", 0x5C},   {"Menu", 0x5D},         {"KP_Multiply", 0x6A},
            {"KP_Add", 0x6B},    {"KP_Subtract", 0x6D}, {"KP_Decimal", 0x6E}, {"KP_Divide", 0x6F},
            {"F10", 0x79},       {"F11", 0x7A},       {"F12", 0x7B},          {"Num_Lock", 0x90},
            {"Scroll_Lock", 0x91}, {"semicolon", 0xBA}, {"equal", 0xBB},      {"comma", 0xBC},
            {"minus", 0xBD},     {"period", 0xBE},    {"slash", 0xBF},        {"grave", 0xC0},
            {"backslash", 0xDC}, {"apostrophe", 0xDE},
        };
        std::map<KeySym, int> codes;
        for (const auto& n : named) codes[XStringToKeysym(n.name)] = n.code;
        for (int d = 0; d < 10; ++d) codes[XK_KP_0 + d] = 0x60 + d;
        return codes;
    }();
    return all;
}

// One of a key's symbols and the level it stands on.
struct Shown {
    KeySym sym;
    int level;  // 0 unshifted, 1 shifted, 2 any level above
};

// What the server's map says of one key: its symbols in order, over its
// groups and each group's levels.
struct KeyView {
    std::string name;  // its place; empty where the map names none
    std::vector<Shown> symbols;
    bool keypad = false;

    std::string describe() const {
        std::ostringstream out;
        out << "<" << name << ">";
        for (const Shown& s : symbols) {
            const char* text = XKeysymToString(s.sym);
            out << " " << (text ? text : "?") << "/" << s.level;
        }
        return out.str();
    }
};

// The rule: the first symbol, group by group, that is ESC, Ctrl or F1-F9 on
// its unshifted level, or a digit (off the keypad), a letter or a bracket on
// its unshifted or shifted one; else the command that the US layout has in
// the key's place; else the first of its symbols whose code no command has.
int code_by_rule(const KeyView& key) {
    for (const Shown& s : key.symbols) {
        for (const Command& c : commands()) {
            bool shown = s.sym == c.sym || (c.sym >= XK_a && c.sym <= XK_z && s.sym == c.sym - (XK_a - XK_A));
            if (!shown) continue;
            if (is_control(c.vk) ? s.level == 0 : s.level <= 1 && !(key.keypad && c.vk >= '0' && c.vk <= '9'))
                return c.vk;
        }
        if ((s.sym == XK_Control_L || s.sym == XK_Control_R) && s.level == 0) return VK_CONTROL;
    }
    for (const Command& c : commands())
        if (c.us && key.name == c.us) return c.vk;
    for (const Shown& s : key.symbols) {
        auto code = other_codes().find(s.sym);
        if (code != other_codes().end()) return code->second;
    }
    return 0;
}

// The keys as the keyboard extension describes them; the keypad's keys by
// their place, as a digit-row key may type KP_1.
std::vector<KeyView> xkb_keys(Display* d) {
    std::vector<KeyView> keys(256);
    XkbDescPtr xkb = XkbGetMap(d, XkbKeySymsMask | XkbKeyTypesMask, XkbUseCoreKbd);
    if (!xkb) return keys;
    bool named = XkbGetNames(d, XkbKeyNamesMask, xkb) == Success && xkb->names && xkb->names->keys;
    for (int k = xkb->min_key_code; k <= xkb->max_key_code; ++k) {
        KeyView& key = keys[k];
        if (named) key.name.assign(xkb->names->keys[k].name, strnlen(xkb->names->keys[k].name, XkbKeyNameLength));
        key.keypad = key.name.rfind("KP", 0) == 0;
        for (int g = 0; g < XkbKeyNumGroups(xkb, k); ++g)
            for (int l = 0; l < XkbKeyGroupWidth(xkb, k, g); ++l)
                if (KeySym s = XkbKeySymEntry(xkb, k, l, g)) key.symbols.push_back({s, l < 2 ? l : 2});
    }
    XkbFreeKeyboard(xkb, 0, True);
    return keys;
}

// The keys as the core keyboard map has them: columns 0 and 1 are the first
// group's unshifted and shifted symbols, 2 and 3 the second group's, the rest
// higher levels. It names no places; a keypad key is one with a keypad
// symbol unshifted.
std::vector<KeyView> core_keys(Display* d) {
    std::vector<KeyView> keys(256);
    int min_keycode = 0, max_keycode = 0, per_key = 0;
    XDisplayKeycodes(d, &min_keycode, &max_keycode);
    KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(min_keycode), max_keycode - min_keycode + 1, &per_key);
    if (!map) return keys;
    for (int k = min_keycode; k <= max_keycode; ++k) {
        KeyView& key = keys[k];
        for (int column = 0; column < per_key; ++column) {
            KeySym s = map[(k - min_keycode) * per_key + column];
            if (!s) continue;
            int level = column < 4 ? column % 2 : 2;
            key.symbols.push_back({s, level});
            key.keypad = key.keypad || (level == 0 && (IsKeypadKey(s) || IsPrivateKeypadKey(s)));
        }
    }
    XFree(map);
    return keys;
}

class KeyLayouts : public GameWindowTest {
protected:
    void SetUp() override {
        GameWindowTest::SetUp();
        if (HasFatalFailure()) return;
        // A connection without the keyboard extension, as Xlib gives one with
        // XKB_DISABLE set: the game's table read on it comes from the core map.
        setenv("XKB_DISABLE", "1", 1);
        core_display = XOpenDisplay(nullptr);
        unsetenv("XKB_DISABLE");
        ASSERT_NE(core_display, nullptr);
        XkbDescPtr xkb = XkbGetMap(core_display, XkbKeySymsMask, XkbUseCoreKbd);
        if (xkb) XkbFreeKeyboard(xkb, 0, True);
        ASSERT_EQ(xkb, nullptr) << "XKB_DISABLE keeps the extension off the connection";
    }
    void TearDown() override {
        if (core_display) XCloseDisplay(core_display);
        GameWindowTest::TearDown();
    }

    // Sets the layout and waits until the game has taken the new map: the
    // server's notices of it come before the notice of a move made after.
    enum Applied { REFUSED, NOT_TAKEN, TAKEN };
    Applied apply(const Layout& l) {
        if (!set_layout(l)) return REFUSED;
        ++place;
        XMoveWindow(probe_display, window, place % 100, 0);
        XSync(probe_display, False);
        bool taken = probe::pump_until(
            [this] {
                RECT rect = {};
                return GetWindowRect(main_window, &rect) && rect.left == place % 100;
            },
            60000);
        return taken ? TAKEN : NOT_TAKEN;
    }

    // Each key whose code in the game's table is not the rule's, one line
    // each: first the table the game took from the keyboard extension, then
    // the one it reads from the core map.
    std::vector<std::string> faults(const Layout& l) {
        std::vector<std::string> out;
        compare(name_of(l), xkb_keys(probe_display), &out);
        x11::read_key_table(core_display);
        compare(name_of(l) + " without XKB", core_keys(probe_display), &out);
        x11::read_key_table(x11::current_display());
        return out;
    }

    static void compare(const std::string& layout, const std::vector<KeyView>& keys, std::vector<std::string>* out) {
        for (int k = 8; k < 256; ++k) {
            int vk = x11::vk_of_keycode(k), rule = code_by_rule(keys[k]);
            if (vk == rule) continue;
            std::ostringstream line;
            line << layout << ": key " << k << " " << keys[k].describe() << " is 0x" << std::hex << vk
                 << ", not 0x" << rule;
            out->push_back(line.str());
        }
    }

    Display* core_display = nullptr;
    int place = 0;
};

// The layouts in parts of two dozen or so, each part a test of its own that
// stays far inside the time limit on a slow, loaded machine.
constexpr int part_count = 24;

std::vector<Layout> part_of(int part) {
    const std::vector<Layout>& all = machine_layouts();
    size_t first = all.size() * part / part_count, end = all.size() * (part + 1) / part_count;
    return {all.begin() + static_cast<long>(first), all.begin() + static_cast<long>(end)};
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : " ") + n;
    return out;
}

class EveryLayout : public KeyLayouts, public testing::WithParamInterface<int> {};

TEST_P(EveryLayout, EveryKeyHasTheCodeOfTheRule) {
    if (machine_layouts().empty()) GTEST_SKIP() << "no keyboard data at " << layout_list;
    RestoreLayout restore;
    std::vector<std::string> found, unbuilt, refused, not_taken;
    std::vector<Layout> mine = part_of(GetParam());
    for (const Layout& l : mine) {
        switch (apply(l)) {
        case REFUSED:
            (data_builds(l) ? refused : unbuilt).push_back(name_of(l));
            break;
        case NOT_TAKEN:
            not_taken.push_back(name_of(l));
            break;
        case TAKEN:
            for (const std::string& f : faults(l)) found.push_back(f);
        }
    }
    std::ostringstream report;
    for (size_t i = 0; i < found.size() && i < 60; ++i) report << "\n  " << found[i];
    EXPECT_TRUE(found.empty()) << found.size() << " keys:" << report.str();
    // Only a layout whose data does not build may be refused.
    EXPECT_TRUE(refused.empty()) << "refused, though their data builds: " << joined(refused);
    EXPECT_TRUE(not_taken.empty()) << "set, but not taken by the game: " << joined(not_taken);
    EXPECT_LT(unbuilt.size(), mine.size()) << "no layout of the part was tried";
    if (!unbuilt.empty()) std::cout << "not tried, as their data does not build: " << joined(unbuilt) << "\n";
}

INSTANTIATE_TEST_SUITE_P(Part, EveryLayout, testing::Range(0, part_count),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param + 1) + "of" + std::to_string(part_count);
                         });

// The parts together take every layout once.
TEST(EveryLayoutParts, CoverEveryLayoutOnce) {
    std::multiset<std::string> taken;
    for (int p = 0; p < part_count; ++p)
        for (const Layout& l : part_of(p)) taken.insert(name_of(l));
    std::multiset<std::string> all;
    for (const Layout& l : machine_layouts()) all.insert(name_of(l));
    EXPECT_EQ(taken, all);
}

// On the layouts most played, every command and Ctrl has a key.
TEST_F(KeyLayouts, EveryCommandHasAKeyOnTheCommonLayouts) {
    RestoreLayout restore;
    const Layout common[] = {{"us", ""}, {"fr", ""}, {"de", ""}, {"gb", ""},  {"es", ""},
                             {"it", ""}, {"ru,us", ""}, {"gr", ""}, {"il", ""}, {"ara", ""},
                             {"jp", ""}, {"us", "dvorak"}, {"us", "colemak"}};
    const std::set<int> used = {VK_ESCAPE, VK_CONTROL, 'R', 'T', 'L', 'M', 'Z', 'S', VK_OEM_4, VK_OEM_6,
                                '0', '1', '2', '3', '4', '5', '6', '7', '8', '9',
                                VK_F1, VK_F2, VK_F3, VK_F4, VK_F5, VK_F6, VK_F7, VK_F8, VK_F9};
    for (const Layout& l : common) {
        SCOPED_TRACE(name_of(l));
        ASSERT_EQ(apply(l), TAKEN) << "setxkbmap (x11-xkb-utils) sets it";
        for (const std::string& f : faults(l)) ADD_FAILURE() << f;
        std::set<int> codes;
        for (int k = 8; k < 256; ++k) codes.insert(x11::vk_of_keycode(k));
        for (int vk : used) EXPECT_TRUE(codes.count(vk)) << "no key is 0x" << std::hex << vk;
    }
}

// What xmodmap -e 'keycode K = SYM' does: the key's only symbol is SYM.
void remap(Display* d, unsigned keycode, KeySym sym) {
    XChangeKeyboardMapping(d, static_cast<int>(keycode), 1, &sym, 1);
    XSync(d, False);
}

std::vector<WPARAM> codes_of(const std::vector<MSG>& all, UINT message) {
    std::vector<WPARAM> out;
    for (const MSG& m : all)
        if (m.message == message) out.push_back(m.wParam);
    return out;
}

// F5 held, its key remapped to F6, then let go: the key repeats and goes up
// as F5, so F5 is no longer down and F6-F9 act again; its next press is F6.
TEST_F(KeyLayouts, AKeyRemappedWhileHeldGoesUpAsTheCodeItWentDownAs) {
    constexpr unsigned f5_key = 71;
    RestoreLayout restore;
    ASSERT_EQ(x11::vk_of_keycode(f5_key), VK_F5);
    std::vector<MSG> seen;
    auto record = [&seen](const MSG& m) { seen.push_back(m); };
    input.key(f5_key, true);
    ASSERT_TRUE(probe::pump_until([] { return key_down[VK_F5] == 1; }, 10000, record));
    remap(probe_display, f5_key, XK_F6);
    ASSERT_TRUE(probe::pump_until([] { return x11::vk_of_keycode(f5_key) == VK_F6; }, 10000, record));
    // Held past the auto-repeat delay: its repeats are F5's.
    size_t downs_before = codes_of(seen, WM_KEYDOWN).size();
    probe::pump_until([&] { return codes_of(seen, WM_KEYDOWN).size() >= downs_before + 2; }, 10000, record);
    input.key(f5_key, false);
    probe::pump_until([&] { return !codes_of(seen, WM_KEYUP).empty(); }, 10000, record);
    probe::pump_for(50, record);
    for (WPARAM code : codes_of(seen, WM_KEYDOWN)) EXPECT_EQ(code, static_cast<WPARAM>(VK_F5));
    EXPECT_EQ(codes_of(seen, WM_KEYUP), std::vector<WPARAM>{VK_F5});
    EXPECT_EQ(key_down[VK_F5], 0);
    EXPECT_EQ(key_down[VK_F6], 0);

    seen.clear();
    input.key(f5_key, true);
    input.key(f5_key, false);
    probe::pump_until([&] { return !codes_of(seen, WM_KEYUP).empty(); }, 10000, record);
    EXPECT_EQ(codes_of(seen, WM_KEYDOWN), std::vector<WPARAM>{VK_F6});
    EXPECT_EQ(codes_of(seen, WM_KEYUP), std::vector<WPARAM>{VK_F6});
}

}  // namespace
