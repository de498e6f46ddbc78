// How a save ends when the world around the slot changes during its 35
// steps, or the file system will not finish it: the new bytes go only into
// what stands at the slot's name at the end, a file the save did not begin
// with is left alone, so is a slot protected or held by another game by
// then, a save that cannot be made safe is refused at its start, and a save
// that did not land says so.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sched.h>
#include <sys/mount.h>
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
#include "tests/support/overlay_pixels.h"
#include "tests/support/slot_files.h"
#include "world/world.h"

namespace {

using namespace slot_files;

// The one Sleep hook of a save in a child: at the step, the parent is asked
// to act on the files and waited for.
struct Handshake {
    int ask[2] = {-1, -1}, done[2] = {-1, -1};
    Handshake() {
        if (pipe(ask) != 0 || pipe(done) != 0) ADD_FAILURE() << "no pipes";
    }
    ~Handshake() {
        for (int fd : {ask[0], ask[1], done[0], done[1]})
            if (fd >= 0) close(fd);
    }
    // In the child, at the step.
    void ask_parent() {
        char byte = 'a';
        if (write(ask[1], &byte, 1) != 1 || read(done[0], &byte, 1) != 1) _exit(248);
    }
    // In the parent: waits until the child asks (false when it ended
    // first), acts, and lets it go on.
    bool serve(const std::function<void()>& act) {
        close(ask[1]);
        ask[1] = -1;
        char byte = 0;
        pollfd wait = {ask[0], POLLIN, 0};
        if (poll(&wait, 1, 120000) != 1 || read(ask[0], &byte, 1) != 1) return false;
        act();
        return write(done[1], &byte, 1) == 1;
    }
};

class SaveEndings : public SlotFiles {
protected:
    const Bytes old_slot = Bytes(4096, 0xAB);
    const Bytes users_file = Bytes(3000, 0x5C);

    // Saves the slot, running `during` in the pause after the given step.
    Seen save_watched(int slot, int at_step = 0, const std::function<void()>& during = nullptr) {
        StepWatch watch(at_step, during);
        save_map_file(slot);
        return watch.seen();
    }

    // Saves the slot in a child process, as `who` when given, and has this
    // process run `during` in the pause after the given step.
    Seen save_in_child(int slot, int at_step, const std::function<void()>& during,
                       const Identity* who = nullptr) {
        Handshake handshake;
        pid_t child = start_child(
            [&] {
                StepWatch watch(at_step, [&] { handshake.ask_parent(); });
                save_map_file(slot);
                return status_of(watch.seen());
            },
            who);
        bool served = handshake.serve(during);
        Seen seen = seen_of(wait_child(child));
        EXPECT_TRUE(served) << "the save never reached step " << at_step;
        return seen;
    }

    // Runs body once for each way a save puts its new file in place: made
    // unnamed or named, renamed or, where renames are refused, copied.
    static void for_each_ending(const std::string& what, const std::function<void(const std::string&)>& body) {
        for (const PartialKind& kind : partial_kinds) {
            for (int refusal : {0, EPERM}) {
                seam::use_named_partials(kind.named);
                seam::set_save_faults({.rename = refusal, .noreplace = refusal, .exchange = refusal});
                body(what + ", " + kind.name + (refusal ? ", renames refused" : ""));
            }
        }
    }

    static void expect_landed(const Seen& seen, const std::string& what) {
        EXPECT_EQ(seen.steps, 35) << what << ": a save that landed shows nothing after its steps";
        EXPECT_EQ(seen.notice, nullptr) << what;
        EXPECT_EQ(seen.notice_elsewhere, "") << what;
    }

    static void expect_said_so(const Seen& seen, const char* text, const std::string& what, int steps = 36) {
        EXPECT_EQ(seen.steps, steps) << what << (steps == 36 ? ": one more step" : ": the failure's step alone");
        EXPECT_EQ(seen.notice, text) << what;
        EXPECT_EQ(seen.notice_elsewhere, "") << what;
    }
};

// The slot moved away or deleted in the middle of its save: what was moved
// keeps the old dungeon, and the slot's name, now free, takes the new one.
TEST_F(SaveEndings, ASlotMovedOrDeletedDuringItsSaveGetsTheNewFileAndWhatWasMovedIsKept) {
    const fs::path slot = dir / "map" / "3.map", backup = dir / "3.backup";
    struct Case {
        const char* name;
        bool moved;  // else deleted
    };
    for (Case c : {Case{"moved", true}, Case{"deleted", false}}) {
        for_each_ending(c.name, [&](const std::string& what) {
            write_file(slot, old_slot);
            ASSERT_EQ(chmod(slot.c_str(), 0600), 0);  // the player's own, private
            Seen seen = save_watched(3, 8, [&] {
                if (c.moved)
                    fs::rename(slot, backup);
                else
                    fs::remove(slot);
            });
            expect_landed(seen, what);
            expect_saved(read_file(slot), 0);
            EXPECT_EQ(mode_of(slot), 0600u) << what;
            if (c.moved) {
                EXPECT_EQ(read_file(backup), old_slot) << what << ": the moved copy was written";
            }
            EXPECT_TRUE(partial_files().empty()) << what;
            fs::remove(slot);
            fs::remove(backup);
        });
    }
}

// A file that takes the slot's name during the save (linked at a new slot's
// name, or moved over the slot) is not the slot the save began with: it is
// left alone, and the save says that it did not land. Nothing of the save is
// left behind.
TEST_F(SaveEndings, AFileThatTakesTheSlotsNameDuringTheSaveIsLeftAlone) {
    const fs::path slot = dir / "map" / "5.map", victim = dir / "victim.txt";
    struct Case {
        const char* name;
        bool slot_there;
        std::function<void()> take_name;
    };
    const Case cases[] = {
        {"a file linked at a new slot's name", false, [&] { fs::create_hard_link(victim, slot); }},
        {"a link made at a new slot's name", false, [&] { fs::create_symlink(victim, slot); }},
        {"a user's file moved over the slot", true, [&] { fs::rename(victim, slot); }},
    };
    for (const Case& c : cases) {
        for_each_ending(c.name, [&](const std::string& what) {
            write_file(victim, users_file);
            if (c.slot_there) write_file(slot, old_slot);
            Seen seen = save_watched(5, 8, c.take_name);
            expect_said_so(seen, SAVE_FAILED_TEXT, what);
            EXPECT_EQ(read_file(slot), users_file) << what;
            EXPECT_TRUE(partial_files().empty()) << what;
            fs::remove(slot);
            fs::remove(victim);
        });
    }
}

// Two games saving one slot: the one that ends first puts its whole file in
// place; the later one finds another file at the name, leaves it, and says so.
TEST_F(SaveEndings, OfTwoGamesSavingOneSlotTheEarlierFileStandsAndTheLaterSaysSo) {
    const fs::path slot = dir / "map" / "2.map";
    for (bool slot_there : {true, false}) {
        if (slot_there) write_file(slot, old_slot);
        int other_game = -1;
        Seen seen = save_watched(2, 5, [&] {
            other_game = wait_child(start_child([] {
                seam::set_sleep_hook(nullptr);  // this game's own watch stays here
                blades_carried = 77;
                save_map_file(2);
                return static_cast<int>(seam::sleeps().size());
            }));
        });
        EXPECT_EQ(other_game, 35) << slot_there;
        expect_said_so(seen, SAVE_FAILED_TEXT, slot_there ? "a slot" : "no slot");
        Bytes f = read_file(slot);
        ASSERT_EQ(static_cast<long>(f.size()), SLOT_BYTES);
        int32_t blades;
        std::memcpy(&blades, f.data() + 2L * CELL_COUNT - 2, 4);
        EXPECT_EQ(blades, 77) << "the earlier game's file, whole";
        EXPECT_TRUE(partial_files().empty());
        fs::remove(slot);
    }
}

// A named partial file removed during the save, as a start-up through a
// second mount of the folder that does not share the lock may do: the save
// still holds every byte, and writes them in place.
TEST_F(SaveEndings, ASaveWhosePartialFileWasRemovedGoesInPlace) {
    seam::use_named_partials(true);
    const fs::path slot = dir / "map" / "1.map";
    for (bool slot_there : {true, false}) {
        if (slot_there) write_file(slot, old_slot);
        ino_t inode = stat_of(slot).st_ino;
        Seen seen = save_watched(1, 8, [&] {
            std::vector<fs::path> partials = partial_files();
            ASSERT_EQ(partials.size(), 1u);
            fs::remove(partials[0]);
        });
        expect_landed(seen, slot_there ? "a slot" : "no slot");
        expect_saved(read_file(slot), 0);
        if (slot_there) {
            EXPECT_EQ(stat_of(slot).st_ino, inode);
        }
        fs::remove(slot);
    }
}

// When the rename or link that puts the finished file in place fails, the
// bytes are copied in place only where the file system refuses such a call
// as such. A lack of room or a failing disk fails the save: the old slot
// stays byte for byte, and the player is told. For each kind of new file, a
// refusal and a failure at the first call it reaches, and one row for every
// further call: the rename over the slot, the rename into a free name, and
// where that is unknown the link at the free name.
TEST_F(SaveEndings, ARenameThatFailsForWantOfRoomOrADiskErrorFailsTheSave) {
    struct Case {
        const char* name;
        bool named;  // the partial kind
        bool slot_there;
        seam::SaveFaults faults;
        bool copied;  // else failed
    };
    const Case cases[] = {
        // An unnamed new file is first linked under a name of its own.
        {"link EPERM", false, true, {.link = EPERM}, true},
        {"link ENOSPC", false, true, {.link = ENOSPC}, false},
        {"link EXDEV, no slot", false, false, {.link = EXDEV}, true},
        // A named one is exchanged with the slot, or where the file system
        // has no exchange renamed over it, or goes into the free name.
        {"exchange EACCES", true, true, {.exchange = EACCES}, true},
        {"exchange EIO", true, true, {.exchange = EIO}, false},
        {"exchange EBUSY", true, true, {.exchange = EBUSY}, true},
        {"exchange EROFS", true, true, {.exchange = EROFS}, false},
        {"no exchange, rename EACCES", true, true, {.rename = EACCES, .exchange = EINVAL}, true},
        {"no exchange, rename EIO", true, true, {.rename = EIO, .exchange = ENOSYS}, false},
        {"no exchange, rename EBUSY", true, true, {.rename = EBUSY, .exchange = EOPNOTSUPP}, true},
        {"no exchange, rename EROFS", true, true, {.rename = EROFS, .exchange = EINVAL}, false},
        {"no-replace rename EOPNOTSUPP", true, false, {.noreplace = EOPNOTSUPP}, true},
        {"no-replace rename EDQUOT", true, false, {.noreplace = EDQUOT}, false},
        {"no-replace rename unknown, link ENOSPC", true, false, {.noreplace = EINVAL, .link = ENOSPC}, false},
    };
    const fs::path slot = dir / "map" / "4.map";
    for (const Case& c : cases) {
        std::string what = std::string(c.name) + (c.named ? ", named partial" : ", unnamed partial") +
                           (c.slot_there ? ", a slot" : ", no slot");
        seam::use_named_partials(c.named);
        seam::set_save_faults(c.faults);
        if (c.slot_there) write_file(slot, old_slot);
        ino_t inode = stat_of(slot).st_ino;
        Seen seen = save_watched(4);
        if (c.copied) {
            expect_landed(seen, what);
            expect_saved(read_file(slot), 0);
            if (c.slot_there) {
                EXPECT_EQ(stat_of(slot).st_ino, inode) << what << ": copied in place";
            }
        } else {
            expect_said_so(seen, SAVE_FAILED_TEXT, what);
            EXPECT_EQ(fs::exists(slot), c.slot_there) << what;
            if (c.slot_there) {
                EXPECT_EQ(read_file(slot), old_slot) << what;
            }
        }
        EXPECT_TRUE(partial_files().empty()) << what;
        fs::remove(slot);
    }
}

// Where the new file cannot be made for want of room or for a failing disk,
// the save is refused at its start: the slot is not written in place, where
// a kill or a full disk would cut it, and the failure's step says so. A
// folder that refuses new files as such, or a file system without unnamed
// files, still saves: in place, or under a name of its own.
TEST_F(SaveEndings, ASaveThatCannotMakeItsNewFileForWantOfRoomIsRefused) {
    enum Result { refused, in_place, named };
    struct Case {
        const char* name;
        seam::SaveFaults faults;
        Result result;
    };
    const Case cases[] = {
        {"unnamed ENOSPC", {.tmpfile = ENOSPC}, refused},
        {"unnamed EDQUOT", {.tmpfile = EDQUOT}, refused},
        {"unnamed EIO", {.tmpfile = EIO}, refused},
        {"unnamed EROFS", {.tmpfile = EROFS}, refused},
        {"unnamed unknown, named ENOSPC", {.tmpfile = EOPNOTSUPP, .create = ENOSPC}, refused},
        {"unnamed refused, named EDQUOT", {.tmpfile = EACCES, .create = EDQUOT}, refused},
        {"unnamed unknown (EISDIR), named EIO", {.tmpfile = EISDIR, .create = EIO}, refused},
        {"unnamed and named EACCES", {.tmpfile = EACCES, .create = EACCES}, in_place},
        {"unnamed unknown (EINVAL), named EPERM", {.tmpfile = EINVAL, .create = EPERM}, in_place},
        {"unnamed unknown (EOPNOTSUPP)", {.tmpfile = EOPNOTSUPP}, named},
    };
    const fs::path slot = dir / "map" / "3.map";
    for (const Case& c : cases) {
        for (bool slot_there : {true, false}) {
            std::string what = std::string(c.name) + (slot_there ? ", a slot" : ", no slot");
            seam::set_save_faults(c.faults);
            const Bytes& old = old_slot;
            if (slot_there) write_file(slot, old);
            ino_t inode = stat_of(slot).st_ino;
            size_t partials_seen = 0;
            Seen seen = save_watched(3, 8, [&] { partials_seen = partial_files().size(); });
            if (c.result == refused) {
                expect_said_so(seen, SAVE_FAILED_TEXT, what, 1);
                EXPECT_EQ(fs::exists(slot), slot_there) << what;
                if (slot_there) {
                    EXPECT_TRUE(read_file(slot) == old) << what << ": the slot changed";
                    EXPECT_EQ(stat_of(slot).st_ino, inode) << what;
                }
            } else if (c.result == in_place && !slot_there) {
                expect_said_so(seen, SAVE_FAILED_TEXT, what + ": nothing to write in place", 1);
                EXPECT_FALSE(fs::exists(slot)) << what;
            } else {
                expect_landed(seen, what);
                Bytes f = read_file(slot);
                expect_saved(f, 0);
                EXPECT_EQ(partials_seen, c.result == named ? 1u : 0u) << what;
                if (slot_there) {
                    EXPECT_EQ(stat_of(slot).st_ino == inode, c.result == in_place) << what;
                }
            }
            EXPECT_TRUE(partial_files().empty()) << what;
            fs::remove(slot);
        }
    }
}

// Runs body in a child process with map/ a fresh tmpfs of its own, in a
// mount namespace of its own; the child's status, or -2 where such a mount
// cannot be made here.
int in_own_tmpfs(const fs::path& map, const char* options, const std::function<int()>& body) {
    return with_private_mounts([&] { return mount("talmir-test", map.c_str(), "tmpfs", 0, options) == 0; }, body);
}

// On a real file system with no free inode: the save is refused at its
// start, and a kill in its middle leaves the slot byte for byte.
TEST_F(SaveEndings, AKillDuringASaveThatCouldNotMakeItsNewFileLeavesTheSlotByteForByte) {
    const fs::path map = dir / "map", slot = map / "3.map";
    const Bytes old(3 * MAP_CHUNK_BYTES, 0xAB);
    // As the seam makes it, on any machine: the new file cannot be made.
    seam::set_save_faults({.tmpfile = ENOSPC});
    write_file(slot, old);
    for (size_t step : {1, 8}) {
        save_killed_after_step(3, step);
        EXPECT_TRUE(read_file(slot) == old) << "killed after step " << step;
    }
    seam::set_save_faults({});
    fs::remove(slot);
    // The slot and the folder take both inodes of the file system.
    int status = in_own_tmpfs(map, "nr_inodes=2,size=128m", [&] {
        write_file(slot, old);
        if (read_file(slot) != old) return 253;
        int spare = open((map / "spare").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (spare >= 0 || errno != ENOSPC) return 252;  // inodes left: not what this tries
        // Killed during its first step, and after its eighth, had it gone on.
        for (size_t step : {1, 8}) {
            save_killed_after_step(3, step);
            if (read_file(slot) != old) return 12;
        }
        Seen seen = save_watched(3);
        if (seen.steps != 1 || seen.notice != SAVE_FAILED_TEXT || !seen.notice_elsewhere.empty()) return 10;
        if (read_file(slot) != old) return 11;
        return 0;
    });
    if (status == NO_PRIVATE_MOUNTS) GTEST_SKIP() << "no private mount namespace with a tmpfs here (needs root)";
    ASSERT_NE(status, 253) << "the slot could not be written on the tmpfs";
    ASSERT_NE(status, 252) << "the tmpfs had an inode left";
    EXPECT_NE(status, 10) << "the save was not refused at its start with the failure's step";
    EXPECT_NE(status, 11) << "the refused save changed the slot";
    EXPECT_NE(status, 12) << "a kill left the slot changed";
    EXPECT_EQ(status, 0);
}

// A file system like FAT through FUSE: no unnamed files, no links, no rename
// that refuses to replace or exchanges, and no change of mode at all. Saves
// still put a finished file in place, and a copy that runs out of room
// leaves no slot cut short behind.
TEST_F(SaveEndings, OnAFileSystemWithoutLinksOrModesSavesStaySafe) {
    seam::use_named_partials(true);
    const seam::SaveFaults fat = {.noreplace = EINVAL, .link = EPERM, .mode = EPERM, .exchange = EINVAL};
    seam::set_save_faults(fat);
    const fs::path slot = dir / "map" / "5.map";

    // Over a slot whose mode a new file has anyway: replaced whole, not
    // written in place.
    write_file(slot, old_slot);
    ASSERT_EQ(chmod(slot.c_str(), 0600), 0);
    ino_t inode = stat_of(slot).st_ino;
    int steps = 0;
    bool changed_early = false;
    seam::set_sleep_hook([&](DWORD) { changed_early |= ++steps < 35 && read_file(slot) != old_slot; });
    save_map_file(5);
    seam::set_sleep_hook(nullptr);
    EXPECT_EQ(steps, 35);
    EXPECT_FALSE(changed_early) << "written in place";
    EXPECT_NE(stat_of(slot).st_ino, inode);
    expect_saved(read_file(slot), 0);
    EXPECT_EQ(mode_of(slot), 0600u);
    fs::remove(slot);

    // A first save: a mode that cannot be given leaves the file's own.
    expect_landed(save_watched(5), "a first save");
    expect_saved(read_file(slot), 0);
    EXPECT_EQ(mode_of(slot), 0600u);
    EXPECT_TRUE(partial_files().empty());
    fs::remove(slot);

    // Every rename refused and room for the new file but not for a copy.
    seam::SaveFaults no_renames = fat;
    no_renames.rename = no_renames.noreplace = EPERM;
    seam::set_save_faults(no_renames);
    seam::set_write_budget(SLOT_BYTES + 1000000);
    expect_said_so(save_watched(5), SAVE_FAILED_TEXT, "a copy that ran out of room");
    EXPECT_FALSE(fs::exists(fs::symlink_status(slot))) << "a slot cut short";
    EXPECT_TRUE(partial_files().empty());
}

// What the player sees at the end of a save that did not land: the old slot
// kept whole, or a slot written in place in part. The failure's step is a
// live frame like the others.
TEST_F(SaveEndings, ASaveThatDidNotLandSaysWhatBecameOfTheSlot) {
    const fs::path slot = dir / "map" / "7.map";

    // A full disk under the new file.
    write_file(slot, old_slot);
    seam::set_write_budget(5000000);
    int32_t frames = frame_count;
    expect_said_so(save_watched(7), SAVE_FAILED_TEXT, "a full disk");
    EXPECT_EQ(frame_count, frames + 36);
    EXPECT_EQ(read_file(slot), old_slot);

    // A slot with a second name is written in place: a full disk leaves it
    // part new.
    fs::create_directories(dir / "keep");
    fs::create_hard_link(slot, dir / "keep" / "other.map");
    seam::set_write_budget(5000000);
    expect_said_so(save_watched(7), SAVE_DAMAGED_TEXT, "in place, a full disk");
    EXPECT_EQ(stat_of(slot).st_nlink, 2u);

    // A disk full from the start: nothing of the slot was written, so it is
    // as it was, though written in place.
    Bytes before = read_file(slot);
    seam::set_write_budget(0);
    expect_said_so(save_watched(7), SAVE_FAILED_TEXT, "in place, no byte written");
    EXPECT_TRUE(read_file(slot) == before);

    // The same slot deleted during its in-place save: its other name holds
    // what went in before, no slot is made, and the name stays free.
    seam::set_write_budget(-1);
    expect_said_so(save_watched(7, 8, [&] { fs::remove(slot); }), SAVE_DAMAGED_TEXT, "in place, deleted");
    EXPECT_FALSE(fs::exists(slot));

    // And one that lands, in place as well, says nothing.
    fs::create_hard_link(dir / "keep" / "other.map", slot);
    expect_landed(save_watched(7), "in place");
    expect_saved(read_file(slot), 0);
}

// A slot saved in place and moved away during its save (a hard-linked slot
// moved to another name) takes no byte more from the moment it left the
// name, and the save says that the slot was damaged: bytes went in before.
TEST_F(SaveEndings, AnInPlaceSaveWritesNothingMoreIntoASlotMovedAwayDuringIt) {
    const fs::path slot = dir / "map" / "3.map", moved = dir / "map" / "3.moved", link = dir / "map" / "3.link";
    write_file(slot, Bytes(SLOT_BYTES, 0xAB));
    fs::create_hard_link(slot, link);
    Bytes at_move;
    Seen seen = save_watched(3, 5, [&] {
        fs::rename(slot, moved);
        at_move = read_file(moved);
    });
    expect_said_so(seen, SAVE_DAMAGED_TEXT, "moved away");
    EXPECT_TRUE(read_file(moved) == at_move) << "written after it was moved";
    EXPECT_TRUE(read_file(link) == at_move);
    EXPECT_FALSE(fs::exists(slot)) << "a slot made at the free name";
    EXPECT_TRUE(partial_files().empty());
}

// What protects a slot during its save: a mode that does not let the saving
// user write it, another owner, an append-only or immutable flag.
struct Protection {
    const char* name;
    bool needs_root;
    bool by_flag;  // a file flag, which also holds back root
    std::function<bool(const fs::path&)> apply, undo;
};

const Protection protections[] = {
    {"made 0444", false, false, [](const fs::path& p) { return chmod(p.c_str(), 0444) == 0; },
     [](const fs::path& p) { return chmod(p.c_str(), 0644) == 0; }},
    {"given to another user", true, false,
     [](const fs::path& p) { return chown(p.c_str(), 65533, 65533) == 0; },
     [](const fs::path& p) { return chown(p.c_str(), unprivileged().uid, unprivileged().gid) == 0; }},
    {"made append-only", true, true, [](const fs::path& p) { return set_file_flag(p, FS_APPEND_FL, true); },
     [](const fs::path& p) { return set_file_flag(p, FS_APPEND_FL, false); }},
    {"made immutable", true, true, [](const fs::path& p) { return set_file_flag(p, FS_IMMUTABLE_FL, true); },
     [](const fs::path& p) { return set_file_flag(p, FS_IMMUTABLE_FL, false); }},
};

// A slot that the saving user may no longer write when its save ends gets
// nothing: not by the rename, which a folder the user may write would
// allow, and not by a copy. One written in place takes no byte more from
// the moment it was protected.
TEST_F(SaveEndings, ASlotProtectedDuringItsSaveGetsNothingMore) {
    const fs::path slot = dir / "map" / "3.map", link = dir / "keep" / "3.link";
    fs::create_directories(dir / "keep");
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    hand_over(dir / "map", 0755);
    hand_over(dir / "keep", 0755);
    struct Ending {
        const char* name;
        bool named, in_place;
    };
    const Ending endings[] = {{"unnamed partial", false, false}, {"named partial", true, false},
                              {"in place", false, true}};
    std::string skipped;
    for (const Protection& protection : protections) {
        if (protection.needs_root && geteuid() != 0) {
            skipped += std::string(protection.name) + ": needs root to set up; ";
            continue;
        }
        for (const Ending& ending : endings) {
            std::string what = std::string(protection.name) + ", " + ending.name;
            write_file(slot, old_slot);
            hand_over(slot, 0644);
            if (ending.in_place) fs::create_hard_link(slot, link);
            // A flag is tried once first: not every file system has them.
            bool can_protect = !protection.by_flag || (protection.apply(slot) && protection.undo(slot));
            if (!can_protect) {
                skipped += std::string(protection.name) + ": the file system has no such flag; ";
                fs::remove(slot);
                fs::remove(link);
                break;
            }
            ino_t inode = stat_of(slot).st_ino;
            seam::use_named_partials(ending.named);
            Bytes at_protection;
            Identity me = {geteuid(), getegid(), {}};
            // The flags hold back root as well; the others hold back a user.
            Identity who = protection.by_flag ? me : unprivileged();
            Seen seen = save_in_child(
                3, 8,
                [&] {
                    EXPECT_TRUE(protection.apply(slot)) << what;
                    at_protection = read_file(slot);
                },
                &who);
            expect_said_so(seen, ending.in_place ? SAVE_DAMAGED_TEXT : SAVE_FAILED_TEXT, what);
            EXPECT_TRUE(read_file(slot) == (ending.in_place ? at_protection : old_slot)) << what;
            EXPECT_EQ(stat_of(slot).st_ino, inode) << what;
            EXPECT_TRUE(partial_files().empty()) << what;
            EXPECT_TRUE(protection.undo(slot)) << what;
            fs::remove(slot);
            fs::remove(link);
        }
    }
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}

// Two games saving one slot in place: the second save fails at once and
// says so, and the first one's world lands whole. A save by rename whose
// slot another game writes in place meanwhile does not replace it either.
TEST_F(SaveEndings, ASlotThatAnotherGameSavesInPlaceIsNotSavedOverIt) {
    const fs::path slot = dir / "map" / "2.map", link = dir / "keep" / "2.link";
    fs::create_directories(dir / "keep");
    struct Case {
        const char* name;
        bool second_in_place;  // else the second link goes first, and the other game saves by rename
        int other_steps;
    };
    for (Case c : {Case{"both in place", true, 1}, Case{"the other by rename", false, 36}}) {
        write_file(slot, old_slot);
        fs::create_hard_link(slot, link);
        ino_t inode = stat_of(slot).st_ino;
        Seen other;
        Seen seen = save_watched(2, 5, [&] {
            if (!c.second_in_place) fs::remove(link);
            other = seen_of(wait_child(start_child([] {
                seam::set_sleep_hook(nullptr);  // this game's own watch stays here
                StepWatch watch;
                blades_carried = 77;
                save_map_file(2);
                return status_of(watch.seen());
            })));
        });
        expect_landed(seen, c.name);
        expect_said_so(other, SAVE_FAILED_TEXT, std::string(c.name) + ", the other game", c.other_steps);
        Bytes f = read_file(slot);
        expect_saved(f, 0);
        EXPECT_EQ(stat_of(slot).st_ino, inode) << c.name;
        EXPECT_TRUE(partial_files().empty()) << c.name;
        fs::remove(slot);
        fs::remove(link);
    }
}

// A slot that is a file mounted in its place cannot be replaced (EBUSY): it
// is saved by a copy into it.
TEST_F(SaveEndings, ASlotMountedInItsPlaceIsSavedIntoIt) {
    const fs::path slot = dir / "map" / "6.map", real = dir / "keep" / "real.map";
    fs::create_directories(dir / "keep");
    write_file(real, old_slot);
    write_file(slot, Bytes(10, 0x11));
    int status = with_private_mounts(
        [&] { return mount(real.c_str(), slot.c_str(), nullptr, MS_BIND, nullptr) == 0; },
        [] { return status_of(save_seen(6)); });
    if (status == NO_PRIVATE_MOUNTS) GTEST_SKIP() << "no private mount namespace here (needs root)";
    expect_landed(seen_of(status), "a mounted slot");
    expect_saved(read_file(real), 35);  // the frames of the child's save
    EXPECT_EQ(read_file(slot), Bytes(10, 0x11)) << "the file under the mount";
    EXPECT_TRUE(partial_files().empty());
}

// A slot made anew for a copy, where the slot was moved away and renames
// are refused, takes the moved slot's mode whatever the umask, and its
// folder is flushed once it stands there.
TEST_F(SaveEndings, ASlotMadeAnewForACopyTakesTheModeAndIsFlushed) {
    const fs::path slot = dir / "map" / "3.map";
    mode_t mask = umask(022);
    seam::set_save_faults({.rename = EPERM, .noreplace = EPERM, .link = EPERM, .exchange = EPERM});
    std::vector<std::string> flushed;
    seam::set_folder_sync_hook([&](const char* folder) {
        if (fs::exists(slot) && static_cast<long>(fs::file_size(slot)) == SLOT_BYTES) flushed.push_back(folder);
    });
    write_file(slot, old_slot);
    ASSERT_EQ(chmod(slot.c_str(), 0664), 0);
    expect_landed(save_watched(3, 8, [&] { fs::rename(slot, dir / "3.backup"); }), "moved");
    umask(mask);
    expect_saved(read_file(slot), 0);
    EXPECT_EQ(mode_of(slot), 0664u);
    ASSERT_EQ(flushed.size(), 1u);
    EXPECT_TRUE(fs::equivalent(flushed[0], dir / "map")) << flushed[0];
}

// Where a rename into a free name is unknown, the new file takes the name
// as a second link and then loses its own: where its own name cannot go,
// the slot's goes again and the save fails, leaving no file with two names
// that start-up would never remove.
TEST_F(SaveEndings, ANewFileThatCannotLoseItsOwnNameIsNotLeftUnderTwo) {
    seam::use_named_partials(true);
    seam::set_save_faults({.noreplace = EINVAL, .unlink = EIO});
    const fs::path slot = dir / "map" / "5.map";
    expect_said_so(save_watched(5), SAVE_FAILED_TEXT, "its own name kept");
    EXPECT_FALSE(fs::exists(slot));
    for (const fs::path& p : partial_files()) EXPECT_EQ(stat_of(p).st_nlink, 1u) << p;
    seam::set_save_faults({});
    remove_stale_saves();
    EXPECT_TRUE(partial_files().empty());
}

// Security labels are not given to a new file as the slot has them: a slot
// that carries one the new file lacks is written in place and keeps it.
TEST_F(SaveEndings, ASlotsSecurityLabelStaysOnIt) {
    const fs::path slot = dir / "map" / "8.map";
    const char label[] = "keep";
    write_file(slot, old_slot);
    if (setxattr(slot.c_str(), "security.talmir", label, sizeof label, 0) != 0)
        GTEST_SKIP() << "security attributes need root and a file system that keeps them";
    ino_t inode = stat_of(slot).st_ino;
    expect_landed(save_watched(8), "a labelled slot");
    expect_saved(read_file(slot), 0);
    EXPECT_EQ(stat_of(slot).st_ino, inode);
    char back[16] = {};
    EXPECT_EQ(getxattr(slot.c_str(), "security.talmir", back, sizeof back),
              static_cast<ssize_t>(sizeof label));
    EXPECT_STREQ(back, label);
}

}  // namespace
