/*
 * Tests saving and loading map slots in a game set up as at start-up, with a real GL window,
 * recorded pauses and fake keys. Each test builds the same world from seed 24, places the player
 * in an emptied room at (100, 101, 102), then calls save_map_file or load_map_file and checks the
 * slot file's bytes or the restored globals. A save writes both grids less their last cell, then
 * five little-endian 32-bit integers. A sleep hook, called at each 1000 pause, lets tests look at
 * the overlay, the slot file or the frame count while a save or load is still running.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "overlay/overlay.h"
#include "overlay/text.h"
#include "platform/seam.h"
#include "tests/support/temp_dir.h"
#include "scene/frame.h"
#include "shell/gl_window.h"
#include "slots/slots.h"
#include "textures/bitmaps.h"
#include "world/generate.h"
#include "world/random.h"
#include "world/world.h"
#include "tests/support/game_state.h"
#include "tests/support/overlay_pixels.h"

namespace fs = std::filesystem;

namespace {

// Two grids of CELL_COUNT - 1 bytes each, then five 4-byte integers: 2 * CELL_COUNT - 2 + 20 = 2 *
// CELL_COUNT + 18.
constexpr long SLOT_BYTES = 2L * CELL_COUNT + 18;

// A game as start-up leaves it, in a scratch folder with an empty map folder,
// with the pauses recorded and every key up.
class Slots : public testing::Test {
protected:
    // Declared before dir, so the folder exists when dir is bound to its path.
    WorkingFolder folder;
    const fs::path& dir = folder.path();

    // Order matters: the seam is reset before recording starts, the world is allocated before it
    // is cleared and generated, and the window opens before the overlay buffers and backdrop are
    // built. The fixed seed gives every test the same world, and the player is placed last so his
    // room is carved into that world.
    void SetUp() override {
        fs::create_directories(dir / "map");
        seam::reset();
        seam::record_sleeps(true);
        seam::use_fake_keys(true);
        reset_game_state();
        allocate_images();
        allocate_world();
        reset_grids();
        talmir::srand(24);
        generate_world(GENERATE_ITERATIONS, 0);
        window_scale = 1;
        view_radius = 2;
        ASSERT_EQ(open_gl_window("TALMIR", 320, 240, COLOR_BITS, 1), 1);
        allocate_overlay_buffers();
        build_backdrop();
        place_player(100, 101, 102);
    }

    // Resetting the seam here keeps one test's hooks, budgets and recorded pauses out of the next.
    void TearDown() override {
        close_gl_window();
        seam::reset();
    }

    // Puts the player into an open, empty room so that the save's frames
    // neither move him nor take anything.
    static void place_player(int x, int y, int z) {
        // The loop below empties the objects in the same 7 by 7 by 7 cube, from x - 3 to x + 3 on
        // each axis: 343 cells.
        carve_box(7, 7, 7, x - 3, y - 3, z - 3);
        for (int dz = -3; dz <= 3; ++dz)
            for (int dy = -3; dy <= 3; ++dy)
                for (int dx = -3; dx <= 3; ++dx) object_grid[cell_index(x + dx, y + dy, z + dz)] = 0;
        cell_x = x;
        cell_y = y;
        cell_z = z;
    }

    static std::vector<uint8_t> read_file(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }

    static void write_file(const fs::path& p, const std::vector<uint8_t>& bytes) {
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // Reads four bytes low first; bytes 05 00 00 00 give 5. The caller must keep at + 4 within f.
    static int32_t int_at(const std::vector<uint8_t>& f, long at) {
        uint32_t u = 0;
        for (int i = 0; i < 4; ++i) u |= uint32_t{f[at + i]} << (8 * i);
        return static_cast<int32_t>(u);
    }

    // The order of entries is unspecified; callers compare only empty or one-name lists, so order
    // never matters.
    static std::vector<std::string> folder_entries(const fs::path& p) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(p)) names.push_back(entry.path().filename().string());
        return names;
    }

    static std::vector<uint8_t> grid_copy(const uint8_t* grid) { return {grid, grid + CELL_COUNT}; }
};

TEST_F(Slots, SaveLaysOutBothGridsAndTheFiveIntegers) {
    blades_carried = 3;
    frame_count = 1000;
    save_map_file(3);
    std::vector<uint8_t> f = read_file(dir / "map" / "3.map");
    ASSERT_EQ(static_cast<long>(f.size()), SLOT_BYTES);
    EXPECT_EQ(f[0], 1);  // cell (0, 0, 0) is border rock
    // The grid's last cell is not saved, so only CELL_COUNT - 1 bytes are compared.
    EXPECT_EQ(std::memcmp(f.data(), block_grid, CELL_COUNT - 1), 0);
    EXPECT_EQ(std::memcmp(f.data() + CELL_COUNT - 1, object_grid, CELL_COUNT - 1), 0);
    EXPECT_TRUE(f[CELL_COUNT - 1] == 0 || f[CELL_COUNT - 1] == 10);
    // The integers start after both shortened grids, in the order blades, frame count, x, y, z.
    long ints = 2L * CELL_COUNT - 2;
    EXPECT_EQ(int_at(f, ints), 3);
    EXPECT_EQ(int_at(f, ints + 4), 1035);  // the save's own 35 frames come first
    EXPECT_EQ(int_at(f, ints + 8), 100);
    EXPECT_EQ(int_at(f, ints + 12), 101);
    EXPECT_EQ(int_at(f, ints + 16), 102);
    // One pause of 1000 for each of the save's 35 steps.
    EXPECT_EQ(seam::sleeps(), std::vector<DWORD>(35, 1000));
    EXPECT_EQ(folder_entries(dir / "map"), std::vector<std::string>{"3.map"});  // nothing beside it
    // Saving again gives the same size.
    save_map_file(3);
    EXPECT_EQ(static_cast<long>(fs::file_size(dir / "map" / "3.map")), SLOT_BYTES);
}

TEST_F(Slots, LoadRestoresWhatWasSavedAndKeepsTheOffsets) {
    // The player waits for the load in a room that is open in both worlds, so
    // the load's frames do not move him.
    place_player(60, 61, 62);
    // Both rooms are carved in this world before the save; the second world gets the room at (60,
    // 61, 62) again below, so the player stands in open space in each.
    place_player(100, 101, 102);
    blades_carried = 7;
    object_grid[cell_index(50, 50, 50)] = 99;
    // Cell (0, 0, 1) lies within the first CELL_COUNT - 1 bytes, so the change is saved and must
    // come back on load.
    block_grid[cell_index(0, 0, 1)] = 0;  // a border byte travels too
    save_map_file(2);
    std::vector<uint8_t> blocks = grid_copy(block_grid), objects = grid_copy(object_grid);
    int32_t frames = frame_count;

    reset_grids();
    talmir::srand(24);
    generate_world(GENERATE_ITERATIONS, 1);
    place_player(60, 61, 62);
    blades_carried = 0;
    cell_offset_x = 0.25f;
    cell_offset_z = 0.75f;
    load_map_file(2);

    EXPECT_EQ(std::memcmp(blocks.data(), block_grid, CELL_COUNT - 1), 0);
    EXPECT_EQ(std::memcmp(objects.data(), object_grid, CELL_COUNT - 1), 0);
    EXPECT_EQ(blades_carried, 7);
    EXPECT_EQ(frame_count, frames);
    EXPECT_EQ(cell_x, 100);
    EXPECT_EQ(cell_y, 101);
    EXPECT_EQ(cell_z, 102);
    // The offsets are not in the slot, so the load leaves the values set just before it.
    EXPECT_EQ(cell_offset_x, 0.25f);
    EXPECT_EQ(cell_offset_z, 0.75f);
}

TEST_F(Slots, ShortFilesFillTheirPlacesAsFarAsTheyGo) {
    std::vector<uint8_t> blocks = grid_copy(block_grid), objects = grid_copy(object_grid);
    int32_t frames = frame_count;

    write_file(dir / "map" / "4.map", {});
    load_map_file(4);
    EXPECT_EQ(std::memcmp(blocks.data(), block_grid, CELL_COUNT), 0);
    EXPECT_EQ(std::memcmp(objects.data(), object_grid, CELL_COUNT), 0);
    // An empty file still runs all 35 steps, each adding a frame, but replaces nothing.
    EXPECT_EQ(frame_count, frames + 35);
    EXPECT_EQ(cell_x, 100);
    EXPECT_EQ(seam::sleeps().size(), 35u);

    // A file of one grid less its last cell replaces just that grid.
    write_file(dir / "map" / "4.map", std::vector<uint8_t>(CELL_COUNT - 1, 2));
    // The file is one byte short of a whole grid, so the grid's last cell is never reached and
    // must keep its value.
    uint8_t last = block_grid[CELL_COUNT - 1];
    load_map_file(4);
    EXPECT_TRUE(std::all_of(block_grid, block_grid + CELL_COUNT - 1, [](uint8_t b) { return b == 2; }));
    EXPECT_EQ(block_grid[CELL_COUNT - 1], last);
    EXPECT_EQ(std::memcmp(objects.data(), object_grid, CELL_COUNT), 0);
    EXPECT_EQ(cell_x, 100);
    EXPECT_EQ(blades_carried, 0);
}

TEST_F(Slots, AVariableCutShortKeepsTheBytesItDoesNotBring) {
    std::vector<uint8_t> f(2L * CELL_COUNT - 2, 0);
    // With 35 steps, frame_count goes from 0x7F7F0000 to 0x7F7F0023; the two bytes 34 12 then
    // replace only its low half, giving 0x7F7F1234.
    for (uint8_t b : {0x05, 0x00, 0x00, 0x00, 0x34, 0x12}) f.push_back(b);  // blades 5, half a frame count
    write_file(dir / "map" / "6.map", f);
    frame_count = 0x7F7F0000;
    load_map_file(6);
    EXPECT_EQ(blades_carried, 5);
    EXPECT_EQ(frame_count, 0x7F7F1234);
    EXPECT_EQ(cell_x, 100);
}

// Without the slots' folder no slot can be saved: the save makes nothing,
// runs none of its steps and says that it failed, in one step of its own.
TEST_F(Slots, AMissingMapFolderSavesNothingAndSaysSo) {
    fs::remove_all(dir / "map");
    int32_t frames = frame_count;
    std::vector<bool> notices, saving;
    // The hook records at each pause whether the failure notice or the first saving phase text is
    // on the overlay.
    seam::set_sleep_hook([&](DWORD) {
        notices.push_back(large_text_shown(SAVE_FAILED_TEXT, 20, 100));
        saving.push_back(large_text_shown("Saving dungeon maps", 20, 100));
    });
    save_map_file(4);
    seam::set_sleep_hook(nullptr);
    // A single pause: none of the 35 steps ran.
    EXPECT_EQ(seam::sleeps(), std::vector<DWORD>{1000});
    EXPECT_EQ(notices, std::vector<bool>{true});
    EXPECT_EQ(saving, std::vector<bool>{false});
    EXPECT_EQ(frame_count, frames + 1);
    EXPECT_FALSE(fs::exists(dir / "map"));
}

// A load never makes a file. Where it finds no slot it loads nothing and
// says so in one step of its own; an empty slot still runs the 35 steps,
// reading nothing.
TEST_F(Slots, ALoadOfNoSlotSaysSoInOneStepAndMakesNoFile) {
    struct Case {
        const char* name;
        std::function<void()> set_up;
        bool found;
    };
    // The lambdas capture by reference to reach the fixture's dir.
    const Case cases[] = {
        {"no slot 9", [] {}, false},
        {"no map folder", [&] { fs::remove_all(dir / "map"); }, false},
        {"an empty slot 9", [&] { write_file(dir / "map" / "9.map", {}); }, true},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh empty map folder, so one case's removal does not carry
        // into the next.
        fs::remove_all(dir / "map");
        fs::create_directories(dir / "map");
        c.set_up();
        // Read after set_up, so the no-folder case checks that the load does not recreate the
        // folder.
        bool folder = fs::exists(dir / "map");
        std::vector<uint8_t> blocks = grid_copy(block_grid), objects = grid_copy(object_grid);
        int32_t frames = frame_count;
        std::vector<bool> notices, loading;
        seam::set_sleep_hook([&](DWORD) {
            notices.push_back(large_text_shown(LOAD_FAILED_TEXT, 20, 100));
            loading.push_back(large_text_shown("Loading dungeon maps", 20, 100));
        });
        // Earlier cases' pauses are cleared so each case counts only its own.
        seam::clear_sleeps();
        load_map_file(9);
        seam::set_sleep_hook(nullptr);

        if (c.found) {
            EXPECT_EQ(seam::sleeps(), std::vector<DWORD>(35, 1000)) << c.name;
            EXPECT_EQ(notices, std::vector<bool>(35, false)) << c.name;
            EXPECT_TRUE(loading[0]) << c.name;
            EXPECT_EQ(fs::file_size(dir / "map" / "9.map"), 0u) << c.name;
        } else {
            EXPECT_EQ(seam::sleeps(), std::vector<DWORD>{1000}) << c.name << ": one step, no load";
            EXPECT_EQ(notices, std::vector<bool>{true}) << c.name;
            EXPECT_EQ(loading, std::vector<bool>{false}) << c.name;
            EXPECT_EQ(fs::exists(dir / "map"), folder) << c.name;
            if (folder) {
                EXPECT_TRUE(folder_entries(dir / "map").empty()) << c.name << ": no file made";
            }
        }
        EXPECT_EQ(frame_count, frames + (c.found ? 35 : 1)) << c.name;
        EXPECT_EQ(std::memcmp(blocks.data(), block_grid, CELL_COUNT), 0) << c.name;
        EXPECT_EQ(std::memcmp(objects.data(), object_grid, CELL_COUNT), 0) << c.name;
        EXPECT_EQ(cell_x, 100) << c.name;
        EXPECT_EQ(blades_carried, 0) << c.name;
    }
}

// Which phase text stands at (20, 100) in yellow.
int phase_shown(const char* const texts[3]) {
    // Returns the index of the last of the three texts found, or -1 when none is shown.
    int found = -1;
    for (int t = 0; t < 3; ++t)
        if (large_text_shown(texts[t], 20, 100)) found = t;
    return found;
}

TEST_F(Slots, EveryStepShowsItsPhaseOverALiveFrame) {
    for (bool saving : {true, false}) {
        const char* const save_texts[3] = {"Saving dungeon maps", "Saving flag maps", "Saving variables"};
        const char* const load_texts[3] = {"Loading dungeon maps", "Loading flag maps", "Loading variables"};
        std::vector<int> phases;
        std::vector<int32_t> frames;
        seam::set_sleep_hook([&](DWORD) {
            phases.push_back(phase_shown(saving ? save_texts : load_texts));
            frames.push_back(frame_count);
        });
        int32_t start = frame_count;
        if (saving)
            save_map_file(1);
        else
            load_map_file(1);
        seam::set_sleep_hook(nullptr);
        // 17 steps of the dungeon map phase, 17 of the flag map phase and one of variables: 35 in
        // all.
        std::vector<int> expected(17, 0);
        expected.insert(expected.end(), 17, 1);
        expected.push_back(2);
        EXPECT_EQ(phases, expected) << saving;
        ASSERT_EQ(frames.size(), 35u);
        // Each step advances the frame count before its pause, so pause i sees start + i + 1; the
        // 35th pause is not checked.
        for (int i = 0; i < 34; ++i) EXPECT_EQ(frames[i], start + i + 1) << saving;
    }
}

TEST_F(Slots, AFailedOrInterruptedSaveKeepsTheOldSlot) {
    std::vector<uint8_t> old(1234, 0xAB);
    write_file(dir / "map" / "7.map", old);

    // While the save runs, the slot still holds the old dungeon.
    int checks = 0;
    seam::set_sleep_hook([&](DWORD) {
        // Only the first 34 pauses are checked; the pauses after that are not checked here.
        if (checks++ < 34) {
            EXPECT_EQ(read_file(dir / "map" / "7.map"), old);
        }
    });
    // A budget of 5000000 written bytes runs out while the block grid is written.
    seam::set_write_budget(5000000);  // the disk fills during the block grid
    save_map_file(7);
    seam::set_sleep_hook(nullptr);
    EXPECT_EQ(seam::sleeps().size(), 36u);  // the steps run all the same, and one more says so
    EXPECT_TRUE(large_text_shown(SAVE_FAILED_TEXT, 20, 100));
    EXPECT_EQ(read_file(dir / "map" / "7.map"), old);
    EXPECT_EQ(folder_entries(dir / "map"), std::vector<std::string>{"7.map"});  // the partial file gone

    // A budget of -1 lets the next save write its whole slot again.
    seam::set_write_budget(-1);
    save_map_file(7);
    EXPECT_EQ(static_cast<long>(fs::file_size(dir / "map" / "7.map")), SLOT_BYTES);
}

TEST_F(Slots, AnyBytesAndAnyCellLoadSafely) {
    // Each value is placed in all five integers, minus 0, 0, 2, 3 and 4, so positions land far out
    // of range or at the edges.
    for (int32_t far : {INT32_MIN, INT32_MAX, -1, 256}) {
        std::vector<uint8_t> f(SLOT_BYTES + 100);
        // The seed differs for each case, so each file's grid bytes differ too.
        uint32_t s = 12345u + static_cast<uint32_t>(far);
        for (uint8_t& b : f) b = static_cast<uint8_t>(talmir::rand_from(s));
        long ints = 2L * CELL_COUNT - 2;
        for (int v = 0; v < 5; ++v) {
            // Unsigned subtraction wraps: for INT32_MIN, x becomes INT32_MIN - 2, which wraps to
            // INT32_MAX - 1 as a signed value.
            uint32_t u = static_cast<uint32_t>(far) - static_cast<uint32_t>(v < 2 ? 0 : v);
            for (int i = 0; i < 4; ++i) f[ints + 4 * v + i] = static_cast<uint8_t>(u >> (8 * i));
        }
        // The file is 100 bytes longer than a slot.
        write_file(dir / "map" / "8.map", f);
        load_map_file(8);
        EXPECT_EQ(cell_x, static_cast<int32_t>(static_cast<uint32_t>(far) - 2u));
        EXPECT_EQ(cell_z, static_cast<int32_t>(static_cast<uint32_t>(far) - 4u));
        EXPECT_EQ(frame_count, far);
        // Drawing frames with the loaded position and grids has to run without crashing.
        for (int i = 0; i < 3; ++i) update_and_draw_frame();
    }
}

}  // namespace
