// The key table: the virtual-key code of every key code, from the XKB
// keyboard description or, without XKB, the core keyboard map.
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdint>

#include "platform/x11_backend.h"

namespace {

uint8_t keycode_vk[256];

struct KeysymRange {
    KeySym first, last;
    int vk;  // code of `first`; the range's codes follow it one by one
};

// Symbols to virtual-key codes, the usual Windows assignment.
constexpr KeysymRange keysym_ranges[] = {
    {XK_a, XK_z, 'A'},
    {XK_A, XK_Z, 'A'},
    {XK_0, XK_9, '0'},
    {XK_F1, XK_F12, VK_F1},
    {XK_Escape, XK_Escape, VK_ESCAPE},
    {XK_Control_L, XK_Control_L, VK_CONTROL},
    {XK_Control_R, XK_Control_R, VK_CONTROL},
    {XK_Shift_L, XK_Shift_L, VK_SHIFT},
    {XK_Shift_R, XK_Shift_R, VK_SHIFT},
    {XK_Alt_L, XK_Alt_L, VK_MENU},
    {XK_Alt_R, XK_Alt_R, VK_MENU},
    {XK_Meta_L, XK_Meta_L, VK_MENU},
    {XK_Meta_R, XK_Meta_R, VK_MENU},
    {XK_ISO_Level3_Shift, XK_ISO_Level3_Shift, VK_MENU},
    {XK_bracketleft, XK_bracketleft, VK_OEM_4},
    {XK_bracketright, XK_bracketright, VK_OEM_6},
    {XK_backslash, XK_backslash, VK_OEM_5},
    {XK_semicolon, XK_semicolon, VK_OEM_1},
    {XK_equal, XK_equal, VK_OEM_PLUS},
    {XK_comma, XK_comma, VK_OEM_COMMA},
    {XK_minus, XK_minus, VK_OEM_MINUS},
    {XK_period, XK_period, VK_OEM_PERIOD},
    {XK_slash, XK_slash, VK_OEM_2},
    {XK_grave, XK_grave, VK_OEM_3},
    {XK_apostrophe, XK_apostrophe, VK_OEM_7},
    {XK_space, XK_space, VK_SPACE},
    {XK_Return, XK_Return, VK_RETURN},
    {XK_KP_Enter, XK_KP_Enter, VK_RETURN},
    {XK_BackSpace, XK_BackSpace, VK_BACK},
    {XK_Tab, XK_Tab, VK_TAB},
    {XK_ISO_Left_Tab, XK_ISO_Left_Tab, VK_TAB},
    {XK_Pause, XK_Pause, VK_PAUSE},
    {XK_Caps_Lock, XK_Caps_Lock, VK_CAPITAL},
    {XK_Prior, XK_Prior, VK_PRIOR},
    {XK_Next, XK_Next, VK_NEXT},
    {XK_End, XK_End, VK_END},
    {XK_Home, XK_Home, VK_HOME},
    {XK_Left, XK_Down, VK_LEFT},
    {XK_Insert, XK_Insert, VK_INSERT},
    {XK_Delete, XK_Delete, VK_DELETE},
    {XK_KP_Home, XK_KP_Home, VK_HOME},
    {XK_KP_Left, XK_KP_Down, VK_LEFT},
    {XK_KP_Prior, XK_KP_Prior, VK_PRIOR},
    {XK_KP_Next, XK_KP_Next, VK_NEXT},
    {XK_KP_End, XK_KP_End, VK_END},
    {XK_KP_Insert, XK_KP_Insert, VK_INSERT},
    {XK_KP_Delete, XK_KP_Delete, VK_DELETE},
    {XK_KP_0, XK_KP_9, 0x60},
    {XK_KP_Multiply, XK_KP_Multiply, 0x6A},
    {XK_KP_Add, XK_KP_Add, 0x6B},
    {XK_KP_Subtract, XK_KP_Subtract, 0x6D},
    {XK_KP_Decimal, XK_KP_Decimal, 0x6E},
    {XK_KP_Divide, XK_KP_Divide, 0x6F},
    {XK_Num_Lock, XK_Num_Lock, 0x90},
    {XK_Scroll_Lock, XK_Scroll_Lock, 0x91},
    {XK_Print, XK_Print, 0x2C},
    {XK_Super_L, XK_Super_L, 0x5B},
    {XK_Super_R, XK_Super_R, 0x5C},
    {XK_Menu, XK_Menu, 0x5D},
};

int vk_of_keysym(KeySym sym) {
    for (const KeysymRange& r : keysym_ranges)
        if (sym >= r.first && sym <= r.last) return r.vk + static_cast<int>(sym - r.first);
    return 0;
}

// The codes that only a key's own unshifted symbol gives it: a symbol on
// another level is a navigation layer or an AltGr symbol (neo has Escape on
// the fifth level of its ü, workman on the shifted level of Caps Lock).
bool is_control_code(int vk) { return vk == VK_CONTROL || vk == VK_ESCAPE || (vk >= VK_F1 && vk <= VK_F9); }

bool is_digit_code(int vk) { return vk >= '0' && vk <= '9'; }

// The codes that a key's unshifted or shifted symbol gives it (AZERTY's
// digits are shifted); letters count whole, so that a key that shows a
// letter is that letter.
bool is_character_code(int vk) {
    return is_digit_code(vk) || (vk >= 'A' && vk <= 'Z') || vk == VK_OEM_4 || vk == VK_OEM_6;
}

bool names_a_game_key(int vk) { return is_control_code(vk) || is_character_code(vk); }

// The keypad's own symbols and the vendors' private ones for it.
bool is_keypad_symbol(KeySym sym) { return IsKeypadKey(sym) || IsPrivateKeypadKey(sym); }

// The US layout's digits, letters and brackets, by the keyboard
// description's names for the key positions (row and column).
struct PositionRow {
    char row[3];
    int codes[12];  // columns 01 to 12; 0 where the row has no such key
};
constexpr PositionRow us_positions[] = {
    {"AE", {'1', '2', '3', '4', '5', '6', '7', '8', '9', '0'}},
    {"AD", {'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', VK_OEM_4, VK_OEM_6}},
    {"AC", {'A', 'S', 'D', 'F', 'G', 'H', 'J', 'K', 'L'}},
    {"AB", {'Z', 'X', 'C', 'V', 'B', 'N', 'M'}},
};

int us_code_at(const char (&name)[XkbKeyNameLength]) {
    if (name[2] < '0' || name[2] > '9' || name[3] < '0' || name[3] > '9') return 0;
    int column = (name[2] - '0') * 10 + (name[3] - '0');
    for (const PositionRow& r : us_positions)
        if (name[0] == r.row[0] && name[1] == r.row[1] && column >= 1 && column <= 12) return r.codes[column - 1];
    return 0;
}

// A key's symbols in order, over its groups and then each group's levels.
struct KeySymbols {
    struct Entry {
        KeySym sym;
        int level;  // 0 unshifted, 1 shifted, 2 any level above
    };
    Entry entry[256];
    int count = 0;
    int us_code = 0;     // the US layout's code at the key's position, 0 where unknown
    bool keypad = false; // a key of the numeric keypad

    void add(KeySym sym, int level) {
        if (sym != NoSymbol && count < 256) entry[count++] = {sym, level < 2 ? level : 2};
    }
    // Where the key's position is unknown: a keypad key is one whose
    // unshifted symbol is the keypad's.
    bool keypad_by_symbols() const {
        for (int i = 0; i < count; ++i)
            if (entry[i].level == 0 && is_keypad_symbol(entry[i].sym)) return true;
        return false;
    }
};

// A key's code belongs to the key, never to Shift or the layout group in
// use: the first of its symbols, over its groups and their levels, that is
// ESC, F1-F9 or Ctrl on its unshifted level, or a digit, letter or bracket
// on its unshifted or shifted one (ru,us has its letters in the second
// group); a keypad key is never a digit. Else the US layout's key at its
// position; else its first symbol with a code that no command has.
int vk_of_symbols(const KeySymbols& key) {
    for (int i = 0; i < key.count; ++i) {
        int vk = vk_of_keysym(key.entry[i].sym);
        int level = key.entry[i].level;
        if (is_control_code(vk) && level == 0) return vk;
        if (is_character_code(vk) && level <= 1 && !(key.keypad && is_digit_code(vk))) return vk;
    }
    if (key.us_code) return key.us_code;
    for (int i = 0; i < key.count; ++i) {
        int vk = vk_of_keysym(key.entry[i].sym);
        if (vk && !names_a_game_key(vk)) return vk;
    }
    return 0;
}

bool read_xkb_table(Display* d) {
    XkbDescPtr xkb = XkbGetMap(d, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    if (!xkb) return false;
    bool named = XkbGetNames(d, XkbKeyNamesMask, xkb) == Success && xkb->names && xkb->names->keys;
    for (int keycode = xkb->min_key_code; keycode <= xkb->max_key_code; ++keycode) {
        KeySymbols key;
        for (int group = 0; group < XkbKeyNumGroups(xkb, keycode); ++group)
            for (int level = 0; level < XkbKeyGroupWidth(xkb, keycode, group); ++level)
                key.add(XkbKeySymEntry(xkb, keycode, level, group), level);
        // The keypad's keys are named by their place (KP1, KPDL); a digit-row
        // key may still type a keypad symbol (cm(dvorak) has KP_1 there).
        if (named) {
            const char(&name)[XkbKeyNameLength] = xkb->names->keys[keycode].name;
            key.us_code = us_code_at(name);
            key.keypad = name[0] == 'K' && name[1] == 'P';
        } else {
            key.keypad = key.keypad_by_symbols();
        }
        keycode_vk[keycode] = static_cast<uint8_t>(vk_of_symbols(key));
    }
    XkbFreeKeyboard(xkb, 0, True);
    return true;
}

// Without XKB, the core keyboard mapping: columns 0 and 1 are the first
// group's unshifted and shifted levels, 2 and 3 the second group's; the
// columns after them hold higher levels and further groups. It names no
// key positions.
void read_core_table(Display* d) {
    int min_keycode = 0, max_keycode = 0, per_key = 0;
    XDisplayKeycodes(d, &min_keycode, &max_keycode);
    if (min_keycode < 8 || max_keycode > 255 || max_keycode < min_keycode) return;
    int count = max_keycode - min_keycode + 1;
    KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(min_keycode), count, &per_key);
    if (!map) return;
    for (int i = 0; i < count; ++i) {
        KeySymbols key;
        for (int column = 0; column < per_key; ++column)
            key.add(map[i * per_key + column], column < 4 ? column % 2 : 2);
        key.keypad = key.keypad_by_symbols();
        keycode_vk[min_keycode + i] = static_cast<uint8_t>(vk_of_symbols(key));
    }
    XFree(map);
}

}  // namespace

namespace x11 {

void read_key_table(Display* d) {
    std::fill(std::begin(keycode_vk), std::end(keycode_vk), 0);
    if (!read_xkb_table(d)) read_core_table(d);
}

int vk_of_keycode(unsigned keycode) { return keycode < 256 ? keycode_vk[keycode] : 0; }

}  // namespace x11
