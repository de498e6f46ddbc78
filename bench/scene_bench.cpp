// Per-cell cost of what draw_block_cell does besides its GL calls: the torch
// step, the T poll and the light colour from a full list of near lights.
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <cstdlib>

#include "platform/seam.h"
#include "scene/cells.h"
#include "scene/lights.h"
#include "shell/gl_window.h"
#include "shell/input.h"
#include "textures/bitmaps.h"
#include "world/world.h"

namespace {

// The start view box: 24 cells a side around the player, with 24 lights
// gathered around him (the torch among them).
void set_up_cells() {
    init_plane_size();
    if (!block_grid) {
        allocate_world();
        reset_grids();
    }
    cell_x = cell_y = cell_z = 100;
    for (int i = 1; i < 128; ++i)
        lights[i] = {100 + i % 9 - 4, 100 + i % 7 - 3, 100 + i % 5 - 2, 200, 180, 160, 5, 1};
    torch_step();
    gather_near_lights();
}

// One cell's work, walking the view box in the frame's order.
void cell_work(benchmark::State& state) {
    int x = 0, y = 0, z = 0;
    unsigned sum = 0;
    for (auto _ : state) {
        torch_step();
        sum += is_key_down('T');
        LightColour c = cell_light_colour(88 + x, 88 + y, 88 + z);
        sum += c.r + c.g + c.b;
        if (++x == 24) {
            x = 0;
            if (++y == 24) y = 0, z = (z + 1) % 24;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.counters["near_lights"] = near_light_count;
}

// A real window with its context, or the benchmark skipped.
bool open_window(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no DISPLAY");
        return false;
    }
    if (!images) allocate_images();
    if (!open_gl_window("TALMIR", 320, 240, COLOR_BITS, 1)) {
        state.SkipWithError("no GL window");
        return false;
    }
    return true;
}

void BM_CellWork_FakeKeys(benchmark::State& state) {
    set_up_cells();
    seam::use_fake_keys(true);
    cell_work(state);
    seam::reset();
}
BENCHMARK(BM_CellWork_FakeKeys);

// The same through the real X backend; needs a display.
void BM_CellWork_RealKeys(benchmark::State& state) {
    set_up_cells();
    seam::reset();
    if (!open_window(state)) return;
    cell_work(state);
    close_gl_window();
}
BENCHMARK(BM_CellWork_RealKeys);

// For scale: a whole draw_block_cell, GL calls included, in a real context:
// a rock cell (0, no batch) and an open cell with three faces (1).
void BM_DrawBlockCell(benchmark::State& state) {
    set_up_cells();
    seam::use_fake_keys(true);
    if (!open_window(state)) return;
    block_grid[cell_index(100, 100, 100)] = state.range(0) ? BLOCK_OPEN : BLOCK_ROCK;
    for (auto _ : state) {
        glPushMatrix();
        glTranslatef(3, 2, -30);  // a few pixels on the screen, as most cells are
        draw_block_cell(100, 100, 100);
        glPopMatrix();
    }
    glFinish();
    close_gl_window();
    seam::reset();
}
BENCHMARK(BM_DrawBlockCell)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
