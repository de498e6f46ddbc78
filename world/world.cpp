/*
 * Defines the shared world state with its start values. init_plane_size must run before any
 * cell_index call, and allocate_world must run before reset_grids.
 */
#include "world/world.h"

#include <cstring>

#include "platform/platform.h"

// Until init_plane_size runs, cell_index maps every level onto the first plane.
int32_t plane_size = 0;

uint8_t* block_grid = nullptr;
uint8_t* object_grid = nullptr;

int32_t cell_x = 100, cell_y = 100, cell_z = 100;
float cell_offset_x = 0.5f, cell_offset_y = 0.5f, cell_offset_z = 0.5f;
float prev_cell_offset_x = 0.5f, prev_cell_offset_y = 0.5f, prev_cell_offset_z = 0.5f;

LightRec* lights = nullptr;

int32_t frame_count = 0;
int32_t blades_carried = 0;
int32_t blade_items_left = 0, monsters_left = 0, monster_level_sum = 0, qarn_left = 0;

uint8_t window_active = 1;
uint8_t fullscreen_requested = 1;
int32_t wall_texture_set = 1;
int32_t window_scale = 3;
int32_t view_radius = 12;

void init_plane_size() { plane_size = map_side * map_side; }

void allocate_world() {
    block_grid = static_cast<uint8_t*>(allocate_lasting_table(CELL_COUNT));
    object_grid = static_cast<uint8_t*>(allocate_lasting_table(CELL_COUNT));
    // Value-initialised so that every record starts unplaced.
    lights = new LightRec[light_capacity]();
}

void reset_grids() {
    // All rock first, so only carved cells open; carve_box never opens the border.
    std::memset(block_grid, BLOCK_ROCK, CELL_COUNT);
    std::memset(object_grid, OBJ_EMPTY, CELL_COUNT);
}
