/*
 * Tests the list of near lights and the per-cell colour built from it, all working on the shared
 * lights array, the player's cell and near_lights. gather_near_lights fills the list from placed
 * records around the player's cell, torch_step rewrites record 0 as a torch at the player's cell,
 * and cell_light_colour adds each listed light's term divided by the count of entries that reach
 * the cell. A list written by hand goes through merge_near_lights before any colour is read. The
 * colour reads each record's current position and range, so later moves and edits still count. A
 * plain step-by-step version of the colour checks the real one on random records, lists and cells,
 * extreme coordinates included.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <random>
#include <vector>

#include "scene/lights.h"
#include "world/world.h"

namespace {

class NearLights : public testing::Test {
protected:
    void SetUp() override {
        // Only the lights take part here; every record starts unplaced.
        lights = new LightRec[light_capacity]();
        cell_x = cell_y = cell_z = 100;
    }
    void TearDown() override {
        delete[] lights;
        lights = nullptr;
    }

    static void place(int i, int x, int y, int z, uint8_t r = 200, uint8_t g = 150, uint8_t b = 100,
                      int32_t range = 5) {
        // Fields in order are position, colour, range and the placed flag, set to 1 here.
        lights[i] = {x, y, z, r, g, b, range, 1};
    }

    static std::vector<int32_t> gathered() {
        // Copies the first near_light_count entries in list order.
        return std::vector<int32_t>(near_lights, near_lights + near_light_count);
    }

    // The list of near lights holds just these entries.
    static void use_list(std::initializer_list<int32_t> entries) {
        near_light_count = 0;
        for (int32_t e : entries) near_lights[near_light_count++] = e;
        // merge_near_lights follows every hand-written list, as each test here does before it
        // reads a colour.
        merge_near_lights();
    }

    static void expect_colour(LightColour c, int r, int g, int b) {
        EXPECT_EQ(c.r, r);
        EXPECT_EQ(c.g, g);
        EXPECT_EQ(c.b, b);
    }
};

TEST_F(NearLights, NothingPlacedGathersNothingAndEveryCellIsBlack) {
    gather_near_lights();
    EXPECT_EQ(near_light_count, 0);
    torch_step();
    // With no entries no light reaches the cell, so the colour is black even though torch_step has
    // just put record 0 at this cell.
    expect_colour(cell_light_colour(100, 100, 100), 0, 0, 0);
}

TEST_F(NearLights, UnplacedRecordsAreNeverTaken) {
    // Colour and range alone do not place a record.
    lights[3] = {100, 100, 100, 255, 255, 255, 5, 0};
    lights[4] = {0, 0, 0, 255, 255, 255, 5, 0};
    gather_near_lights();
    EXPECT_EQ(near_light_count, 0);
}

TEST_F(NearLights, TorchStepWritesRecordZeroAtThePlayersCell) {
    lights[0] = {1, 2, 3, 9, 9, 9, 5, 1};
    cell_x = 7, cell_y = 8, cell_z = 9;
    torch_step();
    const LightRec& t = lights[0];
    EXPECT_EQ(t.x, 7);
    EXPECT_EQ(t.y, 8);
    EXPECT_EQ(t.z, 9);
    // The old colour 9, 9, 9 and range 5 give way to the torch's own 255, 255, 100 and range 6.
    EXPECT_EQ(t.r, 255);
    EXPECT_EQ(t.g, 255);
    EXPECT_EQ(t.b, 100);
    EXPECT_EQ(t.range, 6);
    EXPECT_EQ(t.placed, 1);
}

// How often one light stands in the list, by its place relative to the player.
struct RingCase {
    int dx, dy, dz;
    int expected;
};

class RingCount : public NearLights, public testing::WithParamInterface<RingCase> {};

// The expected counts fit eleven rings of radii 1, 5, 9, … 41: a light at distance D is listed
// once for each radius strictly above D, so D = 5 misses radii 1 and 5 and stands nine times, and
// D = 41 never stands.
TEST_P(RingCount, LightStandsOnceForEveryRingRadiusAboveItsDistance) {
    const RingCase& c = GetParam();
    place(1, 100 + c.dx, 100 + c.dy, 100 + c.dz);
    gather_near_lights();
    EXPECT_EQ(near_light_count, c.expected);
    // Whatever the count, every entry is record 1, the only placed record.
    for (int32_t e : gathered()) EXPECT_EQ(e, 1);
}

INSTANTIATE_TEST_SUITE_P(Distances, RingCount,
                         testing::Values(RingCase{0, 0, 0, 11},     // D = 0: every ring
                                         RingCase{3, 4, 0, 9},      // D = 5 exactly: from ring 9
                                         RingCase{-3, 0, -4, 9},    // 3 + 4 vertical
                                         RingCase{0, 0, -1, 10},    // one above
                                         RingCase{0, 0, 1, 10},     // one below
                                         RingCase{1, 1, 0, 10},     // sqrt 2
                                         RingCase{40, 0, 0, 1},     // only ring 41
                                         RingCase{0, -40, 0, 1},
                                         RingCase{41, 0, 0, 0},     // never
                                         RingCase{0, 0, 41, 0},
                                         RingCase{30, 30, 0, 0}));  // 42.4

TEST_F(NearLights, ListIsOrderedByRingThenByRecordIndex) {
    place(7, 100, 100, 100);  // D = 0
    place(3, 102, 100, 100);  // D = 2: from ring 5 on
    gather_near_lights();
    std::vector<int32_t> expected = {7};
    // The D = 0 light stands alone in the radius-1 ring; in each later ring the lights follow
    // record index order, 3 before 7.
    for (int ring = 0; ring < 10; ++ring) expected.insert(expected.end(), {3, 7});
    EXPECT_EQ(gathered(), expected);
}

TEST_F(NearLights, CutAtTheLimitInsideARingKeepsTheLowerIndices) {
    for (int i = 1; i <= 5; ++i) place(i, 100, 100, 100);
    gather_near_lights();
    // Four whole rings of five, then four of the fifth ring.
    std::vector<int32_t> expected;
    for (int ring = 0; ring < 4; ++ring) expected.insert(expected.end(), {1, 2, 3, 4, 5});
    expected.insert(expected.end(), {1, 2, 3, 4});
    // Five lights in all eleven rings would make 55 entries, but the list stops at 24: four rings
    // fill 20 and the fifth is cut after record 4.
    EXPECT_EQ(near_light_count, 24);
    EXPECT_EQ(gathered(), expected);
}

TEST_F(NearLights, EveryRecordUpToTheCapacityIsScanned) {
    // Only the last record is placed, so finding it shows that the scan runs through index
    // light_capacity − 1.
    place(light_capacity - 1, 100, 100, 100);
    gather_near_lights();
    EXPECT_EQ(near_light_count, 11);
    EXPECT_EQ(near_lights[0], light_capacity - 1);
}

TEST_F(NearLights, FarAwayCellsGatherNothingWithoutOverflow) {
    // 46341 squared is 2147488281, just above INT32_MAX, so a squared distance taken in 32 bits
    // would overflow at these values.
    const int32_t extremes[] = {INT32_MIN, INT32_MIN + 1, -46341, 46341, INT32_MAX};
    for (int32_t e : extremes) {
        place(1, 100, 100, 100);
        // Record 2 sits at opposite ends of the range, so its differences to the player would
        // overflow if taken in 32 bits.
        place(2, INT32_MAX, INT32_MIN, 0);
        cell_x = e, cell_y = 100, cell_z = 100;
        gather_near_lights();
        EXPECT_EQ(near_light_count, 0) << e;
        cell_x = 100, cell_y = e, cell_z = e;
        gather_near_lights();
        EXPECT_EQ(near_light_count, 0) << e;
    }
    // A torch at the far end of the range still lights the player's own cell.
    cell_x = cell_y = cell_z = INT32_MIN;
    torch_step();
    gather_near_lights();
    EXPECT_EQ(near_light_count, 11);
    // Torch range 6, eleven entries at distance 0: 255 / 11 = 23 and 100 / 11 = 9, each added
    // eleven times, give 253 and 99.
    expect_colour(cell_light_colour(INT32_MIN, INT32_MIN, INT32_MIN), 253, 253, 99);
    // The distance from INT32_MIN to INT32_MAX on every axis must not wrap round to one short
    // enough to be lit.
    expect_colour(cell_light_colour(INT32_MAX, INT32_MAX, INT32_MAX), 0, 0, 0);
    expect_colour(cell_light_colour(1, 1, 1), 0, 0, 0);
}

TEST_F(NearLights, TorchAloneColoursByManhattanDistance) {
    torch_step();  // where the previous frame's cells left it
    gather_near_lights();
    ASSERT_EQ(near_light_count, 11);
    // The player has not moved, so this step rewrites record 0 at the same cell.
    torch_step();
    // Each row is the torch term at Manhattan distance d, truncated, divided by eleven entries and
    // added back eleven times: at d = 1, 255 × (1 − 1/6) = 212.5 truncates to 212, 212 / 11 = 19,
    // and 19 × 11 = 209; at d = 6 the range is reached and the cell is black.
    struct {
        int dx, dy, dz, r, g, b;
    } table[] = {
        {0, 0, 0, 253, 253, 99}, {1, 0, 0, 209, 209, 77}, {0, -1, 1, 165, 165, 66},
        {1, 1, 1, 121, 121, 44}, {0, 0, -4, 77, 77, 33},  {-2, 2, 1, 33, 33, 11},
        {6, 0, 0, 0, 0, 0},      {2, 2, 2, 0, 0, 0},      {40, 0, 0, 0, 0, 0},
    };
    for (const auto& t : table) {
        SCOPED_TRACE(testing::Message() << t.dx << "," << t.dy << "," << t.dz);
        expect_colour(cell_light_colour(100 + t.dx, 100 + t.dy, 100 + t.dz), t.r, t.g, t.b);
    }
}

TEST_F(NearLights, FirstFrameInANewCellHasTheTorchTenTimes) {
    torch_step();
    cell_x = 101;  // carried into the next cell after the cells were drawn
    gather_near_lights();
    // The torch was gathered at x 100, one cell from the new cell, so it misses the radius-1 ring
    // and stands ten times.
    EXPECT_EQ(near_light_count, 10);
    torch_step();
    // torch_step moves record 0 to x 101 while the list still holds it ten times: 255 / 10 × 10 =
    // 250 and 100 / 10 × 10 = 100.
    expect_colour(cell_light_colour(101, 100, 100), 250, 250, 100);
    // Staying there, the next frame is back to eleven entries.
    gather_near_lights();
    EXPECT_EQ(near_light_count, 11);
    expect_colour(cell_light_colour(101, 100, 100), 253, 253, 99);
}

// One light standing once in the list: the terms themselves.
struct TermCase {
    uint8_t channel;
    int32_t range;
    std::vector<int> terms;  // by distance 0, 1, ...
};

class SinglePrecisionTerms : public NearLights, public testing::WithParamInterface<TermCase> {};

TEST_P(SinglePrecisionTerms, TermIsChannelTimesFactorTruncated) {
    const TermCase& c = GetParam();
    place(9, 50, 50, 50, c.channel, c.channel, c.channel, c.range);
    use_list({9});
    // Light 9 is listed once, so the count is 1 and each term is seen undivided.
    for (size_t d = 0; d < c.terms.size(); ++d) {
        LightColour col = cell_light_colour(50 + static_cast<int>(d), 50, 50);
        EXPECT_EQ(col.r, c.terms[d]) << "d = " << d;
    }
    // At a distance equal to the range the light no longer reaches, so the cell is black.
    expect_colour(cell_light_colour(50, 50 + c.range, 50), 0, 0, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, SinglePrecisionTerms,
                         testing::Values(TermCase{255, 6, {255, 212, 169, 127, 84, 42}},
                                         TermCase{255, 5, {255, 204, 153, 101, 50}},
                                         TermCase{100, 5, {100, 80, 60, 39, 19}}));

TEST_F(NearLights, EachTermIsDividedByTheCountBeforeItIsAdded) {
    place(1, 10, 10, 10, 100, 7, 255, 5);
    place(2, 10, 10, 12, 255, 0, 3, 5);  // d = 2 from the cell (10, 10, 10)
    place(3, 90, 90, 90, 255, 255, 255, 5);  // out of reach: not counted
    // Record 1, listed twice, adds its term twice, and each copy counts toward the divisor.
    use_list({1, 1, 2, 3});
    // count = 3: 100/3 + 100/3 + 153/3; 7/3 * 2 + 0; 255/3 * 2 + (3 * 0.6 = 1)/3.
    expect_colour(cell_light_colour(10, 10, 10), 33 + 33 + 51, 2 + 2, 85 + 85 + 0);
}

TEST_F(NearLights, RangeOfZeroOrLessReachesNothing) {
    // A distance is never below 0, so a range of zero or less never exceeds it; neither light
    // counts and the colour is black.
    place(1, 10, 10, 10, 255, 255, 255, 0);
    place(2, 10, 10, 10, 255, 255, 255, -3);
    use_list({1, 2});
    expect_colour(cell_light_colour(10, 10, 10), 0, 0, 0);
}

// The colour worked out entry by entry, exactly as the steps read: every
// entry of the list on its own, its term divided by the count and added.
LightColour plain_light_colour(int32_t x, int32_t y, int32_t z) {
    // Distances are taken in 64 bits, so differences between any two 32-bit coordinates neither
    // overflow nor wrap.
    auto distance = [&](const LightRec& l) {
        return std::llabs(int64_t{x} - l.x) + std::llabs(int64_t{y} - l.y) + std::llabs(int64_t{z} - l.z);
    };
    int32_t count = 0;
    for (int32_t k = 0; k < near_light_count; ++k) {
        const LightRec& l = lights[near_lights[k]];
        // Every entry within its range counts, repeats included; entries out of range are left out
        // of both passes.
        if (distance(l) < l.range) count = count + 1;
    }
    uint8_t r = 0, g = 0, b = 0;
    // A cell that no entry reaches is black, and the division below never sees a count of zero.
    if (count == 0) return {r, g, b};
    for (int32_t k = 0; k < near_light_count; ++k) {
        const LightRec& l = lights[near_lights[k]];
        const int64_t d = distance(l);
        if (d >= l.range) continue;
        // q, f and the products are each rounded to float before the truncation, so the 101 for
        // 255 at three fifths of the range comes out here too.
        const float q = static_cast<float>(d) / static_cast<float>(l.range);
        const float f = 1.0f - q;
        const float fr = static_cast<float>(l.r) * f, fg = static_cast<float>(l.g) * f,
                    fb = static_cast<float>(l.b) * f;
        r = static_cast<uint8_t>(r + static_cast<int32_t>(fr) / count);
        g = static_cast<uint8_t>(g + static_cast<int32_t>(fg) / count);
        b = static_cast<uint8_t>(b + static_cast<int32_t>(fb) / count);
    }
    return {r, g, b};
}

class LightColourAgainstPlainSteps : public NearLights {
protected:
    // A fixed seed draws the same records, lists and cells on every run.
    std::mt19937 random{24};

    int32_t uniform(int32_t low, int32_t high) { return std::uniform_int_distribution<int32_t>(low, high)(random); }

    // A few records around (100, 100, 100), some of them very bright or of a
    // long range, so that many reach the same cells.
    void place_random_lights(int records) {
        for (int i = 1; i <= records; ++i)
            place(i, 100 + uniform(-12, 12), 100 + uniform(-12, 12), 100 + uniform(-12, 12),
                  static_cast<uint8_t>(uniform(0, 255)), static_cast<uint8_t>(uniform(0, 255)),
                  static_cast<uint8_t>(uniform(0, 255)), uniform(-1, 30));
    }

    // Near cells mostly, now and then one far off or at the ends of the range.
    int32_t random_coordinate() {
        // One draw in twenty is any 32-bit value, one in twenty is one of the two ends, and one in
        // twenty lies within 60 of the lights; the other seventeen stay within 16.
        switch (uniform(0, 19)) {
        case 0: return uniform(INT32_MIN, INT32_MAX);
        case 1: return uniform(0, 1) ? INT32_MIN : INT32_MAX;
        case 2: return 100 + uniform(-60, 60);
        default: return 100 + uniform(-16, 16);
        }
    }

    void expect_same_colours(int cells) {
        for (int n = 0; n < cells; ++n) {
            const int32_t x = random_coordinate(), y = random_coordinate(), z = random_coordinate();
            const LightColour fast = cell_light_colour(x, y, z), plain = plain_light_colour(x, y, z);
            ASSERT_TRUE(fast.r == plain.r && fast.g == plain.g && fast.b == plain.b)
                << "cell " << x << "," << y << "," << z << ": " << int{fast.r} << "," << int{fast.g} << ","
                << int{fast.b} << " instead of " << int{plain.r} << "," << int{plain.g} << "," << int{plain.b};
        }
    }
};

TEST_F(LightColourAgainstPlainSteps, ListsSetByHandWithRepeats) {
    for (int list = 0; list < 400; ++list) {
        place_random_lights(8);
        // Any length from 0 up to the limit, the empty list included.
        near_light_count = uniform(0, near_light_limit);
        // Few records for many entries: repeats, in any order.
        for (int32_t k = 0; k < near_light_count; ++k) near_lights[k] = uniform(1, 8);
        merge_near_lights();
        // Each hand-written list is checked on 200 random cells.
        expect_same_colours(200);
    }
}

TEST_F(LightColourAgainstPlainSteps, GatheredListsCutAtTheLimit) {
    for (int list = 0; list < 200; ++list) {
        // Up to 40 records crowded within ±12 soon fill the list, so many lists are cut inside a
        // ring.
        place_random_lights(uniform(1, 40));
        cell_x = 100 + uniform(-10, 10), cell_y = 100 + uniform(-10, 10), cell_z = 100 + uniform(-10, 10);
        torch_step();
        gather_near_lights();
        expect_same_colours(200);
    }
}

TEST_F(LightColourAgainstPlainSteps, TorchMovesAfterTheGathering) {
    for (int list = 0; list < 200; ++list) {
        place_random_lights(3);
        torch_step();
        gather_near_lights();
        // The teleport moves the player, and with the next torch step the torch,
        // while the list stays as gathered.
        cell_x = uniform(0, 199), cell_y = uniform(0, 199), cell_z = uniform(0, 199);
        torch_step();
        expect_same_colours(100);
        cell_x = 100 + uniform(-3, 3);
        torch_step();
        expect_same_colours(100);
    }
}

TEST_F(LightColourAgainstPlainSteps, RecordsAndListChangedBetweenColours) {
    place_random_lights(8);
    gather_near_lights();
    for (int change = 0; change < 300; ++change) {
        // Entry values include 0, record 0, which is unplaced here with range 0 and so never
        // reaches a cell.
        if (uniform(0, 1))
            near_lights[uniform(0, near_light_limit - 1)] = uniform(0, 8);
        else
            near_light_count = uniform(0, near_light_limit);
        merge_near_lights();
        // This range edit comes after the merge, so the colour must read each record's current
        // range.
        lights[uniform(1, 8)].range = uniform(-1, 30);
        expect_same_colours(20);
    }
}

}  // namespace
