// The game's frame issues a cell's GL calls only where they can change a
// pixel. Here it is drawn beside the full pattern, in which every interior
// cell of the view box issues all of its calls, over a table of scenes in the
// seed-24 worlds: both must leave the same read-back byte for byte, the same
// overlay image, the same world and generator, the same key polls and pauses,
// and the same GL state.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "overlay/overlay.h"
#include "platform/seam.h"
#include "scene/cells.h"
#include "scene/frame.h"
#include "scene/lights.h"
#include "scene/movement.h"
#include "shell/gl_window.h"
#include "tests/support/full_pattern.h"
#include "textures/bitmaps.h"
#include "textures/textures.h"
#include "world/generate.h"
#include "world/lights.h"
#include "world/random.h"
#include "world/world.h"
#include "tests/support/game_state.h"

namespace {

constexpr int IMAGE_BYTES = OVERLAY_WIDTH * OVERLAY_HEIGHT * 4;
constexpr int READBACK_BYTES = OVERLAY_WIDTH * OVERLAY_HEIGHT * 3;
constexpr int TEXTURE_SIDE = 8;

struct Scene {
    const char* name;
    int variant;  // of the seed-24 world: 0 rooms, 1 rooms and corridors
    int32_t x, y, z;
    float yaw, pitch;
    int32_t radius;
    int32_t walls;        // wall_texture_set
    bool random_lights;   // the L key's lights besides the torch
    uint8_t own_object;   // put into the player's own cell
    int32_t blades;
    int teleports;        // T held until this many teleports; 0: T up
    bool open_space;      // no rock within the box: only the cubes draw
};

std::ostream& operator<<(std::ostream& os, const Scene& s) { return os << s.name; }

const Scene scenes[] = {
    {"StartRoomsRadius12", 0, 100, 100, 100, 0, 90, 12, 0, true, OBJ_EMPTY, 0, 0, false},
    {"StartCorridorsRadius12", 1, 100, 100, 100, 30, 120, 12, 1, true, OBJ_EMPTY, 0, 0, false},
    {"LowXFaceRadius4", 0, 1, 100, 100, 270, 90, 4, 2, false, OBJ_EMPTY, 0, 0, false},
    {"HighXYFacesRadius4", 1, 254, 254, 128, 45, 60, 4, 3, true, OBJ_EMPTY, 0, 0, false},
    {"LowYHighZFacesRadius12", 0, 100, 1, 254, 200, 170, 12, 4, false, OBJ_EMPTY, 0, 0, false},
    {"LowZFaceRadius1", 1, 128, 128, 1, 120, 10, 1, 0, false, OBJ_EMPTY, 0, 0, false},
    {"CornerRadius12", 1, 2, 253, 2, 225, 45, 12, 1, true, OBJ_EMPTY, 0, 0, false},
    {"BladeItemTakenRadius4", 0, 60, 70, 80, 315, 100, 4, 1, true, OBJ_BLADE_ITEM, 0, 0, false},
    {"QarnTakenRadius12", 1, 100, 100, 100, 90, 90, 12, 2, false, OBJ_QARN, 0, 0, false},
    {"MonsterDestroyedRadius4", 0, 100, 100, 100, 10, 80, 4, 3, true, OBJ_MONSTER_LAST, 20, 0, false},
    {"MonsterTooStrongRadius1", 1, 40, 180, 90, 160, 95, 1, 4, false, OBJ_MONSTER_FIRST + 3, 2, 0, false},
    {"TeleportsInTheBoxRadius12", 1, 150, 90, 40, 180, 135, 12, 4, true, OBJ_EMPTY, 0, 3, false},
    {"TeleportFirstCellRadius1", 0, 100, 100, 100, 0, 0, 1, 0, false, OBJ_EMPTY, 0, 1, false},
    {"LookingDownRadius4", 1, 200, 30, 200, 75, 180, 4, 2, true, OBJ_EMPTY, 0, 0, false},
    {"OnlyCubesDrawRadius4", 0, 120, 110, 100, 20, 30, 4, 3, true, OBJ_EMPTY, 0, 0, true},
};

// Everything a frame or a view box can change, taken after it.
struct Outcome {
    std::vector<uint8_t> readback, screen;
    int32_t cell[3];
    float offset[3], prev_offset[3];
    uint32_t generator;
    std::vector<LightRec> lights;
    std::vector<int32_t> near;
    int32_t blades, frames, census[4], retirement;
    uint64_t objects_hash;
    std::vector<int> polls;
    std::vector<DWORD> sleeps;
    // GL
    GLfloat colour[4], normal[4], tex_coord[4], modelview[16], material[4][4];
    GLint texture, stack_depth;
    GLboolean light1, light2, colour_material, texturing;
};

uint64_t hash_of(const uint8_t* bytes, size_t n) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
    return h;
}

Outcome outcome() {
    Outcome o;
    o.readback.assign(readback_buffer, readback_buffer + READBACK_BYTES);
    o.screen.assign(screen_buffer, screen_buffer + IMAGE_BYTES);
    o.cell[0] = cell_x, o.cell[1] = cell_y, o.cell[2] = cell_z;
    o.offset[0] = cell_offset_x, o.offset[1] = cell_offset_y, o.offset[2] = cell_offset_z;
    o.prev_offset[0] = prev_cell_offset_x, o.prev_offset[1] = prev_cell_offset_y,
    o.prev_offset[2] = prev_cell_offset_z;
    o.generator = talmir::rand_state;
    o.lights.assign(lights, lights + light_capacity);
    o.near.assign(near_lights, near_lights + near_light_count);
    o.blades = blades_carried;
    o.frames = frame_count;
    o.census[0] = blade_items_left, o.census[1] = monsters_left, o.census[2] = monster_level_sum,
    o.census[3] = qarn_left;
    o.retirement = retirement_screen;
    o.objects_hash = hash_of(object_grid, CELL_COUNT);
    o.polls = seam::key_polls();
    o.sleeps = seam::sleeps();
    glGetFloatv(GL_CURRENT_COLOR, o.colour);
    glGetFloatv(GL_CURRENT_NORMAL, o.normal);
    o.normal[3] = 0;
    glGetFloatv(GL_CURRENT_TEXTURE_COORDS, o.tex_coord);
    glGetFloatv(GL_MODELVIEW_MATRIX, o.modelview);
    glGetMaterialfv(GL_FRONT, GL_AMBIENT, o.material[0]);
    glGetMaterialfv(GL_FRONT, GL_DIFFUSE, o.material[1]);
    glGetMaterialfv(GL_BACK, GL_AMBIENT, o.material[2]);
    glGetMaterialfv(GL_BACK, GL_DIFFUSE, o.material[3]);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &o.texture);
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &o.stack_depth);
    o.light1 = glIsEnabled(GL_LIGHT1);
    o.light2 = glIsEnabled(GL_LIGHT2);
    o.colour_material = glIsEnabled(GL_COLOR_MATERIAL);
    o.texturing = glIsEnabled(GL_TEXTURE_2D);
    return o;
}

// Pixels that differ, and the first of them.
std::string pixel_differences(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int bytes) {
    int count = 0, first = -1;
    for (size_t i = 0; i < a.size(); i += bytes)
        if (std::memcmp(&a[i], &b[i], bytes) != 0) {
            if (first < 0) first = static_cast<int>(i / bytes);
            ++count;
        }
    if (count == 0) return "";
    return std::to_string(count) + " pixels differ, the first at (" + std::to_string(first % OVERLAY_WIDTH) +
           ", " + std::to_string(first / OVERLAY_WIDTH) + ")";
}

bool same_light(const LightRec& a, const LightRec& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.r == b.r && a.g == b.g && a.b == b.b &&
           a.range == b.range && a.placed == b.placed;
}

template <class T, size_t N>
std::vector<T> as_vector(const T (&a)[N]) {
    return std::vector<T>(a, a + N);
}

void expect_same(const Outcome& game, const Outcome& full) {
    EXPECT_EQ(pixel_differences(game.readback, full.readback, 3), "") << "read-back";
    EXPECT_EQ(pixel_differences(game.screen, full.screen, 4), "") << "overlay image";
    EXPECT_EQ(as_vector(game.cell), as_vector(full.cell));
    EXPECT_EQ(as_vector(game.offset), as_vector(full.offset));
    EXPECT_EQ(as_vector(game.prev_offset), as_vector(full.prev_offset));
    EXPECT_EQ(game.generator, full.generator);
    for (int i = 0; i < light_capacity; ++i)
        EXPECT_TRUE(same_light(game.lights[i], full.lights[i])) << "light record " << i;
    EXPECT_EQ(game.near, full.near);
    EXPECT_EQ(game.blades, full.blades);
    EXPECT_EQ(game.frames, full.frames);
    EXPECT_EQ(as_vector(game.census), as_vector(full.census));
    EXPECT_EQ(game.retirement, full.retirement);
    EXPECT_EQ(game.objects_hash, full.objects_hash) << "object_grid";
    EXPECT_TRUE(game.polls == full.polls) << game.polls.size() << " key polls against " << full.polls.size();
    EXPECT_EQ(game.sleeps, full.sleeps);
    EXPECT_EQ(as_vector(game.colour), as_vector(full.colour)) << "current colour";
    EXPECT_EQ(as_vector(game.normal), as_vector(full.normal)) << "current normal";
    EXPECT_EQ(as_vector(game.tex_coord), as_vector(full.tex_coord)) << "current texture coordinates";
    EXPECT_EQ(as_vector(game.modelview), as_vector(full.modelview)) << "model-view matrix";
    for (int i = 0; i < 4; ++i) EXPECT_EQ(as_vector(game.material[i]), as_vector(full.material[i])) << "material " << i;
    EXPECT_EQ(game.texture, full.texture) << "bound texture";
    EXPECT_EQ(game.stack_depth, full.stack_depth);
    EXPECT_EQ(game.light1, full.light1);
    EXPECT_EQ(game.light2, full.light2);
    EXPECT_EQ(game.colour_material, full.colour_material);
    EXPECT_EQ(game.texturing, full.texturing);
}

int drawn_pixels(const std::vector<uint8_t>& readback) {
    int n = 0;
    for (size_t i = 0; i < readback.size(); i += 3)
        n += !(readback[i] == KEY_COLOUR_R && readback[i + 1] == KEY_COLOUR_G && readback[i + 2] == KEY_COLOUR_B);
    return n;
}

// The world as generated, one copy per variant, made once per process.
std::vector<uint8_t> generated_blocks[2], generated_objects[2];

class FrameEquivalence : public testing::TestWithParam<Scene> {
protected:
    static void SetUpTestSuite() {
        allocate_game_tables();
        // A picture of its own in every slot, with texels that differ across
        // it, so that a wrong texture or texture coordinate shows.
        for (int slot : {0, 1, 2, 3, 4, 5, 6, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}) {
            delete[] images[slot].pixels;
            auto* p = new uint8_t[TEXTURE_SIDE * TEXTURE_SIDE * 3];
            for (int t = 0; t < TEXTURE_SIDE * TEXTURE_SIDE; ++t) {
                p[t * 3] = static_cast<uint8_t>(40 + slot * 9 + (t % TEXTURE_SIDE) * 12);
                p[t * 3 + 1] = static_cast<uint8_t>(250 - slot * 7 - (t / TEXTURE_SIDE) * 14);
                p[t * 3 + 2] = static_cast<uint8_t>((slot % 3) * 70 + (t * 37) % 60);
            }
            images[slot] = {p, TEXTURE_SIDE, TEXTURE_SIDE, 3};
        }
    }

    void SetUp() override {
        seam::reset();
        seam::record_sleeps(true);
        seam::use_fake_keys(true);
        seam::set_cursor(-1000, -1000);
        window_scale = 1;
        ASSERT_EQ(open_gl_window("TALMIR", 320, 240, COLOR_BITS, 0), 1) << platform_failure_text();
    }
    void TearDown() override {
        close_gl_window();
        seam::reset();
    }

    static void ensure_generated(int variant) {
        if (!generated_blocks[variant].empty()) return;
        reset_grids();
        talmir::srand(REGENERATE_SEED);
        generate_world(GENERATE_ITERATIONS, variant);
        generated_blocks[variant].assign(block_grid, block_grid + CELL_COUNT);
        generated_objects[variant].assign(object_grid, object_grid + CELL_COUNT);
    }

    // The scene from scratch, GL state included: both runs start alike.
    static void set_scene(const Scene& s) {
        ensure_generated(s.variant);
        std::memcpy(block_grid, generated_blocks[s.variant].data(), CELL_COUNT);
        std::memcpy(object_grid, generated_objects[s.variant].data(), CELL_COUNT);
        cell_x = s.x, cell_y = s.y, cell_z = s.z;
        cell_offset_x = 0.3f, cell_offset_y = 0.6f, cell_offset_z = 0.45f;
        prev_cell_offset_x = prev_cell_offset_y = prev_cell_offset_z = 0.5f;
        // A small room round the player, so that faces stand close by.
        carve_box(3, 3, 3, s.x - 1, s.y - 1, s.z - 1);
        if (s.open_space) {
            const int32_t side = 2 * s.radius + 4;
            carve_box(side, side, side, s.x - s.radius - 2, s.y - s.radius - 2, s.z - s.radius - 2);
        }
        place_objects(s);
        std::memset(static_cast<void*>(lights), 0, sizeof(LightRec) * light_capacity);
        near_light_count = 0;
        merge_near_lights();
        talmir::srand(77);
        if (s.random_lights) place_random_lights();
        torch_step();
        view_yaw = s.yaw;
        view_pitch = s.pitch;
        view_radius = s.radius;
        wall_texture_set = s.walls;
        blades_carried = s.blades;
        frame_count = CENSUS_PERIOD - 2;  // the second frame takes the census
        blade_items_left = monsters_left = monster_level_sum = qarn_left = 0;
        retirement_screen = 0;
        talmir::srand(1234);
        seam::release('T');
        seam::clear_key_polls();
        seam::clear_sleeps();
        seam::set_sleep_hook(nullptr);
        if (s.teleports > 0) {
            seam::press('T');
            seam::set_sleep_hook([left = s.teleports](DWORD ms) mutable {
                if (ms == TELEPORT_DELAY_MS && --left == 0) seam::release('T');
            });
        }
        // Whatever the last frame left, other than what the box sets.
        glColor4f(0.1f, 0.2f, 0.3f, 0.5f);
        glBindTexture(GL_TEXTURE_2D, texture_ids[3]);
        glDisable(GL_COLOR_MATERIAL);
        glEnable(GL_LIGHT1);
        glEnable(GL_LIGHT2);
        glNormal3f(0.25f, 0.5f, 0.75f);
        glTexCoord2f(0.125f, 0.875f);
    }

    // Every kind of cube around the player, in open cells and in rock, and
    // floors marked 99 wherever a floor shows.
    static void place_objects(const Scene& s) {
        const uint8_t kinds[] = {OBJ_BLADE_ITEM, OBJ_QARN, 10, 11, 12, 13, 14, 15,
                                 16,             17,       18, 19, 20, 21, 22, 23};
        for (int i = 0; i < 16; ++i) {
            const int32_t x = s.x + i % 4 - 2, y = s.y + i / 4 - 2, z = s.z - 1 - i % 3;
            if (is_interior(x, y, z) && !(x == s.x && y == s.y && z == s.z))
                object_grid[cell_index(x, y, z)] = kinds[i];
        }
        for (int32_t z = s.z - 6; z < s.z + 6; ++z)
            for (int32_t y = s.y - 6; y < s.y + 6; ++y)
                for (int32_t x = s.x - 6; x < s.x + 6; ++x) {
                    if (!is_interior(x, y, z) || (x + y + z) % 3 != 0) continue;
                    const int32_t i = cell_index(x, y, z);
                    if (block_grid[i] == BLOCK_OPEN && block_grid[i + plane_size] == BLOCK_ROCK &&
                        object_grid[i] == OBJ_EMPTY)
                        object_grid[i] = OBJ_FLOOR_MARK;
                }
        if (is_interior(s.x, s.y, s.z)) object_grid[cell_index(s.x, s.y, s.z)] = s.own_object;
    }

    // Two frames, then a view box on its own (the frame resets the matrix
    // after its box), through the given drawing.
    static std::vector<Outcome> run(const Scene& s, int (*frame)(), void (*box)()) {
        set_scene(s);
        std::vector<Outcome> out;
        for (int i = 0; i < 2; ++i) {
            frame();
            out.push_back(outcome());
        }
        gather_near_lights();
        glLoadIdentity();
        set_camera();
        box();
        out.push_back(outcome());
        glLoadIdentity();
        return out;
    }
};

TEST_P(FrameEquivalence, SamePixelsStateAndPollsAsTheFullPattern) {
    const Scene& s = GetParam();
    const std::vector<Outcome> full = run(s, full_pattern_frame, full_pattern_view_box);
    const std::vector<Outcome> game = run(s, update_and_draw_frame, draw_view_box);
    const char* steps[] = {"first frame", "second frame", "view box alone"};
    for (size_t i = 0; i < full.size(); ++i) {
        SCOPED_TRACE(steps[i]);
        expect_same(game[i], full[i]);
    }
    // The scene is no empty picture.
    EXPECT_GT(drawn_pixels(full[1].readback), s.open_space ? 100 : OVERLAY_WIDTH * OVERLAY_HEIGHT / 2);
    if (s.teleports > 0) {
        EXPECT_EQ(full[0].sleeps.size(), static_cast<size_t>(s.teleports));
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

class ViewBoxState : public FrameEquivalence {
protected:
    static std::vector<uint8_t> box_picture() {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glLoadIdentity();
        set_camera();
        draw_view_box();
        glLoadIdentity();
        std::vector<uint8_t> pixels(READBACK_BYTES);
        glReadPixels(0, 0, OVERLAY_WIDTH, OVERLAY_HEIGHT, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }
    static void light_only_with(const LightRec& light) {
        lights[1] = light;
        near_lights[0] = 1;
        near_light_count = 1;
        merge_near_lights();
    }
};

// Each box sets the colour and the textures afresh, whatever was set between
// two boxes: the same box twice gives the same picture. Unlit, every cell asks
// for black, the colour the box before ended with.
TEST_F(ViewBoxState, EveryBoxSetsColourAndTextureAfresh) {
    set_scene(scenes[0]);
    view_pitch = 90.0f;
    near_light_count = 0;
    merge_near_lights();
    const std::vector<uint8_t> unlit = box_picture();
    EXPECT_GT(drawn_pixels(unlit), OVERLAY_WIDTH * OVERLAY_HEIGHT / 2);
    glColor3ub(255, 255, 255);
    EXPECT_EQ(pixel_differences(box_picture(), unlit, 3), "") << "colour";

    // Lit by one light that reaches the whole box, no objects, and the wall
    // set that shares the floor's picture: every face asks for one texture.
    light_only_with({cell_x, cell_y, cell_z, 255, 255, 255, 1000, 1});
    wall_texture_set = FLOOR_TEXTURE_SLOT;
    std::memset(object_grid, OBJ_EMPTY, CELL_COUNT);
    const std::vector<uint8_t> lit = box_picture();
    EXPECT_NE(pixel_differences(lit, unlit, 3), "");
    glBindTexture(GL_TEXTURE_2D, texture_ids[14]);
    EXPECT_EQ(pixel_differences(box_picture(), lit, 3), "") << "texture";
}

INSTANTIATE_TEST_SUITE_P(Scenes, FrameEquivalence, testing::ValuesIn(scenes),
                         [](const testing::TestParamInfo<Scene>& info) { return std::string(info.param.name); });

}  // namespace
