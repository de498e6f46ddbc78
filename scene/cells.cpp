#include "scene/cells.h"

#include <GL/gl.h>

#include "platform/platform.h"
#include "scene/cell_calls.h"
#include "scene/lights.h"
#include "shell/input.h"
#include "textures/textures.h"
#include "world/random.h"
#include "world/world.h"

// Walls carry t = 0 on their deeper edge (z = +1), so all four show their
// texture the same way up.
const CellFace cell_faces[6] = {
    {0, 0, 1, {{0, 1, -1, -1, 1}, {1, 1, 1, -1, 1}, {1, 0, 1, 1, 1}, {0, 0, -1, 1, 1}}},
    {0, 0, -1, {{1, 1, -1, -1, -1}, {1, 0, -1, 1, -1}, {0, 0, 1, 1, -1}, {0, 1, 1, -1, -1}}},
    {0, 1, 0, {{0, 1, -1, 1, -1}, {0, 0, -1, 1, 1}, {1, 0, 1, 1, 1}, {1, 1, 1, 1, -1}}},
    {0, -1, 0, {{1, 1, -1, -1, -1}, {0, 1, 1, -1, -1}, {0, 0, 1, -1, 1}, {1, 0, -1, -1, 1}}},
    {1, 0, 0, {{0, 1, 1, -1, -1}, {1, 1, 1, 1, -1}, {1, 0, 1, 1, 1}, {0, 0, 1, -1, 1}}},
    {-1, 0, 0, {{0, 1, -1, -1, -1}, {0, 0, -1, -1, 1}, {1, 0, -1, 1, 1}, {1, 1, -1, 1, -1}}},
};

void emit_face(const CellFace& face, const float (*tex)[2]) {
    glNormal3f(face.dx, face.dy, face.dz);
    for (int k = 0; k < 4; ++k) {
        const FaceCorner& c = face.corners[k];
        if (tex)
            glTexCoord2f(tex[k][0], tex[k][1]);
        else
            glTexCoord2f(c.s, c.t);
        glVertex3f(c.x, c.y, c.z);
    }
}

void teleport_player() {
    for (int attempt = 0; attempt < TELEPORT_TRIES; ++attempt) {
        int32_t x = talmir::rand() % TELEPORT_SPAN;
        int32_t y = talmir::rand() % TELEPORT_SPAN;
        int32_t z = talmir::rand() % TELEPORT_SPAN;
        if (block_grid[cell_index(x, y, z)] == BLOCK_OPEN) {
            cell_x = x;
            cell_y = y;
            cell_z = z;
            break;
        }
    }
    Sleep(TELEPORT_DELAY_MS);
}

namespace {

// Bit f set: face f of cell_faces lies between this open cell and rock. Read
// once, all six neighbours without a branch, so that only the faces drawn cost
// a test each below.
inline unsigned faces_toward_rock(int32_t index) {
    const uint8_t* cell = block_grid + index;
    return unsigned{cell[plane_size] == BLOCK_ROCK} << FACE_FLOOR |
           unsigned{cell[-plane_size] == BLOCK_ROCK} << FACE_CEILING |
           unsigned{cell[map_side] == BLOCK_ROCK} << FACE_PLUS_Y |
           unsigned{cell[-map_side] == BLOCK_ROCK} << FACE_MINUS_Y |
           unsigned{cell[1] == BLOCK_ROCK} << FACE_PLUS_X | unsigned{cell[-1] == BLOCK_ROCK} << FACE_MINUS_X;
}

// One batch of the cell's faces; a batch with none of them is not opened.
inline void draw_batch(unsigned faces, unsigned batch) {
    if ((faces & batch) == 0) return;
    begin_cell_batch();
    for (unsigned f = faces & batch; f != 0; f &= f - 1) emit_face(cell_faces[__builtin_ctz(f)]);
    glEnd();
}

constexpr unsigned FLOOR_BATCH = 1u << FACE_FLOOR;
constexpr unsigned CEILING_BATCH = 1u << FACE_CEILING;
// +y, -y, +x, -x: ascending bits, so the faces go out in that order.
constexpr unsigned WALL_BATCH = 1u << FACE_PLUS_Y | 1u << FACE_MINUS_Y | 1u << FACE_PLUS_X | 1u << FACE_MINUS_X;

}  // namespace

void draw_block_cell(int x, int y, int z) {
    set_cell_settings();
    torch_step();
    if (is_key_down('T') != 0) teleport_player();
    set_cell_colour(cell_light_colour(x, y, z));
    scale_cell(BLOCK_SCALE);

    // Only interior cells have all six neighbours inside the grid; the frame
    // passes no other, and any other draws no face. A face shows only between
    // an open cell (exactly 0) and rock (exactly 1).
    const bool interior = is_interior(x, y, z);
    const int32_t index = interior ? cell_index(x, y, z) : 0;
    const bool open = interior && block_grid[index] == BLOCK_OPEN;
    const bool marked = interior && object_grid[index] == OBJ_FLOOR_MARK;
    const unsigned faces = open ? faces_toward_rock(index) : 0;

    bind_cell_texture(texture_ids[marked ? FLOOR_MARK_TEXTURE_SLOT : FLOOR_TEXTURE_SLOT]);
    draw_batch(faces, FLOOR_BATCH);
    bind_cell_texture(texture_ids[wall_texture_set]);
    draw_batch(faces, CEILING_BATCH);
    draw_batch(faces, WALL_BATCH);
}
