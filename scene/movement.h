// Mouse look, flight and collision.
#pragma once

#include <cstdint>

// One flight step's length; flight_step scales each sine and cosine by it.
inline constexpr float MOVE_STEP = 0.1f;
// Probe distances from the eye in cell units; rock found WALL_BOUNCE away moves the offset by
// exactly WALL_BOUNCE.
inline constexpr float WALL_MARGIN = 0.3f;
inline constexpr float WALL_BOUNCE = 0.2f;
inline constexpr double DEG_TO_RAD = 3.141592653 / 180;

extern float view_yaw, view_pitch;
extern float projected_x, projected_y, projected_z;

void apply_mouse_look();
void move_player();
uint8_t block_at_offset(float dx, float dy, float dz);
int push_out_of_walls(float u, float v, float w);
void carry_cell_offsets();
void undo_dominant_axis(float x0, float y0, float z0, float x1, float y1, float z1);
void undo_move_into_solid(float a, float b, float c, int mode);
int project_to_window(float x, float y, float z);
