// The lights near the player and the light colour of a cell.
#pragma once

#include <cstdint>

#include "world/world.h"

inline constexpr uint8_t TORCH_R = 255, TORCH_G = 255, TORCH_B = 100;
inline constexpr int32_t TORCH_RANGE = 6;

extern int32_t near_lights[near_light_limit];
extern int32_t near_light_count;

struct LightColour {
    uint8_t r, g, b;
};

void gather_near_lights();
// Rebuilds the per-record form of the list that the colours read; the
// gathering calls it, and so must whoever sets the list by hand.
void merge_near_lights();
// Record 0 becomes the torch at the player's cell. Inline: every cell and
// cube of a frame makes it.
inline void torch_step() { lights[0] = {cell_x, cell_y, cell_z, TORCH_R, TORCH_G, TORCH_B, TORCH_RANGE, 1}; }
LightColour cell_light_colour(int32_t x, int32_t y, int32_t z);
