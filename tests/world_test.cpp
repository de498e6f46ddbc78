/*
 * Checks the world model: the seeded generator's exact sequence and recurrence, the cell indexing
 * and start values, the carving and generation of the two 256-cubed grids, and the random
 * placement of lights around the player. The World fixture allocates the grids once per process;
 * before each test it refills them, resets game state and the seam, and records sleeps. Many tests
 * replay talmir::rand draws by hand to predict what generate_world or place_random_lights must
 * produce, so they pin both the values and the number and order of draws. Grids and globals live
 * across tests in one process, so one test restores the lights and player cell it changes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "platform/seam.h"
#include "tests/support/large_pages.h"
#include "world/generate.h"
#include "world/lights.h"
#include "world/random.h"
#include "world/world.h"
#include "tests/support/game_state.h"

namespace {

// The start values as the program has them before anything runs; tests run
// later in the same process may change the globals themselves.
struct StartValues {
    int32_t cell_x, cell_y, cell_z;
    float cell_offset_x, prev_cell_offset_z;
    int32_t blades_carried, frame_count;
    uint8_t window_active, fullscreen_requested;
    int32_t wall_texture_set, window_scale, view_radius;
};
// Filled during static initialisation, before any test runs, in the field order of StartValues;
// the two orders must match or the start-value checks compare the wrong globals.
const StartValues at_load = {cell_x,         cell_y,          cell_z,           cell_offset_x,
                             prev_cell_offset_z, blades_carried, frame_count,    window_active,
                             fullscreen_requested, wall_texture_set, window_scale, view_radius};

class World : public testing::Test {
protected:
    // The lights as allocate_world leaves them, before any test places one.
    static inline std::vector<LightRec> new_lights;

    // gtest runs this once per fixture class, so World, CarveBox and EnclosedLights each reach it;
    // the block_grid check lets only the first call allocate, and new_lights is captured only
    // then, before any light is placed.
    static void SetUpTestSuite() {
        if (block_grid) return;
        allocate_world();
        new_lights.assign(lights, lights + light_capacity);
    }
    void SetUp() override {
        // Every test starts from reset grids, fresh game state and a cleared seam; recording
        // sleeps lets seam::sleeps() list the pause that light placement takes.
        reset_grids();
        reset_game_state();
        seam::reset();
        seam::record_sleeps(true);
    }
    void TearDown() override { seam::reset(); }

    static void generate(uint32_t seed, int variant) {
        // Resetting before seeding makes carving start from the reset grids whatever the last test
        // left, and seeding just before generate_world makes the world depend only on seed and
        // variant.
        reset_grids();
        talmir::srand(seed);
        generate_world(GENERATE_ITERATIONS, variant);
    }

    // Both grids are indexed as x + 256*y + 65536*z; for example (1,2,3) is 1 + 512 + 196608 =
    // 197121.
    static uint8_t block(int x, int y, int z) { return block_grid[cell_index(x, y, z)]; }
    static uint8_t object(int x, int y, int z) { return object_grid[cell_index(x, y, z)]; }

    static bool is_border(int x, int y, int z) { return !is_interior(x, y, z); }
};

struct Counts {
    long blades = 0, qarn = 0, monsters = 0, other = 0;
};

// Scans only cells 1 to size-2 on each axis and sorts each non-empty object code into blades,
// qarn, the inclusive monster code range, or anything else, which the generation test expects to
// stay zero.
Counts interior_counts() {
    Counts c;
    for (int z = 1; z < map_levels - 1; ++z)
        for (int y = 1; y < map_side - 1; ++y)
            for (int x = 1; x < map_side - 1; ++x) {
                uint8_t code = object_grid[cell_index(x, y, z)];
                if (code == OBJ_BLADE_ITEM)
                    ++c.blades;
                else if (code == OBJ_QARN)
                    ++c.qarn;
                else if (code >= OBJ_MONSTER_FIRST && code <= OBJ_MONSTER_LAST)
                    ++c.monsters;
                else if (code != OBJ_EMPTY)
                    ++c.other;
            }
    return c;
}

TEST(Generator, SequencesArePinned) {
    // Each draw advances the state by state*214013+2531011 modulo 2^32; seed 24 is the one the
    // world tests build on, so these values fix every world below.
    talmir::srand(1);
    EXPECT_EQ(talmir::rand(), 41);
    EXPECT_EQ(talmir::rand(), 18467);
    EXPECT_EQ(talmir::rand(), 6334);
    talmir::srand(24);
    EXPECT_EQ(talmir::rand(), 116);
    EXPECT_EQ(talmir::rand(), 3537);
}

TEST(Generator, StaysWithinFifteenBitsAndIgnoresTheCLibrary) {
    // An all-ones seed, 100,000 draws and a std::rand call partway through: the outputs must reach
    // both 0 and 32767, and the C library's generator must share no state with this one.
    talmir::srand(0xFFFFFFFFu);
    std::srand(7);  // the C library's generator must not disturb ours
    int lo = 32767, hi = 0;
    for (int i = 0; i < 100000; ++i) {
        if (i == 500) (void)std::rand();
        int r = talmir::rand();
        lo = std::min(lo, r);
        hi = std::max(hi, r);
    }
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 32767);
    // The state is the plain linear recurrence.
    talmir::srand(1);
    talmir::rand();
    // After srand(1) and one draw the state is 214013 + 2531011 = 2745024, so seeding stores the
    // seed as the state with no further mixing.
    EXPECT_EQ(talmir::rand_state, 1u * 214013u + 2531011u);
}

TEST(WorldModel, CellIndexAndStartValues) {
    // x varies fastest, then y, then z, so (255,255,255) is the last of the 16,777,216 cells.
    EXPECT_EQ(plane_size, 65536);
    EXPECT_EQ(cell_index(0, 0, 0), 0);
    EXPECT_EQ(cell_index(1, 0, 0), 1);
    EXPECT_EQ(cell_index(0, 1, 0), 256);
    EXPECT_EQ(cell_index(0, 0, 1), 65536);
    EXPECT_EQ(cell_index(255, 255, 255), 16777215);
    EXPECT_EQ(CELL_COUNT, 16777216);
    EXPECT_EQ(at_load.cell_x, 100);
    EXPECT_EQ(at_load.cell_y, 100);
    EXPECT_EQ(at_load.cell_z, 100);
    EXPECT_EQ(at_load.cell_offset_x, 0.5f);
    EXPECT_EQ(at_load.prev_cell_offset_z, 0.5f);
    EXPECT_EQ(at_load.blades_carried, 0);
    EXPECT_EQ(at_load.frame_count, 0);
    EXPECT_EQ(at_load.window_active, 1);
    EXPECT_EQ(at_load.fullscreen_requested, 1);
    EXPECT_EQ(at_load.wall_texture_set, 1);
    EXPECT_EQ(at_load.window_scale, 3);
    EXPECT_EQ(at_load.view_radius, 12);
    // Capacities of the fixed tables are pinned with the start values.
    EXPECT_EQ(image_slot_count, 100);
    EXPECT_EQ(entity_capacity, 10000);
    EXPECT_EQ(light_capacity, 1024);
    EXPECT_EQ(near_light_limit, 24);
}

TEST_F(World, NewLightsAreUnplaced) {
    ASSERT_EQ(new_lights.size(), static_cast<size_t>(light_capacity));
    for (int i = 0; i < light_capacity; ++i) ASSERT_EQ(new_lights[i].placed, 0) << i;
}

// Start-up touches both grids whole: on 2 MiB pages that costs a few dozen
// page faults instead of eight thousand.
TEST_F(World, GridsLieOnLargePages) {
    for (const uint8_t* grid : {block_grid, object_grid}) {
        // Alignment is required always; the advice on the pages is required only where the system
        // offers large pages.
        EXPECT_TRUE(large_pages::aligned(grid));
        if (large_pages::offered()) {
            EXPECT_TRUE(large_pages::advised(grid, CELL_COUNT));
        }
    }
}

TEST_F(World, ResetFillsBothGridsAndTouchesNothingElse) {
    // Generating first leaves open cells and objects for the reset to clear; cell_x and
    // blades_carried are set to show that reset_grids leaves game state alone.
    generate(24, 0);
    cell_x = 3;
    blades_carried = 9;
    reset_grids();
    EXPECT_TRUE(std::all_of(block_grid, block_grid + CELL_COUNT, [](uint8_t b) { return b == 1; }));
    EXPECT_TRUE(std::all_of(object_grid, object_grid + CELL_COUNT, [](uint8_t o) { return o == 0; }));
    EXPECT_EQ(cell_x, 3);
    EXPECT_EQ(blades_carried, 9);
}

TEST_F(World, FirstRoomOfSeed24) {
    talmir::srand(24);
    // The first six draws after srand(24) are replayed: a size of 1 to 5 per axis, then a corner
    // of 0 to 255 per axis, giving 2 by 3 by 5 at (116,149,54).
    int sx = talmir::rand() % 5 + 1, sy = talmir::rand() % 5 + 1, sz = talmir::rand() % 5 + 1;
    int x = talmir::rand() % 256, y = talmir::rand() % 256, z = talmir::rand() % 256;
    EXPECT_EQ(sx, 2);
    EXPECT_EQ(sy, 3);
    EXPECT_EQ(sz, 5);
    EXPECT_EQ(x, 116);
    EXPECT_EQ(y, 149);
    EXPECT_EQ(z, 54);
    for (int variant : {0, 1}) {
        generate(24, variant);
        // Both variants must leave every cell of that box open, x 116..117, y 149..151, z 54..58.
        for (int cz = 54; cz < 59; ++cz)
            for (int cy = 149; cy < 152; ++cy)
                for (int cx = 116; cx < 118; ++cx)
                    ASSERT_EQ(block(cx, cy, cz), BLOCK_OPEN) << variant << ": " << cx << "," << cy << "," << cz;
    }
}

TEST_F(World, FirstCorridorOfSeed24) {
    talmir::srand(24);
    // Skips (100000/3)*2*6+3 = 399,999 draws; the next four give a choice of three and a cell, and
    // variant 1 must then have opened an 18-cell run along y from 146 to 163 at x 239, z 224.
    for (int i = 0; i < (100000 / 3) * 2 * 6 + 3; ++i) talmir::rand();
    EXPECT_EQ(talmir::rand() % 3, 2);
    EXPECT_EQ(talmir::rand() % 256, 239);
    EXPECT_EQ(talmir::rand() % 256, 146);
    EXPECT_EQ(talmir::rand() % 256, 224);
    generate(24, 1);
    for (int y = 146; y < 164; ++y) ASSERT_EQ(block(239, y, 224), BLOCK_OPEN) << y;
}

TEST_F(World, SameSeedAndVariantGiveTheSameBytes) {
    for (int variant : {0, 1}) {
        generate(24, variant);
        std::vector<uint8_t> blocks(block_grid, block_grid + CELL_COUNT);
        std::vector<uint8_t> objects(object_grid, object_grid + CELL_COUNT);
        // Saving the state as well as the bytes shows that the second run took the same number of
        // draws.
        uint32_t state = talmir::rand_state;
        talmir::rand();  // the world must not depend on draws made before the seed
        generate(24, variant);
        EXPECT_EQ(std::memcmp(blocks.data(), block_grid, CELL_COUNT), 0) << variant;
        EXPECT_EQ(std::memcmp(objects.data(), object_grid, CELL_COUNT), 0) << variant;
        EXPECT_EQ(talmir::rand_state, state) << variant;
    }
}

// Digests of the seed-24 worlds and the generator state after them, as a plain
// cell-by-cell implementation of the generation gives them: any change of a
// byte or of the order of draws shows here.
TEST_F(World, Seed24WorldsMatchTheirDigests) {
    struct Case {
        int variant;
        uint64_t digest;
        uint32_t state;
    };
    for (Case c : {Case{0, 0xd7af8f7a10735180ull, 0x44cbb047u}, Case{1, 0x977097bf02af2ef0ull, 0xe60e6761u}}) {
        generate(24, c.variant);
        // Starts at the offset basis and multiplies by the prime after each xor, the 64-bit FNV-1a
        // scheme, fed the block then the object byte of every cell in index order, so a byte moved
        // between grids changes the digest too.
        uint64_t h = 1469598103934665603ull;
        for (int i = 0; i < CELL_COUNT; ++i) {
            h = (h ^ block_grid[i]) * 1099511628211ull;
            h = (h ^ object_grid[i]) * 1099511628211ull;
        }
        EXPECT_EQ(h, c.digest) << c.variant;
        EXPECT_EQ(talmir::rand_state, c.state) << c.variant;
    }
}

TEST_F(World, VariantsDiffer) {
    generate(24, 0);
    std::vector<uint8_t> rooms(block_grid, block_grid + CELL_COUNT);
    generate(24, 1);
    EXPECT_NE(std::memcmp(rooms.data(), block_grid, CELL_COUNT), 0);
}

TEST_F(World, GenerationPlacesExactCountsOnOpenInteriorCells) {
    for (int variant : {0, 1}) {
        generate(24, variant);
        Counts c = interior_counts();
        // The totals hold only if every placement lands somewhere; the loop below then requires
        // each interior object to sit on an open cell, while border cells are left to the next
        // test.
        EXPECT_EQ(c.blades, 100000) << variant;
        EXPECT_EQ(c.qarn, 420) << variant;
        EXPECT_EQ(c.monsters, 10000) << variant;
        EXPECT_EQ(c.other, 0) << variant;
        for (int i = 0; i < CELL_COUNT; ++i) {
            if (object_grid[i] == OBJ_EMPTY) continue;
            // Inverts cell_index: 197121 gives x 1, y 2, z 3.
            int x = i % 256, y = (i / 256) % 256, z = i / 65536;
            if (is_interior(x, y, z)) {
                ASSERT_EQ(block_grid[i], BLOCK_OPEN) << "object in rock at " << i;
            }
        }
    }
}

TEST_F(World, BorderStaysRockAndHoldsOnlyFirstMonsterMarks) {
    for (int variant : {0, 1}) {
        generate(24, variant);
        long marks = 0;
        for (int z = 0; z < 256; ++z)
            for (int y = 0; y < 256; ++y)
                for (int x = 0; x < 256; ++x) {
                    if (!is_border(x, y, z)) continue;
                    ASSERT_EQ(block(x, y, z), BLOCK_ROCK);
                    uint8_t o = object(x, y, z);
                    // Border cells must stay rock and may carry only the first monster code, never
                    // another object.
                    ASSERT_TRUE(o == OBJ_EMPTY || o == OBJ_MONSTER_FIRST);
                    marks += o == OBJ_MONSTER_FIRST;
                }
        // 10,000 tries over the whole grid hit the 2.3% border about 230 times.
        EXPECT_GT(marks, 100) << variant;
        EXPECT_LT(marks, 400) << variant;
    }
}

TEST_F(World, OpensBothGridValuesOnly) {
    generate(24, 1);
    EXPECT_TRUE(std::all_of(block_grid, block_grid + CELL_COUNT, [](uint8_t b) { return b <= 1; }));
    // Only block values 0 and 1 may appear, and over a million of the 16,777,216 cells must be
    // open.
    long open = std::count(block_grid, block_grid + CELL_COUNT, BLOCK_OPEN);
    EXPECT_GT(open, 1000000);
}

struct BoxCase {
    int sx, sy, sz, x0, y0, z0;
    // Each pair is the range expected open on an axis after clipping the box to the interior.
    int x_first, x_last, y_first, y_last, z_first, z_last;  // empty when first > last
};

class CarveBox : public World, public testing::WithParamInterface<BoxCase> {};

TEST_P(CarveBox, OpensOnlyTheInteriorPartOfTheBox) {
    const BoxCase& c = GetParam();
    carve_box(c.sx, c.sy, c.sz, c.x0, c.y0, c.z0);
    long expected = 0;
    // The open count must equal the clipped volume exactly, so nothing outside the box opens; the
    // 3 by 1 by 1 box at x 0 keeps x 1..2, a volume of 2.
    if (c.x_first <= c.x_last && c.y_first <= c.y_last && c.z_first <= c.z_last)
        expected = long(c.x_last - c.x_first + 1) * (c.y_last - c.y_first + 1) * (c.z_last - c.z_first + 1);
    EXPECT_EQ(std::count(block_grid, block_grid + CELL_COUNT, BLOCK_OPEN), expected);
    for (int z = c.z_first; z <= c.z_last; ++z)
        for (int y = c.y_first; y <= c.y_last; ++y)
            for (int x = c.x_first; x <= c.x_last; ++x) ASSERT_EQ(block(x, y, z), BLOCK_OPEN);
    // Carving opens blocks only and places no objects.
    EXPECT_TRUE(std::all_of(object_grid, object_grid + CELL_COUNT, [](uint8_t o) { return o == 0; }));
}

// A box wholly inside stays whole; a corner at 255 on any axis, or at 0 on every axis, opens
// nothing; a box crossing x 0 loses that layer; 18 cells from 240 or 250 are cut at 254.
INSTANTIATE_TEST_SUITE_P(
    Clipping, CarveBox,
    testing::Values(BoxCase{2, 3, 5, 116, 149, 54, 116, 117, 149, 151, 54, 58},
                    BoxCase{5, 5, 5, 255, 10, 10, 1, 0, 1, 0, 1, 0},
                    BoxCase{5, 5, 5, 10, 255, 10, 1, 0, 1, 0, 1, 0},
                    BoxCase{5, 5, 5, 10, 10, 255, 1, 0, 1, 0, 1, 0},
                    BoxCase{3, 1, 1, 0, 7, 7, 1, 2, 7, 7, 7, 7},
                    BoxCase{1, 18, 1, 100, 240, 100, 100, 100, 240, 254, 100, 100},
                    BoxCase{18, 1, 1, 250, 4, 4, 250, 254, 4, 4, 4, 4},
                    BoxCase{1, 1, 18, 0, 0, 0, 1, 0, 1, 0, 1, 0}));

TEST_F(World, OtherVariantsDoNothing) {
    // srand(5) leaves the state at 5, so an unchanged state after each call shows that variants
    // other than 0 and 1 draw nothing.
    talmir::srand(5);
    for (int variant : {-1, 2, 7}) {
        generate_world(GENERATE_ITERATIONS, variant);
        EXPECT_EQ(talmir::rand_state, 5u) << variant;
    }
    EXPECT_TRUE(std::all_of(block_grid, block_grid + CELL_COUNT, [](uint8_t b) { return b == 1; }));
    EXPECT_TRUE(std::all_of(object_grid, object_grid + CELL_COUNT, [](uint8_t o) { return o == 0; }));
}

// --- random lights ---------------------------------------------------------

void open_box(int x0, int y0, int z0, int side) { carve_box(side, side, side, x0, y0, z0); }

TEST_F(World, LightsLandOnOpenCellsNearThePlayerWithTheirColours) {
    open_box(90, 90, 90, 20);
    // Candidates are the player cell plus rand%20-10 per axis, an offset of -10 to 9, so 100 gives
    // 90..109, all inside the opened box of side 20, and every first try lands.
    cell_x = cell_y = cell_z = 100;
    talmir::srand(3);
    place_random_lights();
    for (int i = 0; i < RELIGHT_COUNT; ++i) {
        const LightRec& l = lights[i];
        ASSERT_EQ(l.placed, 1) << i;
        EXPECT_GE(l.x, 90);
        EXPECT_LE(l.x, 109);
        EXPECT_GE(l.z, 90);
        EXPECT_LE(l.z, 109);
        EXPECT_EQ(block(l.x, l.y, l.z), BLOCK_OPEN);
        // Colours come from rand%156+100, so each channel lies in 100..255; every record gets
        // range 5.
        EXPECT_GE(l.r, 100);
        EXPECT_GE(l.b, 100);
        EXPECT_EQ(l.range, 5);
    }
    for (int i = RELIGHT_COUNT; i < light_capacity; ++i) EXPECT_EQ(lights[i].placed, 0);
    // Each call to place_random_lights sleeps once, for 500.
    EXPECT_EQ(seam::sleeps(), std::vector<DWORD>{500});
    // Every try hits an open cell: exactly six draws per record.
    talmir::srand(3);
    // Three position draws and three colour draws for each of 128 records when no candidate is
    // rejected.
    for (int i = 0; i < 6 * 128; ++i) talmir::rand();
    uint32_t expected = talmir::rand_state;
    talmir::srand(3);
    place_random_lights();
    EXPECT_EQ(talmir::rand_state, expected);
}

TEST_F(World, LightsFollowTheDrawsExactly) {
    open_box(90, 90, 90, 20);
    talmir::srand(11);
    // Replays the first record's draws in the order place_random_lights takes them, x, y, z, then
    // red, green, blue; the expectation assumes the player cell SetUp leaves is 100 on each axis.
    int x = 100 + talmir::rand() % 20 - 10, y = 100 + talmir::rand() % 20 - 10, z = 100 + talmir::rand() % 20 - 10;
    int r = talmir::rand() % 156 + 100, g = talmir::rand() % 156 + 100, b = talmir::rand() % 156 + 100;
    talmir::srand(11);
    place_random_lights();
    EXPECT_EQ(lights[0].x, x);
    EXPECT_EQ(lights[0].y, y);
    EXPECT_EQ(lights[0].z, z);
    EXPECT_EQ(lights[0].r, r);
    EXPECT_EQ(lights[0].g, g);
    EXPECT_EQ(lights[0].b, b);
}

TEST_F(World, SameStateGivesTheSameLights) {
    generate(24, 0);
    talmir::srand(77);
    place_random_lights();
    // The second call starts from the same state and must reproduce the position, red channel and
    // placed flag of every record.
    std::vector<LightRec> first(lights, lights + RELIGHT_COUNT);
    talmir::srand(77);
    place_random_lights();
    for (int i = 0; i < RELIGHT_COUNT; ++i) {
        EXPECT_EQ(lights[i].x, first[i].x);
        EXPECT_EQ(lights[i].y, first[i].y);
        EXPECT_EQ(lights[i].z, first[i].z);
        EXPECT_EQ(lights[i].r, first[i].r);
        EXPECT_EQ(lights[i].placed, first[i].placed);
    }
    EXPECT_EQ(seam::sleeps(), (std::vector<DWORD>{500, 500}));
}

TEST_F(World, CandidatesOutsideTheGridAreRejected) {
    // Opens 1..29 on each axis; the player at y 250 has candidates at y 240..259, and those from
    // 256 up lie past the grid and must be rejected.
    open_box(0, 0, 0, 30);  // interior cells 1..29 open
    cell_x = 5;
    cell_y = 250;
    cell_z = 5;
    // Opens y 226..254 next to the player so that candidates near it can land.
    carve_box(30, 30, 30, 0, 226, 0);
    talmir::srand(9);
    place_random_lights();
    for (int i = 0; i < RELIGHT_COUNT; ++i) {
        if (!lights[i].placed) continue;
        EXPECT_GE(lights[i].x, 0);
        EXPECT_LT(lights[i].y, 256);
        EXPECT_GE(lights[i].z, 0);
        EXPECT_EQ(block(lights[i].x, lights[i].y, lights[i].z), BLOCK_OPEN);
    }
}

// With every cell open, each record takes its first candidate inside the
// grid. A candidate past a face of the grid is never taken, even where its
// index would land on an open cell of the row or level beside it.
TEST_F(World, CandidatesPastEveryFaceOfTheGridAreRejected) {
    // The lights and the player's cell go back as they were, for the tests
    // that come after in the same process.
    const std::vector<LightRec> saved(lights, lights + light_capacity);
    // Every cell open, border included, so any candidate inside the grid is accepted and only the
    // faces reject.
    std::memset(block_grid, BLOCK_OPEN, CELL_COUNT);
    // Each cell lies near one face: at 5 an offset below -5 goes negative, at 250 an offset above
    // 5 reaches 256 or more.
    const int32_t cells[][3] = {{5, 100, 100}, {250, 100, 100}, {100, 5, 100},
                                {100, 250, 100}, {100, 100, 5}, {100, 100, 250}};
    for (const auto& cell : cells) {
        SCOPED_TRACE(testing::Message() << cell[0] << ", " << cell[1] << ", " << cell[2]);
        cell_x = cell[0];
        cell_y = cell[1];
        cell_z = cell[2];
        talmir::srand(31);
        place_random_lights();
        talmir::srand(31);
        int rejected = 0;
        for (int i = 0; i < RELIGHT_COUNT; ++i) {
            int32_t want[3];
            for (;;) {
                // A rejected candidate costs its three position draws only; the three colour draws
                // follow the accepted one.
                for (int axis = 0; axis < 3; ++axis) want[axis] = cell[axis] + talmir::rand() % 20 - 10;
                if (std::all_of(want, want + 3, [](int32_t v) { return v >= 0 && v < 256; })) break;
                rejected += 1;
            }
            for (int channel = 0; channel < 3; ++channel) talmir::rand();
            ASSERT_EQ(lights[i].placed, 1) << i;
            EXPECT_EQ(lights[i].x, want[0]) << i;
            EXPECT_EQ(lights[i].y, want[1]) << i;
            EXPECT_EQ(lights[i].z, want[2]) << i;
        }
        // With 5 of the 20 offsets rejected, each record expects 0.25/0.75 = 1/3 rejection, about
        // 43 over 128 records, so more than 20 shows the face was reached.
        EXPECT_GT(rejected, 20) << "candidates past the face should have come up";
    }
    // Puts back the lights and the player cell that later tests in the process rely on.
    std::copy(saved.begin(), saved.end(), lights);
    cell_x = cell_y = cell_z = 100;
}

struct EnclosedCase {
    int32_t x, y, z;
};

class EnclosedLights : public World, public testing::WithParamInterface<EnclosedCase> {};

// All rock around the player (or a player cell far outside the grid, as a slot
// file may bring): nothing is placed, yet every record gets a colour and range,
// and each record costs 100 tries of three draws plus its colour.
TEST_P(EnclosedLights, KeepPositionsButTakeColours) {
    cell_x = GetParam().x;
    cell_y = GetParam().y;
    cell_z = GetParam().z;
    // A record placed before the call, whose placed flag and position must survive when no
    // candidate lands.
    lights[7] = LightRec{40, 41, 42, 0, 0, 0, 0, 1};
    talmir::srand(5);
    place_random_lights();
    for (int i = 0; i < RELIGHT_COUNT; ++i) {
        // Only the record placed beforehand stays placed; every record still takes a range and a
        // colour.
        EXPECT_EQ(lights[i].placed, i == 7 ? 1 : 0);
        EXPECT_EQ(lights[i].range, 5);
        EXPECT_GE(lights[i].g, 100);
    }
    EXPECT_EQ(lights[7].x, 40);
    EXPECT_EQ(lights[7].z, 42);
    talmir::srand(5);
    // 100 tries of three draws plus three colour draws is 303 draws per record, times 128 records.
    for (int i = 0; i < 303 * 128; ++i) talmir::rand();
    uint32_t expected = talmir::rand_state;
    talmir::srand(5);
    place_random_lights();
    EXPECT_EQ(talmir::rand_state, expected);
}

// The player in solid rock, and cells at or near the int32 limits, for which no candidate lands on
// an open cell in the grid.
INSTANTIATE_TEST_SUITE_P(Cells, EnclosedLights,
                         testing::Values(EnclosedCase{100, 100, 100},
                                         EnclosedCase{INT32_MAX, INT32_MAX, INT32_MAX},
                                         EnclosedCase{INT32_MIN, INT32_MIN, INT32_MIN},
                                         EnclosedCase{INT32_MAX - 5, -3, INT32_MIN + 2}));

}  // namespace
