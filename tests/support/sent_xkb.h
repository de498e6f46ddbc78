// XKB notices sent by a test's own connection, as another client can send
// them (XSendEvent). Xlib converts only the core events for sending; this
// builds the XKB ones on the wire. Tests only.
#pragma once

#include <X11/Xlib.h>

namespace probe {

enum class XkbNotice { key_map, new_keyboard };

// Sends the notice to window w (its creator gets it) and returns whether the
// display has XKB; the request goes out with the next flush.
bool send_xkb_notice(Display* d, Window w, XkbNotice notice);

}  // namespace probe
