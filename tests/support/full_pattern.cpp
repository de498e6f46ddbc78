/*
 * Draws the view box cell by cell with every GL call kept in, for comparison against the game's
 * frame. full_pattern_view_box walks the box around the player's cell, pushes a matrix translated
 * to each interior cell's offset from the player, then draws the block faces through
 * full_pattern_block_cell and any object cube through full_pattern_object_cell. Each cell call
 * repeats the light settings, torch_step and its colour, and block cells also check the T key. So
 * world and GL state change in the same order as the game's frame.
 */
#include "tests/support/full_pattern.h"

#include <GL/gl.h>

#include <cstdint>

#include "scene/cells.h"
#include "scene/frame.h"
#include "scene/lights.h"
#include "scene/objects.h"
#include "shell/input.h"
#include "textures/textures.h"
#include "world/world.h"

namespace {

// Only an open interior cell shows a face, and only toward rock.
bool face_shows(int x, int y, int z, int f) {
    if (!is_interior(x, y, z) || block_grid[cell_index(x, y, z)] != BLOCK_OPEN) return false;
    const CellFace& face = cell_faces[f];
    return block_grid[cell_index(x + face.dx, y + face.dy, z + face.dz)] == BLOCK_ROCK;
}

// Issued again for every block and every object cell, though the state it sets never differs
// between them.
void cell_settings() {
    glDisable(GL_LIGHT1);
    glDisable(GL_LIGHT2);
    glEnable(GL_COLOR_MATERIAL);
}

void cell_colour(int x, int y, int z) {
    const LightColour colour = cell_light_colour(x, y, z);
    glColor3ub(colour.r, colour.g, colour.b);
}

}  // namespace

void full_pattern_block_cell(int x, int y, int z) {
    cell_settings();
    torch_step();
    // While T is held, every block cell drawn calls teleport_player, so it can run many times in
    // one frame.
    if (is_key_down('T') != 0) teleport_player();
    cell_colour(x, y, z);
    glScalef(BLOCK_SCALE, BLOCK_SCALE, BLOCK_SCALE);
    const bool marked = is_interior(x, y, z) && object_grid[cell_index(x, y, z)] == OBJ_FLOOR_MARK;
    // The bind happens even when no floor face shows, as the pattern keeps every call.
    glBindTexture(GL_TEXTURE_2D, texture_ids[marked ? FLOOR_MARK_TEXTURE_SLOT : FLOOR_TEXTURE_SLOT]);
    glBegin(GL_QUADS);
    if (face_shows(x, y, z, FACE_FLOOR)) emit_face(cell_faces[FACE_FLOOR]);
    glEnd();
    glBindTexture(GL_TEXTURE_2D, texture_ids[wall_texture_set]);
    glBegin(GL_QUADS);
    if (face_shows(x, y, z, FACE_CEILING)) emit_face(cell_faces[FACE_CEILING]);
    glEnd();
    glBegin(GL_QUADS);
    // Relies on the four wall faces being numbered contiguously from FACE_PLUS_Y to FACE_MINUS_X.
    for (int f = FACE_PLUS_Y; f <= FACE_MINUS_X; ++f)
        if (face_shows(x, y, z, f)) emit_face(cell_faces[f]);
    glEnd();
}

void full_pattern_object_cell(int kind, int x, int y, int z) {
    apply_object_rules(kind, x, y, z);
    cell_settings();
    torch_step();
    cell_colour(x, y, z);
    // A kind outside the image slots binds texture 0, so the cube is drawn untextured.
    glBindTexture(GL_TEXTURE_2D, kind >= 0 && kind < image_slot_count ? texture_ids[kind] : 0);
    glScalef(OBJECT_SCALE, OBJECT_SCALE, OBJECT_SCALE);
    glBegin(GL_QUADS);
    // All six faces are emitted, with no test against neighbours.
    for (int f = 0; f < 6; ++f) emit_face(cell_faces[f], cube_tex_coords[f]);
    glEnd();
}

// The bounds are read afresh at every test: the teleport can move the player
// while the box is drawn.
void full_pattern_view_box() {
    // The loop runs in 64 bits so that the cell plus or minus the radius cannot overflow int. The
    // range is half-open: radius 12 gives cells from -12 to +11, 24 per axis.
    for (int64_t z = int64_t{cell_z} - view_radius; z < int64_t{cell_z} + view_radius; ++z)
        for (int64_t y = int64_t{cell_y} - view_radius; y < int64_t{cell_y} + view_radius; ++y)
            for (int64_t x = int64_t{cell_x} - view_radius; x < int64_t{cell_x} + view_radius; ++x) {
                if (!is_interior(x, y, z)) continue;
                const int cx = static_cast<int>(x), cy = static_cast<int>(y), cz = static_cast<int>(z);
                glPushMatrix();
                glTranslatef(static_cast<float>(x - cell_x), static_cast<float>(y - cell_y),
                             static_cast<float>(z - cell_z));
                full_pattern_block_cell(cx, cy, cz);
                const uint8_t* code = object_grid + cell_index(cx, cy, cz);
                // *code is read again at each test, so a change that apply_object_rules makes in
                // one call is seen by the next test.
                if (*code == OBJ_BLADE_ITEM) full_pattern_object_cell(OBJ_BLADE_ITEM, cx, cy, cz);
                if (*code == OBJ_QARN) full_pattern_object_cell(OBJ_QARN, cx, cy, cz);
                if (is_monster(*code)) full_pattern_object_cell(*code, cx, cy, cz);
                glPopMatrix();
            }
}

int full_pattern_frame() { return draw_frame(full_pattern_view_box); }
