/*
 * Times world generation from the fixed seed, for variants 0 and 1, and the grid reset on its own.
 * Each benchmark sets the plane size first and allocates the world only when the block grid is
 * still missing.
 */
#include <benchmark/benchmark.h>

#include "world/generate.h"
#include "world/random.h"
#include "world/world.h"

// generate_world for seed 24, as keys 1 and 2 run it; the reset before it is
// not timed.
static void BM_GenerateWorld(benchmark::State& state) {
    init_plane_size();
    if (!block_grid) allocate_world();
    int variant = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // Reseeding every round starts each timed generation on the same random sequence, so every
        // round builds the same world.
        state.PauseTiming();
        reset_grids();
        talmir::srand(REGENERATE_SEED);
        state.ResumeTiming();
        generate_world(GENERATE_ITERATIONS, variant);
        benchmark::DoNotOptimize(object_grid[0]);
    }
}
// A two-second minimum time gathers more iterations of the slow generation.
BENCHMARK(BM_GenerateWorld)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

static void BM_ResetGrids(benchmark::State& state) {
    init_plane_size();
    if (!block_grid) allocate_world();
    for (auto _ : state) {
        reset_grids();
        benchmark::DoNotOptimize(block_grid[0]);
    }
}
BENCHMARK(BM_ResetGrids)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
