// Every keyboard layout and variant of the machine's keyboard data, set on
// the test's own server while the game's window is open: a key gives a
// command only where the key shows it, read here from the server's own map.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <fstream>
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
    std::vector<Layout> all;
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
        if (section == "layout") all.push_back({first, ""});
        if (section == "variant" && (words >> second) && second.size() > 1 && second.back() == ':')
            all.push_back({second.substr(0, second.size() - 1), first});
    }
    return all;
}

// setxkbmap, as a user runs it, its complaints about the data kept out of the log.
bool set_layout(const Layout& l) {
    std::vector<std::string> words = {"setxkbmap", "-layout", l.layout, "-variant", l.variant, "-option", ""};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, "setxkbmap", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
    const char* us;    // the US key's position name; null for ESC, Ctrl and F1-F9
};
const std::vector<Command>& commands() {
    static const std::vector<Command> all = [] {
        std::vector<Command> c = {{VK_ESCAPE, XK_Escape, nullptr}, {'R', XK_r, "AD04"},   {'T', XK_t, "AD05"},
                                  {'L', XK_l, "AC09"},             {'M', XK_m, "AB07"},   {'Z', XK_z, "AB01"},
                                  {'S', XK_s, "AC02"},             {VK_OEM_4, XK_bracketleft, "AD11"},
                                  {VK_OEM_6, XK_bracketright, "AD12"}};
        static const char* digit_keys[10] = {"AE10", "AE01", "AE02", "AE03", "AE04",
                                             "AE05", "AE06", "AE07", "AE08", "AE09"};
        for (int d = 0; d < 10; ++d) c.push_back({'0' + d, static_cast<KeySym>(XK_0 + d), digit_keys[d]});
        for (int f = 0; f < 9; ++f) c.push_back({VK_F1 + f, static_cast<KeySym>(XK_F1 + f), nullptr});
        return c;
    }();
    return all;
}

bool is_control(int vk) { return vk == VK_ESCAPE || vk == VK_CONTROL || (vk >= VK_F1 && vk <= VK_F9); }

// What the server's map says of one key.
struct KeyView {
    std::string name;
    std::vector<std::vector<KeySym>> groups;  // each group's symbols by level

    bool shows(KeySym sym, int levels) const {
        for (const auto& g : groups)
            for (int l = 0; l < levels && l < static_cast<int>(g.size()); ++l)
                if (g[l] == sym || (sym >= XK_a && sym <= XK_z && g[l] == sym - (XK_a - XK_A))) return true;
        return false;
    }
    // The keypad's keys by their place: a digit-row key may type KP_1.
    bool keypad() const { return name.rfind("KP", 0) == 0; }
    std::string describe() const {
        std::ostringstream out;
        out << "<" << name << ">";
        for (const auto& g : groups) {
            out << " [";
            for (KeySym s : g) {
                const char* text = XKeysymToString(s);
                out << " " << (text ? text : "?");
            }
            out << " ]";
        }
        return out.str();
    }
};

std::vector<KeyView> server_keys(Display* d) {
    std::vector<KeyView> keys(256);
    XkbDescPtr xkb = XkbGetMap(d, XkbKeySymsMask | XkbKeyTypesMask, XkbUseCoreKbd);
    if (!xkb) return keys;
    XkbGetNames(d, XkbKeyNamesMask, xkb);
    for (int k = xkb->min_key_code; k <= xkb->max_key_code; ++k) {
        if (xkb->names && xkb->names->keys) keys[k].name.assign(xkb->names->keys[k].name, strnlen(xkb->names->keys[k].name, XkbKeyNameLength));
        for (int g = 0; g < XkbKeyNumGroups(xkb, k); ++g) {
            std::vector<KeySym> levels;
            for (int l = 0; l < XkbKeyGroupWidth(xkb, k, g); ++l) levels.push_back(XkbKeySymEntry(xkb, k, l, g));
            keys[k].groups.push_back(levels);
        }
    }
    XkbFreeKeyboard(xkb, 0, True);
    return keys;
}

// Why the key may not have the game's code, or empty where it may: ESC,
// Ctrl and F1-F9 only from an unshifted symbol, the other commands only from
// an unshifted or shifted one or from the US key's place, and no digit on
// the keypad.
std::string fault_of(const KeyView& key, int vk) {
    if (vk == VK_CONTROL)
        return key.shows(XK_Control_L, 1) || key.shows(XK_Control_R, 1) ? "" : "Ctrl not unshifted";
    for (const Command& c : commands()) {
        if (c.vk != vk) continue;
        if (vk >= '0' && vk <= '9' && key.keypad()) return "a digit on the keypad";
        if (is_control(vk)) return key.shows(c.sym, 1) ? "" : "not its unshifted symbol";
        return key.shows(c.sym, 2) || key.name == c.us ? "" : "neither unshifted, shifted nor in its US place";
    }
    return "";
}

class KeyLayouts : public GameWindowTest {
protected:

    // Sets the layout and waits until the game has taken the new map: the
    // server's notices of it come before the notice of a move made after.
    bool apply(const Layout& l) {
        if (!set_layout(l)) return false;
        ++place;
        XMoveWindow(probe_display, window, place % 100, 0);
        XSync(probe_display, False);
        return probe::pump_until([this] {
            RECT rect = {};
            return GetWindowRect(main_window, &rect) && rect.left == place % 100;
        });
    }

    // The faults of the game's table against the server's map, one line each.
    std::vector<std::string> faults(const Layout& l) {
        std::vector<std::string> out;
        std::vector<KeyView> keys = server_keys(probe_display);
        for (int k = 8; k < 256; ++k) {
            int vk = x11::vk_of_keycode(k);
            std::string fault = fault_of(keys[k], vk);
            if (!fault.empty()) {
                std::ostringstream line;
                line << name_of(l) << ": key " << k << " " << keys[k].describe() << " is 0x" << std::hex << vk
                     << ": " << fault;
                out.push_back(line.str());
            }
        }
        return out;
    }

    int place = 0;
};

// The layouts by the initials of their names, in parts of a few seconds each.
constexpr const char* parts[] = {"ab", "cd", "efg", "hi", "jklm", "nopqr", "stuvwxyz"};

class EveryLayout : public KeyLayouts, public testing::WithParamInterface<const char*> {};

TEST_P(EveryLayout, AKeyIsACommandOnlyWhereItShowsIt) {
    RestoreLayout restore;
    std::string initials = GetParam();
    std::vector<Layout> mine;
    for (const Layout& l : machine_layouts())
        if (initials.find(l.layout[0]) != std::string::npos) mine.push_back(l);
    if (machine_layouts().empty()) GTEST_SKIP() << "no keyboard data at " << layout_list;
    std::vector<std::string> found, refused;
    for (const Layout& l : mine) {
        if (!apply(l)) {
            refused.push_back(name_of(l));
            continue;
        }
        for (const std::string& f : faults(l)) found.push_back(f);
    }
    std::ostringstream report;
    for (size_t i = 0; i < found.size() && i < 60; ++i) report << "\n  " << found[i];
    EXPECT_TRUE(found.empty()) << found.size() << " keys:" << report.str();
    // A layout that the data lists but setxkbmap cannot build is the data's
    // fault, not the game's; most must build, or nothing was tried.
    EXPECT_LE(refused.size() * 10, mine.size()) << refused.size() << " of " << mine.size() << " refused";
}

// Every initial of a layout name falls into one part.
TEST(EveryLayoutParts, CoverEveryInitial) {
    for (const Layout& l : machine_layouts()) {
        bool covered = false;
        for (std::string p : parts) covered = covered || p.find(l.layout[0]) != std::string::npos;
        EXPECT_TRUE(covered) << l.layout;
    }
}

INSTANTIATE_TEST_SUITE_P(ByInitial, EveryLayout,
                         testing::ValuesIn(parts),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// On the layouts most played, every command has a key.
TEST_F(KeyLayouts, EveryCommandHasAKeyOnTheCommonLayouts) {
    RestoreLayout restore;
    const Layout common[] = {{"us", ""}, {"fr", ""}, {"de", ""}, {"gb", ""},  {"es", ""},
                             {"it", ""}, {"ru,us", ""}, {"gr", ""}, {"il", ""}, {"ara", ""},
                             {"jp", ""}, {"us", "dvorak"}, {"us", "colemak"}};
    for (const Layout& l : common) {
        SCOPED_TRACE(name_of(l));
        ASSERT_TRUE(apply(l)) << "setxkbmap (x11-xkb-utils) sets it";
        for (const std::string& f : faults(l)) ADD_FAILURE() << f;
        std::set<int> codes;
        for (int k = 8; k < 256; ++k) codes.insert(x11::vk_of_keycode(k));
        EXPECT_TRUE(codes.count(VK_CONTROL));
        for (const Command& c : commands()) EXPECT_TRUE(codes.count(c.vk)) << "no key is 0x" << std::hex << c.vk;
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
