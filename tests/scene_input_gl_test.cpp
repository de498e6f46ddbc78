// The teleport key and the mouse look through the real X backend, driven by
// real synthetic input (XTest) into the game's window.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/seam.h"
#include "scene/cells.h"
#include "scene/lights.h"
#include "scene/movement.h"
#include "shell/gl_window.h"
#include "shell/input.h"
#include "textures/bitmaps.h"
#include "world/random.h"
#include "world/world.h"
#include "tests/support/game_state.h"

#include "tests/support/x11_probe.h"

namespace {

class RealInput : public testing::Test {
protected:
    // Grids are cleared to open and empty on every run, while allocations made by earlier tests
    // are kept; the window is opened before any synthetic input is sent to it.
    void SetUp() override {
        seam::reset();
        seam::record_sleeps(true);
        probe_display = probe::open_display();
        ASSERT_NE(probe_display, nullptr) << "these tests need an X server";
        input.display = probe_display;
        reset_game_state();
        if (!block_grid) allocate_world();
        std::memset(block_grid, BLOCK_OPEN, CELL_COUNT);
        std::memset(object_grid, OBJ_EMPTY, CELL_COUNT);
        if (!images) allocate_images();
        ASSERT_EQ(open_gl_window("TALMIR", 960, 720, COLOR_BITS, 1), 1);
        probe::pump_for(50);
    }
    void TearDown() override {
        // Releasing everything first keeps a key or button held by a failed test from staying down
        // on the X server for the next test.
        input.release_all();
        if (probe_display) XCloseDisplay(probe_display);
        close_gl_window();
        seam::reset();
    }

    // Pressed or released, and waited for until the game's polls see it.
    void key(KeySym sym, bool down) {
        input.key(XKeysymToKeycode(probe_display, sym), down);
        // Only T and Z map to a game key code here; any other keysym fails the test instead of
        // waiting on a code of 0.
        int vk = sym == XK_t ? 'T' : sym == XK_z ? 'Z' : 0;
        ASSERT_NE(vk, 0) << "a key these tests do not use";
        // Waiting on is_key_down makes the change visible to the game's own poll before the test
        // draws or moves, so results do not depend on event timing.
        ASSERT_TRUE(probe::pump_until([&] { return is_key_down(vk) == (down ? 1 : 0); }));
    }
    void button(unsigned b, bool down) {
        input.button(b, down);
        // Button1 maps to the left button, Button2 to the middle one, and anything else to the
        // right one.
        int vk = b == Button1 ? VK_LBUTTON : b == Button2 ? VK_MBUTTON : VK_RBUTTON;
        ASSERT_TRUE(probe::pump_until([&] { return is_key_down(vk) == (down ? 1 : 0); }));
    }
    void move_pointer(int x, int y) {
        // Screen -1 asks XTest for the current screen; the wait below holds until the game's own
        // mouse_x and mouse_y report exactly this point.
        XTestFakeMotionEvent(probe_display, -1, x, y, 0);
        XSync(probe_display, False);
        ASSERT_TRUE(probe::pump_until([&] { return mouse_x == x && mouse_y == y; }));
    }

    Display* probe_display = nullptr;
    probe::Input input;
};

TEST_F(RealInput, HeldTTeleportsAtEveryCellDrawAndReleasedTDoesNot) {
    // A fixed seed makes the teleport targets repeatable.
    talmir::srand(11);
    cell_x = cell_y = cell_z = 250;  // above every teleport target
    key(XK_t, true);
    draw_block_cell(10, 10, 10);
    EXPECT_LT(cell_x, 200);
    EXPECT_EQ(lights[0].x, 250);  // the torch step came first
    // Each cell drawn while T is held teleports again, so the second draw must leave this cell and
    // record a second delay.
    const int32_t first[3] = {cell_x, cell_y, cell_z};
    draw_block_cell(10, 10, 11);
    EXPECT_FALSE(cell_x == first[0] && cell_y == first[1] && cell_z == first[2]);
    EXPECT_EQ(seam::sleeps(), (std::vector<DWORD>{TELEPORT_DELAY_MS, TELEPORT_DELAY_MS}));

    key(XK_t, false);
    // With T released the draw takes no random number and does not sleep, so the generator state
    // and the two recorded delays stay as they were.
    const uint32_t state = talmir::rand_state;
    draw_block_cell(10, 10, 12);
    EXPECT_EQ(talmir::rand_state, state);
    EXPECT_EQ(seam::sleeps().size(), 2u);
}

TEST_F(RealInput, LeftButtonAtTheWindowCentreLooksAndFliesForward) {
    // At 960 by 720 the centre (480, 360) is overlay pixel (160, 120), which the look turns into
    // yaw 340 and pitch 90.
    move_pointer(480, 360);
    button(Button1, true);
    apply_mouse_look();
    EXPECT_EQ(view_yaw, 340.0f);
    EXPECT_EQ(view_pitch, 90.0f);
    move_player();
    // These are the single-precision offsets of one 0.1 step along that view, the same values the
    // movement test expects for the window centre.
    EXPECT_EQ(cell_offset_x, 0.4657979905605316f);
    EXPECT_EQ(cell_offset_y, 0.4060307443141937f);
    EXPECT_EQ(cell_offset_z, 0.5f);
    button(Button1, false);
    // With the button up no step is taken, so the offset keeps its value.
    move_player();
    EXPECT_EQ(cell_offset_x, 0.4657979905605316f);
}

TEST_F(RealInput, RightButtonTurnsWithoutFlyingAndZFliesBack) {
    move_pointer(3, 0);  // overlay pixel (1, 0)
    button(Button3, true);
    apply_mouse_look();
    // Overlay (1, 0) gives yaw 2 × 1 + 20 = 22 and pitch 0 − 30 = −30.
    EXPECT_EQ(view_yaw, 22.0f);
    EXPECT_EQ(view_pitch, -30.0f);
    // The right button turns the view, but the step follows only the left button, so the offsets
    // stay at 0.5.
    move_player();
    EXPECT_EQ(cell_offset_x, 0.5f);
    EXPECT_EQ(cell_offset_z, 0.5f);
    button(Button3, false);

    view_yaw = view_pitch = 0.0f;  // looking up: back is down
    key(XK_z, true);
    move_player();
    EXPECT_FLOAT_EQ(cell_offset_z, 0.4f);
    key(XK_z, false);
    apply_mouse_look();  // no button: the angles stay
    EXPECT_EQ(view_yaw, 0.0f);
}

}  // namespace
