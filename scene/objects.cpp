#include "scene/objects.h"

#include <GL/gl.h>

#include <climits>

#include "scene/cell_calls.h"
#include "scene/cells.h"
#include "scene/lights.h"
#include "textures/textures.h"
#include "world/world.h"

const float cube_tex_coords[6][4][2] = {
    {{0, 0}, {1, 0}, {1, 1}, {0, 1}},  // +z: t mirrored against the floor
    {{1, 0}, {1, 1}, {0, 1}, {0, 0}},  // -z: t mirrored against the ceiling
    {{0, 1}, {0, 0}, {1, 0}, {1, 1}},  // +y: as the wall
    {{1, 1}, {0, 1}, {0, 0}, {1, 0}},  // -y: as the wall
    {{1, 0}, {1, 1}, {0, 1}, {0, 0}},  // +x: s and t exchanged
    {{0, 0}, {1, 0}, {1, 1}, {0, 1}},  // -x: a quarter turn
};

namespace {

// Clears the first QARN_CLEAR_LIMIT monster cells of the whole grid, border
// marks included, by ascending index.
void clear_monsters_for_qarn() {
    int32_t cleared = 0;
    for (int32_t i = 0; i < plane_size * map_levels; ++i) {
        if (!is_monster(object_grid[i])) continue;
        object_grid[i] = OBJ_EMPTY;
        cleared = cleared + 1;
        if (cleared == QARN_CLEAR_LIMIT) break;
    }
}

}  // namespace

void apply_object_rules(int kind, int x, int y, int z) {
    if (x != cell_x || y != cell_y || z != cell_z) return;
    // A slot file can put the player's cell anywhere; only cells of the grid hold objects.
    if (!in_grid(x, y, z)) return;
    const int32_t index = cell_index(x, y, z);
    if (kind == OBJ_BLADE_ITEM) {
        // Saturates: a slot file can bring a count at the top of the range.
        if (blades_carried < INT32_MAX) blades_carried = blades_carried + 1;
        object_grid[index] = OBJ_EMPTY;
    } else if (kind == OBJ_QARN) {
        clear_monsters_for_qarn();
        object_grid[index] = OBJ_EMPTY;
    } else if (is_monster(kind)) {
        int32_t level = kind - 9;
        if (blades_carried >= level) {
            blades_carried = blades_carried - level;
            object_grid[index] = OBJ_EMPTY;
        }
    }
}

void draw_object_cell(int kind, int x, int y, int z) {
    apply_object_rules(kind, x, y, z);

    set_cell_settings();
    torch_step();
    set_cell_colour(cell_light_colour(x, y, z));
    bind_cell_texture(kind >= 0 && kind < image_slot_count ? texture_ids[kind] : 0);
    scale_cell(OBJECT_SCALE);
    begin_cell_batch();
    for (int f = 0; f < 6; ++f) emit_face(cell_faces[f], cube_tex_coords[f]);
    glEnd();
}
