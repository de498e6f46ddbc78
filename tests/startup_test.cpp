// Start-up seeds the generator from the clock: the first world is the one
// that the calendar second of start-up gives as a seed.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <vector>

#include "platform/seam.h"
#include "shell/winmain.h"
#include "tests/support/temp_dir.h"
#include "world/generate.h"
#include "world/random.h"
#include "world/world.h"

namespace {

TEST(StartUp, FirstWorldIsGeneratedFromTheClock) {
    WorkingFolder folder;  // no bmp_cube here: every bitmap read fails quietly
    seam::reset();
    seam::record_sleeps(true);
    // A state no clock gives these days, so a world left unseeded would show.
    talmir::srand(12345);
    const std::time_t before = std::time(nullptr);
    start_world();
    const std::time_t after = std::time(nullptr);
    const uint32_t state = talmir::rand_state;
    const std::vector<uint8_t> blocks(block_grid, block_grid + CELL_COUNT);
    const std::vector<uint8_t> objects(object_grid, object_grid + CELL_COUNT);

    bool found = false;
    for (std::time_t t = before; t <= after && !found; ++t) {
        reset_grids();
        talmir::srand(static_cast<uint32_t>(t));
        generate_world(GENERATE_ITERATIONS, 0);
        found = talmir::rand_state == state &&
                std::memcmp(block_grid, blocks.data(), CELL_COUNT) == 0 &&
                std::memcmp(object_grid, objects.data(), CELL_COUNT) == 0;
    }
    EXPECT_TRUE(found) << "the first world does not come from the time of start-up";
    seam::reset();
}

}  // namespace
