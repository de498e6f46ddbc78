// What the player sees, in whole frames on the real X server with Mesa: where
// the cubes around him land on the overlay for the view angles the mouse can
// reach, the order of a frame's steps as its picture and counters show it, and
// the floor texture of a marked cell.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "overlay/overlay.h"
#include "platform/seam.h"
#include "scene/cells.h"
#include "scene/frame.h"
#include "scene/lights.h"
#include "scene/movement.h"
#include "shell/gl_window.h"
#include "shell/input.h"
#include "textures/bitmaps.h"
#include "world/generate.h"
#include "world/random.h"
#include "world/world.h"
#include "tests/support/game_state.h"

namespace {

constexpr int W = OVERLAY_WIDTH, H = OVERLAY_HEIGHT;
constexpr double PI = 3.14159265358979323846;

struct Vec3 {
    double x, y, z;
};
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// The eye looks along (-sin pitch sin yaw, sin pitch cos yaw, -cos pitch):
// pitch 0 up (-z), 90 level, 180 down. Tipping the view a quarter turn up
// gives the screen's up; at a level view that is -z, world +z runs down the
// screen.
Vec3 view_direction(double yaw, double pitch) {
    const double a = yaw * PI / 180, p = pitch * PI / 180;
    return {-std::sin(p) * std::sin(a), std::sin(p) * std::cos(a), -std::cos(p)};
}

// A point of the world in the eye's frame: how far right, up and ahead of the
// eye it lies.
struct EyeFrame {
    double right, up, depth;
};
EyeFrame in_eye_frame(Vec3 eye, double yaw, double pitch, Vec3 point) {
    const Vec3 forward = view_direction(yaw, pitch), up = view_direction(yaw, pitch - 90);
    const Vec3 v = point - eye;
    return {dot(v, cross(forward, up)), dot(v, up), dot(v, forward)};
}

// Through the 45 degree perspective of a 4:3 window onto the 320 x 240
// picture, row 0 at the bottom.
const double HALF_HEIGHT = std::tan(22.5 * PI / 180), HALF_WIDTH = HALF_HEIGHT * 4 / 3;
struct OnScreen {
    double x, y;
};
OnScreen on_screen(const EyeFrame& e) {
    return {W / 2 * (1 + e.right / e.depth / HALF_WIDTH), H / 2 * (1 + e.up / e.depth / HALF_HEIGHT)};
}
OnScreen project(Vec3 eye, double yaw, double pitch, Vec3 point) {
    return on_screen(in_eye_frame(eye, yaw, pitch, point));
}

// The eye sits at cell + 0.5 - offset on each axis.
Vec3 player_eye() {
    return {cell_x + 0.5 - cell_offset_x, cell_y + 0.5 - cell_offset_y, cell_z + 0.5 - cell_offset_z};
}

// Pixels of the picture the scene covered: those that do not read back as
// the clear colour.
struct Box {
    int x0 = W, y0 = H, x1 = -1, y1 = -1;
    bool empty() const { return x1 < 0; }
};
bool covered(int x, int y) {
    const uint8_t* p = readback_buffer + (y * W + x) * 3;
    return !(p[0] == KEY_COLOUR_R && p[1] == KEY_COLOUR_G && p[2] == KEY_COLOUR_B);
}
Box covered_box() {
    Box b;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (covered(x, y)) {
                b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x);
                b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
            }
    return b;
}

std::vector<uint8_t> picture() { return {readback_buffer, readback_buffer + W * H * 3}; }

struct Rgb {
    uint8_t r, g, b;
};
Rgb picture_at(int x, int y) {
    const uint8_t* p = readback_buffer + (y * W + x) * 3;
    return {p[0], p[1], p[2]};
}

// Textures of one pure colour each, so that a face's channels tell which
// picture it shows whatever the light: the floor green, the wall set blue, the
// blade item red, every other slot white.
constexpr int WALL_SET = 1;
Rgb texture_colour(int slot) {
    if (slot == FLOOR_TEXTURE_SLOT) return {0, 255, 0};
    if (slot == WALL_SET) return {0, 0, 255};
    if (slot == FLOOR_MARK_TEXTURE_SLOT) return {255, 0, 0};
    return {255, 255, 255};
}

class View : public testing::Test {
protected:
    static void SetUpTestSuite() {
        allocate_game_tables();
    }
    void SetUp() override {
        seam::reset();
        seam::record_sleeps(true);
        seam::use_fake_keys(true);
        seam::set_cursor(-1000, -1000);
        reset_grids();
        reset_game_state();
        wall_texture_set = WALL_SET;
        view_radius = 4;
        window_scale = 1;
        for (const BitmapSlot& bitmap : bitmap_slots) {
            const Rgb c = texture_colour(bitmap.slot);
            delete[] images[bitmap.slot].pixels;
            auto* p = new uint8_t[4 * 4 * 3];
            for (int i = 0; i < 16; ++i) p[i * 3] = c.r, p[i * 3 + 1] = c.g, p[i * 3 + 2] = c.b;
            images[bitmap.slot] = {p, 4, 4, 3};
        }
        talmir::srand(1);
        build_backdrop();
        ASSERT_EQ(open_gl_window("TALMIR", W, H, COLOR_BITS, 0), 1) << platform_failure_text();
    }
    void TearDown() override {
        close_gl_window();
        seam::reset();
    }

    static void open_interior() {
        for (int z = 1; z < map_levels - 1; ++z)
            for (int y = 1; y < map_side - 1; ++y)
                std::memset(block_grid + cell_index(1, y, z), BLOCK_OPEN, map_side - 2);
    }
    static uint8_t& object_at(int dx, int dy, int dz) {
        return object_grid[cell_index(cell_x + dx, cell_y + dy, cell_z + dz)];
    }
    static void run_frame() { ASSERT_EQ(update_and_draw_frame(), 1); }

    // Everything a frame reads and changes besides the grids, so that two
    // frames can start from one state.
    struct Snapshot {
        int32_t cell[3];
        float offset[3];
        int32_t frames;
        LightRec torch;
    };
    static Snapshot snapshot() {
        return {{cell_x, cell_y, cell_z}, {cell_offset_x, cell_offset_y, cell_offset_z}, frame_count, lights[0]};
    }
    static void restore(const Snapshot& s) {
        cell_x = s.cell[0], cell_y = s.cell[1], cell_z = s.cell[2];
        cell_offset_x = s.offset[0], cell_offset_y = s.offset[1], cell_offset_z = s.offset[2];
        frame_count = s.frames;
        lights[0] = s.torch;
    }
};

// --- Where the cubes land

// A view: the mouse's overlay pixel while the right button turns the view
// without flying (yaw 2 x + 20, pitch y - 30), or none at all: the start view,
// straight up.
struct Look {
    bool button;
    int ox, oy;
    double yaw, pitch;
};
const Look looks[] = {
    {false, 0, 0, 0, 0},        // at start: straight up
    {true, 160, 120, 340, 90},  // the window's centre: level, along (sin 20, cos 20, 0)
    {true, 35, 120, 90, 90},    // level along -x
    {true, 80, 120, 180, 90},   // level along -y
    {true, 125, 120, 270, 90},  // level along +x
    {true, 0, 0, 20, -30},      // the top-left pixel: tipped back past straight up
    {true, 170, 75, 360, 45},   // half way up, along +y
    {true, 90, 180, 200, 150},  // down toward -y
    {true, 319, 239, 658, 209}, // the bottom-right pixel: past straight down
};

// Cubes at known places for a view: five ahead (at the centre, left and
// right of it, above and below it) and five out of sight (behind, to each
// side, above, below), each rounded to the nearest cell.
struct Place {
    const char* name;
    double forward, right, up;
};
const Place places[] = {
    {"ahead", 5, 0, 0},   {"ahead left", 5, -1.3, 0}, {"ahead right", 5, 1.3, 0}, {"ahead above", 5, 0, 0.9},
    {"ahead below", 5, 0, -0.9}, {"behind", -3, 0, 0},  {"left", 0, -3, 0},  {"right", 0, 3, 0},
    {"above", 0, 0, 3},   {"below", 0, 0, -3},
};
std::array<int, 3> place_cell(const Place& place, double yaw, double pitch) {
    const Vec3 f = view_direction(yaw, pitch), u = view_direction(yaw, pitch - 90), r = cross(f, u);
    auto axis = [&](double fa, double ra, double ua) {
        return static_cast<int>(std::lround(place.forward * fa + place.right * ra + place.up * ua));
    };
    return {axis(f.x, r.x, u.x), axis(f.y, r.y, u.y), axis(f.z, r.z, u.z)};
}

// One cube at a time, with the eye off its cell's centre on every axis: the
// cube covers exactly the box of its eight corners as the perspective shows
// them, when all of them lie on the picture, and nothing when all lie behind
// the eye or off one side of the picture.
TEST_F(View, CubesAroundThePlayerLandWhereTheViewPutsThem) {
    open_interior();
    view_radius = 6;
    cell_offset_x = 0.25f, cell_offset_y = 0.7f, cell_offset_z = 0.4f;
    for (const Look& look : looks) {
        SCOPED_TRACE(testing::Message() << "yaw " << look.yaw << " pitch " << look.pitch);
        seam::release(VK_RBUTTON);
        view_yaw = view_pitch = 0.0f;
        if (look.button) {
            seam::press(VK_RBUTTON);
            mouse_x = look.ox;
            mouse_y = look.oy;
        }
        int seen = 0, hidden = 0;
        for (const Place& place : places) {
            const std::array<int, 3> at = place_cell(place, look.yaw, look.pitch);
            SCOPED_TRACE(testing::Message() << place.name << ": cube at " << at[0] << ", " << at[1] << ", "
                                            << at[2]);
            object_at(at[0], at[1], at[2]) = 17;
            run_frame();
            object_at(at[0], at[1], at[2]) = OBJ_EMPTY;
            ASSERT_EQ(view_yaw, static_cast<float>(look.yaw));
            ASSERT_EQ(view_pitch, static_cast<float>(look.pitch));
            ASSERT_EQ(cell_x, 100) << "the eye must not move";

            // The cube's corners: all on the picture, or all beyond one
            // plane of the view's pyramid.
            Box want;
            bool whole = true, left = true, right = true, below = true, above = true, behind = true;
            for (int corner = 0; corner < 8; ++corner) {
                const Vec3 p = {100.0 + at[0] + (corner & 1 ? 0.3 : -0.3),
                                100.0 + at[1] + (corner & 2 ? 0.3 : -0.3),
                                100.0 + at[2] + (corner & 4 ? 0.3 : -0.3)};
                const EyeFrame e = in_eye_frame(player_eye(), look.yaw, look.pitch, p);
                left = left && e.right < -e.depth * HALF_WIDTH;
                right = right && e.right > e.depth * HALF_WIDTH;
                below = below && e.up < -e.depth * HALF_HEIGHT;
                above = above && e.up > e.depth * HALF_HEIGHT;
                behind = behind && e.depth < 0.1;
                if (e.depth < 0.5) {
                    whole = false;
                    continue;
                }
                const OnScreen s = on_screen(e);
                whole = whole && s.x >= 0 && s.x < W && s.y >= 0 && s.y < H;
                want.x0 = std::min(want.x0, static_cast<int>(std::floor(s.x)));
                want.x1 = std::max(want.x1, static_cast<int>(std::floor(s.x)));
                want.y0 = std::min(want.y0, static_cast<int>(std::floor(s.y)));
                want.y1 = std::max(want.y1, static_cast<int>(std::floor(s.y)));
            }
            const Box got = covered_box();
            if (behind || left || right || below || above) {
                EXPECT_TRUE(got.empty()) << "drawn at " << got.x0 << ".." << got.x1 << " x " << got.y0 << ".."
                                         << got.y1;
                hidden += 1;
            } else if (whole) {
                ASSERT_FALSE(got.empty()) << "expected at " << want.x0 << ".." << want.x1 << " x " << want.y0
                                          << ".." << want.y1;
                EXPECT_NEAR(got.x0, want.x0, 1);
                EXPECT_NEAR(got.x1, want.x1, 1);
                EXPECT_NEAR(got.y0, want.y0, 1);
                EXPECT_NEAR(got.y1, want.y1, 1);
                seen += 1;
            } else {
                ADD_FAILURE() << "neither whole nor hidden";
            }
        }
        EXPECT_EQ(seen, 5);
        EXPECT_EQ(hidden, 5);
    }
}

// The projection's own sense, by rotations alone and so never mirrored: a
// level view along +y has ahead at the centre, -x on the right, +x on the
// left and above (-z) in the upper half.
TEST(ViewProjection, LevelViewAlongPlusYHasMinusXOnTheRightAndMinusZUp) {
    const Vec3 eye = {100, 100, 100};
    const EyeFrame ahead = in_eye_frame(eye, 0, 90, {100, 103, 100});
    EXPECT_NEAR(ahead.depth, 3, 1e-9);
    EXPECT_NEAR(on_screen(ahead).x, 160, 1e-9);
    EXPECT_NEAR(on_screen(ahead).y, 120, 1e-9);
    EXPECT_GT(project(eye, 0, 90, {99, 103, 100}).x, 160);
    EXPECT_LT(project(eye, 0, 90, {101, 103, 100}).x, 160);
    EXPECT_GT(project(eye, 0, 90, {100, 103, 99}).y, 120);
    EXPECT_LT(in_eye_frame(eye, 0, 90, {100, 97, 100}).depth, 0);
    // Yaw 90 looks along -x; straight up has +y at the bottom at yaw 0.
    EXPECT_NEAR(project(eye, 90, 90, {97, 100, 100}).x, 160, 1e-9);
    EXPECT_LT(project(eye, 0, 0, {100, 101, 97}).y, 120);
}

// --- The frame's order

// The picture of a frame is drawn from where the player was before its own
// movement: a step back that carries the player into the next cell changes
// nothing in that frame's picture, only in the next.
TEST_F(View, PictureShowsThePositionFromBeforeTheFramesOwnMovement) {
    open_interior();
    view_radius = 6;
    for (const Place& place : places) {
        const std::array<int, 3> at = place_cell(place, 340, 90);
        object_at(at[0], at[1], at[2]) = 12;
    }
    view_yaw = 340, view_pitch = 90;
    cell_offset_y = 0.95f;  // a step back (-y mostly) carries to cell_y - 1
    torch_step();
    const Snapshot start = snapshot();
    run_frame();
    const std::vector<uint8_t> still = picture();
    ASSERT_EQ(cell_y, 100);
    ASSERT_FALSE(covered_box().empty());

    restore(start);
    seam::press('Z');
    run_frame();
    EXPECT_EQ(cell_y, 99) << "the step back should carry a cell";
    EXPECT_TRUE(picture() == still) << "the frame showed its own movement";
    seam::release('Z');
    run_frame();
    EXPECT_FALSE(picture() == still) << "the next frame shows the new position";
}

// Each frame colours its cubes by the lights gathered at its own start, not
// by the list the frame before left.
TEST_F(View, FrameColoursByTheLightsGatheredBeforeItsCells) {
    open_interior();
    object_at(0, 2, 0) = 12;
    view_yaw = 0, view_pitch = 90;
    torch_step();
    near_light_count = 0;  // a list gathered while no light was placed
    merge_near_lights();
    run_frame();
    const std::vector<uint8_t> first = picture();
    const Rgb lit = picture_at(W / 2, H / 2);
    EXPECT_GT(lit.r + lit.g + lit.b, 0) << "the cube should be lit by the torch";
    run_frame();
    EXPECT_TRUE(picture() == first);
}

// The census of frame 100 counts the grid as the frame found it, before the
// cells are drawn and their objects taken.
TEST_F(View, CensusCountsBeforeTheTraversalTakesAnything) {
    open_interior();
    object_at(0, 0, 0) = OBJ_BLADE_ITEM;
    object_at(1, 0, 0) = 14;
    blades_carried = 2;
    frame_count = 99;
    run_frame();
    ASSERT_EQ(object_at(0, 0, 0), OBJ_EMPTY);
    ASSERT_EQ(blades_carried, 3);
    EXPECT_EQ(blade_items_left, 1);
    EXPECT_EQ(monsters_left, 1);
    EXPECT_EQ(monster_level_sum, 5);
}

// --- The marked floor

// Looking straight down from high in a shaft at the floors of three cells
// side by side: a floor marked 99 shows the blade item's picture, and the
// mark is read at the cell drawn, not at the player's.
TEST_F(View, MarkedFloorIsReadAtTheCellDrawn) {
    carve_box(5, 5, 4, 98, 98, 97);  // x, y 98..102, z 97..100; floors at z 100
    cell_z = 98;
    view_yaw = 0, view_pitch = 180;
    struct Case {
        int marked_x;  // the floor cell marked 99, or 0 for the player's own cell
        int red_x;     // the floor that shows the blade item, or 0 for none
    };
    const Case cases[] = {{101, 101}, {99, 99}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "marked " << c.marked_x);
        std::memset(object_grid, OBJ_EMPTY, CELL_COUNT);
        if (c.marked_x)
            object_grid[cell_index(c.marked_x, 100, 100)] = OBJ_FLOOR_MARK;
        else
            object_at(0, 0, 0) = OBJ_FLOOR_MARK;
        torch_step();
        run_frame();
        for (int x = 99; x <= 101; ++x) {
            SCOPED_TRACE(testing::Message() << "floor of " << x << ", 100, 100");
            const OnScreen s = project(player_eye(), 0, 180, {x + 0.0, 100.0, 100.5});
            ASSERT_TRUE(s.x > 2 && s.x < W - 3 && s.y > 2 && s.y < H - 3);
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    const Rgb p = picture_at(static_cast<int>(s.x) + dx, static_cast<int>(s.y) + dy);
                    EXPECT_EQ(p.b, 0);
                    if (x == c.red_x) {
                        EXPECT_GT(p.r, 0);
                        EXPECT_EQ(p.g, 0);
                    } else {
                        EXPECT_EQ(p.r, 0);
                        EXPECT_GT(p.g, 0);
                    }
                }
        }
    }
}

}  // namespace
