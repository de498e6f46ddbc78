#pragma once

#include <cstdint>

inline constexpr int32_t GENERATE_ITERATIONS = 100000;
inline constexpr uint32_t REGENERATE_SEED = 24;
inline constexpr int32_t ROOM_SIDE_MAX = 5;
inline constexpr int32_t CORRIDOR_LENGTH = 18;
inline constexpr int32_t START_BLADE_ITEMS = 100000;
inline constexpr int32_t START_QARN = 420;
inline constexpr int32_t START_MONSTERS = 10000;

// Opens the interior cells of the box (sx, sy, sz) at (x0, y0, z0); the rest
// of the box, on or past the border, is skipped.
void carve_box(int32_t sx, int32_t sy, int32_t sz, int32_t x0, int32_t y0, int32_t z0);

// Carves rooms (variant 0) or rooms and corridors (variant 1) into grids that
// the caller has just reset, then scatters the objects. Any other variant
// returns at once with no draw and no change: it would open no cell, and the
// placement, which has no try limit, could never finish.
void generate_world(int iterations, int variant);
