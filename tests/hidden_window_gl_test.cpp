// The game's window hidden or destroyed by another client: the real main
// loop on the test X server, with the pauses recorded and the keys faked.
#include <gtest/gtest.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "overlay/overlay.h"
#include "platform/seam.h"
#include "shell/gl_window.h"
#include "shell/input.h"
#include "shell/winmain.h"
#include "slots/slots.h"
#include "world/world.h"
#include "tests/support/game_state.h"
#include "tests/support/temp_dir.h"

#include "tests/support/x11_probe.h"

namespace fs = std::filesystem;

namespace {

double seconds(clockid_t clock) {
    timespec t;
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The start-size window, opened as WinMain opens it, and a second client
// that does to it what other programs on a desktop may do.
class HiddenWindow : public testing::Test {
protected:
    WorkingFolder folder;
    Display* other = nullptr;
    Window xid = 0;
    MSG msg = {};
    POINT p = {};
    int done = 0;

    void SetUp() override {
        fs::create_directories(folder.path() / "map");
        other = probe::open_display();
        ASSERT_NE(other, nullptr) << "the tests need an X server";
        seam::reset();
        seam::record_sleeps(true);
        seam::use_fake_keys(true);
        seam::set_cursor(2000, 2000);
        reset_game_state();
        window_scale = 3;
        start_world();
        ASSERT_EQ(open_game_window(), 1);
        start_overlay();
        view_radius = 4;
        xid = probe::find_window(other, "TALMIR");
        ASSERT_NE(xid, 0u);
        ASSERT_TRUE(passes_until([&] { return window_active == 1; }));
    }

    void TearDown() override {
        close_gl_window();
        seam::reset();
        if (other) XCloseDisplay(other);
    }

    // Runs the real loop's passes until done() holds, the loop ends, or a
    // minute has gone by.
    bool passes_until(const std::function<bool()>& reached) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!reached() && !done && std::chrono::steady_clock::now() < end)
            if (!main_loop_pass(&msg, &p, &done)) return false;
        return reached();
    }
};

TEST_F(HiddenWindow, AMinimisedLoopRestsAndWakesWhenShownAgain) {
    XUnmapWindow(other, xid);
    XSync(other, False);
    ASSERT_TRUE(passes_until([] { return window_active == 0; }));

    // A loaded machine gives the game less of a core, never more, so the
    // bound can only be easier to meet there.
    int passes = 0;
    double wall_start = seconds(CLOCK_MONOTONIC), cpu_start = seconds(CLOCK_PROCESS_CPUTIME_ID);
    while (seconds(CLOCK_MONOTONIC) - wall_start < 1.5) {
        ASSERT_EQ(main_loop_pass(&msg, &p, &done), 1);
        ++passes;
    }
    double wall = seconds(CLOCK_MONOTONIC) - wall_start;
    double cpu = seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu_start;
    std::printf("minimised: %.1f%% of a core over %d passes in %.2f s\n", 100 * cpu / wall, passes, wall);
    EXPECT_EQ(window_active, 0);
    EXPECT_GT(passes, 0);
    EXPECT_LT(cpu / wall, 0.5) << passes << " passes, " << cpu << " s of CPU in " << wall << " s";

    XMapWindow(other, xid);
    XSync(other, False);
    EXPECT_TRUE(passes_until([] { return window_active == 1; }));
}

TEST_F(HiddenWindow, DestroyedByAnotherClientEndsTheLoopCleanlyAfterASave) {
    XDestroyWindow(other, xid);
    XSync(other, False);
    // A save running as the window goes draws and swaps its 35 steps into
    // it, and still writes the whole slot.
    save_map_file(4);
    std::error_code ec;
    EXPECT_EQ(fs::file_size(folder.path() / "map" / "4.map", ec), static_cast<uintmax_t>(2L * CELL_COUNT + 18));
    ASSERT_TRUE(passes_until([&] { return done == 1; }));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 0u);

    // The shutdown releases everything without touching the lost window, and
    // the layer is whole afterwards: a new window opens and shows.
    close_gl_window();
    EXPECT_EQ(main_window, nullptr);
    EXPECT_EQ(gl_dc, nullptr);
    EXPECT_EQ(gl_context, nullptr);
    ASSERT_EQ(open_game_window(), 1);
    done = 0;
    EXPECT_TRUE(passes_until([&] {
        Window again = probe::find_window(other, "TALMIR");
        XWindowAttributes a = {};
        return again && again != xid && XGetWindowAttributes(other, again, &a) && a.map_state == IsViewable;
    }));
}

// A close request that comes as a size change destroys the window passes on
// to the new window's game, as the keys do, instead of dying with the old one.
TEST_F(HiddenWindow, ACloseRequestPendingAtASizeChangeStillEndsTheLoop) {
    probe::send_close_request(other, xid);
    key_down[VK_F1] = 1;
    ASSERT_EQ(run_key_commands(&p), 1);
    EXPECT_EQ(window_scale, 1);
    ASSERT_TRUE(passes_until([&] { return done == 1; }));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 0u);
}

LRESULT quiet_procedure(HWND, UINT, WPARAM, LPARAM) { return 0; }

// On a loaded machine the map can come after ShowWindow has stopped waiting
// for it, and the server gives the focus only to a viewable window: a focus
// asked for before the map takes effect with it, so that keys reach the game.
TEST(WindowFocus, AFocusAskedForBeforeTheMapFollowsIt) {
    Display* other = probe::open_display();
    ASSERT_NE(other, nullptr) << "the tests need an X server";
    WNDCLASSA wc = {};
    wc.lpfnWndProc = quiet_procedure;
    wc.lpszClassName = "Focus";
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND w = CreateWindowExA(0, "Focus", "focus", WS_POPUP, 0, 0, 64, 48, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    Window xid = probe::find_window(other, "focus");
    SetFocus(w);
    ShowWindow(w, SW_SHOW);
    EXPECT_TRUE(probe::pump_until([&] {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(other, &focus, &revert);
        return focus == xid;
    }));
    DestroyWindow(w);
    UnregisterClassA("Focus", nullptr);
    XCloseDisplay(other);
}

}  // namespace
