// Object cubes and the rules that apply at the player's cell.
#pragma once

inline constexpr int QARN_CLEAR_LIMIT = 1000;
inline constexpr float OBJECT_SCALE = 0.6f;

// The cube's texture coordinates, face by face in the cell's face order
// (cell_faces), four (s, t) pairs each; its vertices and normals are the cell's.
extern const float cube_tex_coords[6][4][2];

void apply_object_rules(int kind, int x, int y, int z);
void draw_object_cell(int kind, int x, int y, int z);
