// Drawing one cell of the dungeon, and the teleport.
#pragma once

#include <cstdint>

inline constexpr int FLOOR_TEXTURE_SLOT = 2;
inline constexpr float BLOCK_SCALE = 0.5f;
inline constexpr int TELEPORT_TRIES = 1000;
inline constexpr int TELEPORT_SPAN = 200;
inline constexpr uint32_t TELEPORT_DELAY_MS = 500;

void teleport_player();
void draw_block_cell(int x, int y, int z);
