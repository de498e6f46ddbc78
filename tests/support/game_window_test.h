// Tests with the game's state fresh and the tester's connection open, to
// look at the game's window and drive keys into it; GameWindowTest opens the
// window too. Include it after every other header, as Xlib's macros (None,
// Bool) clash.
#pragma once

#include <gtest/gtest.h>

#include "platform/seam.h"
#include "shell/gl_window.h"
#include "tests/support/game_state.h"
#include "tests/support/x11_probe.h"

// For tests that open the game's window themselves; whatever they leave open
// is closed at the end.
class ProbeDisplayTest : public testing::Test {
protected:
    void SetUp() override {
        seam::reset();
        seam::record_sleeps(true);
        reset_game_state();
        probe_display = probe::open_display();
        ASSERT_NE(probe_display, nullptr) << "these tests need an X server";
        input.display = probe_display;
    }
    void TearDown() override {
        input.release_all();
        if (probe_display) XCloseDisplay(probe_display);
        close_gl_window();
        seam::reset();
    }

    Display* probe_display = nullptr;
    probe::Input input;  // released at the end
};

// The game's window open at 320 x 240, as the game opens it at the start.
class GameWindowTest : public ProbeDisplayTest {
protected:
    void SetUp() override {
        ProbeDisplayTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(open_gl_window("TALMIR", 320, 240, COLOR_BITS, 1), 1) << platform_failure_text();
        window = probe::find_window(probe_display, "TALMIR");
        ASSERT_NE(window, 0u);
        probe::pump();
    }

    Window window = 0;
};
