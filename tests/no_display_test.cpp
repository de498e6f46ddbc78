// Without an X server: the window cannot be opened and nothing is left open.
// A process of its own, since the layer keeps its connection once it has one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "shell/gl_window.h"

namespace {

TEST(GlWindowWithoutDisplay, OpenFailsWithNothingLeftOpen) {
    unsetenv("DISPLAY");
    EXPECT_EQ(open_gl_window("TALMIR", 960, 720, COLOR_BITS, 1), 0);
    EXPECT_EQ(main_window, nullptr);
    EXPECT_EQ(gl_dc, nullptr);
    EXPECT_EQ(gl_context, nullptr);
    EXPECT_EQ(app_instance, nullptr);
    EXPECT_EQ(std::string(platform_failure_text()), "no X display");
    // The failed open unregistered its class, and polls answer every key up.
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "OpenGL";
    EXPECT_NE(RegisterClassA(&wc), 0);
    EXPECT_EQ(GetAsyncKeyState(VK_ESCAPE), 0);
    POINT p = {7, 7};
    EXPECT_FALSE(GetCursorPos(&p));
    close_gl_window();
}

}  // namespace
