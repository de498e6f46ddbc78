// How a save ends when the world around the slot changes during its 35
// steps, or the file system will not finish it: the new bytes go only into
// what stands at the slot's name at the end, a file the save did not begin
// with is left alone, and a save that did not land says so.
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

#include "platform/platform.h"
#include "platform/seam.h"
#include "slots/slots.h"
#include "tests/support/overlay_pixels.h"
#include "tests/support/slot_files.h"
#include "world/world.h"

namespace {

using namespace slot_files;

// What the player saw of a save.
struct Seen {
    int steps = 0;                 // pauses, one per step
    const char* notice = nullptr;  // the failure text shown at the last step, if any
    std::string notice_elsewhere;  // a failure text shown at any other step
};

class SaveEndings : public SlotFiles {
protected:
    const Bytes old_slot = Bytes(4096, 0xAB);
    const Bytes users_file = Bytes(3000, 0x5C);

    // Saves the slot, running `during` in the pause after the given step.
    Seen save_watched(int slot, int at_step = 0, const std::function<void()>& during = nullptr) {
        Seen seen;
        seam::set_sleep_hook([&](DWORD) {
            ++seen.steps;
            for (const char* text : {SAVE_FAILED_TEXT, SAVE_DAMAGED_TEXT}) {
                if (!large_text_shown(text, 20, 100)) continue;
                if (seen.steps == 36)
                    seen.notice = text;
                else
                    seen.notice_elsewhere += std::to_string(seen.steps) + " ";
            }
            if (seen.steps == at_step && during) during();
        });
        save_map_file(slot);
        seam::set_sleep_hook(nullptr);
        return seen;
    }

    // Runs body once for each way a save puts its new file in place: made
    // unnamed or named, renamed or, where renames are refused, copied.
    static void for_each_ending(const std::string& what, const std::function<void(const std::string&)>& body) {
        for (const PartialKind& kind : partial_kinds) {
            for (int refusal : {0, EPERM}) {
                seam::use_named_partials(kind.named);
                seam::set_save_faults({refusal, refusal, 0, 0});
                body(what + ", " + kind.name + (refusal ? ", renames refused" : ""));
            }
        }
    }

    static void expect_landed(const Seen& seen, const std::string& what) {
        EXPECT_EQ(seen.steps, 35) << what << ": a save that landed shows nothing after its steps";
        EXPECT_EQ(seen.notice, nullptr) << what;
        EXPECT_EQ(seen.notice_elsewhere, "") << what;
    }

    static void expect_said_so(const Seen& seen, const char* text, const std::string& what) {
        EXPECT_EQ(seen.steps, 36) << what << ": one more step";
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
// stays byte for byte, and the player is told.
TEST_F(SaveEndings, ARenameThatFailsForWantOfRoomOrADiskErrorFailsTheSave) {
    struct Case {
        const char* name;
        int error;
        bool copied;
    };
    const Case cases[] = {
        {"EPERM", EPERM, true},         {"EACCES", EACCES, true}, {"EINVAL", EINVAL, true},
        {"ENOSYS", ENOSYS, true},       {"EOPNOTSUPP", EOPNOTSUPP, true},
        {"EXDEV", EXDEV, true},         {"ENOSPC", ENOSPC, false}, {"EDQUOT", EDQUOT, false},
        {"EIO", EIO, false},            {"EROFS", EROFS, false},
    };
    const fs::path slot = dir / "map" / "4.map";
    for (const Case& c : cases) {
        for (const PartialKind& kind : partial_kinds) {
            for (bool slot_there : {true, false}) {
                std::string what =
                    std::string(c.name) + ", " + kind.name + (slot_there ? ", a slot" : ", no slot");
                seam::use_named_partials(kind.named);
                seam::set_save_faults({c.error, c.error, c.error, 0});
                if (slot_there) write_file(slot, old_slot);
                ino_t inode = stat_of(slot).st_ino;
                Seen seen = save_watched(4);
                if (c.copied) {
                    expect_landed(seen, what);
                    expect_saved(read_file(slot), 0);
                    if (slot_there) {
                        EXPECT_EQ(stat_of(slot).st_ino, inode) << what << ": copied in place";
                    }
                } else {
                    expect_said_so(seen, SAVE_FAILED_TEXT, what);
                    EXPECT_EQ(fs::exists(slot), slot_there) << what;
                    if (slot_there) {
                        EXPECT_EQ(read_file(slot), old_slot) << what;
                    }
                }
                EXPECT_TRUE(partial_files().empty()) << what;
                fs::remove(slot);
            }
        }
    }
}

// A file system like FAT through FUSE: no unnamed files, no links, no rename
// that refuses to replace, and no change of mode at all. Saves still put a
// finished file in place, and a copy that runs out of room leaves no slot
// cut short behind.
TEST_F(SaveEndings, OnAFileSystemWithoutLinksOrModesSavesStaySafe) {
    seam::use_named_partials(true);
    seam::set_save_faults({0, EINVAL, EPERM, ENOSYS});
    const fs::path slot = dir / "map" / "5.map";
    mode_t mask = umask(0);
    umask(mask);

    // Over a slot whose mode a new file has anyway: replaced whole, not
    // written in place.
    write_file(slot, old_slot);
    ASSERT_EQ(chmod(slot.c_str(), 0666 & ~mask), 0);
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
    EXPECT_EQ(mode_of(slot), 0666 & ~mask);
    fs::remove(slot);

    // A first save.
    expect_landed(save_watched(5), "a first save");
    expect_saved(read_file(slot), 0);
    EXPECT_TRUE(partial_files().empty());
    fs::remove(slot);

    // Every rename refused and room for the new file but not for a copy.
    seam::set_save_faults({EPERM, EPERM, EPERM, ENOSYS});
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

    // The same slot deleted during its in-place save: no slot is made, and
    // the name stays free.
    seam::set_write_budget(-1);
    expect_said_so(save_watched(7, 8, [&] { fs::remove(slot); }), SAVE_FAILED_TEXT, "in place, deleted");
    EXPECT_FALSE(fs::exists(slot));

    // And one that lands, in place as well, says nothing.
    fs::create_hard_link(dir / "keep" / "other.map", slot);
    expect_landed(save_watched(7), "in place");
    expect_saved(read_file(slot), 0);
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
