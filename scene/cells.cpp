#include "scene/cells.h"

#include <GL/gl.h>

#include "platform/platform.h"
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
    for (int try_ = 0; try_ < TELEPORT_TRIES; ++try_) {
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

// A face shows only between an open cell (exactly 0) and rock (exactly 1).
inline void emit_face_toward_rock(int32_t index, CellFaceIndex f) {
    const CellFace& face = cell_faces[f];
    int32_t neighbour = index + face.dz * plane_size + face.dy * map_side + face.dx;
    if (block_grid[neighbour] == BLOCK_ROCK) emit_face(face);
}

}  // namespace

void draw_block_cell(int x, int y, int z) {
    glDisable(GL_LIGHT1);
    glDisable(GL_LIGHT2);
    glEnable(GL_COLOR_MATERIAL);
    torch_step();
    if (is_key_down('T') != 0) teleport_player();
    LightColour colour = cell_light_colour(x, y, z);
    glColor3ub(colour.r, colour.g, colour.b);
    glScalef(BLOCK_SCALE, BLOCK_SCALE, BLOCK_SCALE);

    // Only interior cells have all six neighbours inside the grid; the frame
    // passes no other, and any other draws no face.
    const bool interior = is_interior(x, y, z);
    const int32_t index = interior ? cell_index(x, y, z) : 0;
    const bool open = interior && block_grid[index] == BLOCK_OPEN;
    const bool marked = interior && object_grid[index] == OBJ_FLOOR_MARK;

    glBindTexture(GL_TEXTURE_2D, texture_ids[marked ? FLOOR_MARK_TEXTURE_SLOT : FLOOR_TEXTURE_SLOT]);
    glBegin(GL_QUADS);
    if (open) emit_face_toward_rock(index, FACE_FLOOR);
    glEnd();

    glBindTexture(GL_TEXTURE_2D, texture_ids[wall_texture_set]);
    glBegin(GL_QUADS);
    if (open) emit_face_toward_rock(index, FACE_CEILING);
    glEnd();

    glBegin(GL_QUADS);
    if (open) {
        emit_face_toward_rock(index, FACE_PLUS_Y);
        emit_face_toward_rock(index, FACE_MINUS_Y);
        emit_face_toward_rock(index, FACE_PLUS_X);
        emit_face_toward_rock(index, FACE_MINUS_X);
    }
    glEnd();
}
