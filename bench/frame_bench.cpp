// Real frames of the seed-24 world from the start position, on the X server
// with Mesa, against a baseline that issues the same GL calls for the same
// cells with none of the game's own work: the faces, colours, textures and
// vertices of every cell are worked out once and only the GL calls replayed.
//
// Reports the median time of a frame, of a census frame and of the baseline at
// view radius 12 and 24, with their ratios; both frames also with the key
// polls answered by the test seam, apart from the X server's round trips.
// Run from a folder with bmp_cube in it to draw with the game's pictures.
// TALMIR_FRAME_SHOT=file.ppm also saves the presented window of one frame.
#include <GL/gl.h>
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "overlay/overlay.h"
#include "platform/platform.h"
#include "platform/seam.h"
#include "scene/cells.h"
#include "scene/frame.h"
#include "scene/lights.h"
#include "scene/movement.h"
#include "scene/objects.h"
#include "shell/gl_window.h"
#include "textures/bitmaps.h"
#include "textures/textures.h"
#include "world/generate.h"
#include "world/random.h"
#include "world/world.h"

namespace {

using Clock = std::chrono::steady_clock;

// The cube's texture coordinates, face by face in the cells' face order.
constexpr float cube_tex[6][4][2] = {
    {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{1, 0}, {1, 1}, {0, 1}, {0, 0}},
    {{0, 1}, {0, 0}, {1, 0}, {1, 1}}, {{1, 1}, {0, 1}, {0, 0}, {1, 0}},
    {{1, 0}, {1, 1}, {0, 1}, {0, 0}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}},
};

// Everything the GL calls of one cell need, worked out once.
struct CellCalls {
    float dx, dy, dz;
    LightColour colour;
    unsigned int floor_texture, wall_texture;
    uint8_t faces;  // bit f: face f of cell_faces
    uint8_t object; // 0: no cube
    LightColour object_colour;
    unsigned int object_texture;
};

std::map<int, std::vector<CellCalls>> baseline_cells;

bool open_world() {
    static bool opened = false;
    if (opened) return true;
    init_plane_size();
    allocate_images();
    // The game's pictures when the working folder has them; empty slots otherwise.
    struct stat folder;
    if (stat("bmp_cube", &folder) == 0 && S_ISDIR(folder.st_mode))
        for (const BitmapSlot& b : bitmap_slots) load_bitmap(b.path, b.slot);
    allocate_world();
    reset_grids();
    talmir::srand(REGENERATE_SEED);
    generate_world(GENERATE_ITERATIONS, 0);
    if (!open_gl_window("TALMIR", 320 * window_scale, 240 * window_scale, COLOR_BITS, 0)) {
        std::fprintf(stderr, "no GL window: %s\n", platform_failure_text());
        return false;
    }
    allocate_overlay_buffers();
    build_backdrop();
    opened = true;
    return true;
}

// Every frame starts where the game starts: the collision would otherwise
// carry the player away from the start cell, frame by frame.
void back_to_start(int32_t next_frame) {
    cell_x = cell_y = cell_z = 100;
    cell_offset_x = cell_offset_y = cell_offset_z = 0.5f;
    frame_count = next_frame - 1;
}

void present() {
    present_screen_buffer();
    SwapBuffers(gl_dc);
}

uint8_t faces_toward_rock(int32_t x, int32_t y, int32_t z) {
    const int32_t index = cell_index(x, y, z);
    if (block_grid[index] != BLOCK_OPEN) return 0;
    uint8_t faces = 0;
    for (int f = 0; f < 6; ++f) {
        const CellFace& face = cell_faces[f];
        if (block_grid[index + face.dz * plane_size + face.dy * map_side + face.dx] == BLOCK_ROCK)
            faces |= static_cast<uint8_t>(1 << f);
    }
    return faces;
}

// The cells of the box at the start position, with the torch gathered as in
// every frame after the first.
const std::vector<CellCalls>& cells_for(int radius) {
    std::vector<CellCalls>& cells = baseline_cells[radius];
    if (!cells.empty()) return cells;
    back_to_start(1);
    view_radius = radius;
    update_and_draw_frame();
    back_to_start(1);
    gather_near_lights();
    torch_step();
    for (int32_t z = cell_z - radius; z < cell_z + radius; ++z)
        for (int32_t y = cell_y - radius; y < cell_y + radius; ++y)
            for (int32_t x = cell_x - radius; x < cell_x + radius; ++x) {
                if (!is_interior(x, y, z)) continue;
                const int32_t index = cell_index(x, y, z);
                CellCalls c = {};
                c.dx = static_cast<float>(x - cell_x);
                c.dy = static_cast<float>(y - cell_y);
                c.dz = static_cast<float>(z - cell_z);
                c.colour = cell_light_colour(x, y, z);
                c.floor_texture = texture_ids[object_grid[index] == OBJ_FLOOR_MARK ? 5 : FLOOR_TEXTURE_SLOT];
                c.wall_texture = texture_ids[wall_texture_set];
                c.faces = faces_toward_rock(x, y, z);
                const uint8_t code = object_grid[index];
                if (code == OBJ_BLADE_ITEM || code == OBJ_QARN ||
                    (code >= OBJ_MONSTER_FIRST && code <= OBJ_MONSTER_LAST)) {
                    c.object = code;
                    c.object_colour = c.colour;
                    c.object_texture = texture_ids[code];
                }
                cells.push_back(c);
            }
    return cells;
}

void replay_cells(const std::vector<CellCalls>& cells) {
    for (const CellCalls& c : cells) {
        glPushMatrix();
        glTranslatef(c.dx, c.dy, c.dz);
        glDisable(GL_LIGHT1);
        glDisable(GL_LIGHT2);
        glEnable(GL_COLOR_MATERIAL);
        glColor3ub(c.colour.r, c.colour.g, c.colour.b);
        glScalef(BLOCK_SCALE, BLOCK_SCALE, BLOCK_SCALE);
        glBindTexture(GL_TEXTURE_2D, c.floor_texture);
        glBegin(GL_QUADS);
        if (c.faces & 1) emit_face(cell_faces[FACE_FLOOR]);
        glEnd();
        glBindTexture(GL_TEXTURE_2D, c.wall_texture);
        glBegin(GL_QUADS);
        if (c.faces & 2) emit_face(cell_faces[FACE_CEILING]);
        glEnd();
        glBegin(GL_QUADS);
        for (int f = FACE_PLUS_Y; f <= FACE_MINUS_X; ++f)
            if (c.faces & (1 << f)) emit_face(cell_faces[f]);
        glEnd();
        if (c.object) {
            glDisable(GL_LIGHT1);
            glDisable(GL_LIGHT2);
            glEnable(GL_COLOR_MATERIAL);
            glColor3ub(c.object_colour.r, c.object_colour.g, c.object_colour.b);
            glBindTexture(GL_TEXTURE_2D, c.object_texture);
            glScalef(OBJECT_SCALE, OBJECT_SCALE, OBJECT_SCALE);
            glBegin(GL_QUADS);
            for (int f = 0; f < 6; ++f) emit_face(cell_faces[f], cube_tex[f]);
            glEnd();
        }
        glPopMatrix();
    }
}

// The frame's own GL calls around the replayed cells.
void baseline_frame(const std::vector<CellCalls>& cells) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    glViewport(0, 0, OVERLAY_WIDTH, OVERLAY_HEIGHT);
    set_camera();
    replay_cells(cells);
    glLoadIdentity();
    glReadPixels(0, 0, OVERLAY_WIDTH, OVERLAY_HEIGHT, GL_RGB, GL_UNSIGNED_BYTE, readback_buffer);
    glDisable(GL_TEXTURE_2D);
    const float k = static_cast<float>(window_scale);
    glPixelZoom(k, k);
    glEnable(GL_TEXTURE_2D);
}

// The view box in feedback mode: what reaches the rasteriser, vertex by
// vertex, with colour and texture coordinates.
std::vector<float> feedback_of(void (*draw)(int), int radius) {
    std::vector<float> buffer(1 << 24);
    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D_COLOR_TEXTURE, buffer.data());
    glRenderMode(GL_FEEDBACK);
    glLoadIdentity();
    set_camera();
    draw(radius);
    const GLint used = glRenderMode(GL_RENDER);
    buffer.resize(used < 0 ? 0 : static_cast<size_t>(used));
    return buffer;
}

double median_ms(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times.empty() ? 0.0 : times[times.size() / 2];
}

// One frame of the given kind, timed, then presented as the main loop does.
template <class Work>
double timed(Work work) {
    const auto start = Clock::now();
    work();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    present();
    return ms;
}

void game_frame(int32_t next_frame) {
    back_to_start(next_frame);
    update_and_draw_frame();
}

// The kinds of frame take turns, so that a change in the machine's load
// weighs on all of them alike: the baseline, a normal frame, a census frame
// (the next frame a multiple of 100), and both frames again with the key polls
// answered by the test seam instead of the X server, which shows what the
// server's round trips cost.
void BM_Frames(benchmark::State& state) {
    if (!open_world()) return state.SkipWithError("no window");
    const int radius = static_cast<int>(state.range(0));
    const std::vector<CellCalls>& cells = cells_for(radius);
    view_radius = radius;
    std::vector<double> base, frame, census, seam_keys, census_seam;
    for (auto _ : state) {
        base.push_back(timed([&] {
            back_to_start(2);
            baseline_frame(cells);
        }));
        frame.push_back(timed([] { game_frame(2); }));
        census.push_back(timed([] { game_frame(CENSUS_PERIOD); }));
        seam::use_fake_keys(true);
        seam_keys.push_back(timed([] { game_frame(2); }));
        census_seam.push_back(timed([] { game_frame(CENSUS_PERIOD); }));
        seam::use_fake_keys(false);
        seam::clear_key_polls();
        state.SetIterationTime(
            (base.back() + frame.back() + census.back() + seam_keys.back() + census_seam.back()) / 1000.0);
    }
    const double b = median_ms(base), f = median_ms(frame), c = median_ms(census), k = median_ms(seam_keys),
                 kc = median_ms(census_seam);
    state.counters["baseline_ms"] = b;
    state.counters["frame_ms"] = f;
    state.counters["census_ms"] = c;
    state.counters["seam_keys_ms"] = k;
    state.counters["seam_census_ms"] = kc;
    state.counters["frame/base"] = f / b;
    state.counters["census/frame"] = c / f;
    state.counters["seam_keys/base"] = k / b;
    state.counters["seam_census/seam_keys"] = kc / k;
}

// Normal frames alone with the key polls answered by the seam: the one to
// profile for the game's own work.
void BM_SeamFrame(benchmark::State& state) {
    if (!open_world()) return state.SkipWithError("no window");
    view_radius = static_cast<int>(state.range(0));
    seam::use_fake_keys(true);
    for (auto _ : state) {
        game_frame(2);
        present();
        seam::clear_key_polls();
    }
    seam::use_fake_keys(false);
    seam::clear_key_polls();
}

// The census alone, over the seed-24 world.
void BM_Census(benchmark::State& state) {
    if (!open_world()) return state.SkipWithError("no window");
    for (auto _ : state) {
        take_census();
        benchmark::DoNotOptimize(monsters_left);
    }
}

BENCHMARK(BM_Census)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeamFrame)->Arg(12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frames)->Arg(12)->Iterations(150)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frames)->Arg(24)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);

// The baseline stands for the game's calls only if both hand the rasteriser
// the same vertices, colours and texture coordinates.
void check_baseline(int radius) {
    const std::vector<CellCalls>& cells = cells_for(radius);
    static const std::vector<CellCalls>* replayed = nullptr;
    replayed = &cells;
    back_to_start(2);
    view_radius = radius;
    gather_near_lights();
    torch_step();
    const std::vector<float> game = feedback_of([](int) { draw_view_box(); }, radius);
    back_to_start(2);
    const std::vector<float> base = feedback_of([](int) { replay_cells(*replayed); }, radius);
    std::printf("baseline at radius %d: %zu feedback values, %s the frame's\n", radius, base.size(),
                game == base ? "the same as" : "DIFFERENT FROM");
}

// From the open cell nearest the start along +x, looking level with the mouse
// at the window's centre; the short view radius leaves part of the view
// undrawn, so that the backdrop shows beside the dungeon.
void save_shot(const char* path) {
    back_to_start(2);
    while (cell_x < map_side - 2 && block_grid[cell_index(cell_x, cell_y, cell_z)] != BLOCK_OPEN) cell_x++;
    view_yaw = 340.0f;
    view_pitch = 90.0f;
    view_radius = 2;
    update_and_draw_frame();
    update_and_draw_frame();
    present_screen_buffer();
    const int w = 320 * window_scale, h = 240 * window_scale;
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    SwapBuffers(gl_dc);
    FILE* f = std::fopen(path, "wb");
    if (!f) return;
    std::fprintf(f, "P6\n%d %d\n255\n", w, h);
    for (int y = h - 1; y >= 0; --y) std::fwrite(&pixels[static_cast<size_t>(y) * w * 3], 3, w, f);
    std::fclose(f);
    std::printf("saved %s\n", path);
    view_yaw = view_pitch = 0.0f;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!open_world()) return 1;
    if (const char* shot = std::getenv("TALMIR_FRAME_SHOT")) save_shot(shot);
    check_baseline(12);
    check_baseline(24);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
