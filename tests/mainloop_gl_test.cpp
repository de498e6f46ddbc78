/*
 * Runs single passes of the game's main loop after the start-up that WinMain performs. It works in
 * a scratch folder, with the seam faking the keys, recording the pauses and counting the buffer
 * swaps. SetUp keeps an order: the map folder, the seam and game state resets, the world, the
 * window at scale 1, the overlay, then draining the queued messages before the window is marked
 * active. Each test presses keys through the seam or sets key_down directly, runs one pass, then
 * checks globals, the saved file, the recorded pauses, the swap count or the window rectangle.
 * TearDown closes the window and resets the seam, so no test's state reaches the next.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "overlay/overlay.h"
#include "platform/seam.h"
#include "tests/support/temp_dir.h"
#include "shell/gl_window.h"
#include "shell/input.h"
#include "shell/winmain.h"
#include "textures/bitmaps.h"
#include "world/generate.h"
#include "world/random.h"
#include "world/world.h"
#include "tests/support/game_state.h"

namespace fs = std::filesystem;

namespace {

// Start-up as WinMain runs it, in a scratch folder, at the smallest window,
// with the pauses recorded and the keys in the seam's hands.
class MainLoop : public testing::Test {
protected:
    // Holds the scratch directory; dir refers into it, so it must be declared first.
    WorkingFolder folder;
    const fs::path& dir = folder.path();
    MSG msg = {};
    POINT p = {};
    // The loop's out-parameters. done becomes 1 once a pass decides the loop should end.
    int done = 0;

    void SetUp() override {
        // The save command writes into map/, as the file checked for 5.map shows.
        fs::create_directories(dir / "map");
        seam::reset();
        seam::record_sleeps(true);
        seam::use_fake_keys(true);
        reset_game_state();
        // At scale 1 the window is 320 pixels wide, which the move test checks.
        window_scale = 1;
        start_world();
        ASSERT_EQ(open_game_window(), 1);
        start_overlay();
        // The Escape test relies on this value staying 2 when no command runs.
        view_radius = 2;
        // Drain what creating the window queued.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        window_active = 1;
    }

    void TearDown() override {
        close_gl_window();
        seam::reset();
    }

    // A pass with an empty queue: whatever the server sent meanwhile
    // (exposures, focus) is handled first, as the loop's own passes would.
    int idle_pass() {
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        return main_loop_pass(&msg, &p, &done);
    }

    // Builds n equal pauses to compare with seam::sleeps().
    static std::vector<DWORD> times(int n, DWORD ms) { return std::vector<DWORD>(n, ms); }
};

TEST_F(MainLoop, SaveThenLoadThenLightsInOnePass) {
    // Holding Control, S, L and 5 together runs the save, the load and the light command in one
    // pass.
    for (int vk : {VK_CONTROL, int{'S'}, int{'L'}, int{'5'}}) seam::press(vk);
    int32_t start = frame_count;
    ASSERT_EQ(idle_pass(), 1);
    std::vector<DWORD> expected = times(70, 1000);
    expected.push_back(500);
    EXPECT_EQ(seam::sleeps(), expected);
    // The saved map is two bytes per cell plus 18 bytes.
    EXPECT_EQ(static_cast<long>(fs::file_size(dir / "map" / "5.map")), 2L * CELL_COUNT + 18);
    // The pass's own frame, the save's 35, then the load brings back the
    // count the save stored.
    EXPECT_EQ(frame_count, start + 1 + 35);
    EXPECT_EQ(lights[1].placed, 1);
}

TEST_F(MainLoop, DigitKeysPolledWithoutTheirChordStillRegenerate) {
    seam::press('1');
    seam::press('2');
    ASSERT_EQ(idle_pass(), 1);
    // The pass must leave the grid and the random state exactly as resetting, seeding with 24 and
    // generating again leaves them.
    std::vector<uint8_t> both(block_grid, block_grid + CELL_COUNT);
    uint32_t state = talmir::rand_state;
    reset_grids();
    talmir::srand(24);
    generate_world(GENERATE_ITERATIONS, 1);
    EXPECT_EQ(std::memcmp(both.data(), block_grid, CELL_COUNT), 0);
    EXPECT_EQ(state, talmir::rand_state);
    EXPECT_TRUE(seam::sleeps().empty());
}

TEST_F(MainLoop, ViewRadiusStopsAtItsLimitsAndPausesEveryTime) {
    struct Case {
        int key, from, to;
    };
    // The bracket keys stop the radius at 1 and at 60, and move it by one step otherwise. Each
    // pass records one 200 ms pause, even at a limit.
    for (Case c : {Case{VK_OEM_4, 1, 1}, Case{VK_OEM_4, 5, 4}, Case{VK_OEM_6, 60, 60}, Case{VK_OEM_6, 7, 8}}) {
        seam::clear_sleeps();
        view_radius = c.from;
        seam::press(c.key);
        ASSERT_EQ(idle_pass(), 1);
        // Releasing the key lets the next case's press start fresh.
        seam::release(c.key);
        EXPECT_EQ(view_radius, c.to) << c.key << " from " << c.from;
        EXPECT_EQ(seam::sleeps(), times(1, 200));
    }
}

TEST_F(MainLoop, F1AndF3InOnePassMakeTwoWindows) {
    key_down[VK_F1] = 1;
    key_down[VK_F3] = 1;
    // Both size keys are handled and cleared in one pass, and the later F3 leaves scale 3, a 960 x
    // 720 window at the origin.
    ASSERT_EQ(idle_pass(), 1);
    EXPECT_EQ(window_scale, 3);
    EXPECT_EQ(key_down[VK_F1], 0);
    EXPECT_EQ(key_down[VK_F3], 0);
    RECT r;
    GetWindowRect(main_window, &r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 960);
    EXPECT_EQ(r.bottom, 720);
}

TEST_F(MainLoop, HighestWallKeyWinsAndFlagsStay) {
    key_down[VK_F5] = 1;
    key_down[VK_F9] = 1;
    // With F5 and F9 both held, F9's set 4 is chosen and neither flag is cleared.
    ASSERT_EQ(idle_pass(), 1);
    EXPECT_EQ(wall_texture_set, 4);
    EXPECT_EQ(key_down[VK_F5], 1);
    EXPECT_EQ(key_down[VK_F9], 1);
}

TEST_F(MainLoop, EscapeEndsThePassBeforePresenting) {
    key_down[VK_ESCAPE] = 1;
    seam::press(VK_OEM_6);
    int32_t frames = frame_count, swaps = seam::swap_count();
    // Escape sets done and counts the frame, but the pass returns before any swap or key command.
    ASSERT_EQ(idle_pass(), 1);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(frame_count, frames + 1);
    EXPECT_EQ(seam::swap_count(), swaps);
    EXPECT_EQ(view_radius, 2);  // no key command ran
}

TEST_F(MainLoop, MinimisedWindowStillPresentsAndRunsCommands) {
    window_active = 0;
    seam::press(VK_OEM_6);
    int32_t frames = frame_count, swaps = seam::swap_count();
    // With the window inactive the frame count stays, yet the pass still swaps and runs the radius
    // command.
    ASSERT_EQ(idle_pass(), 1);
    EXPECT_EQ(frame_count, frames);
    EXPECT_EQ(seam::swap_count(), swaps + 1);
    EXPECT_EQ(view_radius, 3);
}

TEST_F(MainLoop, AMessagePassDrawsNothingAndQuitEnds) {
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    int32_t frames = frame_count;
    // The low word of lParam is x and the high word is y, so (40 << 16) | 30 yields x = 30, y =
    // 40.
    seam::queue_message(MSG{main_window, WM_MOUSEMOVE, 0, (40 << 16) | 30, 0, {0, 0}});
    seam::queue_message(MSG{nullptr, WM_QUIT, 0, 0, 0, {0, 0}});
    ASSERT_EQ(main_loop_pass(&msg, &p, &done), 1);
    EXPECT_EQ(mouse_x, 30);
    EXPECT_EQ(mouse_y, 40);
    EXPECT_EQ(done, 0);
    // WM_QUIT is handled in the next pass and sets done; neither message pass draws a frame.
    ASSERT_EQ(main_loop_pass(&msg, &p, &done), 1);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(frame_count, frames);
}

TEST_F(MainLoop, MoveKeyPutsTheWindowAtTheCursorUntilTheNextSizeChange) {
    seam::set_cursor(100, 50);
    seam::press('M');
    // M moves the window's corner to the cursor at (100,50) and keeps its 320-pixel width.
    ASSERT_EQ(idle_pass(), 1);
    seam::release('M');
    RECT r;
    GetWindowRect(main_window, &r);
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.top, 50);
    EXPECT_EQ(r.right - r.left, 320);
    // F2 resizes to scale 2, which puts the window back at the origin, 640 wide.
    key_down[VK_F2] = 1;
    ASSERT_EQ(idle_pass(), 1);
    GetWindowRect(main_window, &r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 640);
}

}  // namespace
