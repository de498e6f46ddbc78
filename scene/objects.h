// Object cubes and the rules that apply at the player's cell.
#pragma once

inline constexpr int QARN_CLEAR_LIMIT = 1000;
inline constexpr float OBJECT_SCALE = 0.6f;

void apply_object_rules(int kind, int x, int y, int z);
void draw_object_cell(int kind, int x, int y, int z);
