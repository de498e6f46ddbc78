/*
 * Tests the player's mouse look, flight step, cell probe, wall push, cell carry and the two undo
 * operations, all acting on shared globals: the player's cell and its offsets, the previous
 * offsets, the view angles, window_scale, mouse_x and mouse_y, and the block grid. Keys and
 * buttons come from the platform seam with fake keys, so a test presses them by code and can read
 * back which codes were polled and in what order. apply_mouse_look sets the angles from the mouse
 * while a button is down; move_player saves the offsets, takes a step along the view, and also
 * pushes the eye out of rock and carries whole cells. The eye's place in a cell is one minus each
 * offset, and the tests state positions that way.
 */
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/seam.h"
#include "scene/movement.h"
#include "shell/input.h"
#include "world/world.h"

namespace {

class Movement : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The world is allocated once for the whole suite and kept; each test only clears it.
        if (!block_grid) allocate_world();
    }
    void SetUp() override {
        seam::reset();
        // With fake keys, is_key_down reads the seam's presses instead of the real keyboard, and
        // the seam logs each poll.
        seam::use_fake_keys(true);
        seam::record_sleeps(true);
        // Open surroundings unless a test builds rock.
        std::memset(block_grid, BLOCK_OPEN, CELL_COUNT);
        cell_x = cell_y = cell_z = 100;
        // At offsets 0.5 the eye sits at the middle of cell (100, 100, 100), away from every face.
        set_offsets(0.5f, 0.5f, 0.5f);
        view_yaw = view_pitch = 0.0f;
    }
    void TearDown() override { seam::reset(); }

    static void set_offsets(float x, float y, float z) {
        cell_offset_x = x, cell_offset_y = y, cell_offset_z = z;
    }
    // The eye's place p = 1 - offset inside its cell.
    static void set_eye(float px, float py, float pz) { set_offsets(1.0f - px, 1.0f - py, 1.0f - pz); }
    static float eye_x() { return 1.0f - cell_offset_x; }
    static float eye_y() { return 1.0f - cell_offset_y; }
    static float eye_z() { return 1.0f - cell_offset_z; }

    static void set_block(int dx, int dy, int dz, uint8_t v) {
        block_grid[cell_index(cell_x + dx, cell_y + dy, cell_z + dz)] = v;
    }
    // Every cell from -2 to +2 around the player on each axis.
    static void fill_around(uint8_t v) {
        for (int dz = -2; dz <= 2; ++dz)
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) set_block(dx, dy, dz, v);
    }
    static int push() { return push_out_of_walls(eye_x(), eye_y(), eye_z()); }
};

// --- Mouse look

TEST_F(Movement, MouseLookFollowsTheMouseInOverlayPixelsAtEveryScale) {
    struct {
        int ox, oy;  // overlay pixel from the window's top-left corner
        float yaw, pitch;
    } table[] = {{160, 120, 340, 90}, {0, 0, 20, -30}, {319, 239, 658, 209}, {1, 30, 22, 0}};
    seam::press(VK_LBUTTON);
    for (int k = 1; k <= 4; ++k) {
        window_scale = k;
        for (const auto& t : table) {
            // Every window pixel of the overlay pixel gives the same angles.
            for (int sub : {0, k - 1}) {
                // The window pixel is the overlay pixel times the scale plus sub, and the look
                // must floor it back: at scale 3, window x 957 to 959 all give overlay 319.
                mouse_x = t.ox * k + sub;
                mouse_y = t.oy * k + sub;
                apply_mouse_look();
                EXPECT_EQ(view_yaw, t.yaw) << "scale " << k << " x " << mouse_x;
                EXPECT_EQ(view_pitch, t.pitch) << "scale " << k << " y " << mouse_y;
            }
        }
    }
}

TEST_F(Movement, MouseLookPollsTheButtonsInOrderAndStopsAtTheFirstDown) {
    struct {
        int down;
        std::vector<int> polls;
        bool looks;
    } table[] = {
        {0, {VK_LBUTTON, VK_MBUTTON, VK_RBUTTON}, false},
        {VK_LBUTTON, {VK_LBUTTON}, true},
        {VK_MBUTTON, {VK_LBUTTON, VK_MBUTTON}, true},
        {VK_RBUTTON, {VK_LBUTTON, VK_MBUTTON, VK_RBUTTON}, true},
    };
    // Scale 2 puts (320, 240) at overlay (160, 120), so a look gives yaw 340 and pitch 90.
    window_scale = 2;
    mouse_x = 320, mouse_y = 240;
    for (const auto& t : table) {
        seam::reset();
        seam::use_fake_keys(true);
        if (t.down) seam::press(t.down);
        view_yaw = 1.5f, view_pitch = -7.0f;
        apply_mouse_look();
        // With no button down all three are polled in turn; a down button ends the polling, so the
        // buttons after it are never asked.
        EXPECT_EQ(seam::key_polls(), t.polls);
        EXPECT_EQ(view_yaw, t.looks ? 340.0f : 1.5f);
        EXPECT_EQ(view_pitch, t.looks ? 90.0f : -7.0f);
    }
}

TEST_F(Movement, MouseLookReadsOnlyBitFifteenOfThePoll) {
    window_scale = 1;
    mouse_x = 160, mouse_y = 120;
    // Only the 0x8000 bit marks the button as down; 0x0001 alone leaves the angles at 0.
    seam::set_key_state(VK_RBUTTON, 0x0001);
    apply_mouse_look();
    EXPECT_EQ(view_yaw, 0.0f);
    seam::set_key_state(VK_RBUTTON, 0x8001);
    apply_mouse_look();
    EXPECT_EQ(view_yaw, 340.0f);
}

// --- Flight

struct FlightCase {
    float yaw, pitch;
    float ex, ey, ez;  // the eye's movement
};

class Flight : public Movement, public testing::WithParamInterface<FlightCase> {};

TEST_P(Flight, ForwardMovesTheEyeAlongTheViewAndBackTakesItBack) {
    const FlightCase& c = GetParam();
    view_yaw = c.yaw, view_pitch = c.pitch;
    seam::press(VK_LBUTTON);
    // One step of 0.1 along the view; the table gives the eye's change as 0.5 minus each new
    // offset.
    move_player();
    EXPECT_NEAR(0.5f - cell_offset_x, c.ex, 1e-6);
    EXPECT_NEAR(0.5f - cell_offset_y, c.ey, 1e-6);
    EXPECT_NEAR(0.5f - cell_offset_z, c.ez, 1e-6);
    // The offsets from before the step are kept as the previous ones, which the undo operations
    // restore from.
    EXPECT_EQ(prev_cell_offset_x, 0.5f);
    EXPECT_EQ(prev_cell_offset_y, 0.5f);
    EXPECT_EQ(prev_cell_offset_z, 0.5f);

    seam::release(VK_LBUTTON);
    // Z alone at the same angles steps back by the same 0.1, returning the offsets to 0.5 up to
    // rounding.
    seam::press('Z');
    move_player();
    EXPECT_NEAR(cell_offset_x, 0.5f, 1e-7);
    EXPECT_NEAR(cell_offset_y, 0.5f, 1e-7);
    EXPECT_NEAR(cell_offset_z, 0.5f, 1e-7);
}

TEST_P(Flight, BothHeldLeaveTheOffsetsWithinOneUnitInTheLastPlace) {
    const FlightCase& c = GetParam();
    view_yaw = c.yaw, view_pitch = c.pitch;
    seam::press(VK_LBUTTON);
    seam::press('Z');
    move_player();
    for (float o : {cell_offset_x, cell_offset_y, cell_offset_z}) {
        // Forward and back cancel except for rounding, which must stay within 2^−24, the gap from
        // 0.5f to the next float above it.
        EXPECT_LE(std::fabs(o - 0.5f), std::nextafter(0.5f, 1.0f) - 0.5f);
    }
    EXPECT_EQ(view_yaw, c.yaw);  // flight never turns the view
}

// For yaw 340 and pitch 90: sin 520° = 0.342 and cos 520° = −0.940, times the 0.1 step and sin 90°
// = 1, give 0.034202 in x and 0.093969 in y.
INSTANTIATE_TEST_SUITE_P(Angles, Flight,
                         testing::Values(FlightCase{0, 0, 0, 0, -0.1f},
                                         FlightCase{0, 90, 0, 0.1f, 0},
                                         FlightCase{90, 90, -0.1f, 0, 0},
                                         FlightCase{180, 90, 0, -0.1f, 0},
                                         FlightCase{270, 90, 0.1f, 0, 0},
                                         FlightCase{340, 90, 0.034202f, 0.093969f, 0},
                                         FlightCase{340, 45, 0.024184f, 0.066446f, -0.070711f},
                                         FlightCase{20, -30, 0.017101f, -0.046985f, -0.086603f},
                                         FlightCase{0, 180, 0, 0, 0.1f}));

TEST_F(Movement, WindowCentreStepComesOutExactly) {
    window_scale = 3;
    // Scale 3 turns the window centre into overlay (160, 120), so the view is yaw 340 and pitch
    // 90; then x = 0.5 − 0.1 × sin 160° and y = 0.5 + 0.1 × cos 160°.
    mouse_x = 480, mouse_y = 360;
    seam::press(VK_LBUTTON);
    apply_mouse_look();
    move_player();
    EXPECT_EQ(cell_offset_x, 0.4657979905605316f);  // 0.465798
    EXPECT_EQ(cell_offset_y, 0.4060307443141937f);  // 0.406031
    EXPECT_EQ(cell_offset_z, 0.5f);
}

TEST_F(Movement, AngleSumsAreSinglePrecision) {
    // Here widening the sums, or working the whole step in double, changes the
    // stored offsets.
    view_yaw = 0x1.66e1d6p+8f;    // 358.88217
    view_pitch = 0x1.aefbcap+6f;  // 107.74589
    seam::press(VK_LBUTTON);
    move_player();
    EXPECT_EQ(cell_offset_x, 0.4981420338153839f);
    EXPECT_EQ(cell_offset_y, 0.40477636456489563f);
    EXPECT_EQ(cell_offset_z, 0.4695203900337219f);
}

// The flight step at every angle pair the mouse look can reach, against the
// step worked out in its stated precision: the angle products and the sines in
// double with degrees turned into radians by 3.141592653 / 180, every sum and
// product of the step in single precision, each rounded on its own.
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

// With contraction off, each product and sum below is rounded on its own instead of being fused
// into a multiply-add that rounds once.
constexpr double RADIANS_PER_DEGREE = 3.141592653 / 180;

struct Offsets {
    float x, y, z;
};

// One step from the start offsets at (yaw, pitch); sign +1 forward, -1 back.
Offsets stepped(float yaw, float pitch, int sign) {
    // yaw + 180 and pitch − 90 are float sums, rounded before they are widened to double.
    const float sy = static_cast<float>(std::sin(static_cast<double>(yaw + 180.0f) * RADIANS_PER_DEGREE));
    const float cy = static_cast<float>(std::cos(static_cast<double>(yaw + 180.0f) * RADIANS_PER_DEGREE));
    const float sq = static_cast<float>(std::sin(static_cast<double>(pitch - 90.0f) * RADIANS_PER_DEGREE));
    const float sp = static_cast<float>(std::sin(static_cast<double>(pitch) * RADIANS_PER_DEGREE));
    const float step = 0.1f;
    // a and b take the yaw and are then scaled by −sin(pitch); c depends only on pitch − 90.
    float a = -sy * step, b = -cy * step;
    const float c = -sq * step;
    a = -sp * a;
    b = -sp * b;
    // Forward subtracts a and adds b and c; back does the opposite of each.
    if (sign > 0) return {0.5f - a, 0.5f + b, 0.5f + c};
    return {0.5f + a, 0.5f - b, 0.5f - c};
}

// The left button flies forward; the right button turns without flying, with
// Z flying back.
TEST_F(Movement, EveryReachableAnglePairStoresTheStatedOffsets) {
    struct Way {
        int button, key, sign;
    };
    window_scale = 1;
    // The left button alone steps forward; the right button with Z held turns the view and steps
    // back, since only the left button and Z move the eye.
    for (const Way way : {Way{VK_LBUTTON, 0, 1}, Way{VK_RBUTTON, 'Z', -1}}) {
        seam::press(way.button);
        if (way.key) seam::press(way.key);
        int wrong = 0;
        // All 320 × 240 overlay pixels at scale 1, 76800 pairs, each stepped from the centre of
        // cell 100.
        for (int yo = 0; yo < 240; ++yo)
            for (int xo = 0; xo < 320; ++xo) {
                mouse_x = xo;
                mouse_y = yo;
                cell_offset_x = cell_offset_y = cell_offset_z = 0.5f;
                apply_mouse_look();
                move_player();
                const float yaw = static_cast<float>(2 * xo + 20), pitch = static_cast<float>(yo - 30);
                ASSERT_EQ(view_yaw, yaw);
                ASSERT_EQ(view_pitch, pitch);
                // A 0.1 step from 0.5 never leaves the cell, and the grid is open, so no carry or
                // push touches the offsets.
                ASSERT_EQ(cell_x, 100);
                ASSERT_EQ(cell_y, 100);
                ASSERT_EQ(cell_z, 100);
                const Offsets want = stepped(yaw, pitch, way.sign);
                if (cell_offset_x != want.x || cell_offset_y != want.y || cell_offset_z != want.z) {
                    // Only the first five mismatches are printed; the count below still reports
                    // all of them.
                    if (++wrong <= 5)
                        ADD_FAILURE() << "yaw " << yaw << " pitch " << pitch << " sign " << way.sign
                                      << ": offsets " << cell_offset_x << ", " << cell_offset_y << ", "
                                      << cell_offset_z << " want " << want.x << ", " << want.y << ", " << want.z;
                }
            }
        EXPECT_EQ(wrong, 0) << "of 76800 angle pairs";
        // Releasing both keeps the next way from seeing this way's button or key.
        seam::release(way.button);
        if (way.key) seam::release(way.key);
    }
}

TEST_F(Movement, AtStartZAloneDropsTheEyeOneTenth) {
    seam::press('Z');
    move_player();
    EXPECT_FLOAT_EQ(cell_offset_z, 0.4f);
    EXPECT_EQ(cell_offset_x, 0.5f);
    EXPECT_EQ(cell_offset_y, 0.5f);
    EXPECT_EQ(view_yaw, 0.0f);
    EXPECT_EQ(view_pitch, 0.0f);
}

TEST_F(Movement, RightOrMiddleButtonTurnsWithoutMoving) {
    window_scale = 1;
    // Mouse (100, 50) at scale 1 gives yaw 220 and pitch 20; move_player polls only the left
    // button and Z, so neither of these buttons moves the eye.
    mouse_x = 100, mouse_y = 50;
    for (int vk : {VK_RBUTTON, VK_MBUTTON}) {
        seam::reset();
        seam::use_fake_keys(true);
        seam::press(vk);
        apply_mouse_look();
        move_player();
        EXPECT_EQ(view_yaw, 220.0f);
        EXPECT_EQ(view_pitch, 20.0f);
        EXPECT_EQ(cell_offset_x, 0.5f);
        EXPECT_EQ(cell_offset_y, 0.5f);
        EXPECT_EQ(cell_offset_z, 0.5f);
    }
}

TEST_F(Movement, MovePlayerPollsLeftThenZ) {
    move_player();
    // With nothing down both are still polled, left first.
    EXPECT_EQ(seam::key_polls(), (std::vector<int>{VK_LBUTTON, 'Z'}));
}

// --- Probe

TEST_F(Movement, ProbeReadsTheCellAtTheFlooredDistance) {
    set_block(0, 0, 0, 7);
    set_block(-1, 0, 0, 8);
    set_block(1, 0, 0, 9);
    set_block(0, -1, 0, 10);
    set_block(0, 0, 1, 11);
    // The cell read is the player's cell plus floor(d) on each axis: 0.999 stays in the player's
    // cell, −0.05 and −1.0 fall to −1, 1.999 to +1, and 2.5 reaches two cells over, which is left
    // as set up.
    struct {
        float dx, dy, dz;
        int expected;
    } table[] = {
        {0, 0, 0, 7},     {0.999f, 0.5f, 0.01f, 7}, {-0.05f, 0.5f, 0.5f, 8}, {-1.0f, 0, 0, 8},
        {1.0f, 0, 0, 9},  {1.999f, 0, 0, 9},        {0.5f, -0.3f, 0.5f, 10}, {0.5f, 0.5f, 1.2f, 11},
        {2.5f, 0, 0, 0},
    };
    for (const auto& t : table)
        EXPECT_EQ(block_at_offset(t.dx, t.dy, t.dz), t.expected) << t.dx << "," << t.dy << "," << t.dz;
}

TEST_F(Movement, ProbeOutsideTheGridIsRock) {
    struct {
        int32_t cx, cy, cz;
        float dx, dy, dz;
    } table[] = {
        {0, 100, 100, -0.1f, 0, 0},    {255, 100, 100, 1.0f, 0, 0}, {100, 0, 100, 0, -0.1f, 0},
        {100, 255, 100, 0, 1.0f, 0},   {100, 100, 0, 0, 0, -0.1f},  {100, 100, 255, 0, 0, 1.0f},
        {INT32_MIN, 100, 100, -1, 0, 0}, {INT32_MAX, 100, 100, 1, 0, 0},
        {INT32_MIN, INT32_MIN, INT32_MIN, 0, 0, 0}, {100, 100, 100, 1e30f, 0, 0},
        {100, 100, 100, -1e30f, 0, 0}, {100, 100, 100, NAN, 0, 0}, {100, 100, 100, 0, 0, INFINITY},
    };
    for (const auto& t : table) {
        cell_x = t.cx, cell_y = t.cy, cell_z = t.cz;
        EXPECT_EQ(block_at_offset(t.dx, t.dy, t.dz), BLOCK_ROCK) << t.cx << " " << t.dx;
    }
    // The border cell itself is read like any other.
    cell_x = 0, cell_y = 100, cell_z = 100;
    EXPECT_EQ(block_at_offset(0.5f, 0.5f, 0.5f), BLOCK_OPEN);
}

// --- Collision

// The collision cases: rock cells around the player, the eye before
// and after one push, and the push's result.
struct PushCase {
    const char* name;
    std::vector<std::array<int, 3>> rock;
    float px, py, pz;
    int result;
    float ex, ey, ez;
};

class Push : public Movement, public testing::WithParamInterface<PushCase> {};

TEST_P(Push, HoldsTheEyeAwayFromRock) {
    const PushCase& c = GetParam();
    for (const auto& r : c.rock) set_block(r[0], r[1], r[2], BLOCK_ROCK);
    set_eye(c.px, c.py, c.pz);
    EXPECT_EQ(push(), c.result);
    EXPECT_NEAR(eye_x(), c.ex, 1e-6);
    EXPECT_NEAR(eye_y(), c.ey, 1e-6);
    EXPECT_NEAR(eye_z(), c.ez, 1e-6);
}

// All 27 cells of the 3 × 3 × 3 block, the player's own cell included.
std::vector<std::array<int, 3>> all_around() {
    std::vector<std::array<int, 3>> cells;
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) cells.push_back({dx, dy, dz});
    return cells;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Push,
    testing::Values(
        // Only x1: to 0.3 from the face.
        PushCase{"quarter", {{-1, 0, 0}}, 0.25f, 0.5f, 0.5f, 0, 0.3f, 0.5f, 0.5f},
        // x1, x2 and c1, whose probe reads the face neighbour.
        PushCase{"close", {{-1, 0, 0}}, 0.15f, 0.5f, 0.5f, 1, 0.7f, 0.7f, 0.5f},
        PushCase{"diagonal", {{1, 1, 0}}, 0.9f, 0.9f, 0.5f, 1, 0.7f, 0.7f, 0.5f},
        PushCase{"c1", {{-1, -1, 0}}, 0.1f, 0.1f, 0.5f, 1, 0.3f, 0.3f, 0.5f},
        PushCase{"c3", {{1, -1, 0}}, 0.9f, 0.1f, 0.5f, 1, 0.7f, 0.3f, 0.5f},
        PushCase{"c4", {{-1, 1, 0}}, 0.1f, 0.9f, 0.5f, 1, 0.3f, 0.7f, 0.5f},
        // c1 and c4 both find rock: c1 comes first and alone moves the eye.
        PushCase{"first corner", {{-1, 0, 0}, {-1, 1, 0}}, 0.1f, 0.9f, 0.5f, 1, 0.7f, 1.1f, 0.5f},
        // c3 and c4 both find rock (after x1, x2, y1 and y2): c3 comes first.
        PushCase{"c3 before c4", {{0, -1, 0}, {-1, 0, 0}}, 0.1f, 0.1f, 0.5f, 1, 0.3f, 0.7f, 0.5f},
        // x2/x4 and their twins cancel; c1 moves the eye toward +x and +y.
        PushCase{"all rock", all_around(), 0.5f, 0.5f, 0.5f, 1, 0.7f, 0.7f, 0.5f}),
    [](const testing::TestParamInfo<PushCase>& info) {
        // Test parameter names may not hold spaces, so they become underscores.
        std::string n = info.param.name;
        for (char& ch : n)
            if (ch == ' ') ch = '_';
        return n;
    });

// Each axis's four tests, by the rock's side and the eye's distance from it.
struct AxisCase {
    int axis;    // 0 x, 1 y, 2 z
    int side;    // -1: the lower face, +1: the upper face
    float p;     // the eye's place on that axis
    float end;   // its place afterwards
};

class AxisPush : public Movement, public testing::WithParamInterface<AxisCase> {};

TEST_P(AxisPush, RockOnOneSideHoldsTheEyeAway) {
    const AxisCase& c = GetParam();
    int d[3] = {0, 0, 0};
    d[c.axis] = c.side;
    // Rock on one face only.
    set_block(d[0], d[1], d[2], BLOCK_ROCK);
    float p[3] = {0.5f, 0.5f, 0.5f};
    p[c.axis] = c.p;
    set_eye(p[0], p[1], p[2]);
    push();
    float after[3] = {eye_x(), eye_y(), eye_z()};
    EXPECT_NEAR(after[c.axis], c.end, 1e-6);
    // No corner probe reaches the rock from these places: the other axes stay.
    for (int a = 0; a < 3; ++a) {
        if (a != c.axis) {
            EXPECT_FLOAT_EQ(after[a], 0.5f);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faces, AxisPush,
    testing::Values(AxisCase{0, -1, 0.29f, 0.3f}, AxisCase{0, -1, 0.31f, 0.31f},
                    AxisCase{0, 1, 0.75f, 0.7f}, AxisCase{0, 1, 0.69f, 0.69f},
                    AxisCase{1, -1, 0.25f, 0.3f}, AxisCase{1, 1, 0.72f, 0.7f},
                    AxisCase{2, -1, 0.25f, 0.3f}, AxisCase{2, 1, 0.75f, 0.7f},
                    // Closer than 0.2: the bounce on top of the push.
                    AxisCase{2, -1, 0.1f, 0.5f}, AxisCase{2, 1, 0.85f, 0.5f}));

TEST_F(Movement, FlyingIntoAWallBouncesEveryFiveFrames) {
    // A rock wall on -x, whatever y and z.
    for (int y = 90; y < 120; ++y)
        for (int z = 95; z <= 105; ++z) block_grid[cell_index(99, y, z)] = BLOCK_ROCK;
    view_yaw = 90, view_pitch = 90;  // steps of exactly 0.1 toward -x
    set_eye(0.75f, 0.5f, 0.5f);
    seam::press(VK_LBUTTON);
    // Each frame moves the eye 0.1 toward the wall and the push holds it at 0.3; the next step, to
    // 0.2, is caught as in the close case, which puts x back at 0.7 and lifts y by 0.2, so this
    // repeats every fifth frame.
    const float after[] = {0.65f, 0.55f, 0.45f, 0.35f, 0.3f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f,
                           0.7f,  0.6f,  0.5f,  0.4f,  0.3f, 0.7f};
    // The eye's place on y in the world is the cell plus 0.5 minus the offset, so a falling
    // offset_y shows as a rise.
    double y = cell_y + 0.5 - cell_offset_y;  // the eye's place in the world
    for (int frame = 0; frame < 16; ++frame) {
        SCOPED_TRACE(frame);
        move_player();
        EXPECT_EQ(cell_x, 100);
        EXPECT_NEAR(eye_x(), after[frame], 2e-6);
        double now = cell_y + 0.5 - cell_offset_y;
        bool bounce = frame == 5 || frame == 10 || frame == 15;
        EXPECT_NEAR(now - y, bounce ? 0.2 : 0.0, 2e-6);
        y = now;
        EXPECT_EQ(eye_z(), 0.5f);
    }
    EXPECT_EQ(cell_y, 101);  // three bounces: 0.5 + 0.6 carried on
}

TEST_F(Movement, EdgeNeighboursInTheVerticalPlanesMoveNothing) {
    // Rock lies only in the eight edge cells in the two vertical planes through the player's cell;
    // no probe reads them, so no eye place moves.
    for (int dx : {-1, 1})
        for (int dz : {-1, 1}) set_block(dx, 0, dz, BLOCK_ROCK);
    for (int dy : {-1, 1})
        for (int dz : {-1, 1}) set_block(0, dy, dz, BLOCK_ROCK);
    for (float p : {0.0f, 0.1f, 0.5f, 0.9f, 0.999f}) {
        set_eye(p, p, p);
        const float before = cell_offset_x;
        EXPECT_EQ(push(), 0);
        EXPECT_EQ(cell_offset_x, before);
        EXPECT_EQ(cell_offset_y, before);
        EXPECT_EQ(cell_offset_z, before);
    }
}

TEST_F(Movement, OwnCellNeitherOpenNorRockStopsOnlyThePushesToThreeTenths) {
    set_block(0, 0, 0, 2);
    set_block(-1, 0, 0, BLOCK_ROCK);
    set_eye(0.25f, 0.5f, 0.5f);
    EXPECT_EQ(push(), 0);
    EXPECT_EQ(cell_offset_x, 0.75f);  // x1 needs the own cell open
    set_eye(0.15f, 0.5f, 0.5f);
    EXPECT_EQ(push(), 1);       // x2 and c1 act all the same
    // From 0.15 the eye ends at 0.55, not at the 0.7 of the close case, where the player's own
    // cell is open.
    EXPECT_FLOAT_EQ(eye_x(), 0.55f);
}

TEST_F(Movement, NeighbourNeitherOpenNorRockNeverPushes) {
    // Value 2 fills the neighbourhood and only rock pushes, so even an eye 0.05 from three faces
    // stays put.
    fill_around(2);
    set_block(0, 0, 0, BLOCK_OPEN);
    set_offsets(0.95f, 0.05f, 0.95f);
    EXPECT_EQ(push(), 0);
    EXPECT_EQ(cell_offset_x, 0.95f);
    EXPECT_EQ(cell_offset_y, 0.05f);
    EXPECT_EQ(cell_offset_z, 0.95f);
}

TEST_F(Movement, BeyondTheGridBorderEveryProbeIsRock) {
    cell_x = 0;  // a border cell, open only by a slot file
    set_block(0, 0, 0, BLOCK_OPEN);
    set_eye(0.25f, 0.5f, 0.5f);
    // Cell −1 is off the grid and counts as rock, so the eye is pushed to 0.3 even though no rock
    // is stored there.
    EXPECT_EQ(push(), 0);
    EXPECT_FLOAT_EQ(eye_x(), 0.3f);
    // One past map_side − 1 is off the grid as well.
    cell_x = map_side - 1;
    set_eye(0.75f, 0.5f, 0.5f);
    EXPECT_EQ(push(), 0);
    EXPECT_FLOAT_EQ(eye_x(), 0.7f);
}

TEST_F(Movement, PlayerCellAtTheEndsOfTheRangeIsSurroundedByRock) {
    for (int32_t c : {INT32_MIN, INT32_MAX}) {
        cell_x = cell_y = cell_z = c;
        set_eye(0.5f, 0.5f, 0.5f);
        // At the ends of the range every neighbour is off the grid, and the result matches the
        // all-rock case.
        EXPECT_EQ(push(), 1);
        EXPECT_FLOAT_EQ(eye_x(), 0.7f);
        EXPECT_FLOAT_EQ(eye_y(), 0.7f);
    }
}

// --- Carry

TEST_F(Movement, CarryMovesWholeCellsOnlyPastZeroAndOne) {
    // An offset above 1 moves one cell down and loses 1; one below 0 moves one cell up and gains
    // 1; exactly 0 or 1 stays; one carry handles 1.9.
    struct {
        float offset;
        int cell_change;
        float after;
    } table[] = {{1.05f, -1, 1.05f - 1.0f}, {-0.05f, 1, -0.05f + 1.0f}, {1.0f, 0, 1.0f},
                 {0.0f, 0, 0.0f},           {0.5f, 0, 0.5f},            {1.9f, -1, 1.9f - 1.0f}};
    for (int axis = 0; axis < 3; ++axis) {
        for (const auto& t : table) {
            cell_x = cell_y = cell_z = 100;
            float o[3] = {0.5f, 0.5f, 0.5f};
            o[axis] = t.offset;
            set_offsets(o[0], o[1], o[2]);
            carry_cell_offsets();
            int32_t cells[3] = {cell_x, cell_y, cell_z};
            float after[3] = {cell_offset_x, cell_offset_y, cell_offset_z};
            for (int a = 0; a < 3; ++a) {
                EXPECT_EQ(cells[a], a == axis ? 100 + t.cell_change : 100) << axis << " " << t.offset;
                EXPECT_EQ(after[a], a == axis ? t.after : 0.5f) << axis << " " << t.offset;
            }
        }
    }
}

TEST_F(Movement, CarryStopsAtTheEndsOfTheRange) {
    // Each of these carries would step past INT32_MIN or INT32_MAX, so the cell and its offset are
    // both left alone.
    cell_x = INT32_MIN, cell_y = INT32_MAX, cell_z = INT32_MIN;
    set_offsets(1.5f, -0.5f, 1.5f);
    carry_cell_offsets();
    EXPECT_EQ(cell_x, INT32_MIN);
    EXPECT_EQ(cell_y, INT32_MAX);
    EXPECT_EQ(cell_z, INT32_MIN);
    EXPECT_EQ(cell_offset_x, 1.5f);
    EXPECT_EQ(cell_offset_y, -0.5f);
    // Away from the end the carry works as ever.
    set_offsets(-0.5f, 1.5f, 0.5f);
    carry_cell_offsets();
    EXPECT_EQ(cell_x, INT32_MIN + 1);
    EXPECT_EQ(cell_y, INT32_MAX - 1);
}

TEST_F(Movement, MovePlayerCarriesIntoTheNextCell) {
    set_offsets(0.95f, 0.5f, 0.5f);
    view_yaw = 270, view_pitch = 90;  // toward +x: the offset shrinks
    seam::press(VK_LBUTTON);
    set_offsets(0.05f, 0.5f, 0.5f);
    // Toward +x the offset falls by 0.1, from 0.05 to −0.05, and the carry takes it into cell 101
    // with 0.95.
    move_player();
    EXPECT_EQ(cell_x, 101);
    EXPECT_NEAR(cell_offset_x, 0.95f, 1e-6);
}

// --- The two undo operations

TEST_F(Movement, UndoDominantAxisRestoresTheStrictlyGreatestAxis) {
    struct {
        float x0, y0, z0, x1, y1, z1;
        int restored;  // -1: none
    } table[] = {
        {0.5f, 0, 0, 0.1f, 0, 0, 0},    {0, -0.3f, 0, 0, 0.2f, 0.1f, 1}, {0, 0, 2, 0, 1, 0, 2},
        {0.2f, 0.2f, 0, 0, 0, 0, -1},   {0, 0, 0, 0, 0, 0, -1},          {0.1f, 0.3f, 0.3f, 0, 0, 0, -1},
    };
    for (const auto& t : table) {
        prev_cell_offset_x = prev_cell_offset_y = prev_cell_offset_z = 0.25f;
        set_offsets(0.75f, 0.75f, 0.75f);
        undo_dominant_axis(t.x0, t.y0, t.z0, t.x1, t.y1, t.z1);
        EXPECT_EQ(cell_offset_x, t.restored == 0 ? 0.25f : 0.75f);
        EXPECT_EQ(cell_offset_y, t.restored == 1 ? 0.25f : 0.75f);
        EXPECT_EQ(cell_offset_z, t.restored == 2 ? 0.25f : 0.75f);
    }
}

TEST_F(Movement, UndoMoveIntoSolidByModeAndNeighbour) {
    // An offset moved past its upper bound looks at the −1 neighbour and one moved below its lower
    // bound looks at the +1 neighbour; only a solid neighbour there restores that axis, and mode 1
    // has wider bounds than mode 0.
    struct {
        int mode;
        float a, b, c;
        int dx, dy, dz;   // the one solid neighbour
        uint8_t value;
        int restored;     // axis restored, -1 none
    } table[] = {
        {0, 0.85f, 0.5f, 0.5f, -1, 0, 0, BLOCK_ROCK, 0},
        {0, 0.85f, 0.5f, 0.5f, 1, 0, 0, BLOCK_ROCK, -1},  // wrong side
        {0, 0.85f, 0.5f, 0.5f, -1, 0, 0, 2, 0},           // any non-zero value is solid
        {0, 0.75f, 0.5f, 0.5f, -1, 0, 0, BLOCK_ROCK, -1}, // 0.95 is not past 1
        {0, 0.5f, 0.1f, 0.5f, 0, 1, 0, BLOCK_ROCK, 1},
        {0, 0.5f, 0.9f, 0.5f, 0, -1, 0, BLOCK_ROCK, 1},
        {0, 0.15f, 0.5f, 0.5f, 1, 0, 0, BLOCK_ROCK, 0},
        {0, 0.5f, 0.5f, 0.9f, 0, 0, -1, BLOCK_ROCK, 2},
        {0, 0.5f, 0.5f, 0.1f, 0, 0, 1, BLOCK_ROCK, 2},
        {1, 0.85f, 0.5f, 0.5f, -1, 0, 0, BLOCK_ROCK, -1}, // 1.15 is not past 1.3
        {1, 1.05f, 0.5f, 0.5f, -1, 0, 0, BLOCK_ROCK, 0},
        {1, 0.5f, -0.05f, 0.5f, 0, 1, 0, BLOCK_ROCK, 1},
        {2, 1.05f, 0.5f, 0.5f, -1, 0, 0, BLOCK_ROCK, -1}, // other modes do nothing
        {-1, 1.05f, 0.5f, 0.5f, -1, 0, 0, BLOCK_ROCK, -1},
    };
    for (const auto& t : table) {
        // SetUp runs again for each row, so the previous row's solid neighbour is cleared.
        SetUp();
        set_block(t.dx, t.dy, t.dz, t.value);
        prev_cell_offset_x = prev_cell_offset_y = prev_cell_offset_z = 0.25f;
        set_offsets(0.75f, 0.75f, 0.75f);
        undo_move_into_solid(t.a, t.b, t.c, t.mode);
        SCOPED_TRACE(testing::Message() << "mode " << t.mode << " a " << t.a << " b " << t.b);
        EXPECT_EQ(cell_offset_x, t.restored == 0 ? 0.25f : 0.75f);
        EXPECT_EQ(cell_offset_y, t.restored == 1 ? 0.25f : 0.75f);
        EXPECT_EQ(cell_offset_z, t.restored == 2 ? 0.25f : 0.75f);
    }
}

TEST_F(Movement, UndoMoveIntoSolidCountsCellsOutsideTheGridAsSolid) {
    cell_x = 0;
    prev_cell_offset_x = 0.25f;
    set_offsets(0.75f, 0.75f, 0.75f);
    // At cell 0 the −1 neighbour is off the grid, so it counts as solid and x is restored.
    undo_move_into_solid(0.85f, 0.5f, 0.5f, 0);
    EXPECT_EQ(cell_offset_x, 0.25f);
    cell_x = INT32_MAX;
    set_offsets(0.75f, 0.75f, 0.75f);
    // At INT32_MAX the +1 neighbour lies beyond the range and is taken as solid without wrapping.
    undo_move_into_solid(0.15f, 0.5f, 0.5f, 0);
    EXPECT_EQ(cell_offset_x, 0.25f);
}

}  // namespace
