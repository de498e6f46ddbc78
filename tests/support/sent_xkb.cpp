// Apart from the other tests' sources: the protocol headers name a type BOOL,
// as the platform layer's header does.
#include "tests/support/sent_xkb.h"

#include <X11/XKBlib.h>
#include <X11/Xlibint.h>
#include <X11/extensions/XKBproto.h>

namespace probe {

namespace {

// Holds the one event built for the send in progress; to_wire copies it out.
xEvent wire;

// Ignores the XEvent it is given and always reports success.
Status to_wire(Display*, XEvent*, xEvent* out) {
    *out = wire;
    return 1;
}

}  // namespace

bool send_xkb_notice(Display* d, Window w, XkbNotice notice) {
    int opcode = 0, base = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(d, &opcode, &base, &error, &major, &minor)) return false;
    wire = {};
    if (notice == XkbNotice::key_map) {
        auto& map = reinterpret_cast<xkbMapNotify&>(wire);
        map.type = static_cast<BYTE>(base);
        map.xkbType = XkbMapNotify;
        map.changed = XkbKeySymsMask;
        map.minKeyCode = 8;
        map.maxKeyCode = 255;
        map.firstKeySym = 8;
        map.nKeySyms = 248;
    } else {
        auto& board = reinterpret_cast<xkbNewKeyboardNotify&>(wire);
        board.type = static_cast<BYTE>(base);
        board.xkbType = XkbNewKeyboardNotify;
        board.minKeyCode = board.oldMinKeyCode = 8;
        board.maxKeyCode = board.oldMaxKeyCode = 255;
        board.changed = XkbNKN_KeycodesMask;
    }
    // The converter is installed only around XSendEvent, for the XKB base event code, and the
    // previous one is put back.
    auto previous = XESetEventToWire(d, base, to_wire);
    XEvent e = {};
    // Giving the event the XKB base type makes Xlib pass it to to_wire.
    e.type = base;
    XSendEvent(d, w, False, NoEventMask, &e);
    XESetEventToWire(d, base, previous);
    return true;
}

}  // namespace probe
