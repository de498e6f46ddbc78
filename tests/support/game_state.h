// Puts the game's globals back to their start values, so that a test reads
// the same state whichever test ran before it in the process. The tables
// stay allocated; their contents are each test's own business, but the
// lights are cleared, since every frame reads them.
#pragma once

#include <algorithm>
#include <cstring>

#include "overlay/overlay.h"
#include "overlay/text.h"
#include "scene/frame.h"
#include "scene/lights.h"
#include "scene/movement.h"
#include "shell/input.h"
#include "textures/bitmaps.h"
#include "world/world.h"

// The grids, lights, image buffers and image slots, allocated once per process.
inline void allocate_game_tables() {
    if (!block_grid) allocate_world();
    if (!screen_buffer) allocate_overlay_buffers();
    if (!images) allocate_images();
}

inline void reset_game_state() {
    cell_x = cell_y = cell_z = 100;
    cell_offset_x = cell_offset_y = cell_offset_z = 0.5f;
    prev_cell_offset_x = prev_cell_offset_y = prev_cell_offset_z = 0.5f;
    view_yaw = view_pitch = 0.0f;
    frame_count = 0;
    blades_carried = 0;
    blade_items_left = monsters_left = monster_level_sum = qarn_left = 0;
    window_active = 1;
    fullscreen_requested = 1;
    wall_texture_set = 1;
    window_scale = 3;
    view_radius = 12;
    retirement_screen = 0;
    if (lights) std::fill(lights, lights + light_capacity, LightRec{});
    std::fill(std::begin(near_lights), std::end(near_lights), 0);
    near_light_count = 0;
    merge_near_lights();
    std::memset(key_down, 0, sizeof key_down);
    mouse_x = mouse_y = 0;
    std::fill(std::begin(mouse_button), std::end(mouse_button), 0);
    text_line[0] = '\0';
}
