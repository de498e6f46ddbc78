// On an X server without GLX: the window cannot be opened, nothing is left
// open, and the failure names the missing GLX rather than a visual.
#include <gtest/gtest.h>

#include <string>

#include "shell/gl_window.h"
// Last: Xlib's macros would clash with the headers above.
#include "tests/support/x11_probe.h"

namespace {

TEST(GlWindowWithoutGlx, OpenFailsNamingTheMissingGlx) {
    Display* d = probe::open_display();
    ASSERT_NE(d, nullptr) << "this test needs an X server";
    int opcode = 0, event = 0, error = 0;
    ASSERT_FALSE(XQueryExtension(d, "GLX", &opcode, &event, &error)) << "the server was to have no GLX";
    EXPECT_EQ(open_gl_window("TALMIR", 960, 720, COLOR_BITS, 1), 0);
    EXPECT_EQ(main_window, nullptr);
    EXPECT_EQ(gl_dc, nullptr);
    EXPECT_EQ(gl_context, nullptr);
    EXPECT_EQ(std::string(platform_failure_text()), "the X display has no GLX");
    XSync(d, False);
    EXPECT_EQ(probe::find_window(d, "TALMIR"), 0u);
    XCloseDisplay(d);
}

}  // namespace
