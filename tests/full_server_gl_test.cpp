// An X server that takes no more clients (its -maxclients reached): the
// window cannot be opened, and the failure names the display and says that
// it refused the connection, where "no X display" would send the player
// looking for a display that is there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "shell/gl_window.h"
// Last: Xlib's macros would clash with the headers above.
#include <X11/Xlib.h>

namespace {

TEST(FullServer, AWindowThatCannotBeOpenedNamesTheDisplayThatRefused) {
    const char* own = std::getenv("DISPLAY");
    ASSERT_NE(own, nullptr) << "runs on a server of its own";
    const std::string server = own;
    // Every connection that the server takes (it was started with -maxclients 64).
    std::vector<Display*> held;
    while (held.size() < 4096) {
        Display* d = XOpenDisplay(nullptr);
        if (!d) break;
        held.push_back(d);
    }
    ASSERT_LT(held.size(), 4096u) << "the server took every connection";
    const struct {
        std::string display, text;
    } rows[] = {
        {server, "the X display " + server + " refused the connection"},
        // No server there: a name given to the program that leads nowhere.
        {":31999", "the X display :31999 refused the connection"},
        // Only printable characters reach the player's terminal.
        {":1\x1b]0;x\a", "the X display :1?]0;x? refused the connection"},
        {"", "no X display"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        setenv("DISPLAY", r.display.c_str(), 1);
        EXPECT_EQ(open_gl_window("TALMIR", 960, 720, COLOR_BITS, 1), 0);
        EXPECT_EQ(std::string(platform_failure_text()), r.text);
        EXPECT_EQ(main_window, nullptr);
        close_gl_window();
    }
    for (Display* d : held) XCloseDisplay(d);
}

}  // namespace
