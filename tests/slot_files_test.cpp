// What a save or a load does with what stands in a slot's place: protected
// slots, links, read-only folders, pipes, and what saves cut short leave
// behind. The frames of the steps run without a window; only the files count.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/seam.h"
#include "shell/winmain.h"
#include "slots/slots.h"
#include "tests/support/overlay_pixels.h"
#include "tests/support/slot_files.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace slot_files;

// A save into a slot that may not be written, or where no slot stands and
// none can be made, changes nothing and says so in one step, with no pause
// of the 35 steps before it.
TEST_F(SlotFiles, ASaveThatMayNotWriteItsSlotKeepsItAndSaysSoInOneStep) {
    struct Case {
        const char* name;
        bool slot_there, linked;
        // Protects what the save would write, saves in a child, and gives
        // the child's status; `why_not` where it cannot be set up here.
        std::function<int(const fs::path& file, std::string& why_not)> save;
    };
    auto as_user = [](const fs::path&, std::string&) { return as_unprivileged_user([] { return status_of(save_seen(3)); }); };
    auto on_read_only_mount = [&](const fs::path&, std::string& why_not) {
        int status = with_private_mounts([&] { return read_only_mount(dir / "map") && read_only_mount(dir / "keep"); },
                                         [] { return status_of(save_seen(3)); });
        if (status == NO_PRIVATE_MOUNTS) why_not = "a read-only bind mount needs a private mount namespace (root)";
        return status;
    };
    const Case cases[] = {
        {"a write-protected slot", true, false, as_user},
        {"a write-protected slot through a link", true, true, as_user},
        {"an immutable slot", true, false,
         [](const fs::path& file, std::string& why_not) {
             if (!set_file_flag(file, FS_IMMUTABLE_FL, true)) {
                 why_not = "the immutable flag needs root and a file system that has it; ";
                 return -1;
             }
             int status = wait_child(start_child([] { return status_of(save_seen(3)); }));
             EXPECT_TRUE(set_file_flag(file, FS_IMMUTABLE_FL, false));
             return status;
         }},
        {"a slot on a read-only mount", true, false, on_read_only_mount},
        {"no slot, in a folder that takes no new file", false, false,
         [&](const fs::path& file, std::string& why_not) {
             hand_over(dir / "map", 0555);
             return as_user(file, why_not);
         }},
        {"no slot, on a read-only mount", false, false, on_read_only_mount},
    };
    std::string skipped;
    for (const Case& c : cases) {
        fs::path keep = dir / "keep";
        fs::create_directories(keep);
        fs::path slot = dir / "map" / "3.map";
        fs::path file = c.linked ? keep / "real.map" : slot;
        Bytes old(1234, 0xAB);
        if (c.slot_there) write_file(file, old);
        if (c.linked) fs::create_symlink("../keep/real.map", slot);
        // The folders are the user's to write, the slot is not.
        ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
        hand_over(dir / "map", 0755);
        hand_over(keep, 0755);
        if (c.slot_there) hand_over(file, 0444);
        std::string why_not;
        int status = c.save(file, why_not);
        if (!why_not.empty()) {
            skipped += std::string(c.name) + ": " + why_not + "; ";
        } else {
            Seen seen = seen_of(status);
            EXPECT_EQ(seen.steps, 1) << c.name << ": the failure's step alone";
            EXPECT_EQ(seen.notice, SAVE_FAILED_TEXT) << c.name;
            EXPECT_EQ(seen.notice_elsewhere, "") << c.name;
        }
        EXPECT_EQ(fs::exists(file), c.slot_there) << c.name;
        if (c.slot_there) {
            EXPECT_EQ(read_file(file), old) << c.name;
            EXPECT_EQ(mode_of(file), 0444u) << c.name;
        }
        EXPECT_EQ(fs::is_symlink(slot), c.linked) << c.name;
        EXPECT_TRUE(partial_files().empty()) << c.name;
        ASSERT_EQ(chmod((dir / "map").c_str(), 0755), 0);
        fs::remove(slot);
        fs::remove_all(keep);
    }
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}

TEST_F(SlotFiles, ASaveKeepsLinksAndPermissionBits) {
    fs::create_directories(dir / "keep");
    struct Case {
        const char* name;
        fs::path link;       // empty: the slot is a file of its own
        fs::path file;       // what the save must write
        mode_t mode;         // the file's mode before, 0 when it does not exist
        mode_t mode_after;
    };
    mode_t mask = umask(0);
    umask(mask);
    const Case cases[] = {
        {"a slot of its own", "", dir / "map" / "1.map", 0600, 0600},
        {"a relative link", "../keep/one.map", dir / "keep" / "one.map", 0640, 0640},
        {"an absolute link", dir / "keep" / "two.map", dir / "keep" / "two.map", 0604, 0604},
        {"a link to a chain of links", "chain.map", dir / "keep" / "three.map", 0660, 0660},
        {"a link to no file yet", "../keep/new.map", dir / "keep" / "new.map", 0, 0666 & ~mask},
    };
    fs::create_symlink("../keep/three.map", dir / "map" / "chain.map");
    for (const Case& c : cases) {
        fs::path slot = dir / "map" / "1.map";
        if (!c.link.empty()) fs::create_symlink(c.link, slot);
        if (c.mode) {
            write_file(c.file, Bytes(SLOT_BYTES + 5, 0xCD));  // longer than a slot
            ASSERT_EQ(chmod(c.file.c_str(), c.mode), 0);
        }
        seam::clear_sleeps();
        save_map_file(1);
        EXPECT_EQ(seam::sleeps().size(), 35u) << c.name;
        EXPECT_EQ(fs::is_symlink(slot), !c.link.empty()) << c.name;
        if (!c.link.empty()) {
            EXPECT_EQ(fs::read_symlink(slot), c.link) << c.name;
        }
        expect_saved(read_file(c.file), 0);
        EXPECT_EQ(mode_of(c.file), c.mode_after) << c.name;
        EXPECT_TRUE(partial_files().empty()) << c.name;
        fs::remove(slot);
    }
}

TEST_F(SlotFiles, AFolderThatTakesNoNewFileSavesTheSlotInPlace) {
    fs::path slot = dir / "map" / "2.map";
    Bytes old(SLOT_BYTES + 10, 0xAB);
    write_file(slot, old);
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    hand_over(slot, 0644);
    hand_over(dir / "map", 0555);

    int steps = as_unprivileged_user([] {
        save_map_file(2);  // the slot there, written in place
        save_map_file(4);  // no slot, and none can be made: one step says so
        return static_cast<int>(seam::sleeps().size());
    });
    EXPECT_EQ(steps, 36);
    Bytes f = read_file(slot);
    expect_saved(f, 35);
    // In place: from offset 0, and the file is not shortened.
    ASSERT_EQ(f.size(), old.size());
    EXPECT_EQ(Bytes(f.end() - 10, f.end()), Bytes(10, 0xAB));
    EXPECT_EQ(mode_of(slot), 0644u);
    EXPECT_FALSE(fs::exists(dir / "map" / "4.map"));
    EXPECT_TRUE(partial_files().empty());
    ASSERT_EQ(chmod((dir / "map").c_str(), 0755), 0);
}

TEST_F(SlotFiles, TheFolderIsFlushedOnceTheSavedSlotStandsInIt) {
    fs::create_directories(dir / "keep");
    fs::create_symlink("../keep/real.map", dir / "map" / "6.map");
    struct Flush {
        std::string folder;
        uintmax_t slot_size;
    };
    std::vector<Flush> flushes;
    for (int slot : {5, 6}) {
        fs::path file = slot == 5 ? dir / "map" / "5.map" : dir / "keep" / "real.map";
        seam::set_folder_sync_hook([&, file](const char* folder) {
            flushes.push_back({folder, fs::exists(file) ? fs::file_size(file) : 0});
        });
        save_map_file(slot);
        ASSERT_EQ(flushes.size(), 1u) << slot;
        EXPECT_TRUE(fs::equivalent(flushes[0].folder, file.parent_path())) << flushes[0].folder;
        EXPECT_EQ(static_cast<long>(flushes[0].slot_size), SLOT_BYTES);
        flushes.clear();
    }
}

// Start-up makes its own world: no fixture's.
TEST(SlotStartUp, RemovesWhatSavesCutShortLeft) {
    WorkingFolder folder;
    const fs::path& dir = folder.path();
    seam::reset();
    fs::create_directories(dir / "map");
    fs::create_directories(dir / "keep");
    fs::create_symlink("../keep/linked.map", dir / "map" / "5.map");
    // The partial files of saves cut off, beside a slot, beside a missing
    // slot and beside the file a linked slot names.
    const fs::path stale[] = {dir / "map" / "talmir-0123456789abcdef.saving",
                              dir / "map" / "talmir-fedcba9876543210.saving",
                              dir / "keep" / "talmir-00000000deadbeef.saving"};
    const fs::path kept[] = {dir / "map" / "0.map", dir / "map" / "notes.saving",
                             dir / "keep" / "other.map.saving"};
    write_file(dir / "map" / "0.map", Bytes(10, 2));
    for (const fs::path& p : stale) write_file(p, Bytes(1000, 1));
    for (const fs::path& p : kept) write_file(p, Bytes(10, 2));
    start_world();
    for (const fs::path& p : stale) EXPECT_FALSE(fs::exists(p)) << p;
    for (const fs::path& p : kept) EXPECT_EQ(read_file(p), Bytes(10, 2)) << p;
    EXPECT_TRUE(fs::is_symlink(dir / "map" / "5.map"));
    seam::reset();
}

TEST_F(SlotFiles, NothingButARegularFileIsLoadedOrReplaced) {
    Bytes blocks(block_grid, block_grid + CELL_COUNT);
    int32_t frames = frame_count;
    for (SpecialKind kind : all_special_kinds) {
        fs::path slot = dir / "map" / "5.map";
        ASSERT_TRUE(make_special(kind, slot)) << special_kind_name(kind);
        without_waiting(
            [] {
                load_map_file(5);
                return 0;
            },
            slot);
        EXPECT_EQ(seam::sleeps(), std::vector<DWORD>{MAP_STEP_DELAY_MS})
            << special_kind_name(kind) << ": the load's notice alone";
        EXPECT_EQ(frame_count, frames + 1) << special_kind_name(kind);
        EXPECT_EQ(std::memcmp(blocks.data(), block_grid, CELL_COUNT), 0) << special_kind_name(kind);
        seam::clear_sleeps();
        Seen seen = save_seen(5);
        EXPECT_EQ(seen.steps, 1) << special_kind_name(kind) << ": the save's failure alone";
        EXPECT_EQ(seen.notice, SAVE_FAILED_TEXT) << special_kind_name(kind);
        EXPECT_TRUE(special_still_there(kind, slot)) << special_kind_name(kind);
        EXPECT_TRUE(partial_files().empty()) << special_kind_name(kind);
        fs::remove(slot);
        seam::clear_sleeps();
        frame_count = frames;
    }
}

// What a failed load did otherwise than show its notice in one step and
// keep the world: bit 1 its steps, 2 the notice, 4 the world.
int failed_load_differs(int slot) {
    Bytes blocks(block_grid, block_grid + CELL_COUNT), objects(object_grid, object_grid + CELL_COUNT);
    int32_t blades = blades_carried, x = cell_x;
    std::vector<bool> notices;
    seam::set_sleep_hook([&](DWORD) { notices.push_back(large_text_shown(LOAD_FAILED_TEXT, 20, 100)); });
    load_map_file(slot);
    seam::set_sleep_hook(nullptr);
    bool kept = std::memcmp(blocks.data(), block_grid, CELL_COUNT) == 0 &&
                std::memcmp(objects.data(), object_grid, CELL_COUNT) == 0 && blades_carried == blades &&
                cell_x == x;
    return (seam::sleeps() == std::vector<DWORD>{MAP_STEP_DELAY_MS} ? 0 : 1) |
           (notices == std::vector<bool>{true} ? 0 : 2) | (kept ? 0 : 4);
}

// Every name under the folder, with each file's size and each link's target.
std::vector<std::string> folder_tree(const fs::path& top) {
    std::vector<std::string> tree;
    for (const auto& entry :
         fs::recursive_directory_iterator(top, fs::directory_options::skip_permission_denied)) {
        std::string line = entry.path().lexically_relative(top).string();
        if (entry.is_symlink())
            line += " -> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_regular_file())
            line += " " + std::to_string(entry.file_size());
        tree.push_back(line);
    }
    std::sort(tree.begin(), tree.end());
    return tree;
}

// A load never makes a file: not where no slot stands, nor what a link at
// the slot's name points to. A slot it cannot open loads nothing, and one
// step says so.
TEST_F(SlotFiles, ASlotThatCannotBeOpenedLoadsNothingAndNoFileIsMade) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& map)> set_up;
    };
    const Case cases[] = {
        {"no slot", [](const fs::path& map) { hand_over(map, 0755); }},
        {"no slot, in a folder the player may not write", [](const fs::path& map) { hand_over(map, 0555); }},
        {"a link to no file",
         [](const fs::path& map) {
             fs::create_directories(map / "keep");
             fs::create_symlink("keep/real.map", map / "7.map");
             hand_over(map / "keep", 0755);
             hand_over(map, 0755);
         }},
        {"a slot the player may not read",
         [](const fs::path& map) {
             write_file(map / "7.map", Bytes(SLOT_BYTES, 9));
             hand_over(map / "7.map", 0);
             hand_over(map, 0755);
         }},
        {"a folder the player may not enter",
         [](const fs::path& map) {
             write_file(map / "7.map", Bytes(SLOT_BYTES, 9));
             hand_over(map, 0);
         }},
    };
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    for (const Case& c : cases) {
        fs::remove_all(dir / "map");
        fs::create_directories(dir / "map");
        c.set_up(dir / "map");
        std::vector<std::string> before = folder_tree(dir);
        EXPECT_EQ(as_unprivileged_user([] { return failed_load_differs(7); }), 0) << c.name;
        EXPECT_EQ(folder_tree(dir), before) << c.name;
        chmod((dir / "map").c_str(), 0755);
    }
}

// A load opens the slot that stands there, never asking to create one:
// where fs.protected_regular is set, an open that may create is refused for
// another user's file in a sticky folder, though the file may be read and
// written. (Where the setting is off this passes either way.)
TEST_F(SlotFiles, AnotherUsersWritableSlotInAStickyFolderLoads) {
    if (geteuid() != 0) GTEST_SKIP() << "needs a file of another user";
    fs::path slot = dir / "map" / "7.map";
    Bytes file(SLOT_BYTES, 0);
    file[2L * CELL_COUNT - 2] = 42;  // blades carried
    write_file(slot, file);
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    ASSERT_EQ(chmod((dir / "map").c_str(), 01777), 0);
    ASSERT_EQ(chown(slot.c_str(), 65533, 65533), 0);  // neither the folder's owner nor the loader
    ASSERT_EQ(chmod(slot.c_str(), 0666), 0);
    int blades = as_unprivileged_user([] {
        load_map_file(7);
        return blades_carried;
    });
    EXPECT_EQ(blades, 42);
    EXPECT_EQ(read_file(slot), file);
}

// A slot that may be read but not written loads: a player's own
// write-protected slot, an immutable file, a slot on a read-only mount. The
// load reads it and changes nothing of it.
struct ReadOnlySlot {
    const char* name;
    // Makes slot readable only and loads it in a child; the loaded blades, or
    // -1 when the load ran no 35 steps. `why_not` says what could not be set
    // up, where something could not.
    std::function<int(const fs::path& dir, const fs::path& slot, std::string& why_not)> load;
};

void PrintTo(const ReadOnlySlot& slot, std::ostream* out) { *out << slot.name; }

int load_blades() {
    load_map_file(6);
    return seam::sleeps().size() == 35 ? blades_carried : -1;
}

const ReadOnlySlot read_only_slots[] = {
    {"PlayersOwnWriteProtectedSlot",
     [](const fs::path& dir, const fs::path& slot, std::string&) {
         EXPECT_EQ(chmod(dir.c_str(), 0755), 0);
         hand_over(dir / "map", 0755);
         hand_over(slot, 0444);
         return as_unprivileged_user(load_blades);
     }},
    {"ImmutableFile",
     [](const fs::path&, const fs::path& slot, std::string& why_not) {
         if (!set_file_flag(slot, FS_IMMUTABLE_FL, true)) {
             why_not = "the immutable flag needs root and a file system that has it";
             return -1;
         }
         int blades = wait_child(start_child(load_blades));
         EXPECT_TRUE(set_file_flag(slot, FS_IMMUTABLE_FL, false));
         return blades;
     }},
    {"ReadOnlyMount",
     [](const fs::path& dir, const fs::path&, std::string& why_not) {
         int blades = with_private_mounts([&] { return read_only_mount(dir / "map"); }, load_blades);
         if (blades == NO_PRIVATE_MOUNTS) why_not = "a read-only bind mount needs a private mount namespace (root)";
         return blades;
     }},
};

class ReadOnlySlotLoads : public SlotFiles, public testing::WithParamInterface<ReadOnlySlot> {};

TEST_P(ReadOnlySlotLoads, ASlotThatMayOnlyBeReadLoads) {
    const fs::path slot = dir / "map" / "6.map";
    Bytes file(SLOT_BYTES, 0);
    file[2L * CELL_COUNT - 2] = 42;  // blades carried
    write_file(slot, file);
    std::string why_not;
    int blades = GetParam().load(dir, slot, why_not);
    if (!why_not.empty()) GTEST_SKIP() << why_not;
    EXPECT_EQ(blades, 42);
    EXPECT_EQ(read_file(slot), file);
    chmod(slot.c_str(), 0644);
}

INSTANTIATE_TEST_SUITE_P(SlotFiles, ReadOnlySlotLoads, testing::ValuesIn(read_only_slots),
                         [](const testing::TestParamInfo<ReadOnlySlot>& info) { return info.param.name; });

}  // namespace
