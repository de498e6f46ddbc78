#include "scene/movement.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>
#include <cstdint>

#include "platform/platform.h"
#include "shell/input.h"
#include "world/world.h"

// Each float operation rounds on its own: a fused multiply-add (as -march
// options allow) would change the stored offsets and colours.
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

float view_yaw = 0.0f, view_pitch = 0.0f;
float projected_x = 0.0f, projected_y = 0.0f, projected_z = 0.0f;

void apply_mouse_look() {
    if (!is_key_down(VK_LBUTTON) && !is_key_down(VK_MBUTTON) && !is_key_down(VK_RBUTTON)) return;
    int32_t xo = mouse_x / window_scale;
    int32_t yo = mouse_y / window_scale;
    view_yaw = (static_cast<float>(xo) * 2.0f + 180.0f) - 160.0f;
    view_pitch = (static_cast<float>(yo) + 90.0f) - 120.0f;
}

namespace {

// One step along the view, before its sign: the angle sums in single
// precision, the angle products and sines in double, rounded to single.
struct FlightStep {
    float a, b, c;
};

FlightStep flight_step() {
    double yaw = static_cast<double>(view_yaw + 180.0f) * DEG_TO_RAD;
    float sy = static_cast<float>(std::sin(yaw));
    float cy = static_cast<float>(std::cos(yaw));
    double tilt = static_cast<double>(view_pitch - 90.0f) * DEG_TO_RAD;
    float sq = static_cast<float>(std::sin(tilt));
    FlightStep step = {(-sy) * MOVE_STEP, (-cy) * MOVE_STEP, (-sq) * MOVE_STEP};
    float sp = static_cast<float>(std::sin(static_cast<double>(view_pitch) * DEG_TO_RAD));
    step.a = (-sp) * step.a;
    step.b = (-sp) * step.b;
    return step;
}

}  // namespace

void move_player() {
    prev_cell_offset_x = cell_offset_x;
    prev_cell_offset_y = cell_offset_y;
    prev_cell_offset_z = cell_offset_z;
    if (is_key_down(VK_LBUTTON)) {
        FlightStep step = flight_step();
        cell_offset_z = cell_offset_z + step.c;
        cell_offset_x = cell_offset_x - step.a;
        cell_offset_y = cell_offset_y + step.b;
    }
    if (is_key_down('Z')) {
        FlightStep step = flight_step();
        cell_offset_z = cell_offset_z - step.c;
        cell_offset_x = cell_offset_x + step.a;
        cell_offset_y = cell_offset_y - step.b;
    }
    push_out_of_walls(1.0f - cell_offset_x, 1.0f - cell_offset_y, 1.0f - cell_offset_z);
    carry_cell_offsets();
}

namespace {

// floor(d) as a cell distance. Beyond +-2^32 no cell of the grid can be
// reached from any 32-bit player cell, so larger values (and NaN) clamp there.
inline int64_t floor_cells(float d) {
    constexpr double reach = 4294967296.0;
    double f = std::floor(static_cast<double>(d));
    if (!(f > -reach)) return -static_cast<int64_t>(reach);
    if (f > reach) return static_cast<int64_t>(reach);
    return static_cast<int64_t>(f);
}

}  // namespace

uint8_t block_at_offset(float dx, float dy, float dz) {
    // In 64 bits: the player's cell may lie anywhere in the 32-bit range.
    int64_t x = cell_x + floor_cells(dx);
    int64_t y = cell_y + floor_cells(dy);
    int64_t z = cell_z + floor_cells(dz);
    if (!in_grid(x, y, z)) return BLOCK_ROCK;
    return block_grid[cell_index(static_cast<int32_t>(x), static_cast<int32_t>(y),
                                 static_cast<int32_t>(z))];
}

namespace {

// x1 to x4 (and their twins on y and z): p is the eye's place on the axis,
// probe(q) reads the cell with the eye moved to q on it, own() the eye's cell.
template <class Probe, class Own>
void push_axis(float p, float& offset, Probe probe, Own own) {
    if (probe(p - WALL_MARGIN) == BLOCK_ROCK && own() == BLOCK_OPEN)
        offset = offset - (WALL_MARGIN - p);
    if (probe(p - WALL_BOUNCE) == BLOCK_ROCK) offset = offset - WALL_BOUNCE;
    if (probe(p + WALL_MARGIN) == BLOCK_ROCK && own() == BLOCK_OPEN)
        offset = ((p + WALL_MARGIN) - 1.0f) + offset;
    if (probe(p + WALL_BOUNCE) == BLOCK_ROCK) offset = offset + WALL_BOUNCE;
}

}  // namespace

int push_out_of_walls(float u, float v, float w) {
    auto own = [&] { return block_at_offset(u, v, w); };
    push_axis(u, cell_offset_x, [&](float q) { return block_at_offset(q, v, w); }, own);
    push_axis(v, cell_offset_y, [&](float q) { return block_at_offset(u, q, w); }, own);
    push_axis(w, cell_offset_z, [&](float q) { return block_at_offset(u, v, q); }, own);

    // Corner bounces in the x-y plane; the first rock corner ends the push.
    static constexpr float corners[4][2] = {{-1, -1}, {1, 1}, {1, -1}, {-1, 1}};
    for (const auto& c : corners) {
        if (block_at_offset(u + c[0] * WALL_BOUNCE, v + c[1] * WALL_BOUNCE, w) == BLOCK_ROCK) {
            cell_offset_x = cell_offset_x + c[0] * WALL_BOUNCE;
            cell_offset_y = cell_offset_y + c[1] * WALL_BOUNCE;
            return 1;
        }
    }
    return 0;
}

namespace {

// One axis of the carry; a cell at the end of the 32-bit range (only a slot
// file brings one) does not carry past it.
inline void carry_down(float& offset, int32_t& cell) {
    if (offset > 1.0f && cell > INT32_MIN) {
        cell = cell - 1;
        offset = offset - 1.0f;
    }
}

inline void carry_up(float& offset, int32_t& cell) {
    if (offset < 0.0f && cell < INT32_MAX) {
        cell = cell + 1;
        offset = offset + 1.0f;
    }
}

}  // namespace

void carry_cell_offsets() {
    carry_down(cell_offset_x, cell_x);
    carry_down(cell_offset_y, cell_y);
    carry_up(cell_offset_x, cell_x);
    carry_up(cell_offset_y, cell_y);
    carry_down(cell_offset_z, cell_z);
    carry_up(cell_offset_z, cell_z);
}

void undo_dominant_axis(float x0, float y0, float z0, float x1, float y1, float z1) {
    float ax = static_cast<float>(std::fabs(static_cast<double>(x0 - x1)));
    float ay = static_cast<float>(std::fabs(static_cast<double>(y0 - y1)));
    float az = static_cast<float>(std::fabs(static_cast<double>(z0 - z1)));
    if (ax > ay && ax > az)
        cell_offset_x = prev_cell_offset_x;
    else if (ay > ax && ay > az)
        cell_offset_y = prev_cell_offset_y;
    else if (az > ax && az > ay)
        cell_offset_z = prev_cell_offset_z;
}

namespace {

// The player's face neighbour at (dx, dy, dz): any value but 0, or a cell
// outside the grid, is solid.
inline bool solid_neighbour(float dx, float dy, float dz) { return block_at_offset(dx, dy, dz) != 0; }

}  // namespace

void undo_move_into_solid(float a, float b, float c, int mode) {
    float margin, high, low;
    if (mode == 0) {
        margin = 0.2f, high = 1.0f, low = 0.0f;
    } else if (mode == 1) {
        margin = 0.3f, high = 1.3f, low = -0.3f;
    } else {
        return;
    }
    if (a + margin > high && solid_neighbour(-1, 0, 0)) cell_offset_x = prev_cell_offset_x;
    if (b + margin > high && solid_neighbour(0, -1, 0)) cell_offset_y = prev_cell_offset_y;
    if (a - margin < low && solid_neighbour(1, 0, 0)) cell_offset_x = prev_cell_offset_x;
    if (b - margin < low && solid_neighbour(0, 1, 0)) cell_offset_y = prev_cell_offset_y;
    if (c + margin > high && solid_neighbour(0, 0, -1)) cell_offset_z = prev_cell_offset_z;
    if (c - margin < low && solid_neighbour(0, 0, 1)) cell_offset_z = prev_cell_offset_z;
}

int project_to_window(float x, float y, float z) {
    GLint vp[4];
    GLdouble mModel[16], mPrj[16];
    glGetIntegerv(GL_VIEWPORT, vp);
    glGetDoublev(GL_MODELVIEW_MATRIX, mModel);
    glGetDoublev(GL_PROJECTION_MATRIX, mPrj);
    GLdouble rx = 0, ry = 0, rz = 0;
    int result = gluProject(x, y, z, mModel, mPrj, vp, &rx, &ry, &rz);
    projected_x = static_cast<float>(rx);
    projected_y = static_cast<float>(ry);
    projected_z = static_cast<float>(rz);
    return result;
}
