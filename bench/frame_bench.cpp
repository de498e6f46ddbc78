// Real frames of the seed-24 world from the start position, on the X server
// with Mesa: the game's frame (BM_Frame/V) against the same frame with the full
// per-cell GL pattern (BM_FullPattern/V, tests/support/full_pattern.h), which
// gives the same pixels and the same world, at view radius V = 4, 12 and 24,
// one after the other at each radius. BM_FrameVsFullPattern/V takes turns
// between the two, frame by frame, so that a change in the machine's load
// weighs on both alike, and gives the medians and their ratio.
//
// Run from a folder with bmp_cube in it to draw with the game's pictures.
// TALMIR_FRAME_SHOT=file.ppm also saves the presented window of one frame.
#include <GL/gl.h>
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "overlay/overlay.h"
#include "platform/platform.h"
#include "platform/seam.h"
#include "scene/frame.h"
#include "scene/movement.h"
#include "shell/gl_window.h"
#include "tests/support/full_pattern.h"
#include "textures/bitmaps.h"
#include "textures/textures.h"
#include "world/generate.h"
#include "world/random.h"
#include "world/world.h"

namespace {

using Clock = std::chrono::steady_clock;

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

double median_ms(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times.empty() ? 0.0 : times[times.size() / 2];
}

// One frame from the start, as the main loop calls it, timed; then presented
// as the main loop does, outside the time.
double timed_frame(int (*frame)()) {
    back_to_start(2);
    const auto start = Clock::now();
    frame();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    present();
    return ms;
}

void frames_of(benchmark::State& state, int (*frame)()) {
    if (!open_world()) return state.SkipWithError("no window");
    view_radius = static_cast<int>(state.range(0));
    timed_frame(frame);  // the torch gathered, as in every frame after the first
    for (auto _ : state) {
        back_to_start(2);
        frame();
        state.PauseTiming();
        present();
        state.ResumeTiming();
    }
}

// The game's frame.
void BM_Frame(benchmark::State& state) { frames_of(state, update_and_draw_frame); }
// The same frame with every cell's GL pattern in full.
void BM_FullPattern(benchmark::State& state) { frames_of(state, full_pattern_frame); }

// The two in turns, the order swapped every round.
void BM_FrameVsFullPattern(benchmark::State& state) {
    if (!open_world()) return state.SkipWithError("no window");
    view_radius = static_cast<int>(state.range(0));
    timed_frame(update_and_draw_frame);
    std::vector<double> frame, full;
    bool frame_first = true;
    for (auto _ : state) {
        if (frame_first) frame.push_back(timed_frame(update_and_draw_frame));
        full.push_back(timed_frame(full_pattern_frame));
        if (!frame_first) frame.push_back(timed_frame(update_and_draw_frame));
        frame_first = !frame_first;
        state.SetIterationTime((frame.back() + full.back()) / 1000.0);
    }
    const double f = median_ms(frame), p = median_ms(full);
    state.counters["frame_ms"] = f;
    state.counters["full_pattern_ms"] = p;
    state.counters["full/frame"] = f > 0 ? p / f : 0;
}

// Normal frames alone with the key polls answered by the seam: the one to
// profile for the game's own work.
void BM_SeamFrame(benchmark::State& state) {
    if (!open_world()) return state.SkipWithError("no window");
    view_radius = static_cast<int>(state.range(0));
    seam::use_fake_keys(true);
    for (auto _ : state) {
        back_to_start(2);
        update_and_draw_frame();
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

// The frame and its full-pattern reference, radius by radius, each pair
// close together in time.
void register_benchmarks() {
    benchmark::RegisterBenchmark("BM_Census", BM_Census)->Unit(benchmark::kMillisecond);
    for (int radius : {4, 12, 24}) {
        benchmark::RegisterBenchmark("BM_FullPattern", BM_FullPattern)->Arg(radius)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_Frame", BM_Frame)->Arg(radius)->Unit(benchmark::kMillisecond);
    }
    for (int radius : {4, 12, 24})
        benchmark::RegisterBenchmark("BM_FrameVsFullPattern", BM_FrameVsFullPattern)
            ->Arg(radius)
            ->Iterations(radius == 24 ? 30 : 100)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_SeamFrame", BM_SeamFrame)->Arg(12)->Unit(benchmark::kMillisecond);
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
    register_benchmarks();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
