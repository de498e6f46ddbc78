// Saves tried as a hostile user would: links with odd targets, a second copy
// of the game, names already taken, other owners, hard links, a file size
// limit, a kill in the middle. In every case the old slot survives anything
// but a finished save, the save goes where the slot points, and nothing of
// anyone else's is deleted.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/seam.h"
#include "slots/slots.h"
#include "tests/support/slot_files.h"
#include "world/world.h"

namespace {

using namespace slot_files;

// The pattern of the game's own partial files.
const char* const PATTERN_NAMES[] = {"talmir-0123456789abcdef.saving", "talmir-fedcba9876543210.saving"};

bool running_as_root() { return geteuid() == 0; }

class SlotSaves : public SlotFiles {
protected:
    // Old bytes, unlike anything a save writes: any byte a save writes into
    // the slot changes them.
    const Bytes old_slot = Bytes(4096, 0xAB);

    // The slot holds the old bytes at every step of the save but its last,
    // and the new ones at the end.
    void expect_safe_save(int slot, const fs::path& file, const std::string& what) {
        write_file(file, old_slot);
        int steps = 0, first_changed = 0;
        seam::set_sleep_hook([&](DWORD) {
            if (++steps < 35 && !first_changed && read_file(file) != old_slot) first_changed = steps;
        });
        save_map_file(slot);
        seam::set_sleep_hook(nullptr);
        EXPECT_EQ(steps, 35) << what;
        EXPECT_EQ(first_changed, 0) << what << ": the slot changed before the save ended";
        expect_saved(read_file(file), 0);
    }
};

// A link's target is a name as it stands: a backslash in it is part of the
// name, not a folder's end.
TEST_F(SlotSaves, ALinksTargetIsTakenAsItStandsBackslashesAndAll) {
    struct Case {
        const char* name;
        fs::path link_target;      // what map/3.map points to
        fs::path chain_link;       // a second link on the way, empty for none
        fs::path chain_target;
    };
    const Case cases[] = {
        {"a relative target", "../x\\y", "", ""},
        {"an absolute target", dir / "x\\y", "", ""},
        {"a chain through a link named with a backslash", "a\\b", dir / "map" / "a\\b", "../x\\y"},
    };
    for (const Case& c : cases) {
        fs::create_directories(dir / "x");
        const Bytes other(100, 0x11);
        write_file(dir / "x" / "y", other);  // where a converted target would lead
        write_file(dir / "x" / "y.saving", other);
        write_file(dir / "x" / PATTERN_NAMES[0], other);
        write_file(dir / "x\\y", Bytes(100, 0x22));
        fs::create_symlink(c.link_target, dir / "map" / "3.map");
        if (!c.chain_link.empty()) fs::create_symlink(c.chain_target, c.chain_link);

        save_map_file(3);
        expect_saved(read_file(dir / "x\\y"), 0);
        remove_stale_saves();
        for (const char* name : {"y", "y.saving", PATTERN_NAMES[0]})
            EXPECT_EQ(read_file(dir / "x" / name), other) << c.name << ": x/" << name;

        // The load reads the very file the save wrote.
        Bytes saved_blocks(block_grid, block_grid + CELL_COUNT);
        reset_grids();
        load_map_file(3);
        EXPECT_EQ(std::memcmp(saved_blocks.data(), block_grid, CELL_COUNT - 1), 0) << c.name;
        EXPECT_TRUE(fs::is_symlink(dir / "map" / "3.map")) << c.name;

        fs::remove(dir / "map" / "3.map");
        if (!c.chain_link.empty()) fs::remove(c.chain_link);
        fs::remove_all(dir / "x");
        fs::remove(dir / "x\\y");
    }
}

// A second copy of the game, started while the first one saves, leaves the
// save alone: start-up removes only what no running save holds.
TEST_F(SlotSaves, ASecondGameStartingMidSaveLeavesTheSaveAlone) {
    for (const PartialKind& kind : partial_kinds) {
        seam::use_named_partials(kind.named);
        fs::path slot = dir / "map" / "2.map";
        write_file(slot, Bytes(1234, 0xAB));
        ino_t old_inode = stat_of(slot).st_ino;
        int steps = 0, second_game = -1;
        size_t partials_after = 0;
        seam::set_sleep_hook([&](DWORD) {
            if (++steps != 5) return;
            second_game = wait_child(start_child([] {
                remove_stale_saves();
                return 0;
            }));
            partials_after = partial_files().size();
        });
        save_map_file(2);
        seam::set_sleep_hook(nullptr);
        EXPECT_EQ(second_game, 0) << kind.name;
        // A named partial still stands beside the slot after the second
        // game's start-up, and then replaces the slot whole.
        EXPECT_EQ(partials_after, kind.named ? 1u : 0u) << kind.name;
        EXPECT_NE(stat_of(slot).st_ino, old_inode) << kind.name << ": not replaced by a finished file";
        expect_saved(read_file(slot), 0);
        EXPECT_TRUE(partial_files().empty()) << kind.name;
    }
}

// A name in the way, even where the game once put its partial file, never
// makes a save write the slot in place.
TEST_F(SlotSaves, ANameInTheWayKeepsTheSaveSafe) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
    };
    const fs::path taken = dir / "map" / "3.map.saving";
    const Case cases[] = {
        {"a folder", [](const fs::path& p) { fs::create_directories(p / "inside"); }},
        {"a user's file", [](const fs::path& p) { write_file(p, Bytes(10, 0x33)); }},
        {"a link", [](const fs::path& p) { fs::create_symlink("/dev/null", p); }},
    };
    for (const Case& c : cases) {
        for (const PartialKind& kind : partial_kinds) {
            seam::use_named_partials(kind.named);
            c.make(taken);
            expect_safe_save(3, dir / "map" / "3.map", std::string(c.name) + ", " + kind.name);
            EXPECT_TRUE(fs::exists(fs::symlink_status(taken))) << c.name;
            if (fs::is_regular_file(fs::symlink_status(taken))) {
                EXPECT_EQ(read_file(taken), Bytes(10, 0x33));
            }
            fs::remove_all(taken);
        }
    }
}

// A slot that may be written is saved even where the rename is refused: in
// a sticky folder, another user's slot is written in place, and a refused
// rename of a finished save copies its bytes into the slot, steps not run
// again.
TEST_F(SlotSaves, AWritableSlotIsSavedWhenTheRenameIsRefused) {
    if (running_as_root()) {
        fs::path slot = dir / "map" / "4.map";
        Bytes old(SLOT_BYTES + 10, 0xAB);
        write_file(slot, old);
        ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
        ASSERT_EQ(chmod((dir / "map").c_str(), 01777), 0);
        ASSERT_EQ(chown(slot.c_str(), OTHER_UID, OTHER_GID), 0);
        ASSERT_EQ(chmod(slot.c_str(), 0666), 0);
        int steps = as_unprivileged_user([] {
            save_map_file(4);
            return static_cast<int>(seam::sleeps().size());
        });
        EXPECT_EQ(steps, 35);
        Bytes f = read_file(slot);
        expect_saved(f, 35);
        EXPECT_EQ(f.size(), old.size()) << "written in place, not shortened";
        EXPECT_EQ(stat_of(slot).st_uid, OTHER_UID);
        EXPECT_EQ(mode_of(slot), 0666u);
        EXPECT_TRUE(partial_files().empty());
        ASSERT_EQ(chmod((dir / "map").c_str(), 0755), 0);
    }

    seam::set_save_faults({.rename = EPERM, .noreplace = EPERM, .exchange = EPERM});
    for (const PartialKind& kind : partial_kinds) {
        seam::use_named_partials(kind.named);
        for (bool slot_there : {true, false}) {
            fs::path slot = dir / "map" / "6.map";
            Bytes old(SLOT_BYTES + 10, 0xAB);
            if (slot_there) write_file(slot, old);
            ino_t inode = stat_of(slot).st_ino;
            seam::clear_sleeps();
            save_map_file(6);
            EXPECT_EQ(seam::sleeps().size(), 35u) << kind.name;
            Bytes f = read_file(slot);
            expect_saved(f, 0);
            if (slot_there) {
                EXPECT_EQ(f.size(), old.size()) << kind.name << ": copied in place";
                EXPECT_EQ(stat_of(slot).st_ino, inode) << kind.name;
            }
            EXPECT_TRUE(partial_files().empty()) << kind.name;
            fs::remove(slot);
        }
    }
}

// A save keeps what the slot file has beyond its bytes: its owner and group,
// its other names, its extended attributes. Where a new file could not have
// them, the slot is written in place.
TEST_F(SlotSaves, ASaveKeepsTheSlotFilesOwnerGroupLinksAndAttributes) {
    fs::path slot = dir / "map" / "5.map";

    // A second name for the slot sees the save too.
    write_file(slot, old_slot);
    fs::create_directories(dir / "keep");
    fs::create_hard_link(slot, dir / "keep" / "other.map");
    ino_t inode = stat_of(slot).st_ino;
    save_map_file(5);
    EXPECT_EQ(stat_of(slot).st_ino, inode);
    EXPECT_EQ(stat_of(slot).st_nlink, 2u);
    expect_saved(read_file(dir / "keep" / "other.map"), 0);
    fs::remove(slot);

    // An attribute of the user's own stays on the slot.
    write_file(slot, old_slot);
    const char tag[] = "blue";
    if (setxattr(slot.c_str(), "user.talmir.tag", tag, sizeof tag, 0) == 0) {
        save_map_file(5);
        char back[16] = {};
        ssize_t length = getxattr(slot.c_str(), "user.talmir.tag", back, sizeof back);
        EXPECT_EQ(length, static_cast<ssize_t>(sizeof tag));
        EXPECT_STREQ(back, tag);
        expect_saved(read_file(slot), 0);
    }
    fs::remove(slot);

    // A folder that hands every new file an access list: the slot, which has
    // none, does not gain one.
    write_file(slot, old_slot);
    ino_t plain = stat_of(slot).st_ino;
    if (hand_new_files_an_access_list(dir / "map")) {
        save_map_file(5);
        EXPECT_LT(getxattr(slot.c_str(), "system.posix_acl_access", nullptr, 0), 0);
        EXPECT_EQ(stat_of(slot).st_ino, plain);
        expect_saved(read_file(slot), 0);
        removexattr((dir / "map").c_str(), "system.posix_acl_default");
    }
    fs::remove(slot);
    if (!running_as_root()) GTEST_SKIP() << "slots of other owners need root to set up";

    // Root saving another user's slot keeps its owner, group and mode.
    write_file(slot, old_slot);
    ASSERT_EQ(chown(slot.c_str(), OTHER_UID, OTHER_GID), 0);
    ASSERT_EQ(chmod(slot.c_str(), 0640), 0);
    save_map_file(5);
    EXPECT_EQ(stat_of(slot).st_uid, OTHER_UID);
    EXPECT_EQ(stat_of(slot).st_gid, OTHER_GID);
    EXPECT_EQ(mode_of(slot), 0640u);
    expect_saved(read_file(slot), 0);
    fs::remove(slot);

    // A slot shared by a group: a member who does not own it saves it, and
    // its owner can save it after that.
    const gid_t shared = 5000;
    const Identity owner{1001, 1001, {shared}}, member{1002, 1002, {shared}};
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    ASSERT_EQ(chown((dir / "map").c_str(), 0, shared), 0);
    ASSERT_EQ(chmod((dir / "map").c_str(), 0775), 0);
    write_file(slot, old_slot);
    ASSERT_EQ(chown(slot.c_str(), owner.uid, shared), 0);
    ASSERT_EQ(chmod(slot.c_str(), 0664), 0);
    for (const Identity& who : {member, owner}) {
        int steps = run_as(who, [&] {
            blades_carried = static_cast<int32_t>(who.uid);  // tells the two saves apart
            save_map_file(5);
            return static_cast<int>(seam::sleeps().size());
        });
        EXPECT_EQ(steps, 35) << who.uid;
        EXPECT_EQ(stat_of(slot).st_uid, owner.uid) << who.uid;
        EXPECT_EQ(stat_of(slot).st_gid, shared) << who.uid;
        EXPECT_EQ(mode_of(slot), 0664u) << who.uid;
        Bytes f = read_file(slot);
        ASSERT_EQ(static_cast<long>(f.size()), SLOT_BYTES);
        int32_t blades;
        std::memcpy(&blades, f.data() + 2L * CELL_COUNT - 2, 4);
        EXPECT_EQ(blades, static_cast<int32_t>(who.uid)) << who.uid << " saved nothing";
    }
    EXPECT_TRUE(partial_files().empty());
}

// Start-up removes only files of the saves' pattern that the running user
// owns, beside a slot or the regular file a linked slot names, that no
// running save holds: never anything beside a folder, a user's file of
// another name, another owner's file, a link or a file with other names.
TEST_F(SlotSaves, StartUpRemovesNothingTheGameCannotHaveMade) {
    fs::create_directories(dir / "docs");
    fs::create_symlink("../docs", dir / "map" / "8.map");
    fs::create_symlink("../docs/report", dir / "map" / "7.map");
    write_file(dir / "docs" / "report", Bytes(10, 1));
    const Bytes mine(10, 0x44);
    std::vector<fs::path> kept = {dir / "docs.saving", dir / PATTERN_NAMES[0], dir / "docs" / "report.saving",
                                  dir / "map" / "3.map.saving", dir / "map" / "8.map.saving"};
    for (const fs::path& p : kept) write_file(p, mine);
    // Beside the report: one held by a running save, one with a second name,
    // a link and a folder of the pattern's name.
    fs::path held = dir / "docs" / PATTERN_NAMES[0];
    write_file(held, mine);
    int lock = open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    fs::path linked = dir / "docs" / PATTERN_NAMES[1];
    write_file(linked, mine);
    fs::create_hard_link(linked, dir / "docs" / "linked-copy");
    fs::create_symlink("report", dir / "map" / PATTERN_NAMES[0]);
    fs::create_directories(dir / "map" / PATTERN_NAMES[1]);
    kept.insert(kept.end(), {held, linked, dir / "docs" / "linked-copy"});
    // Another user's, beside a slot.
    fs::path foreign = dir / "map" / "talmir-00000000deadbeef.saving";
    if (running_as_root()) {
        write_file(foreign, mine);
        ASSERT_EQ(chown(foreign.c_str(), OTHER_UID, OTHER_GID), 0);
        kept.push_back(foreign);
    }

    remove_stale_saves();
    for (const fs::path& p : kept) EXPECT_EQ(read_file(p), mine) << p;
    EXPECT_TRUE(fs::is_symlink(dir / "map" / PATTERN_NAMES[0]));
    EXPECT_TRUE(fs::is_directory(dir / "map" / PATTERN_NAMES[1]));
    EXPECT_TRUE(fs::is_symlink(dir / "map" / "8.map"));
    close(lock);
}

// Over the file size limit a write fails like a full disk: the old slot is
// kept, the partial goes, and the game goes on and says so.
TEST_F(SlotSaves, AFileSizeLimitFailsTheSaveLikeAFullDisk) {
    for (bool slot_there : {true, false}) {
        fs::path slot = dir / "map" / "7.map";
        Bytes old(1234, 0xAB);
        if (slot_there) write_file(slot, old);
        int status = wait_child(start_child([] {
            prepare_process();
            rlimit limit = {10000 * 1024, 10000 * 1024};  // ulimit -f 10000
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 1;
            save_map_file(7);
            return static_cast<int>(seam::sleeps().size());
        }));
        // The steps, and one more that says the save failed.
        EXPECT_EQ(status, 36) << (slot_there ? "a slot" : "no slot") << ": the game must go on";
        EXPECT_EQ(fs::exists(slot), slot_there);
        if (slot_there) {
            EXPECT_EQ(read_file(slot), old);
        }
        EXPECT_TRUE(partial_files().empty());
        fs::remove(slot);
    }
}

// A kill in the middle of a save leaves the old slot whole, whatever stands
// around it; what a named partial leaves behind goes at the next start-up.
TEST_F(SlotSaves, AKillMidSaveLeavesTheOldSlotWhole) {
    struct Case {
        const char* name;
        fs::path link;  // what the slot links to, empty for none
        fs::path file;  // the file the slot stands for
        bool leftover_folder;
    };
    fs::create_directories(dir / "keep");
    const Case cases[] = {
        {"a slot of its own", "", dir / "map" / "1.map", false},
        {"a folder in the old partial's place", "", dir / "map" / "1.map", true},
        {"a linked slot", "../keep/real.map", dir / "keep" / "real.map", false},
        {"a link with a backslash", "../keep\\real", dir / "keep\\real", false},
    };
    for (const Case& c : cases) {
        for (const PartialKind& kind : partial_kinds) {
            std::string what = std::string(c.name) + ", " + kind.name;
            seam::use_named_partials(kind.named);
            write_file(c.file, old_slot);
            if (!c.link.empty()) fs::create_symlink(c.link, dir / "map" / "1.map");
            if (c.leftover_folder) fs::create_directories(dir / "map" / "1.map.saving");
            ASSERT_TRUE(save_killed_after_step(1, 8)) << what;
            EXPECT_TRUE(read_file(c.file) == old_slot) << what;
            EXPECT_EQ(partial_files().size(), kind.named ? 1u : 0u) << what;
            remove_stale_saves();
            EXPECT_TRUE(partial_files().empty()) << what;
            EXPECT_TRUE(read_file(c.file) == old_slot) << what;
            fs::remove(dir / "map" / "1.map");
            fs::remove(c.file);
            if (c.leftover_folder) {
                EXPECT_TRUE(fs::is_directory(dir / "map" / "1.map.saving"));
                fs::remove(dir / "map" / "1.map.saving");
            }
        }
    }
}

}  // namespace
