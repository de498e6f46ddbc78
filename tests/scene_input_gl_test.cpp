// The teleport key through the real X backend, driven by real synthetic
// input (XTest) into the game's window.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/seam.h"
#include "scene/cells.h"
#include "scene/lights.h"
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
        window_scale = 3;
        ASSERT_EQ(open_gl_window("TALMIR", 960, 720, COLOR_BITS, 1), 1);
        probe::pump_for(50);
    }
    void TearDown() override {
        if (probe_display) {
            for (unsigned code : held_keys) XTestFakeKeyEvent(probe_display, code, False, 0);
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

    Display* probe_display = nullptr;
    std::vector<unsigned> held_keys;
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

}  // namespace
