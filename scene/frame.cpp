// The frame driver: the fixed order of everything one frame does, with the
// census, the camera, the view box, the read-back composite and the R toggle.
#include "scene/frame.h"

#include <GL/gl.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstring>

#include "overlay/lines.h"
#include "overlay/overlay.h"
#include "platform/platform.h"
#include "scene/cell_calls.h"
#include "scene/cells.h"
#include "scene/lights.h"
#include "scene/movement.h"
#include "scene/objects.h"
#include "shell/input.h"
#include "world/world.h"

int32_t retirement_screen = 0;

int update_and_draw_frame() { return draw_frame(draw_view_box); }

int draw_frame(void (*view_box)()) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // A slot file can bring any count: wrap at the top instead of overflowing.
    frame_count = static_cast<int32_t>(static_cast<uint32_t>(frame_count) + 1u);
    glLoadIdentity();
    glViewport(0, 0, OVERLAY_WIDTH, OVERLAY_HEIGHT);
    std::memcpy(screen_buffer, backdrop_buffer, OVERLAY_WIDTH * OVERLAY_HEIGHT * 4);
    apply_mouse_look();
    if (frame_count % CENSUS_PERIOD == 0) take_census();
    gather_near_lights();
    set_camera();
    view_box();
    move_player();
    composite_scene();
    toggle_retirement_screen();
    draw_frame_texts();
    draw_crosshair();
    glEnable(GL_TEXTURE_2D);
    return 1;
}

namespace {

struct Counts {
    uint64_t blades, qarn, monsters, level_sum;
};

#if defined(__SSE2__)

// Adds the 16 bytes of v into the two 64-bit lanes of total.
void add_bytes(__m128i& total, __m128i v) { total = _mm_add_epi64(total, _mm_sad_epu8(v, _mm_setzero_si128())); }

uint64_t lane_sum(__m128i total) {
    uint64_t lanes[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), total);
    return lanes[0] + lanes[1];
}

struct LaneCounts {
    __m128i blades, qarn, monsters, level_sum;
};

// One whole row, 16 cells at a time and without a branch per cell (objects
// lie at random, so any branch on them would mostly be mispredicted). The
// border columns x = 0 and x = map_side - 1 are masked to 0 first.
void count_row(const uint8_t* row, LaneCounts& total) {
    static_assert(map_side % 16 == 0);
    const __m128i blade = _mm_set1_epi8(OBJ_BLADE_ITEM);
    const __m128i qarn = _mm_set1_epi8(OBJ_QARN);
    const __m128i first_monster = _mm_set1_epi8(OBJ_MONSTER_FIRST);
    const __m128i monster_span = _mm_set1_epi8(OBJ_MONSTER_LAST - OBJ_MONSTER_FIRST);
    const __m128i level_base = _mm_set1_epi8(OBJ_MONSTER_FIRST - 1);
    const __m128i no_first_column = _mm_set_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0);
    const __m128i no_last_column = _mm_set_epi8(0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    // A lane sees 16 cells of the row, each of level 14 at most: 224 fits a byte.
    __m128i blades = _mm_setzero_si128(), qarns = _mm_setzero_si128(), monsters = _mm_setzero_si128(),
            levels = _mm_setzero_si128();
    for (int32_t x = 0; x < map_side; x += 16) {
        __m128i code = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        if (x == 0) code = _mm_and_si128(code, no_first_column);
        if (x == map_side - 16) code = _mm_and_si128(code, no_last_column);
        blades = _mm_sub_epi8(blades, _mm_cmpeq_epi8(code, blade));
        qarns = _mm_sub_epi8(qarns, _mm_cmpeq_epi8(code, qarn));
        const __m128i offset = _mm_sub_epi8(code, first_monster);
        const __m128i monster = _mm_cmpeq_epi8(_mm_min_epu8(offset, monster_span), offset);
        monsters = _mm_sub_epi8(monsters, monster);
        levels = _mm_add_epi8(levels, _mm_and_si128(monster, _mm_sub_epi8(code, level_base)));
    }
    add_bytes(total.blades, blades);
    add_bytes(total.qarn, qarns);
    add_bytes(total.monsters, monsters);
    add_bytes(total.level_sum, levels);
}

Counts count_interior_objects() {
    LaneCounts lanes = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    for (int32_t z = 1; z < map_levels - 1; z++)
        for (int32_t y = 1; y < map_side - 1; y++) count_row(object_grid + cell_index(0, y, z), lanes);
    return {lane_sum(lanes.blades), lane_sum(lanes.qarn), lane_sum(lanes.monsters), lane_sum(lanes.level_sum)};
}

#else

Counts count_interior_objects() {
    Counts total = {0, 0, 0, 0};
    for (int32_t z = 1; z < map_levels - 1; z++)
        for (int32_t y = 1; y < map_side - 1; y++)
            for (int32_t x = 1; x < map_side - 1; x++) {
                const uint8_t code = object_grid[cell_index(x, y, z)];
                total.blades += code == OBJ_BLADE_ITEM;
                total.qarn += code == OBJ_QARN;
                if (is_monster(code)) {
                    total.monsters += 1;
                    total.level_sum += code - 9;
                }
            }
    return total;
}

#endif

}  // namespace

// The three counts of the census, each started at 0, taken from one reading of
// the grid instead of three. At most 254^3 cells of level 14 or less: no count
// or sum can overflow.
void take_census() {
    const Counts counts = count_interior_objects();
    blade_items_left = static_cast<int32_t>(counts.blades);
    monsters_left = static_cast<int32_t>(counts.monsters);
    monster_level_sum = static_cast<int32_t>(counts.level_sum);
    qarn_left = static_cast<int32_t>(counts.qarn);
}

void set_camera() {
    glRotatef(view_pitch, 1.0f, 0.0f, 0.0f);
    glRotatef(180.0f - view_yaw, 0.0f, 0.0f, 1.0f);
    glTranslatef(cell_offset_x - 0.5f, cell_offset_y - 0.5f, cell_offset_z - 0.5f);
}

namespace {

// The box's bounds on one axis, read afresh at every test: the teleport can
// move the player while the box is drawn. In 64 bits, since a slot file can
// put the player's cell anywhere in the 32-bit range.
int64_t box_start(int32_t cell) { return int64_t{cell} - view_radius; }
int64_t box_end(int32_t cell) { return int64_t{cell} + view_radius; }

bool interior_on_axis(int64_t v, int32_t extent) { return v > 0 && v < extent - 1; }

// Where the traversal along one axis next meets an interior coordinate, or its
// end when none comes. Coordinates skipped are not interior, so nothing is
// drawn there and nothing can move the player meanwhile: the end stays as read.
int64_t skip_to_interior(int64_t v, int64_t end) {
    if (v < 1) return std::min<int64_t>(1, end);
    return std::max(v, end);
}

// Asks the cache early for the part of a grid row that the box will read,
// x0 to x1 at (y, z), when that row lies in the grid. Each row of the box
// first touches three rows of the grids (the block rows at y + 1 and at
// z + 1 and its own object row); fetched one row ahead, they no longer stall
// the cell draws.
void prefetch_row(const uint8_t* grid, int64_t x0, int64_t x1, int64_t y, int64_t z) {
    if (y < 0 || y >= map_side || z < 0 || z >= map_levels) return;
    x0 = std::max<int64_t>(x0, 0);
    x1 = std::min<int64_t>(x1, map_side - 1);
    if (x0 > x1) return;
    const uint8_t* row = grid + cell_index(0, static_cast<int32_t>(y), static_cast<int32_t>(z));
    constexpr int64_t line = 64;
    for (int64_t x = x0 & ~(line - 1); x <= x1; x += line) __builtin_prefetch(row + x);
    __builtin_prefetch(row + x1);
}

void prefetch_next_row(int64_t y, int64_t z) {
    const int64_t x0 = box_start(cell_x) - 1, x1 = box_end(cell_x);
    prefetch_row(block_grid, x0, x1, y + 2, z);
    prefetch_row(block_grid, x0, x1, y + 1, z + 1);
    prefetch_row(object_grid, x0, x1, y + 1, z);
}

// One interior cell of the box, in its own matrix: the cell, then at most one
// object cube, each test reading the code afresh after the call before. The
// translation is taken before the cell draw, which can move the player; the
// matrix reaches GL only if the cell draws something.
void draw_view_cell(int32_t x, int32_t y, int32_t z) {
    push_cell_matrix(static_cast<float>(int64_t{x} - cell_x), static_cast<float>(int64_t{y} - cell_y),
                     static_cast<float>(int64_t{z} - cell_z));
    draw_block_cell(x, y, z);
    const uint8_t* code = object_grid + cell_index(x, y, z);
    if (*code == OBJ_BLADE_ITEM) draw_object_cell(OBJ_BLADE_ITEM, x, y, z);
    if (*code == OBJ_QARN) draw_object_cell(OBJ_QARN, x, y, z);
    if (is_monster(*code)) draw_object_cell(*code, x, y, z);
    pop_cell_matrix();
}

}  // namespace

// z outermost, then y, then x, each from cell - V up to cell + V - 1. Only
// interior cells are read and drawn; the rest of the box is stepped over.
// Every cell makes its torch step, T poll, colour and object rules; its GL
// calls go out only where they can change a pixel (scene/cell_calls.h).
void draw_view_box() {
    begin_view_box_calls();
    int64_t z = box_start(cell_z);
    while (z < box_end(cell_z)) {
        if (!interior_on_axis(z, map_levels)) {
            z = skip_to_interior(z, box_end(cell_z));
            continue;
        }
        int64_t y = box_start(cell_y);
        while (y < box_end(cell_y)) {
            if (!interior_on_axis(y, map_side)) {
                y = skip_to_interior(y, box_end(cell_y));
                continue;
            }
            prefetch_next_row(y, z);
            int64_t x = box_start(cell_x);
            while (x < box_end(cell_x)) {
                if (!interior_on_axis(x, map_side)) {
                    x = skip_to_interior(x, box_end(cell_x));
                    continue;
                }
                draw_view_cell(static_cast<int32_t>(x), static_cast<int32_t>(y),
                               static_cast<int32_t>(z));
                x += 1;
            }
            y += 1;
        }
        z += 1;
    }
    end_view_box_calls();
}

namespace {

// Pixel i of the read-back over pixel i of screen_buffer, unless it is the key
// colour.
inline void composite_pixel(int32_t i) {
    const uint8_t* scene = readback_buffer + i * 3;
    if (scene[0] == KEY_COLOUR_R && scene[1] == KEY_COLOUR_G && scene[2] == KEY_COLOUR_B) return;
    uint8_t* pixel = screen_buffer + i * 4;
    pixel[0] = scene[0];
    pixel[1] = scene[1];
    pixel[2] = scene[2];
    pixel[3] = 255;
}

// The same without a branch, for every pixel but the last: drawn and undrawn
// pixels alternate all along the picture's edges. Four bytes come from the
// read-back, the fourth the next pixel's, masked off.
inline void composite_pixel_before_last(int32_t i) {
    if constexpr (std::endian::native != std::endian::little) return composite_pixel(i);
    uint8_t* pixel = screen_buffer + i * 4;
    uint32_t rgb, old;
    std::memcpy(&rgb, readback_buffer + i * 3, 4);
    std::memcpy(&old, pixel, 4);
    rgb &= 0x00FFFFFFu;
    constexpr uint32_t key = KEY_COLOUR_R | KEY_COLOUR_G << 8 | KEY_COLOUR_B << 16;
    const uint32_t out = rgb == key ? old : rgb | 0xFF000000u;
    std::memcpy(pixel, &out, 4);
}

}  // namespace

void composite_scene() {
    glLoadIdentity();
    glReadPixels(0, 0, OVERLAY_WIDTH, OVERLAY_HEIGHT, GL_RGB, GL_UNSIGNED_BYTE, readback_buffer);
    glDisable(GL_TEXTURE_2D);
    if (window_scale >= 1 && window_scale <= 4) {
        const float k = static_cast<float>(window_scale);
        glPixelZoom(k, k);
    }
    constexpr int32_t last = OVERLAY_WIDTH * OVERLAY_HEIGHT - 1;
    for (int32_t i = 0; i < last; i++) composite_pixel_before_last(i);
    composite_pixel(last);
}

// No edge detection: while R is held the screen flips in every frame.
void toggle_retirement_screen() {
    if (is_key_down(RETIREMENT_KEY)) {
        retirement_screen = retirement_screen == 0 ? 1 : 0;
        Sleep(RETIREMENT_KEY_DELAY_MS);
    }
}
