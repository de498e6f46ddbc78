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

TEST_F(SlotFiles, ASlotThatMayNotBeWrittenIsNotSaved) {
    struct Case {
        const char* name;
        bool linked;
    };
    for (Case c : {Case{"the slot itself", false}, Case{"through a link", true}}) {
        fs::path keep = dir / "keep";
        fs::create_directories(keep);
        fs::path slot = dir / "map" / "3.map";
        fs::path file = c.linked ? keep / "real.map" : slot;
        Bytes old(1234, 0xAB);
        write_file(file, old);
        if (c.linked) fs::create_symlink("../keep/real.map", slot);
        // The folders are the user's to write, the slot is not.
        ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
        hand_over(dir / "map", 0755);
        hand_over(keep, 0755);
        hand_over(file, 0444);

        int steps = as_unprivileged_user([] {
            save_map_file(3);
            return static_cast<int>(seam::sleeps().size());
        });
        EXPECT_EQ(steps, 0) << c.name << ": no step and no pause";
        EXPECT_EQ(read_file(file), old) << c.name;
        EXPECT_EQ(mode_of(file), 0444u) << c.name;
        EXPECT_EQ(fs::is_symlink(slot), c.linked) << c.name;
        EXPECT_TRUE(partial_files().empty()) << c.name;
        fs::remove(slot);
        fs::remove_all(keep);
    }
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
        save_map_file(4);  // no slot, and none can be made
        return static_cast<int>(seam::sleeps().size());
    });
    EXPECT_EQ(steps, 35);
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
        seam::clear_sleeps();
        save_map_file(5);
        EXPECT_TRUE(seam::sleeps().empty()) << special_kind_name(kind) << ": no step and no pause";
        EXPECT_EQ(frame_count, frames + 1) << special_kind_name(kind);
        EXPECT_EQ(std::memcmp(blocks.data(), block_grid, CELL_COUNT), 0) << special_kind_name(kind);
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

bool set_immutable(const fs::path& slot, bool on) {
    int fd = open(slot.c_str(), O_RDONLY | O_CLOEXEC);
    int flags = 0;
    bool done = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                (flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL,
                 ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    if (fd >= 0) close(fd);
    return done;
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
         if (!set_immutable(slot, true)) {
             why_not = "the immutable flag needs root and a file system that has it";
             return -1;
         }
         int blades = wait_child(start_child(load_blades));
         EXPECT_TRUE(set_immutable(slot, false));
         return blades;
     }},
    {"ReadOnlyMount",
     [](const fs::path& dir, const fs::path&, std::string& why_not) {
         int blades = wait_child(start_child([&] {
             std::string map = (dir / "map").string();
             if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                 mount(map.c_str(), map.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
                 mount(nullptr, map.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
                 return 254;
             return load_blades();
         }));
         if (blades == 254) why_not = "a read-only bind mount needs a private mount namespace (root)";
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
