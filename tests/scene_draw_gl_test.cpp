// Cell faces and object cubes as real OpenGL (Mesa) receives them: vertices
// and texture coordinates through feedback mode, textures through the pixels
// drawn.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <array>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/seam.h"
#include "scene/cells.h"
#include "scene/lights.h"
#include "scene/movement.h"
#include "scene/objects.h"
#include "shell/gl_window.h"
#include "textures/bitmaps.h"
#include "textures/textures.h"
#include "world/random.h"
#include "world/world.h"

namespace {

constexpr int W = 320, H = 240;

struct Rgb {
    uint8_t r, g, b;
    bool operator<(const Rgb& o) const { return std::tie(r, g, b) < std::tie(o.r, o.g, o.b); }
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};
std::ostream& operator<<(std::ostream& os, const Rgb& c) {
    return os << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ")";
}

// Each slot's picture: 4 x 4 texels of one colour of its own.
Rgb slot_colour(int slot) {
    return {static_cast<uint8_t>(20 + slot * 10), static_cast<uint8_t>(250 - slot * 9),
            static_cast<uint8_t>(slot % 2 ? 200 : 40)};
}

// A corner as feedback gives it back, in the drawing's own coordinates.
struct Corner {
    float s, t, x, y, z;
};

// "s t x y z" per corner, as in the tables of the cell faces.
std::vector<Corner> corners(const std::string& text) {
    std::istringstream in(text);
    std::vector<Corner> out;
    Corner c;
    while (in >> c.s >> c.t >> c.x >> c.y >> c.z) out.push_back(c);
    return out;
}

class SceneDraw : public testing::Test {
protected:
    void SetUp() override {
        seam::reset();
        seam::record_sleeps(true);
        seam::use_fake_keys(true);  // T up unless a test presses it
        if (!block_grid) allocate_world();
        reset_grids();
        cell_x = cell_y = cell_z = 100;
        blades_carried = 0;
        wall_texture_set = 1;
        if (!images) allocate_images();
        for (int slot : {0, 1, 2, 3, 4, 5, 6, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}) {
            Rgb c = slot_colour(slot);
            delete[] images[slot].pixels;
            auto* p = new uint8_t[4 * 4 * 3];
            for (int i = 0; i < 16; ++i) p[i * 3] = c.r, p[i * 3 + 1] = c.g, p[i * 3 + 2] = c.b;
            images[slot] = {p, 4, 4, 3};
        }
        ASSERT_EQ(open_gl_window("TALMIR", W, H, COLOR_BITS, 1), 1);
        // Orthographic, so that every corner of a cell or cube stays inside the clip volume.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-1, 1, -1, 1, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // A white light alone in the list: faces show their textures unchanged.
        lights[1] = {100, 100, 100, 255, 255, 255, 5, 1};
        near_lights[0] = 1;
        near_light_count = 1;
        merge_near_lights();
    }
    void TearDown() override {
        close_gl_window();
        seam::reset();
    }

    static uint8_t& block(int dx, int dy, int dz) {
        return block_grid[cell_index(cell_x + dx, cell_y + dy, cell_z + dz)];
    }
    static uint8_t& object(int x, int y, int z) { return object_grid[cell_index(x, y, z)]; }

    // The player's cell open with rock across exactly the listed faces.
    static void open_cell_with_rock(std::initializer_list<std::array<int, 3>> rock) {
        for (int dz = -1; dz <= 1; ++dz)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) block(dx, dy, dz) = BLOCK_OPEN;
        for (const auto& r : rock) block(r[0], r[1], r[2]) = BLOCK_ROCK;
    }

    // Every corner that draw() sends, scaled back by `scale` into the
    // coordinates of the tables, with the colours of the vertices.
    static std::vector<Corner> capture(const std::function<void()>& draw, float scale,
                                       std::set<Rgb>* colours = nullptr) {
        static GLfloat buffer[65536];
        glFeedbackBuffer(65536, GL_3D_COLOR_TEXTURE, buffer);
        glRenderMode(GL_FEEDBACK);
        glPushMatrix();
        draw();
        glPopMatrix();
        GLint n = glRenderMode(GL_RENDER);
        EXPECT_GE(n, 0) << "feedback overflow";
        std::vector<std::vector<Corner>> polygons;
        for (GLint i = 0; i < n;) {
            EXPECT_EQ(buffer[i], GL_POLYGON_TOKEN);
            if (buffer[i] != GL_POLYGON_TOKEN) return {};
            int count = static_cast<int>(buffer[i + 1]);
            i += 2;
            std::vector<Corner> poly;
            for (int k = 0; k < count; ++k, i += 11) {
                const GLfloat* v = buffer + i;
                // Window to object: ortho [-1, 1] on every axis, z toward the viewer.
                poly.push_back({v[7] / v[10], v[8] / v[10], (v[0] / W * 2 - 1) / scale,
                                (v[1] / H * 2 - 1) / scale, (1 - 2 * v[2]) / scale});
                if (colours)
                    colours->insert({static_cast<uint8_t>(std::lround(v[3] * 255)),
                                     static_cast<uint8_t>(std::lround(v[4] * 255)),
                                     static_cast<uint8_t>(std::lround(v[5] * 255))});
            }
            polygons.push_back(poly);
        }
        // Mesa hands a quad (a, b, c, d) back as the triangles (a, b, d) and (b, c, d).
        std::vector<Corner> out;
        for (size_t p = 0; p < polygons.size(); ++p) {
            const auto& a = polygons[p];
            if (a.size() == 4) {
                out.insert(out.end(), a.begin(), a.end());
                continue;
            }
            EXPECT_EQ(a.size(), 3u);
            EXPECT_LT(p + 1, polygons.size());
            if (a.size() != 3 || p + 1 >= polygons.size()) return out;
            const auto& b = polygons[++p];
            EXPECT_TRUE(same(a[1], b[0]) && same(a[2], b[2])) << "not one quad";
            for (const Corner& c : {a[0], a[1], b[1], a[2]}) out.push_back(c);
        }
        return out;
    }

    static bool same(const Corner& a, const Corner& b) {
        return std::fabs(a.s - b.s) < 1e-4 && std::fabs(a.t - b.t) < 1e-4 &&
               std::fabs(a.x - b.x) < 1e-4 && std::fabs(a.y - b.y) < 1e-4 &&
               std::fabs(a.z - b.z) < 1e-4;
    }

    static void expect_corners(const std::vector<Corner>& got, const std::vector<Corner>& want) {
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_TRUE(same(got[i], want[i]))
                << "corner " << i << ": got (" << got[i].s << ", " << got[i].t << ") (" << got[i].x
                << ", " << got[i].y << ", " << got[i].z << ") want (" << want[i].s << ", "
                << want[i].t << ") (" << want[i].x << ", " << want[i].y << ", " << want[i].z << ")";
        }
    }

    // The colours of every pixel that draw() covers, seen at a slant so that
    // no face is edge-on.
    static std::set<Rgb> drawn_colours(const std::function<void()>& draw) {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glPushMatrix();
        glRotatef(30, 1, 0, 0);
        glRotatef(30, 0, 1, 0);
        draw();
        glPopMatrix();
        static uint8_t pixels[W * H * 3];
        glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, pixels);
        std::set<Rgb> seen;
        for (int i = 0; i < W * H; ++i) {
            Rgb c = {pixels[i * 3], pixels[i * 3 + 1], pixels[i * 3 + 2]};
            if (!(c == Rgb{0, 0, 0})) seen.insert(c);
        }
        return seen;
    }

    static GLint bound_texture() {
        GLint name = -1;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
        return name;
    }

    static void draw_player_cell() { draw_block_cell(cell_x, cell_y, cell_z); }
};

// The cell faces of the drawing's table, in the order they are drawn.
const char* const cell_face_corners[6] = {
    "0 1 -1 -1 1   1 1 1 -1 1   1 0 1 1 1   0 0 -1 1 1",          // +z, the floor
    "1 1 -1 -1 -1  1 0 -1 1 -1  0 0 1 1 -1  0 1 1 -1 -1",         // -z, the ceiling
    "0 1 -1 1 -1   0 0 -1 1 1   1 0 1 1 1   1 1 1 1 -1",          // +y
    "1 1 -1 -1 -1  0 1 1 -1 -1  0 0 1 -1 1  1 0 -1 -1 1",         // -y
    "0 1 1 -1 -1   1 1 1 1 -1   1 0 1 1 1   0 0 1 -1 1",          // +x
    "0 1 -1 -1 -1  0 0 -1 -1 1  1 0 -1 1 1  1 1 -1 1 -1",         // -x
};
const std::array<int, 3> face_neighbour[6] = {{0, 0, 1}, {0, 0, -1}, {0, 1, 0},
                                              {0, -1, 0}, {1, 0, 0}, {-1, 0, 0}};

class SingleFace : public SceneDraw, public testing::WithParamInterface<int> {};

TEST_P(SingleFace, RockAcrossOneFaceDrawsThatFaceAlone) {
    const int f = GetParam();
    open_cell_with_rock({face_neighbour[f]});
    expect_corners(capture(draw_player_cell, BLOCK_SCALE), corners(cell_face_corners[f]));
    GLfloat normal[3];
    glGetFloatv(GL_CURRENT_NORMAL, normal);
    EXPECT_EQ(normal[0], face_neighbour[f][0]);
    EXPECT_EQ(normal[1], face_neighbour[f][1]);
    EXPECT_EQ(normal[2], face_neighbour[f][2]);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_P(SingleFace, FaceShowsItsBatchTexture) {
    const int f = GetParam();
    open_cell_with_rock({face_neighbour[f]});
    const int slot = f == 0 ? FLOOR_TEXTURE_SLOT : wall_texture_set;
    EXPECT_EQ(drawn_colours(draw_player_cell), std::set<Rgb>{slot_colour(slot)});
    // Marked 99: the floor alone takes the blade item's picture.
    object(cell_x, cell_y, cell_z) = OBJ_FLOOR_MARK;
    EXPECT_EQ(drawn_colours(draw_player_cell), std::set<Rgb>{slot_colour(f == 0 ? 5 : slot)});
    // Another wall set: every face but the floor.
    wall_texture_set = 4;
    object(cell_x, cell_y, cell_z) = OBJ_EMPTY;
    EXPECT_EQ(drawn_colours(draw_player_cell), std::set<Rgb>{slot_colour(f == 0 ? 2 : 4)});
}

TEST_P(SingleFace, NeighbourOtherThanRockGivesNoFace) {
    const int f = GetParam();
    for (uint8_t v : {uint8_t{0}, uint8_t{2}, uint8_t{255}}) {
        open_cell_with_rock({});
        block(face_neighbour[f][0], face_neighbour[f][1], face_neighbour[f][2]) = v;
        EXPECT_TRUE(capture(draw_player_cell, BLOCK_SCALE).empty()) << int(v);
    }
}

INSTANTIATE_TEST_SUITE_P(Faces, SingleFace, testing::Range(0, 6));

TEST_F(SceneDraw, EnclosedCellDrawsAllSixFacesInOrder) {
    open_cell_with_rock({{0, 0, 1}, {0, 0, -1}, {0, 1, 0}, {0, -1, 0}, {1, 0, 0}, {-1, 0, 0}});
    std::string all;
    for (const char* f : cell_face_corners) all += std::string(f) + " ";
    std::set<Rgb> colours;
    expect_corners(capture(draw_player_cell, BLOCK_SCALE, &colours), corners(all));
    EXPECT_EQ(colours, (std::set<Rgb>{{255, 255, 255}}));
    // The floor in its own batch with its own texture, the rest with the wall set.
    std::set<Rgb> expected = {slot_colour(FLOOR_TEXTURE_SLOT), slot_colour(wall_texture_set)};
    EXPECT_EQ(drawn_colours(draw_player_cell), expected);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(SceneDraw, CellThatIsNotExactlyOpenDrawsNoFace) {
    for (uint8_t v : {uint8_t{1}, uint8_t{2}, uint8_t{200}}) {
        open_cell_with_rock({{0, 0, 1}, {0, 0, -1}, {0, 1, 0}, {0, -1, 0}, {1, 0, 0}, {-1, 0, 0}});
        block(0, 0, 0) = v;
        EXPECT_TRUE(capture(draw_player_cell, BLOCK_SCALE).empty()) << int(v);
    }
}

TEST_F(SceneDraw, CellsOutsideTheInteriorDrawNoFaceAndReadNothingOutside) {
    std::memset(block_grid, BLOCK_OPEN, CELL_COUNT);
    const int32_t cells[][3] = {{0, 100, 100},      {255, 100, 100}, {100, 255, 100},
                                {100, 100, 0},      {-1, -1, -1},    {256, 256, 256},
                                {INT32_MIN, 5, 5}, {5, 5, INT32_MAX}};
    for (const auto& c : cells) {
        EXPECT_TRUE(capture([&] { draw_block_cell(c[0], c[1], c[2]); }, BLOCK_SCALE).empty());
        // An object code the drawing has no texture for binds none.
        EXPECT_EQ(capture([&] { draw_object_cell(200, c[0], c[1], c[2]); }, OBJECT_SCALE).size(), 24u);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(SceneDraw, RockCellStillDoesEveryOtherStep) {
    lights[0] = {0, 0, 0, 1, 2, 3, 9, 0};
    glColor3ub(1, 2, 3);
    glEnable(GL_LIGHT1);
    glEnable(GL_LIGHT2);
    glDisable(GL_COLOR_MATERIAL);
    seam::clear_key_polls();
    draw_player_cell();  // rock, as the reset left it

    EXPECT_EQ(seam::key_polls(), std::vector<int>{'T'});
    EXPECT_EQ(lights[0].x, 100);
    EXPECT_EQ(lights[0].placed, 1);
    GLfloat colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_FLOAT_EQ(colour[0], 1.0f);  // the white light at distance 0
    GLfloat m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    EXPECT_FLOAT_EQ(m[0], 0.5f);
    EXPECT_FLOAT_EQ(m[5], 0.5f);
    EXPECT_FLOAT_EQ(m[10], 0.5f);
    EXPECT_FALSE(glIsEnabled(GL_LIGHT1));
    EXPECT_FALSE(glIsEnabled(GL_LIGHT2));
    EXPECT_TRUE(glIsEnabled(GL_COLOR_MATERIAL));
    EXPECT_EQ(bound_texture(), static_cast<GLint>(texture_ids[wall_texture_set]));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));  // every batch closed
    EXPECT_TRUE(seam::sleeps().empty());
}

TEST_F(SceneDraw, CellColourIsTheLightColourOfTheCell) {
    torch_step();
    gather_near_lights();  // the torch 11 times, the white light 11 times
    open_cell_with_rock({{0, 0, 1}});
    cell_x = 101;  // the torch moves one cell away, the white light stays
    std::set<Rgb> colours;
    capture([] { draw_block_cell(100, 100, 100); }, BLOCK_SCALE, &colours);
    // 22 entries: red 11 x (212 / 22) + 11 x (255 / 22), blue 11 x (83 / 22) + 11 x (255 / 22).
    EXPECT_EQ(colours, (std::set<Rgb>{{220, 220, 154}}));
}

TEST_F(SceneDraw, TeleportWhileTIsDownComesAfterTheTorch) {
    std::memset(block_grid, BLOCK_OPEN, CELL_COUNT);
    seam::press('T');
    talmir::srand(5);
    draw_player_cell();
    EXPECT_EQ(lights[0].x, 100);  // written before the jump
    EXPECT_EQ(lights[0].y, 100);
    EXPECT_FALSE(cell_x == 100 && cell_y == 100 && cell_z == 100);
    EXPECT_LT(cell_x, 200);
    EXPECT_EQ(seam::sleeps(), std::vector<DWORD>{TELEPORT_DELAY_MS});
    EXPECT_EQ(cell_offset_x, 0.5f);
}

// --- Object cubes

const char* const cube_corners =
    "0 0 -1 -1 1   1 0 1 -1 1   1 1 1 1 1   0 1 -1 1 1 "         // +z
    "1 0 -1 -1 -1  1 1 -1 1 -1  0 1 1 1 -1  0 0 1 -1 -1 "        // -z
    "0 1 -1 1 -1   0 0 -1 1 1   1 0 1 1 1   1 1 1 1 -1 "         // +y
    "1 1 -1 -1 -1  0 1 1 -1 -1  0 0 1 -1 1  1 0 -1 -1 1 "        // -y
    "1 0 1 -1 -1   1 1 1 1 -1   0 1 1 1 1   0 0 1 -1 1 "         // +x
    "0 0 -1 -1 -1  1 0 -1 -1 1  1 1 -1 1 1  0 1 -1 1 -1";        // -x

TEST_F(SceneDraw, CubeHasItsTwentyFourCornersInOrder) {
    for (int kind : {5, 6, 10, 23}) {
        object(101, 100, 100) = static_cast<uint8_t>(kind);
        expect_corners(capture([kind] { draw_object_cell(kind, 101, 100, 100); }, OBJECT_SCALE),
                       corners(cube_corners));
        EXPECT_EQ(bound_texture(), static_cast<GLint>(texture_ids[kind]));
        EXPECT_EQ(object(101, 100, 100), kind);  // not the player's cell: only drawn
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

TEST_F(SceneDraw, CubeInsideTheCellScaleIsSixTenthsOfACellWide) {
    open_cell_with_rock({{0, 0, 1}});
    object(100, 100, 100) = 12;
    std::vector<Corner> got = capture(
        [] {
            draw_player_cell();
            draw_object_cell(12, 100, 100, 100);
        },
        1.0f);
    ASSERT_EQ(got.size(), 4u + 24u);
    for (size_t i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(std::fabs(got[i].x), 0.5f);
    for (size_t i = 4; i < got.size(); ++i) {
        EXPECT_NEAR(std::fabs(got[i].x), 0.3f, 1e-5);
        EXPECT_NEAR(std::fabs(got[i].y), 0.3f, 1e-5);
        EXPECT_NEAR(std::fabs(got[i].z), 0.3f, 1e-5);
    }
    // Only kind 12's picture (and the floor) is drawn; no rule without blades.
    std::set<Rgb> colours = drawn_colours([] {
        draw_player_cell();
        draw_object_cell(12, 100, 100, 100);
    });
    EXPECT_TRUE(colours.count(slot_colour(12)));
    EXPECT_EQ(object(100, 100, 100), 12);
}

TEST_F(SceneDraw, CubeTakesTheLightColourOfItsCellUnlessTheCellTeleported) {
    std::memset(block_grid, BLOCK_OPEN, CELL_COUNT);
    block_grid[cell_index(101, 100, 101)] = BLOCK_ROCK;  // the floor of the drawn cell
    object(101, 100, 100) = 15;
    torch_step();
    gather_near_lights();
    for (bool teleport : {false, true}) {
        SCOPED_TRACE(teleport);
        cell_x = cell_y = cell_z = 100;
        if (teleport) seam::press('T');
        std::set<Rgb> cell, cube;
        capture([] { draw_block_cell(101, 100, 100); }, BLOCK_SCALE, &cell);
        capture([] { draw_object_cell(15, 101, 100, 100); }, OBJECT_SCALE, &cube);
        ASSERT_EQ(cell.size(), 1u);
        // 22 entries, the torch and the white light each at distance 1:
        // red 11 x (212 / 22) + 11 x (204 / 22), blue 11 x (83 / 22) + 11 x (204 / 22).
        EXPECT_EQ(*cell.begin(), (Rgb{198, 198, 132}));
        if (teleport) {
            // The torch went with the player: the white light alone, 11 x (204 / 11).
            EXPECT_EQ(cube, (std::set<Rgb>{{198, 198, 198}}));
        } else {
            EXPECT_EQ(cube, cell);
        }
    }
}

TEST_F(SceneDraw, TakenBladeItemIsStillDrawnThatFrame) {
    object(100, 100, 100) = OBJ_BLADE_ITEM;
    std::set<Rgb> colours;
    std::vector<Corner> got =
        capture([] { draw_object_cell(OBJ_BLADE_ITEM, 100, 100, 100); }, OBJECT_SCALE, &colours);
    EXPECT_EQ(got.size(), 24u);
    EXPECT_EQ(blades_carried, 1);
    EXPECT_EQ(object(100, 100, 100), OBJ_EMPTY);
    EXPECT_EQ(colours, (std::set<Rgb>{{255, 255, 255}}));
    EXPECT_EQ(lights[0].x, 100);  // the torch step
    EXPECT_TRUE(seam::key_polls().empty());  // T is polled by the cell alone
}

TEST_F(SceneDraw, ProjectToWindowMapsThroughTheCurrentMatrices) {
    glViewport(0, 0, W, H);
    EXPECT_EQ(project_to_window(0.5f, -0.5f, 0.0f), GL_TRUE);
    EXPECT_FLOAT_EQ(projected_x, 240.0f);
    EXPECT_FLOAT_EQ(projected_y, 60.0f);
    EXPECT_FLOAT_EQ(projected_z, 0.5f);
}

}  // namespace
