// The X server's idle timer, which starts the screen saver and the display's
// power saving, is held off while the game's window is on screen and in
// front, and left to run while the window is minimised, behind another
// program's or gone. Measured through the server's own idle time
// (MIT-SCREEN-SAVER); no input comes during these tests.
#include <gtest/gtest.h>

#include "platform/seam.h"
#include "shell/gl_window.h"
#include "shell/input.h"
#include "world/world.h"
// Last: Xlib's macros would clash with the headers above.
#include "tests/support/x11_probe.h"
#include <X11/extensions/scrnsaver.h>

namespace {

class ScreenSaver : public testing::Test {
protected:
    void SetUp() override {
        seam::reset();
        seam::record_sleeps(true);
        window_active = 1;
        // The game's connection first: it brings the layer's error handler,
        // which then serves the test's connection too.
        ASSERT_EQ(open_gl_window("TALMIR", 320, 240, COLOR_BITS, 1), 1) << platform_failure_text();
        probe_display = probe::open_display();
        ASSERT_NE(probe_display, nullptr) << "these tests need an X server";
        int event = 0, error = 0;
        ASSERT_TRUE(XScreenSaverQueryExtension(probe_display, &event, &error))
            << "the server has no MIT-SCREEN-SAVER";
        info = XScreenSaverAllocInfo();
        ASSERT_NE(info, nullptr);
        window = probe::find_window(probe_display, "TALMIR");
        ASSERT_NE(window, 0u);
        probe::pump();
    }
    void TearDown() override {
        if (info) XFree(info);
        if (probe_display) XCloseDisplay(probe_display);
        close_gl_window();
        seam::reset();
    }

    // Milliseconds since the server last saw input or a reset of the timer.
    unsigned long idle_ms() {
        XScreenSaverQueryInfo(probe_display, DefaultRootWindow(probe_display), info);
        return info->idle;
    }

    Display* probe_display = nullptr;
    XScreenSaverInfo* info = nullptr;
    Window window = 0;
};

TEST_F(ScreenSaver, HeldOffWhileShownAndNotWhileMinimised) {
    probe::pump_for(4000);
    EXPECT_LT(idle_ms(), 2500u) << "reset about once a second while the window is shown";

    XUnmapWindow(probe_display, window);
    XSync(probe_display, False);
    ASSERT_TRUE(probe::pump_until([] { return window_active == 0; }));
    probe::pump_for(4000);
    EXPECT_GT(idle_ms(), 3000u) << "the timer runs while the window is minimised";

    // Restored in front, as a window manager does it: the unmap had taken the focus.
    XMapWindow(probe_display, window);
    XSync(probe_display, False);
    ASSERT_TRUE(probe::pump_until([] { return window_active == 1; }));
    probe::give_focus(probe_display, window);
    EXPECT_TRUE(probe::pump_until([this] { return idle_ms() < 1500; }, 4000))
        << "held off again once restored";
}

// Shown but behind another program's window: a screen locker may start.
TEST_F(ScreenSaver, RunsWhileAnotherWindowHasTheFocus) {
    probe::pump_for(2000);
    ASSERT_LT(idle_ms(), 1500u) << "held off while the game is in front";
    Window other = probe::focus_elsewhere(probe_display);
    probe::pump_for(4000);
    EXPECT_EQ(window_active, 1) << "still shown, frames going on";
    EXPECT_GT(idle_ms(), 3000u) << "the timer runs while another window has the focus";

    probe::give_focus(probe_display, window);
    EXPECT_TRUE(probe::pump_until([this] { return idle_ms() < 1500; }, 4000))
        << "held off again once the game is in front";
    XDestroyWindow(probe_display, other);
    XSync(probe_display, False);
}

TEST_F(ScreenSaver, RunsOnceTheWindowIsGone) {
    close_gl_window();
    probe::pump_for(4000);
    EXPECT_GT(idle_ms(), 3000u);
}

}  // namespace
