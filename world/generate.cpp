#include "world/generate.h"

#include <algorithm>
#include <cstring>

#include "world/random.h"
#include "world/world.h"

namespace {

struct Position {
    int32_t x, y, z;
};

Position draw_position() {
    Position p;
    p.x = talmir::rand() % map_side;
    p.y = talmir::rand() % map_side;
    p.z = talmir::rand() % map_levels;
    return p;
}

void carve_room() {
    int32_t sx = talmir::rand() % ROOM_SIDE_MAX + 1;
    int32_t sy = talmir::rand() % ROOM_SIDE_MAX + 1;
    int32_t sz = talmir::rand() % ROOM_SIDE_MAX + 1;
    Position p = draw_position();
    carve_box(sx, sy, sz, p.x, p.y, p.z);
}

void carve_corridor() {
    // A corridor draws room sides first and then throws them away.
    talmir::rand();
    talmir::rand();
    talmir::rand();
    int32_t t = talmir::rand() % 3;
    Position p = draw_position();
    if (t == 0)
        carve_box(1, 1, CORRIDOR_LENGTH, p.x, p.y, p.z);
    else if (t == 1)
        carve_box(CORRIDOR_LENGTH, 1, 1, p.x, p.y, p.z);
    else
        carve_box(1, CORRIDOR_LENGTH, 1, p.x, p.y, p.z);
}

// Marks rock cells with the first monster code; the interior clear that
// follows leaves only the marks in the border.
void mark_rock_cells() {
    for (int32_t i = 0; i < entity_capacity; ++i) {
        Position p = draw_position();
        int32_t at = cell_index(p.x, p.y, p.z);
        if (block_grid[at] != BLOCK_OPEN) object_grid[at] = OBJ_MONSTER_FIRST;
    }
}

void clear_interior_objects() {
    for (int32_t z = 1; z < map_levels - 1; ++z)
        for (int32_t y = 1; y < map_side - 1; ++y)
            std::memset(object_grid + cell_index(1, y, z), OBJ_EMPTY, map_side - 2);
}

// The placement's time goes into cache misses on cells drawn at random. The
// stream of draws is known ahead, so a second copy of the generator runs
// PREFETCH_TRIES tries in front and fetches their cells early; the draws that
// decide anything still come from the generator itself, in the same order.
constexpr int PREFETCH_TRIES = 24;

void prefetch_try(uint32_t& ahead) {
    int32_t x = talmir::rand_from(ahead) % map_side;
    int32_t y = talmir::rand_from(ahead) % map_side;
    int32_t z = talmir::rand_from(ahead) % map_levels;
    int32_t at = cell_index(x, y, z);
    __builtin_prefetch(block_grid + at);
    __builtin_prefetch(object_grid + at);
}

// Draws positions until `count` open, empty cells have received an object;
// a monster's level costs one more draw once its cell qualifies.
void scatter(int32_t count, uint8_t code, bool monster) {
    uint32_t ahead = talmir::rand_state;
    for (int i = 0; i < PREFETCH_TRIES; ++i) prefetch_try(ahead);
    int32_t filled = 0;
    while (filled < count) {
        prefetch_try(ahead);
        Position p = draw_position();
        int32_t at = cell_index(p.x, p.y, p.z);
        if (block_grid[at] != BLOCK_OPEN || object_grid[at] != OBJ_EMPTY) continue;
        if (monster) {
            object_grid[at] = static_cast<uint8_t>(talmir::rand() % 14 + OBJ_MONSTER_FIRST);
            // Keep the copy exactly PREFETCH_TRIES tries in front.
            talmir::rand_from(ahead);
        } else {
            object_grid[at] = code;
        }
        ++filled;
    }
}

}  // namespace

void carve_box(int32_t sx, int32_t sy, int32_t sz, int32_t x0, int32_t y0, int32_t z0) {
    // Clip the box to the interior once instead of testing every cell.
    int32_t x_first = std::max(x0, 1), x_last = std::min(x0 + sx - 1, map_side - 2);
    int32_t y_first = std::max(y0, 1), y_last = std::min(y0 + sy - 1, map_side - 2);
    int32_t z_first = std::max(z0, 1), z_last = std::min(z0 + sz - 1, map_levels - 2);
    if (x_first > x_last) return;
    for (int32_t z = z_first; z <= z_last; ++z)
        for (int32_t y = y_first; y <= y_last; ++y)
            std::memset(block_grid + cell_index(x_first, y, z), BLOCK_OPEN, x_last - x_first + 1);
}

void generate_world(int iterations, int variant) {
    if (variant == 0) {
        for (int i = 0; i < iterations; ++i) carve_room();
    } else if (variant == 1) {
        int rooms = (iterations / 3) * 2;
        for (int i = 0; i < rooms; ++i) carve_room();
        for (int i = 0; i < iterations; ++i) carve_corridor();
    } else {
        return;
    }
    mark_rock_cells();
    clear_interior_objects();
    scatter(START_BLADE_ITEMS, OBJ_BLADE_ITEM, false);
    scatter(START_QARN, OBJ_QARN, false);
    scatter(START_MONSTERS, 0, true);
}
