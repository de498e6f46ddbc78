// Drawing one cell of the dungeon, and the teleport.
#pragma once

#include <cstdint>

inline constexpr int FLOOR_TEXTURE_SLOT = 2;
inline constexpr float BLOCK_SCALE = 0.5f;
inline constexpr int TELEPORT_TRIES = 1000;
inline constexpr int TELEPORT_SPAN = 200;
inline constexpr uint32_t TELEPORT_DELAY_MS = 500;

// The image slot whose texture covers the floor of a cell marked OBJ_FLOOR_MARK.
inline constexpr int FLOOR_MARK_TEXTURE_SLOT = 5;

// The six faces of a cell, shared with the object cubes: +z (floor), -z
// (ceiling), +y, -y, +x, -x. Corners at +-1 in the cell's own coordinates.
struct FaceCorner {
    float s, t;
    float x, y, z;
};
struct CellFace {
    int8_t dx, dy, dz;  // the neighbour across the face, and its normal
    FaceCorner corners[4];
};
enum CellFaceIndex { FACE_FLOOR, FACE_CEILING, FACE_PLUS_Y, FACE_MINUS_Y, FACE_PLUS_X, FACE_MINUS_X };
extern const CellFace cell_faces[6];

// One face: its normal, then each corner's texture coordinate and vertex;
// tex, when given, holds four (s, t) pairs in place of the corners' own.
void emit_face(const CellFace& face, const float (*tex)[2] = nullptr);

void teleport_player();
void draw_block_cell(int x, int y, int z);
