// What each error of each call of a save leads to, what may take the slot's
// name in the instant before the new file does, the mode of every file a save
// makes, and a slot written in place that another program cuts short.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/seam.h"
#include "slots/slots.h"
#include "tests/support/slot_files.h"
#include "world/world.h"

namespace {

using namespace slot_files;

const Bytes OLD_SLOT(4096, 0xAB);
constexpr mode_t SLOT_MODE = 0640;  // not the 0600 a new file is made with: its mode is given

// What stands around the slot, so that a row's call is reached.
enum class Around {
    slot,           // a slot of the player's own, 0640
    named_slot,     // the same, where the file system has no unnamed files
    linked_slot,    // with a second name: written in place
    no_slot,        // no slot yet
    named_no_slot,  // no slot, no unnamed files
    acl_folder,     // a slot in a folder that hands new files an access list
    other_owner,    // another user's slot, saved by root
    moved_slot,     // a 0600 slot moved away during the save, renames into its free name refused
    moved_named_slot,  // the same without unnamed files, the new file given 0640 meanwhile
};

const char* around_name(Around setup) {
    switch (setup) {
        case Around::slot: return "Slot";
        case Around::named_slot: return "SlotNoUnnamedFiles";
        case Around::linked_slot: return "SlotWithASecondName";
        case Around::no_slot: return "NoSlot";
        case Around::named_no_slot: return "NoSlotNoUnnamedFiles";
        case Around::acl_folder: return "SlotInAFolderWithAnAccessList";
        case Around::other_owner: return "AnotherUsersSlot";
        case Around::moved_slot: return "SlotMovedAway";
        case Around::moved_named_slot: return "SlotMovedAwayNoUnnamedFiles";
    }
    return "?";
}

// How a save ends.
enum class End {
    refused_at_start,  // one step, "Save failed, slot as it was", the slot as it was
    refused_at_end,    // the 35 steps and that one, the slot as it was
    in_place,          // the slot itself written during the steps; landed
    copied,            // the slot as it was during the steps, its own file holds the new world
    landed,            // a new file at the slot's name holds the new world
    damaged,           // the 35 steps and "Save failed, slot damaged"
};

struct Row {
    const char* call;
    int seam::SaveFaults::*fault;
    Around setup;
    int refusal;  // EPERM or EACCES, whichever the call gives
    End refused, disk_error, odd_error;
    seam::SaveFaults also = {};  // other calls failed so that this one is reached
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.call << " " << around_name(row.setup); }

using F = seam::SaveFaults;
constexpr End S = End::refused_at_start, E = End::refused_at_end, D = End::damaged;

// The table beside the save's code, row by row.
const Row rows[] = {
    {"OpenOfTheSlot", &F::open, Around::slot, EACCES, S, S, S},
    {"ListOfAttributes", &F::listxattr, Around::slot, EACCES, S, S, S},
    {"ReadOfAnAttribute", &F::getxattr, Around::acl_folder, EACCES, S, S, S},
    {"UnnamedNewFile", &F::tmpfile, Around::slot, EACCES, End::landed, S, S},
    {"NamedNewFile", &F::create, Around::named_slot, EACCES, End::in_place, S, S},
    {"NamedNewFile", &F::create, Around::named_no_slot, EACCES, S, S, S},
    {"OwnerOfTheNewFile", &F::chown, Around::other_owner, EPERM, End::in_place, S, S},
    {"ModeOfTheNewFile", &F::mode, Around::slot, EPERM, End::in_place, S, S},
    {"ModeOfTheNewFile", &F::mode, Around::no_slot, EPERM, End::landed, S, S},
    {"LockOfTheSlot", &F::lock, Around::linked_slot, EACCES, S, S, S},
    {"LockOfTheSlot", &F::lock, Around::slot, EACCES, E, E, E},
    {"Write", &F::write, Around::slot, EACCES, E, E, E},
    {"Write", &F::write, Around::linked_slot, EACCES, E, E, E},
    {"FlushOfTheFile", &F::sync, Around::slot, EACCES, E, E, E},
    {"FlushOfTheFile", &F::sync, Around::linked_slot, EACCES, D, D, D},
    {"ReadBack", &F::read, Around::slot, EACCES, E, E, E},
    {"ReadBack", &F::read, Around::linked_slot, EACCES, D, D, D},
    {"OpenAgainOfTheSlot", &F::reopen, Around::slot, EACCES, E, E, E},
    {"OpenAgainOfTheSlot", &F::reopen, Around::linked_slot, EACCES, E, E, E},
    {"LinkOfTheUnnamedFile", &F::link, Around::slot, EPERM, End::copied, E, E},
    {"Exchange", &F::exchange, Around::slot, EPERM, End::copied, E, E},
    {"Exchange", &F::exchange, Around::named_slot, EACCES, End::copied, E, E},
    {"RenameWithoutExchange", &F::rename, Around::slot, EPERM, End::copied, E, E, {.exchange = EINVAL}},
    {"RenameIntoAFreeName", &F::noreplace, Around::no_slot, EPERM, End::landed, E, E},
    {"LinkAtAFreeName", &F::link, Around::named_no_slot, EPERM, End::landed, E, E, {.noreplace = EINVAL}},
    {"UnlinkAfterTheLink", &F::unlink, Around::named_no_slot, EACCES, End::landed, E, E, {.noreplace = EINVAL}},
    {"UnlinkOfTheOldSlot", &F::unlink, Around::slot, EACCES, End::landed, End::landed, End::landed},
    {"FlushOfTheFolder", &F::folder_sync, Around::slot, EACCES, End::landed, End::landed, End::landed},
    {"MakingOfASlotForACopy", &F::create, Around::moved_slot, EACCES, E, E, E, {.noreplace = EPERM}},
    {"ModeOfASlotForACopy", &F::mode, Around::moved_named_slot, EPERM, End::landed, E, E, {.noreplace = EPERM}},
};

class SaveErrors : public SlotFiles, public testing::WithParamInterface<Row> {};

TEST_P(SaveErrors, EndAsTheTableSays) {
    const Row& row = GetParam();
    const fs::path slot = dir / "map" / "3.map", link = dir / "keep" / "3.link", aside = dir / "keep" / "3.aside";
    fs::create_directories(dir / "keep");
    Around setup = row.setup;
    bool moved = setup == Around::moved_slot || setup == Around::moved_named_slot;
    bool slot_there = setup != Around::no_slot && setup != Around::named_no_slot;
    if (setup == Around::other_owner && geteuid() != 0) GTEST_SKIP() << "another user's slot needs root to set up";
    mode_t mask = umask(022);
    for (auto [error, end] : {std::pair{row.refusal, row.refused}, {EIO, row.disk_error}, {EUCLEAN, row.odd_error}}) {
        std::string what = std::string(row.call) + ", " + around_name(setup) + ", " + strerrorname_np(error);
        seam::use_named_partials(setup == Around::named_slot || setup == Around::named_no_slot ||
                                 setup == Around::moved_named_slot);
        if (slot_there) {
            write_file(slot, OLD_SLOT);
            ASSERT_EQ(chmod(slot.c_str(), moved ? 0600 : SLOT_MODE), 0);
        }
        if (setup == Around::linked_slot) fs::create_hard_link(slot, link);
        if (setup == Around::other_owner) {
            ASSERT_EQ(chown(slot.c_str(), OTHER_UID, OTHER_GID), 0);
        }
        if (setup == Around::acl_folder && !hand_new_files_an_access_list(dir / "map")) {
            GTEST_SKIP() << "the file system has no access lists";
        }
        struct stat before = stat_of(slot);
        seam::SaveFaults faults = row.also;
        faults.*row.fault = error;
        seam::set_save_faults(faults);
        bool there_at_step_2 = false;
        Bytes at_step_2;
        StepWatch watch(moved ? 8 : 2, [&] {
            there_at_step_2 = fs::exists(slot);
            if (there_at_step_2) at_step_2 = read_file(slot);
            if (!moved) return;
            fs::rename(slot, aside);
            if (setup == Around::moved_named_slot) {
                for (const fs::path& p : partial_files()) chmod(p.c_str(), 0640);
            }
        });
        save_map_file(3);
        Seen seen = watch.seen();
        seam::set_save_faults({});

        bool refused = end == End::refused_at_start || end == End::refused_at_end;
        int steps = end == End::refused_at_start ? 1 : refused || end == End::damaged ? 36 : 35;
        const char* notice = refused ? SAVE_FAILED_TEXT : end == End::damaged ? SAVE_DAMAGED_TEXT : nullptr;
        EXPECT_EQ(seen.steps, steps) << what;
        EXPECT_EQ(seen.notice, notice) << what;
        EXPECT_EQ(seen.notice_elsewhere, "") << what;
        struct stat after = stat_of(slot);
        if (moved) {
            // What was moved keeps the old world; the free name gets the new one or nothing.
            EXPECT_TRUE(read_file(aside) == OLD_SLOT) << what;
            EXPECT_EQ(fs::exists(slot), !refused) << what;
            if (!refused) expect_saved(read_file(slot), 0);
        } else if (refused) {
            EXPECT_EQ(fs::exists(slot), slot_there) << what;
            if (slot_there) {
                EXPECT_TRUE(read_file(slot) == OLD_SLOT) << what << ": the slot changed";
                EXPECT_EQ(after.st_ino, before.st_ino) << what;
            }
        } else if (end == End::damaged) {
            EXPECT_FALSE(read_file(slot) == OLD_SLOT) << what << ": no byte went in";
            EXPECT_EQ(after.st_ino, before.st_ino) << what;
        } else {
            expect_saved(read_file(slot), 0);
            // In place, the slot took the first chunk by the second step;
            // otherwise it stood as it was until the end.
            EXPECT_EQ(there_at_step_2, slot_there) << what;
            if (slot_there) {
                EXPECT_EQ(at_step_2 == OLD_SLOT, end != End::in_place) << what;
                EXPECT_EQ(after.st_ino == before.st_ino, end != End::landed) << what;
            }
        }
        if (slot_there && !moved) {
            EXPECT_EQ(after.st_uid, before.st_uid) << what;
            EXPECT_EQ(mode_of(slot), SLOT_MODE) << what;
        }
        // What a failed removal leaves goes at the next start-up.
        remove_stale_saves();
        EXPECT_TRUE(partial_files().empty()) << what;
        fs::remove(slot);
        fs::remove(link);
        fs::remove(aside);
        removexattr((dir / "map").c_str(), "system.posix_acl_default");
    }
    umask(mask);
}

INSTANTIATE_TEST_SUITE_P(EachCall, SaveErrors, testing::ValuesIn(rows), [](const testing::TestParamInfo<Row>& info) {
    return std::string(info.param.call) + "_" + around_name(info.param.setup);
});

// Whatever takes the slot's name in the instant before the new file would
// (between the last checks and the rename) is left there: the exchange of
// the two names is checked and undone, the file that took the name stands
// there untouched, the old slot is kept where it was moved, and the save
// says that it did not land. Both ways a new file is made.
TEST_F(SlotFiles, WhatTakesTheSlotsNameJustBeforeTheRenameStaysThere) {
    const fs::path map = dir / "map", slot = map / "3.map", aside = dir / "3.aside", victim = dir / "victim.txt";
    const Bytes users_file(3000, 0x5C);
    struct Case {
        const char* name;
        bool as_user;  // the saving user may not write what root may
        std::function<void()> take_name;
        std::function<void()> expect;
        bool slot_there = true;
        bool copied = false;  // the slot itself, changed in what a rename would lose: written in place
    };
    const char tag[] = "blue";
    const Case cases[] = {
        {"a user's file moved over the slot", false, [&] { fs::rename(victim, slot); },
         [&] { EXPECT_TRUE(read_file(slot) == users_file); }},
        {"a named pipe", false,
         [&] {
             fs::rename(slot, aside);
             mkfifo(slot.c_str(), 0600);
         },
         [&] {
             EXPECT_TRUE(fs::is_fifo(fs::symlink_status(slot)));
             EXPECT_TRUE(read_file(aside) == OLD_SLOT);
         }},
        {"a symbolic link", false,
         [&] {
             fs::rename(slot, aside);
             fs::create_symlink(victim, slot);
         },
         [&] {
             EXPECT_TRUE(fs::is_symlink(slot));
             EXPECT_TRUE(read_file(victim) == users_file);
             EXPECT_TRUE(read_file(aside) == OLD_SLOT);
         }},
        {"the slot made read-only", true, [&] { chmod(slot.c_str(), 0444); },
         [&] {
             EXPECT_TRUE(read_file(slot) == OLD_SLOT);
             EXPECT_EQ(mode_of(slot), 0444u);
         }},
        {"another folder in the slots' folder's place", false,
         [&] {
             fs::rename(map, dir / "map.old");
             fs::create_directory(map);
         },
         [&] {
             EXPECT_TRUE(read_file(dir / "map.old" / "3.map") == OLD_SLOT);
             EXPECT_TRUE(fs::is_empty(map));
         }},
        {"another folder in the slots' folder's place, no slot yet", false,
         [&] {
             fs::rename(map, dir / "map.old");
             fs::create_directory(map);
         },
         [&] {
             EXPECT_TRUE(fs::is_empty(dir / "map.old"));
             EXPECT_TRUE(fs::is_empty(map));
         },
         false},
        {"the slot given a tag of the user's own", false,
         [&] { ASSERT_EQ(setxattr(slot.c_str(), "user.talmir.tag", tag, sizeof tag, 0), 0); },
         [&] {
             char back[16] = {};
             EXPECT_EQ(getxattr(slot.c_str(), "user.talmir.tag", back, sizeof back), static_cast<ssize_t>(sizeof tag));
             expect_saved(read_file(slot), 0);
         },
         true, true},
    };
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    for (const Case& c : cases) {
        for (const PartialKind& kind : partial_kinds) {
            std::string what = std::string(c.name) + ", " + kind.name;
            seam::use_named_partials(kind.named);
            fs::create_directories(map);
            if (c.slot_there) write_file(slot, OLD_SLOT);
            write_file(victim, users_file);
            hand_over(map, 0755);
            if (c.slot_there) hand_over(slot, 0644);
            ino_t inode = stat_of(slot).st_ino;
            bool taken = false;
            seam::set_before_rename_hook([&](const char*) {
                if (!taken) c.take_name();
                taken = true;
            });
            Seen seen = c.as_user ? seen_of(as_unprivileged_user([] { return status_of(save_seen(3)); }))
                                  : save_seen(3);
            seam::set_before_rename_hook(nullptr);
            EXPECT_TRUE(taken || c.as_user) << what;  // a child's hook runs in the child
            EXPECT_EQ(seen.steps, c.copied ? 35 : 36) << what;
            EXPECT_EQ(seen.notice, c.copied ? nullptr : SAVE_FAILED_TEXT) << what;
            EXPECT_EQ(seen.notice_elsewhere, "") << what;
            if (c.copied) {
                EXPECT_EQ(stat_of(slot).st_ino, inode) << what << ": not written in place";
            }
            c.expect();
            EXPECT_TRUE(partial_files().empty()) << what;
            fs::remove_all(map);
            fs::remove_all(dir / "map.old");
            fs::remove(aside);
            fs::remove(victim);
        }
    }
}

// Every file a save makes (its new file, unnamed or named, and a slot made
// anew for a copy) has no group or other bits from the instant it is made,
// whatever the umask, and takes the slot's mode before it takes its name.
TEST_F(SlotFiles, EveryFileASaveMakesIsPrivateWhenItIsMade) {
    const fs::path slot = dir / "map" / "3.map";
    struct Case {
        const char* name;
        bool named;
        seam::SaveFaults faults;
        bool slot_there;
        bool moved;  // the slot moved away during the save, so that a copy needs a new one
    };
    const Case cases[] = {
        {"unnamed", false, {}, true, false},
        {"named", true, {}, true, false},
        {"no slot yet, named", true, {}, false, false},
        {"a slot made for a copy", false, {.rename = EPERM, .noreplace = EPERM, .link = EPERM, .exchange = EPERM},
         true, true},
    };
    for (mode_t mask : {mode_t{022}, mode_t{0}}) {
        mode_t before = umask(mask);
        for (const Case& c : cases) {
            std::string what = std::string(c.name) + ", umask " + std::to_string(mask);
            seam::use_named_partials(c.named);
            seam::set_save_faults(c.faults);
            if (c.slot_there) {
                write_file(slot, OLD_SLOT);
                ASSERT_EQ(chmod(slot.c_str(), 0664), 0);
            }
            std::vector<mode_t> made;
            seam::set_file_made_hook([&](int fd) {
                struct stat st;
                made.push_back(fstat(fd, &st) == 0 ? st.st_mode & 07777 : 07777);
            });
            StepWatch watch(8, [&] {
                if (c.moved) fs::rename(slot, dir / "3.aside");
            });
            save_map_file(3);
            Seen seen = watch.seen();
            seam::set_file_made_hook(nullptr);
            seam::set_save_faults({});
            EXPECT_EQ(seen.steps, 35) << what;
            EXPECT_EQ(seen.notice, nullptr) << what;
            ASSERT_EQ(made.size(), c.moved ? 2u : 1u) << what;
            for (mode_t mode : made) EXPECT_EQ(mode & 077, 0u) << what << ": made " << std::oct << mode;
            expect_saved(read_file(slot), 0);
            // Then the slot's own mode, or the one a new file has under the umask.
            EXPECT_EQ(mode_of(slot), c.slot_there ? 0664u : 0666u & ~mask) << what;
            EXPECT_TRUE(partial_files().empty()) << what;
            fs::remove(slot);
            fs::remove(dir / "3.aside");
        }
        umask(before);
    }
}

// A slot written in place that another program cuts short or writes over
// during the save does not hold the save's bytes: the save says that the
// slot was damaged. Untouched, the same save lands.
TEST_F(SlotFiles, AnInPlaceSaveOfASlotCutShortOrWrittenOverSaysItIsDamaged) {
    const fs::path slot = dir / "map" / "3.map", link = dir / "3.link";
    struct Case {
        const char* name;
        std::function<void()> meanwhile;
        const char* notice;
    };
    const Case cases[] = {
        {"cut to nothing", [&] { ASSERT_EQ(truncate(slot.c_str(), 0), 0); }, SAVE_DAMAGED_TEXT},
        {"cut short", [&] { ASSERT_EQ(truncate(slot.c_str(), 3 * MAP_CHUNK_BYTES), 0); }, SAVE_DAMAGED_TEXT},
        {"written over", [&] { write_file(link, Bytes(1000, 0x77)); }, SAVE_DAMAGED_TEXT},
        {"left alone", [] {}, nullptr},
    };
    for (const Case& c : cases) {
        write_file(slot, Bytes(SLOT_BYTES, 0xAB));
        fs::create_hard_link(slot, link);  // a second name: written in place
        ino_t inode = stat_of(slot).st_ino;
        StepWatch watch(8, c.meanwhile);
        save_map_file(3);
        Seen seen = watch.seen();
        EXPECT_EQ(seen.steps, c.notice ? 36 : 35) << c.name;
        EXPECT_EQ(seen.notice, c.notice) << c.name;
        EXPECT_EQ(seen.notice_elsewhere, "") << c.name;
        EXPECT_EQ(stat_of(slot).st_ino, inode) << c.name;
        if (!c.notice) expect_saved(read_file(slot), 0);
        fs::remove(slot);
        fs::remove(link);
    }
}

}  // namespace
