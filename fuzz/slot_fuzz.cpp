// Any bytes as the slot file map/3.map, loaded into a small world, then
// frames of play on what the file brought: the object rules, the lights, the
// flight and collision, the teleport, the census and the texts. No window:
// the frames draw into a GL that draws nothing.
//
// Input: byte 0 says how the rest becomes the file, bytes 1-3 set the keys,
// the view and the mouse.
//   byte 0 even: the rest is the file, as it is (short files fill what they bring).
//   byte 0 odd: the rest describes a whole slot file, zeros but for: up to 20
//     bytes of the five integers (fewer leave the file short there), then
//     records of 5 bytes, dx dy dz (signed) block object, each one cell around
//     the file's player cell.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "overlay/overlay.h"
#include "platform/seam.h"
#include "scene/frame.h"
#include "scene/lights.h"
#include "scene/movement.h"
#include "shell/input.h"
#include "slots/slots.h"
#include "textures/bitmaps.h"
#include "world/generate.h"
#include "world/lights.h"
#include "world/random.h"
#include "world/world.h"

namespace {

constexpr int64_t VARIABLES_AT = 2 * int64_t{CELL_COUNT} - 2;
const char* const SLOT_PATH = "map/3.map";

std::vector<uint8_t> world_blocks, world_objects;

bool start() {
    // Under TMPDIR, which the fuzz script points into the build.
    const char* tmp = std::getenv("TMPDIR");
    std::string made = std::string(tmp && *tmp ? tmp : "/tmp") + "/talmir-slot-fuzz-XXXXXX";
    char* folder = made.data();
    if (!mkdtemp(folder) || chdir(folder) != 0 || mkdir("map", 0755) != 0) std::abort();
    seam::record_sleeps(true);
    seam::use_fake_keys(true);
    seam::set_cursor(100, 100);
    seam::set_window_rect({0, 0, 320, 240});
    allocate_images();
    allocate_world();
    allocate_overlay_buffers();
    // A room around the start cell with a pillar and one object of each
    // kind; a generated world would take the instrumented build minutes.
    reset_grids();
    carve_box(24, 24, 24, 88, 88, 88);
    carve_box(1, 1, 40, 100, 100, 80);
    block_grid[cell_index(103, 100, 100)] = BLOCK_ROCK;
    const uint8_t kinds[] = {OBJ_BLADE_ITEM, OBJ_QARN, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23};
    for (int i = 0; i < 16; ++i) object_grid[cell_index(92 + i, 101 + i % 3, 99 + i % 4)] = kinds[i];
    talmir::srand(24);
    build_backdrop();
    world_blocks.assign(block_grid, block_grid + CELL_COUNT);
    world_objects.assign(object_grid, object_grid + CELL_COUNT);
    return true;
}

// The game as a fresh start leaves it, in that world.
void restart() {
    std::memcpy(block_grid, world_blocks.data(), CELL_COUNT);
    std::memcpy(object_grid, world_objects.data(), CELL_COUNT);
    for (int i = 0; i < light_capacity; ++i) lights[i] = {};
    near_light_count = 0;
    cell_x = cell_y = cell_z = 100;
    cell_offset_x = cell_offset_y = cell_offset_z = 0.5f;
    prev_cell_offset_x = prev_cell_offset_y = prev_cell_offset_z = 0.5f;
    view_yaw = view_pitch = 0.0f;
    blades_carried = frame_count = 0;
    blade_items_left = monsters_left = monster_level_sum = qarn_left = 0;
    retirement_screen = 0;
    wall_texture_set = 1;
    talmir::srand(24);
    for (int vk = 0; vk < 256; ++vk) seam::release(vk);
    seam::clear_sleeps();
    seam::clear_key_polls();
}

void put(int fd, const void* bytes, size_t size, int64_t at) {
    if (pwrite(fd, bytes, size, at) != static_cast<ssize_t>(size)) std::abort();
}

void write_slot(const uint8_t* data, size_t size, bool described) {
    int fd = open(SLOT_PATH, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) std::abort();
    if (!described) {
        if (size) put(fd, data, size, 0);
        close(fd);
        return;
    }
    size_t ints = size < 20 ? size : 20;
    if (ftruncate(fd, VARIABLES_AT + static_cast<int64_t>(ints)) != 0) std::abort();
    if (ints) put(fd, data, ints, VARIABLES_AT);
    int32_t cell[3] = {100, 100, 100};
    if (ints == 20) std::memcpy(cell, data + 8, 12);
    for (size_t at = 20; at + 5 <= size; at += 5) {
        int64_t x = int64_t{cell[0]} + static_cast<int8_t>(data[at]);
        int64_t y = int64_t{cell[1]} + static_cast<int8_t>(data[at + 1]);
        int64_t z = int64_t{cell[2]} + static_cast<int8_t>(data[at + 2]);
        if (x < 0 || y < 0 || z < 0 || x >= map_side || y >= map_side || z >= map_levels) continue;
        int64_t index = z * plane_size + y * map_side + x;
        if (index >= CELL_COUNT - 1) continue;
        put(fd, data + at + 3, 1, index);
        put(fd, data + at + 4, 1, CELL_COUNT - 1 + index);
    }
    close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = start();
    (void)started;
    if (size < 4) return -1;
    restart();
    const uint8_t mode = data[0], keys = data[1], view = data[2], mouse = data[3];
    write_slot(data + 4, size - 4, mode & 1);

    view_radius = 1 + view % 3;
    window_scale = 1 + (view >> 2) % 4;
    mouse_x = (mouse & 15) * 40;
    mouse_y = (mouse >> 4) * 30;
    // Keys held through the load's frames and those after it.
    if (keys & 1) seam::press(VK_LBUTTON);
    if (keys & 2) seam::press(VK_RBUTTON);
    if (keys & 4) seam::press('Z');
    if (keys & 8) seam::press('R');
    load_map_file(3);

    // Then play on what the file brought, with the teleport and new lights.
    if (keys & 16) seam::press('T');
    if (keys & 32) place_random_lights();
    for (int frame = 0; frame < 3; ++frame) update_and_draw_frame();
    if (keys & 64) take_census();
    return 0;
}
