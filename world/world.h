// The dungeon's data: the two grids, the player's position, the lights, the
// counters and the start-up settings.
#pragma once

#include <cstdint>

// Grid size. Fixed for the whole run.
inline constexpr int32_t map_side = 256;
inline constexpr int32_t map_levels = 256;
// map_side * map_side, set by init_plane_size before the entry function runs.
extern int32_t plane_size;
// Cells in each grid (T).
inline constexpr int32_t CELL_COUNT = map_side * map_side * map_levels;

// block_grid values. Only a slot file can bring any other value.
inline constexpr uint8_t BLOCK_OPEN = 0;
inline constexpr uint8_t BLOCK_ROCK = 1;

// object_grid codes; a code is also the image slot and texture of its object.
inline constexpr uint8_t OBJ_EMPTY = 0;
inline constexpr uint8_t OBJ_BLADE_ITEM = 5;
inline constexpr uint8_t OBJ_QARN = 6;
inline constexpr uint8_t OBJ_MONSTER_FIRST = 10;
inline constexpr uint8_t OBJ_MONSTER_LAST = 23;
inline constexpr uint8_t OBJ_FLOOR_MARK = 99;

inline bool is_monster(int code) { return code >= OBJ_MONSTER_FIRST && code <= OBJ_MONSTER_LAST; }

extern uint8_t* block_grid;
extern uint8_t* object_grid;

// The player's cell and the eye's place inside it; the eye sits at
// cell + 0.5 - offset on each axis.
extern int32_t cell_x, cell_y, cell_z;
extern float cell_offset_x, cell_offset_y, cell_offset_z;
extern float prev_cell_offset_x, prev_cell_offset_y, prev_cell_offset_z;

struct LightRec {
    int32_t x, y, z;
    uint8_t r, g, b;
    int32_t range;   // reaches cells whose |dx| + |dy| + |dz| is below it
    uint8_t placed;  // 1 once the position has been set; unplaced records light nothing
};
extern LightRec* lights;

// Counters.
extern int32_t frame_count;
extern int32_t blades_carried;
extern int32_t blade_items_left, monsters_left, monster_level_sum, qarn_left;

// Start-up settings.
extern uint8_t window_active;
extern uint8_t fullscreen_requested;
extern int32_t wall_texture_set;  // 0..4
extern int32_t window_scale;      // 1..4
extern int32_t view_radius;       // 1..60
inline constexpr int32_t image_slot_count = 100;
inline constexpr int32_t entity_capacity = 10000;
inline constexpr int32_t light_capacity = 1024;
inline constexpr int32_t near_light_limit = 24;

void init_plane_size();

// Allocates block_grid, object_grid and then lights, once, with no content.
void allocate_world();

// block_grid all rock, then object_grid all empty.
void reset_grids();

// Index of a cell inside the grid; coordinates outside 0..255 are the caller's to refuse.
inline int32_t cell_index(int32_t x, int32_t y, int32_t z) {
    return z * plane_size + y * map_side + x;
}

// Whether a cell lies in the grid. Takes 64-bit coordinates so that sums
// formed from any 32-bit player cell can be tested without overflow.
inline bool in_grid(int64_t x, int64_t y, int64_t z) {
    return x >= 0 && x < map_side && y >= 0 && y < map_side && z >= 0 && z < map_levels;
}

inline bool is_interior(int64_t x, int64_t y, int64_t z) {
    return x > 0 && x < map_side - 1 && y > 0 && y < map_side - 1 && z > 0 && z < map_levels - 1;
}
