// Tests with the game's window open on the test's own server, and the
// tester's connection to look at it and drive keys into it. Include it after
// every other header, as Xlib's macros (None, Bool) clash.
#pragma once

#include <gtest/gtest.h>

#include "platform/seam.h"
#include "shell/gl_window.h"
#include "tests/support/game_state.h"
#include "tests/support/x11_probe.h"

class GameWindowTest : public testing::Test {
protected:
    void SetUp() override {
        seam::reset();
        seam::record_sleeps(true);
        reset_game_state();
        probe_display = probe::open_display();
        ASSERT_NE(probe_display, nullptr) << "these tests need an X server";
        input.display = probe_display;
        ASSERT_EQ(open_gl_window("TALMIR", 320, 240, COLOR_BITS, 1), 1) << platform_failure_text();
        window = probe::find_window(probe_display, "TALMIR");
        ASSERT_NE(window, 0u);
        probe::pump();
    }
    void TearDown() override {
        input.release_all();
        if (probe_display) XCloseDisplay(probe_display);
        close_gl_window();
        seam::reset();
    }

    Display* probe_display = nullptr;
    Window window = 0;
    probe::Input input;  // released at the end
};
