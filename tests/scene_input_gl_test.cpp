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

#include "tests/support/x11_probe.h"

namespace {

class RealInput : public testing::Test {
protected:
    void SetUp() override {
        seam::reset();
        seam::record_sleeps(true);
        probe_display = XOpenDisplay(nullptr);
        ASSERT_NE(probe_display, nullptr) << "these tests need an X server";
        if (!block_grid) allocate_world();
        std::memset(block_grid, BLOCK_OPEN, CELL_COUNT);
        std::memset(object_grid, OBJ_EMPTY, CELL_COUNT);
        if (!images) allocate_images();
        cell_x = cell_y = cell_z = 100;
        cell_offset_x = cell_offset_y = cell_offset_z = 0.5f;
        view_yaw = view_pitch = 0.0f;
        window_scale = 3;
        ASSERT_EQ(open_gl_window("TALMIR", 960, 720, COLOR_BITS, 1), 1);
        probe::pump_for(50);
    }
    void TearDown() override {
        if (probe_display) {
            for (unsigned code : held_keys) XTestFakeKeyEvent(probe_display, code, False, 0);
            for (unsigned button : held_buttons) XTestFakeButtonEvent(probe_display, button, False, 0);
            XSync(probe_display, False);
            XCloseDisplay(probe_display);
        }
        close_gl_window();
        seam::reset();
    }

    // The server's state reaches the game's polls within a few milliseconds.
    void settle() {
        XSync(probe_display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        probe::pump_for(10);
    }
    void key(KeySym sym, bool down) {
        unsigned code = XKeysymToKeycode(probe_display, sym);
        XTestFakeKeyEvent(probe_display, code, down, 0);
        if (down) held_keys.push_back(code);
        settle();
    }
    void button(unsigned b, bool down) {
        XTestFakeButtonEvent(probe_display, b, down, 0);
        if (down) held_buttons.push_back(b);
        settle();
    }
    void move_pointer(int x, int y) {
        XTestFakeMotionEvent(probe_display, -1, x, y, 0);
        XSync(probe_display, False);
        ASSERT_TRUE(probe::pump_until([&] { return mouse_x == x && mouse_y == y; }));
    }

    Display* probe_display = nullptr;
    std::vector<unsigned> held_keys, held_buttons;
};

TEST_F(RealInput, HeldTTeleportsAtEveryCellDrawAndReleasedTDoesNot) {
    talmir::srand(11);
    cell_x = cell_y = cell_z = 250;  // above every teleport target
    key(XK_t, true);
    draw_block_cell(10, 10, 10);
    EXPECT_LT(cell_x, 200);
    EXPECT_EQ(lights[0].x, 250);  // the torch step came first
    const int32_t first[3] = {cell_x, cell_y, cell_z};
    draw_block_cell(10, 10, 11);
    EXPECT_FALSE(cell_x == first[0] && cell_y == first[1] && cell_z == first[2]);
    EXPECT_EQ(seam::sleeps(), (std::vector<DWORD>{TELEPORT_DELAY_MS, TELEPORT_DELAY_MS}));

    key(XK_t, false);
    const uint32_t state = talmir::rand_state;
    draw_block_cell(10, 10, 12);
    EXPECT_EQ(talmir::rand_state, state);
    EXPECT_EQ(seam::sleeps().size(), 2u);
}

TEST_F(RealInput, LeftButtonAtTheWindowCentreLooksAndFliesForward) {
    move_pointer(480, 360);
    button(Button1, true);
    apply_mouse_look();
    EXPECT_EQ(view_yaw, 340.0f);
    EXPECT_EQ(view_pitch, 90.0f);
    move_player();
    EXPECT_EQ(cell_offset_x, 0.4657979905605316f);
    EXPECT_EQ(cell_offset_y, 0.4060307443141937f);
    EXPECT_EQ(cell_offset_z, 0.5f);
    button(Button1, false);
    move_player();
    EXPECT_EQ(cell_offset_x, 0.4657979905605316f);
}

TEST_F(RealInput, RightButtonTurnsWithoutFlyingAndZFliesBack) {
    move_pointer(3, 0);  // overlay pixel (1, 0)
    button(Button3, true);
    apply_mouse_look();
    EXPECT_EQ(view_yaw, 22.0f);
    EXPECT_EQ(view_pitch, -30.0f);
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
