// Where the context would be indirect (no direct rendering, as over a
// network, or forced) and the X server allows no indirect GLX (Xorg's
// default): the window cannot be opened, and the failure says so. A process
// of its own: the GL library reads the setting once, at its first use.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "shell/gl_window.h"
// Last: Xlib's macros would clash with the headers above.
#include "tests/support/x11_probe.h"

namespace {

TEST(IndirectContext, RefusedByTheServerNamesTheCause) {
    setenv("LIBGL_ALWAYS_INDIRECT", "1", 1);
    EXPECT_EQ(open_gl_window("TALMIR", 960, 720, COLOR_BITS, 1), 0);
    EXPECT_EQ(main_window, nullptr);
    EXPECT_EQ(gl_dc, nullptr);
    EXPECT_EQ(gl_context, nullptr);
    std::string text = platform_failure_text();
    EXPECT_NE(text.find("indirect"), std::string::npos) << "said: \"" << text << '"';
    Display* d = probe::open_display();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(probe::find_window(d, "TALMIR"), 0u) << "nothing is left open";
    XCloseDisplay(d);
}

}  // namespace
