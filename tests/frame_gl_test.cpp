// Whole frames on the real X server with Mesa: the census frames, the view
// box, the object calls, the composite over the backdrop, the pixel zoom, the
// R toggle and players far outside the grid.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "overlay/overlay.h"
#include "overlay/text.h"
#include "platform/seam.h"
#include "scene/cells.h"
#include "scene/frame.h"
#include "scene/movement.h"
#include "shell/gl_window.h"
#include "textures/bitmaps.h"
#include "world/generate.h"
#include "world/random.h"
#include "world/world.h"
#include "tests/support/game_state.h"

namespace {

constexpr int IMAGE_BYTES = OVERLAY_WIDTH * OVERLAY_HEIGHT * 4;
constexpr int READBACK_BYTES = OVERLAY_WIDTH * OVERLAY_HEIGHT * 3;

class Frame : public testing::Test {
protected:
    static void SetUpTestSuite() {
        allocate_game_tables();
    }
    void SetUp() override {
        seam::reset();
        seam::record_sleeps(true);
        seam::use_fake_keys(true);
        // The crosshair far off the image, so that only scene and texts show.
        seam::set_cursor(-1000, -1000);
        reset_game_state();
        reset_grids();
        talmir::srand(1);
        build_backdrop();
        window_scale = 1;
        ASSERT_EQ(open_gl_window("TALMIR", 320, 240, COLOR_BITS, 0), 1) << platform_failure_text();
    }
    void TearDown() override {
        close_gl_window();
        seam::reset();
    }

    // Every interior cell open: no face is drawn anywhere near the start.
    static void open_interior() {
        for (int z = 1; z < map_levels - 1; ++z)
            for (int y = 1; y < map_side - 1; ++y)
                std::memset(block_grid + cell_index(1, y, z), BLOCK_OPEN, map_side - 2);
    }
    static void put_object(int x, int y, int z, uint8_t code) { object_grid[cell_index(x, y, z)] = code; }

    // draw_block_cell polls T once per call: the number of cells drawn.
    static long cells_drawn() {
        const std::vector<int>& polls = seam::key_polls();
        return std::count(polls.begin(), polls.end(), 'T');
    }
    static void run_frame() {
        seam::clear_key_polls();
        ASSERT_EQ(update_and_draw_frame(), 1);
    }
    static std::vector<uint8_t> screen() { return {screen_buffer, screen_buffer + IMAGE_BYTES}; }
    static std::vector<uint8_t> readback() { return {readback_buffer, readback_buffer + READBACK_BYTES}; }
    static std::vector<uint8_t> backdrop() { return {backdrop_buffer, backdrop_buffer + IMAGE_BYTES}; }
    static void expect_counters(int blades, int monsters, int level_sum, int qarn) {
        EXPECT_EQ(blade_items_left, blades);
        EXPECT_EQ(monsters_left, monsters);
        EXPECT_EQ(monster_level_sum, level_sum);
        EXPECT_EQ(qarn_left, qarn);
    }
};

int interior_level_sum() {
    int sum = 0;
    for (int z = 1; z < map_levels - 1; ++z)
        for (int y = 1; y < map_side - 1; ++y)
            for (int x = 1; x < map_side - 1; ++x) {
                int code = object_grid[cell_index(x, y, z)];
                if (code >= OBJ_MONSTER_FIRST && code <= OBJ_MONSTER_LAST) sum += code - 9;
            }
    return sum;
}

TEST_F(Frame, CensusCountersReadZeroUntilFrame100) {
    talmir::srand(REGENERATE_SEED);
    generate_world(GENERATE_ITERATIONS, 0);
    ASSERT_EQ(object_grid[cell_index(100, 100, 100)], OBJ_EMPTY);
    // An open pocket round the player keeps him in his cell; no object moves.
    carve_box(3, 3, 3, 99, 99, 99);
    const int level_sum = interior_level_sum();
    view_radius = 1;
    for (int frame = 1; frame <= 99; ++frame) {
        run_frame();
        ASSERT_EQ(frame_count, frame);
        expect_counters(0, 0, 0, 0);
    }
    run_frame();
    ASSERT_EQ(cell_x, 100);
    ASSERT_EQ(blades_carried, 0) << "the player took something: the counts would shift";
    expect_counters(START_BLADE_ITEMS, START_MONSTERS, level_sum, START_QARN);
}

// A slot that brings frame count 150 moves the next census to frame 200.
TEST_F(Frame, LoadedFrameCountShiftsTheCensus) {
    put_object(10, 10, 10, OBJ_BLADE_ITEM);
    put_object(11, 10, 10, OBJ_QARN);
    put_object(12, 10, 10, 20);
    put_object(0, 10, 10, OBJ_MONSTER_FIRST);  // border: never counted
    view_radius = 1;
    frame_count = 150;
    for (int frame = 151; frame <= 199; ++frame) {
        run_frame();
        expect_counters(0, 0, 0, 0);
    }
    run_frame();
    EXPECT_EQ(frame_count, 200);
    expect_counters(1, 1, 11, 1);
    // What changes after a census shows only at the next one.
    put_object(13, 10, 10, OBJ_BLADE_ITEM);
    for (int frame = 201; frame <= 299; ++frame) run_frame();
    expect_counters(1, 1, 11, 1);
    run_frame();
    expect_counters(2, 1, 11, 1);
}

// The box runs from cell - V to cell + V - 1 on each axis, interior cells only.
TEST_F(Frame, ViewBoxDrawsTheInteriorCellsOfTheBox) {
    struct Case {
        int32_t x, y, z, radius;
        long drawn;
    };
    const Case cases[] = {
        {100, 100, 100, 1, 8},           // 2 x 2 x 2
        {100, 100, 100, 12, 13824},      // 24^3
        {1, 100, 100, 12, 12 * 24 * 24},  // x from -11 to 12 visited, 1 to 12 drawn
        {254, 100, 100, 12, 13 * 24 * 24},  // 242 to 265 visited, 242 to 254 drawn
        {1, 100, 100, 1, 4},             // x 0 and 1: only 1
        {0, 100, 100, 1, 0},             // x -1 and 0
        {100, 254, 100, 2, 4 * 3 * 4},   // y 252 to 255
        {100, 100, 255, 1, 4},           // z 254 and 255
        {1, 1, 1, 12, 12 * 12 * 12},
        {100, 100, 100, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << ", " << c.z << " radius " << c.radius);
        cell_x = c.x;
        cell_y = c.y;
        cell_z = c.z;
        cell_offset_x = cell_offset_y = cell_offset_z = 0.5f;
        view_radius = c.radius;
        run_frame();
        EXPECT_EQ(cells_drawn(), c.drawn);
    }
}

// The naive traversal of the box with the player's cell and the radius read
// at every test, the player moved to `to` by the first cell drawn.
long cells_drawn_with_teleport(int32_t from[3], int32_t to[3], int32_t radius) {
    int64_t cell[3] = {from[0], from[1], from[2]};
    long drawn = 0;
    for (int64_t z = cell[2] - radius; z < cell[2] + radius; ++z)
        for (int64_t y = cell[1] - radius; y < cell[1] + radius; ++y)
            for (int64_t x = cell[0] - radius; x < cell[0] + radius; ++x)
                if (is_interior(x, y, z)) {
                    if (drawn++ == 0) std::copy(to, to + 3, cell);
                }
    return drawn;
}

// T held in the first cell drawn: the box goes on from where it was, with the
// bounds of the player's new cell.
TEST_F(Frame, TeleportInTheFirstCellMovesTheRestOfTheBox) {
    open_interior();
    seam::press('T');
    seam::set_sleep_hook([](DWORD ms) {
        if (ms == TELEPORT_DELAY_MS) seam::release('T');
    });
    run_frame();
    int32_t from[3] = {100, 100, 100};
    int32_t to[3] = {cell_x, cell_y, cell_z};
    ASSERT_NE(to[0], 100) << "the teleport should have moved the player";
    EXPECT_EQ(seam::sleeps(), std::vector<DWORD>{TELEPORT_DELAY_MS});
    EXPECT_EQ(cells_drawn(), cells_drawn_with_teleport(from, to, view_radius));
}

// The frame calls the object once in the frame that reaches it: a second call
// would take a second blade or a second price.
TEST_F(Frame, ObjectInThePlayersCellGetsOneCall) {
    struct Case {
        uint8_t code;
        int32_t blades_before, blades_after;
        uint8_t code_after;
    };
    const Case cases[] = {
        {OBJ_BLADE_ITEM, 0, 1, OBJ_EMPTY},
        {OBJ_MONSTER_LAST, 30, 16, OBJ_EMPTY},
        {OBJ_MONSTER_FIRST, 1, 0, OBJ_EMPTY},
        {OBJ_MONSTER_LAST, 13, 13, OBJ_MONSTER_LAST},
    };
    open_interior();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << int{c.code});
        put_object(100, 100, 100, c.code);
        blades_carried = c.blades_before;
        run_frame();
        EXPECT_EQ(blades_carried, c.blades_after);
        EXPECT_EQ(object_grid[cell_index(100, 100, 100)], c.code_after);
    }
}

TEST_F(Frame, QarnInThePlayersCellClearsMonstersOnce) {
    open_interior();
    put_object(100, 100, 100, OBJ_QARN);
    put_object(5, 5, 5, 15);
    put_object(0, 0, 0, OBJ_MONSTER_FIRST);
    put_object(200, 200, 200, OBJ_BLADE_ITEM);
    run_frame();
    EXPECT_EQ(object_grid[cell_index(100, 100, 100)], OBJ_EMPTY);
    EXPECT_EQ(object_grid[cell_index(5, 5, 5)], OBJ_EMPTY);
    EXPECT_EQ(object_grid[cell_index(0, 0, 0)], OBJ_EMPTY);
    EXPECT_EQ(object_grid[cell_index(200, 200, 200)], OBJ_BLADE_ITEM);
    EXPECT_EQ(blades_carried, 0);
}

// At the start the view looks straight up (toward -z): a cube two cells above
// the player fills the middle of the picture. Codes 7 and 99 give no cube.
TEST_F(Frame, OnlyObjectCodesGetACube) {
    open_interior();
    view_radius = 3;
    auto picture_with = [](uint8_t code) {
        object_grid[cell_index(100, 100, 98)] = code;
        run_frame();
        run_frame();  // the torch is gathered from the second frame on
        EXPECT_EQ(cells_drawn(), 6 * 6 * 6);
        return readback();
    };
    const std::vector<uint8_t> empty = picture_with(OBJ_EMPTY);
    EXPECT_EQ(picture_with(7), empty);
    EXPECT_EQ(picture_with(OBJ_FLOOR_MARK), empty);
    EXPECT_NE(picture_with(OBJ_BLADE_ITEM), empty);
    EXPECT_NE(picture_with(OBJ_QARN), empty);
    EXPECT_NE(picture_with(17), empty);
    // Nothing drawn: the whole read-back is the clear colour.
    for (int i = 0; i < READBACK_BYTES; i += 3) {
        ASSERT_EQ(empty[i], KEY_COLOUR_R);
        ASSERT_EQ(empty[i + 1], KEY_COLOUR_G);
        ASSERT_EQ(empty[i + 2], KEY_COLOUR_B);
    }
}

// Where the scene drew nothing the picture is the backdrop with the texts.
TEST_F(Frame, UndrawnSceneLeavesTheBackdropUnderTheTexts) {
    open_interior();
    run_frame();
    const std::vector<uint8_t> framed = screen();
    std::memcpy(screen_buffer, backdrop_buffer, IMAGE_BYTES);
    draw_frame_texts();
    EXPECT_EQ(framed, screen());
}

// A drawn pixel of (255, 0, 228) covers the backdrop; one that reads back as
// exactly (255, 0, 229) shows it.
TEST_F(Frame, CompositeKeysOnTheExactClearColour) {
    std::memcpy(screen_buffer, backdrop_buffer, IMAGE_BYTES);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(10, 20, 4, 3);
    glClearColor(1.0f, 0.0f, 228.0f / 255.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glScissor(50, 60, 4, 3);
    glClearColor(1.0f, 0.0f, 229.0f / 255.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glScissor(100, 100, 1, 1);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);

    composite_scene();
    for (int y = 0; y < OVERLAY_HEIGHT; ++y)
        for (int x = 0; x < OVERLAY_WIDTH; ++x) {
            const uint8_t* p = screen_buffer + (y * OVERLAY_WIDTH + x) * 4;
            const uint8_t* b = backdrop_buffer + (y * OVERLAY_WIDTH + x) * 4;
            std::vector<uint8_t> got(p, p + 4), want(b, b + 4);
            if (x >= 10 && x < 14 && y >= 20 && y < 23) want = {255, 0, 228, 255};
            if (x == 100 && y == 100) want = {0, 0, 0, 255};
            ASSERT_EQ(got, want) << "pixel " << x << ", " << y;
        }
    GLboolean texturing = GL_TRUE;
    glGetBooleanv(GL_TEXTURE_2D, &texturing);
    EXPECT_EQ(texturing, GL_FALSE) << "the composite turns texturing off";
}

TEST_F(Frame, PixelZoomFollowsTheWindowScaleFrom1To4) {
    struct Case {
        int32_t scale;
        float zoom;
    };
    const Case cases[] = {{1, 1.0f}, {2, 2.0f}, {3, 3.0f}, {4, 4.0f}, {0, 2.5f}, {5, 2.5f}, {-3, 2.5f}};
    view_radius = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale);
        glPixelZoom(2.5f, 2.5f);
        window_scale = c.scale;
        run_frame();
        float zoom[2] = {0, 0};
        glGetFloatv(GL_ZOOM_X, &zoom[0]);
        glGetFloatv(GL_ZOOM_Y, &zoom[1]);
        EXPECT_EQ(zoom[0], c.zoom);
        EXPECT_EQ(zoom[1], c.zoom);
    }
}

// What present_screen_buffer and the next frame rely on.
TEST_F(Frame, LeavesIdentityTexturingAndTheCornerViewport) {
    open_interior();
    run_frame();
    GLfloat m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{0, 0, 320, 240}));
    GLboolean texturing = GL_FALSE;
    glGetBooleanv(GL_TEXTURE_2D, &texturing);
    EXPECT_EQ(texturing, GL_TRUE);
    GLint depth = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    EXPECT_EQ(depth, 1) << "every push is popped";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// No edge detection: R held flips the screen in every frame, each flip
// followed by 480 ms, and the flip already governs that frame's texts.
TEST_F(Frame, RFlipsTheScreenInEveryFrameItIsHeld) {
    view_radius = 1;
    seam::press('R');
    run_frame();
    EXPECT_EQ(retirement_screen, 1);
    EXPECT_STREQ(text_line, SCORE_CREDIT_LINE);
    EXPECT_EQ(seam::sleeps(), std::vector<DWORD>{RETIREMENT_KEY_DELAY_MS});
    run_frame();
    EXPECT_EQ(retirement_screen, 0);
    EXPECT_STREQ(text_line, "F9 BRICKOLD3");
    EXPECT_EQ(seam::sleeps(), (std::vector<DWORD>{RETIREMENT_KEY_DELAY_MS, RETIREMENT_KEY_DELAY_MS}));
    seam::release('R');
    run_frame();
    run_frame();
    EXPECT_EQ(retirement_screen, 0);
    EXPECT_EQ(seam::sleeps().size(), 2u);
}

// A slot file can bring any player's cell and frame count: nothing is drawn
// for a box that misses the grid, the frame still ends at once, and no
// arithmetic overflows (the sanitizer build checks).
TEST_F(Frame, PlayerFarOutsideTheGridDrawsNothing) {
    const int32_t extremes[][3] = {
        {INT32_MIN, INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX, INT32_MAX},
        {INT32_MAX, 100, 100},             {100, INT32_MIN, 100},
        {100, 100, INT32_MAX},             {INT32_MIN + 5, INT32_MAX - 5, 100},
    };
    view_radius = 60;
    frame_count = INT32_MAX;
    for (const auto& cell : extremes) {
        SCOPED_TRACE(testing::Message() << cell[0] << ", " << cell[1] << ", " << cell[2]);
        cell_x = cell[0];
        cell_y = cell[1];
        cell_z = cell[2];
        run_frame();
        EXPECT_EQ(cells_drawn(), 0);
    }
    EXPECT_EQ(frame_count, INT32_MIN + 5);
}

}  // namespace
