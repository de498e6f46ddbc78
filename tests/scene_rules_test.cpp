/*
 * Exercises the world's per-frame object rules and the player teleport against the real grids. The
 * fixture allocates the world once per suite. Before each test it clears both grids, resets the
 * platform seam with sleep recording on, puts the player at cell (100,100,100) and empties the
 * blade count. Object tests set cells, call apply_object_rules for one kind and cell, then read
 * that cell and blades_carried. Teleport tests seed the game's generator and step the local Draws
 * copy from the same seed, so the candidate cells and the final generator state are known before
 * the call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "platform/seam.h"
#include "scene/cells.h"
#include "scene/objects.h"
#include "world/random.h"
#include "world/world.h"

namespace {

// The game's generator, stepped here on its own to foresee the teleport's draws.
struct Draws {
    // Seeded with the same value as talmir::srand, each next() gives the game's next draw, and the
    // tests compare this state with talmir::rand_state.
    uint32_t state;
    int next() {
        state = state * 214013u + 2531011u;
        // Keeps bits 16 to 30 of the new state, so every draw lies in 0..32767.
        return static_cast<int>((state >> 16) & 32767u);
    }
};

class Rules : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The grids are allocated once and reused by every test; a non-null block_grid means that
        // is already done.
        if (!block_grid) allocate_world();
    }
    void SetUp() override {
        // Each test starts from empty grids and a fresh seam; the teleport tests check the sleeps
        // recorded from here on.
        reset_grids();
        seam::reset();
        seam::record_sleeps(true);
        // The player's cell sits well inside the 0..255 grid, and most object tests act on it.
        cell_x = cell_y = cell_z = 100;
        blades_carried = 0;
    }
    void TearDown() override { seam::reset(); }

    static uint8_t& object(int x, int y, int z) { return object_grid[cell_index(x, y, z)]; }
    static uint8_t& block(int x, int y, int z) { return block_grid[cell_index(x, y, z)]; }
    // Counts cells holding any monster code; each comparison adds 0 or 1.
    static int monster_cells() {
        int n = 0;
        for (int32_t i = 0; i < CELL_COUNT; ++i)
            n += object_grid[i] >= OBJ_MONSTER_FIRST && object_grid[i] <= OBJ_MONSTER_LAST;
        return n;
    }
};

// --- Object rules

TEST_F(Rules, BladeItemIsTakenInThePlayersCellOnly) {
    object(100, 100, 100) = OBJ_BLADE_ITEM;
    object(101, 100, 100) = OBJ_BLADE_ITEM;
    // The blade in the neighbouring cell is ignored: the rule acts only when the given cell is the
    // player's.
    apply_object_rules(OBJ_BLADE_ITEM, 101, 100, 100);
    EXPECT_EQ(blades_carried, 0);
    EXPECT_EQ(object(101, 100, 100), OBJ_BLADE_ITEM);
    apply_object_rules(OBJ_BLADE_ITEM, 100, 100, 100);
    EXPECT_EQ(blades_carried, 1);
    EXPECT_EQ(object(100, 100, 100), OBJ_EMPTY);
}

TEST_F(Rules, MonsterIsDestroyedForItsLevelInBlades) {
    for (int code = OBJ_MONSTER_FIRST; code <= OBJ_MONSTER_LAST; ++code) {
        // Levels start at 1 for OBJ_MONSTER_FIRST; the range-end test shows OBJ_MONSTER_LAST costs
        // 14 blades.
        const int level = code - 9;
        SCOPED_TRACE(level);
        // One blade short: nothing changes, frame after frame.
        object(100, 100, 100) = static_cast<uint8_t>(code);
        blades_carried = level - 1;
        // Three calls one blade short show that a failed attempt takes no blades and leaves the
        // monster in place.
        for (int frame = 0; frame < 3; ++frame) apply_object_rules(code, 100, 100, 100);
        EXPECT_EQ(blades_carried, level - 1);
        EXPECT_EQ(object(100, 100, 100), code);
        // Exactly enough: destroyed, no blade left.
        blades_carried = level;
        apply_object_rules(code, 100, 100, 100);
        EXPECT_EQ(blades_carried, 0);
        EXPECT_EQ(object(100, 100, 100), OBJ_EMPTY);
        // More than enough keeps the rest.
        object(100, 100, 100) = static_cast<uint8_t>(code);
        blades_carried = level + 5;
        apply_object_rules(code, 100, 100, 100);
        // Example: level 3 with 8 blades leaves 5.
        EXPECT_EQ(blades_carried, 5);
    }
}

TEST_F(Rules, BladeCountsAtTheEndsOfTheRange) {
    struct {
        int kind;
        int32_t before, after;
        bool taken;
    } table[] = {
        {OBJ_MONSTER_FIRST, INT32_MIN, INT32_MIN, false},  // affords nothing
        {OBJ_MONSTER_LAST, INT32_MAX, INT32_MAX - 14, true},
        {OBJ_BLADE_ITEM, INT32_MAX, INT32_MAX, true},       // the count stops at the top
        {OBJ_BLADE_ITEM, -3, -2, true},
    };
    // INT32_MIN cannot pay even level 1, INT32_MAX pays 14 for the last monster, a blade taken at
    // INT32_MAX does not wrap, and a negative count still rises by one.
    for (const auto& t : table) {
        object(100, 100, 100) = static_cast<uint8_t>(t.kind);
        blades_carried = t.before;
        apply_object_rules(t.kind, 100, 100, 100);
        EXPECT_EQ(blades_carried, t.after) << t.kind << " " << t.before;
        EXPECT_EQ(object(100, 100, 100), t.taken ? OBJ_EMPTY : t.kind);
    }
}

TEST_F(Rules, QarnClearsTheThousandLowestMonsterCellsThenItself) {
    // Border marks at the very start of the grid, then interior monsters, some
    // beyond the QARN's own index; other codes in between stay.
    object(0, 0, 0) = OBJ_MONSTER_FIRST;
    object(255, 0, 0) = OBJ_MONSTER_FIRST;
    // Holds every monster's cell index; after sorting, the first QARN_CLEAR_LIMIT entries are the
    // ones expected to be cleared.
    std::vector<int32_t> monsters = {cell_index(0, 0, 0), cell_index(255, 0, 0)};
    for (int i = 0; i < 1003; ++i) {
        // y is always 1 plus a multiple of 50, so no placement lands on the border marks, the
        // QARN's cell or the row at y=3.
        int x = 1 + i % 250, y = 1 + (i / 250) * 50, z = 1 + i % 7 * 40;
        uint8_t code = static_cast<uint8_t>(OBJ_MONSTER_FIRST + i % 14);
        if (object(x, y, z) != OBJ_EMPTY) continue;
        object(x, y, z) = code;
        monsters.push_back(cell_index(x, y, z));
    }
    std::sort(monsters.begin(), monsters.end());
    const uint8_t others[] = {5, 7, 9, 24, 99, 255};
    // Codes outside the monster range, in a row no monster uses, must survive the clear.
    for (int i = 0; i < 6; ++i) object(3 + i, 3, 3) = others[i];
    object(100, 100, 100) = OBJ_QARN;
    blades_carried = 4;
    const int before = monster_cells();
    // More monsters than the limit, so the cut-off in index order is really tested.
    ASSERT_GT(before, QARN_CLEAR_LIMIT);

    apply_object_rules(OBJ_QARN, 100, 100, 100);

    EXPECT_EQ(object(100, 100, 100), OBJ_EMPTY);
    // Using the QARN costs no blades.
    EXPECT_EQ(blades_carried, 4);
    EXPECT_EQ(monster_cells(), before - QARN_CLEAR_LIMIT);
    for (size_t k = 0; k < monsters.size(); ++k) {
        // Clearing goes by ascending cell index: the lowest QARN_CLEAR_LIMIT indices are emptied
        // and the rest stay.
        bool cleared = k < static_cast<size_t>(QARN_CLEAR_LIMIT);
        EXPECT_EQ(object_grid[monsters[k]] == OBJ_EMPTY, cleared) << k;
    }
    for (int i = 0; i < 6; ++i) EXPECT_EQ(object(3 + i, 3, 3), others[i]);
}

TEST_F(Rules, QarnWithFewerThanAThousandMonstersClearsThemAll) {
    object(1, 1, 1) = 23;
    object(254, 254, 254) = 10;
    object(255, 255, 255) = 17;  // the grid's last cell
    object(100, 100, 100) = OBJ_QARN;
    // A second QARN beside the player stays, because the rule empties only the player's cell.
    object(101, 100, 100) = OBJ_QARN;
    apply_object_rules(OBJ_QARN, 100, 100, 100);
    EXPECT_EQ(monster_cells(), 0);
    EXPECT_EQ(object(100, 100, 100), OBJ_EMPTY);
    EXPECT_EQ(object(101, 100, 100), OBJ_QARN);
}

TEST_F(Rules, OtherKindsChangeNothing) {
    blades_carried = 20;
    // Kinds outside the handled ones, including negative values and values above 255, leave both
    // the cell and the count alone.
    for (int kind : {0, 7, 9, 24, 99, -1, 1000}) {
        object(100, 100, 100) = 42;
        apply_object_rules(kind, 100, 100, 100);
        EXPECT_EQ(object(100, 100, 100), 42) << kind;
        EXPECT_EQ(blades_carried, 20) << kind;
    }
}

TEST_F(Rules, PlayerOutsideTheGridTouchesNoCell) {
    object_grid[0] = OBJ_MONSTER_FIRST;
    // Coordinates off the 0..255 grid on both sides, including the int32 ends.
    for (int32_t c : {INT32_MIN, -1, 256, INT32_MAX}) {
        cell_x = c;
        for (int kind : {5, 6, 10, 23}) {
            blades_carried = 100;
            apply_object_rules(kind, c, 100, 100);
            EXPECT_EQ(blades_carried, 100);
        }
    }
    // The monster at index 0 is still there, so none of these calls wrote to the grid.
    EXPECT_EQ(object_grid[0], OBJ_MONSTER_FIRST);
}

// --- Teleport

TEST_F(Rules, TeleportTakesTheFirstOpenCandidateAfterThreeDrawsPerTry) {
    talmir::srand(1234);
    Draws d = {1234};
    struct Candidate {
        int x, y, z;
    };
    std::vector<Candidate> tries;
    for (int t = 0; t < 10; ++t) {
        // Each try draws x, then y, then z, and reduces each draw modulo 200.
        int x = d.next() % 200, y = d.next() % 200, z = d.next() % 200;
        tries.push_back({x, y, z});
    }
    // Only tries 6 and 8 are open, so the seventh try wins and the ninth try's draws are never
    // taken.
    block(tries[6].x, tries[6].y, tries[6].z) = BLOCK_OPEN;
    block(tries[8].x, tries[8].y, tries[8].z) = BLOCK_OPEN;
    cell_offset_x = 0.1f, cell_offset_y = 0.2f, cell_offset_z = 0.9f;

    teleport_player();

    EXPECT_EQ(cell_x, tries[6].x);
    EXPECT_EQ(cell_y, tries[6].y);
    EXPECT_EQ(cell_z, tries[6].z);
    Draws after = {1234};
    // Seven tries of three draws each make 21 draws, with no extra draw after the success.
    for (int k = 0; k < 7 * 3; ++k) after.next();
    EXPECT_EQ(talmir::rand_state, after.state);
    // The player's offset within the cell is kept across the teleport.
    EXPECT_EQ(cell_offset_x, 0.1f);
    EXPECT_EQ(cell_offset_y, 0.2f);
    EXPECT_EQ(cell_offset_z, 0.9f);
    // One sleep of 500 is recorded per teleport.
    EXPECT_EQ(seam::sleeps(), (std::vector<DWORD>{500}));
}

TEST_F(Rules, TeleportWithNoOpenCandidateStaysAfterThreeThousandDraws) {
    // Open cells only where some coordinate is 200 or more: never a candidate.
    for (int z = 1; z < 255; ++z)
        for (int y = 1; y < 255; ++y)
            for (int x = 1; x < 255; ++x)
                if (x >= 200 || y >= 200 || z >= 200) block(x, y, z) = BLOCK_OPEN;
    block(0, 0, 0) = 2;  // neither open nor rock: no target either
    // The start values lie off the grid, so any write would show; a failed teleport leaves them
    // unchanged.
    cell_x = -5, cell_y = 300, cell_z = 7;
    talmir::srand(99);
    teleport_player();
    EXPECT_EQ(cell_x, -5);
    EXPECT_EQ(cell_y, 300);
    EXPECT_EQ(cell_z, 7);
    Draws after = {99};
    // 1000 tries of three draws each: the search gives up after a fixed number of tries.
    for (int k = 0; k < 3000; ++k) after.next();
    EXPECT_EQ(talmir::rand_state, after.state);
    EXPECT_EQ(seam::sleeps(), (std::vector<DWORD>{500}));
}

TEST_F(Rules, TeleportNeverReachesACoordinateAbove199) {
    // With every cell open, the first try always succeeds, so each call consumes exactly one
    // triple of draws.
    std::memset(block_grid, BLOCK_OPEN, CELL_COUNT);
    talmir::srand(7);
    int highest = 0;
    for (int k = 0; k < 5000; ++k) {
        teleport_player();
        for (int32_t c : {cell_x, cell_y, cell_z}) {
            EXPECT_GE(c, 0);
            highest = std::max<int>(highest, c);
        }
    }
    // A result of exactly 199 shows both that modulo 200 caps the coordinates and that the cap is
    // reached.
    EXPECT_EQ(highest, 199);
    // Each teleport sleeps once.
    EXPECT_EQ(seam::sleeps().size(), 5000u);
}

}  // namespace
