// The census against a plain three-pass count over the interior cells.
#include <gtest/gtest.h>

#include <cstring>

#include "scene/frame.h"
#include "world/generate.h"
#include "world/random.h"
#include "world/world.h"

namespace {

struct Census {
    int64_t blades, monsters, level_sum, qarn;
    bool operator==(const Census&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Census& c) {
    return os << "{" << c.blades << ", " << c.monsters << "(" << c.level_sum << "), " << c.qarn << "}";
}

// Three passes, z outermost, then y, then x, over every interior cell.
Census three_pass_count() {
    Census c = {0, 0, 0, 0};
    for (int z = 1; z < map_levels - 1; ++z)
        for (int y = 1; y < map_side - 1; ++y)
            for (int x = 1; x < map_side - 1; ++x)
                if (object_grid[cell_index(x, y, z)] == OBJ_BLADE_ITEM) ++c.blades;
    for (int z = 1; z < map_levels - 1; ++z)
        for (int y = 1; y < map_side - 1; ++y)
            for (int x = 1; x < map_side - 1; ++x) {
                const int code = object_grid[cell_index(x, y, z)];
                if (code >= OBJ_MONSTER_FIRST && code <= OBJ_MONSTER_LAST) {
                    ++c.monsters;
                    c.level_sum += code - 9;
                }
            }
    for (int z = 1; z < map_levels - 1; ++z)
        for (int y = 1; y < map_side - 1; ++y)
            for (int x = 1; x < map_side - 1; ++x)
                if (object_grid[cell_index(x, y, z)] == OBJ_QARN) ++c.qarn;
    return c;
}

Census counters() { return {blade_items_left, monsters_left, monster_level_sum, qarn_left}; }

class CensusTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!object_grid) allocate_world();
    }
    void SetUp() override {
        reset_grids();
        // Whatever the counters held before, the census starts each from 0.
        blade_items_left = monsters_left = monster_level_sum = qarn_left = -12345;
    }
    static void put(int x, int y, int z, uint8_t code) { object_grid[cell_index(x, y, z)] = code; }
    static bool on_border(int x, int y, int z) { return !is_interior(x, y, z); }
};

TEST_F(CensusTest, EmptyGridCountsNothing) {
    take_census();
    EXPECT_EQ(counters(), (Census{0, 0, 0, 0}));
}

// Every code from 0 to 255 scattered, odd ones (7, 99, 24, 255) among them,
// and the border full of 10s as generation leaves some: only interior 5, 6 and
// 10-23 count.
TEST_F(CensusTest, OddValuesAndBorderTensMatchThePlainCount) {
    talmir::srand(7);
    for (int i = 0; i < CELL_COUNT; i += 1 + talmir::rand() % 40)
        object_grid[i] = static_cast<uint8_t>(talmir::rand() & 255);
    for (int z = 0; z < map_levels; ++z)
        for (int y = 0; y < map_side; ++y)
            for (int x = 0; x < map_side; ++x)
                if (on_border(x, y, z)) put(x, y, z, OBJ_MONSTER_FIRST);
    take_census();
    const Census expected = three_pass_count();
    EXPECT_GT(expected.monsters, 0);
    EXPECT_GT(expected.qarn, 0);
    EXPECT_EQ(counters(), expected);
}

// The first and last interior cell on each axis count, the border cells next
// to them do not.
TEST_F(CensusTest, InteriorEdgesCountAndTheBorderDoesNot) {
    struct Cell {
        int x, y, z;
        uint8_t code;
    };
    const Cell cells[] = {
        {1, 1, 1, OBJ_BLADE_ITEM},     {254, 254, 254, OBJ_BLADE_ITEM}, {254, 1, 1, OBJ_QARN},
        {1, 254, 1, OBJ_MONSTER_LAST}, {1, 1, 254, OBJ_MONSTER_FIRST},  {0, 5, 5, OBJ_BLADE_ITEM},
        {255, 5, 5, OBJ_QARN},         {5, 0, 5, OBJ_MONSTER_LAST},     {5, 255, 5, OBJ_MONSTER_LAST},
        {5, 5, 0, OBJ_BLADE_ITEM},     {5, 5, 255, OBJ_QARN},           {7, 7, 7, 7},
        {8, 8, 8, OBJ_FLOOR_MARK},     {9, 9, 9, 9},                    {9, 9, 10, 24},
    };
    for (const Cell& c : cells) put(c.x, c.y, c.z, c.code);
    take_census();
    EXPECT_EQ(counters(), (Census{2, 2, 15, 1}));
    EXPECT_EQ(counters(), three_pass_count());
}

// Every interior cell a level-14 monster: the largest counts the grid can
// hold fit without overflow.
TEST_F(CensusTest, FullGridOfTheStrongestMonsterFits) {
    for (int z = 1; z < map_levels - 1; ++z)
        for (int y = 1; y < map_side - 1; ++y)
            std::memset(object_grid + cell_index(1, y, z), OBJ_MONSTER_LAST, map_side - 2);
    take_census();
    const int64_t cells = int64_t{254} * 254 * 254;
    EXPECT_EQ(counters(), (Census{0, cells, cells * 14, 0}));
}

TEST_F(CensusTest, GeneratedWorldHoldsWhatGenerationPlaced) {
    talmir::srand(REGENERATE_SEED);
    generate_world(GENERATE_ITERATIONS, 0);
    take_census();
    const Census c = counters();
    EXPECT_EQ(c.blades, START_BLADE_ITEMS);
    EXPECT_EQ(c.monsters, START_MONSTERS);
    EXPECT_EQ(c.qarn, START_QARN);
    EXPECT_EQ(c, three_pass_count());
}

}  // namespace
