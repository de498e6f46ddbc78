// What a save or a load does with what stands in a slot's place: protected
// slots, links, read-only folders, pipes, and what saves cut short leave
// behind. The frames of the steps run without a window; only the files count.
#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "overlay/overlay.h"
#include "platform/seam.h"
#include "shell/winmain.h"
#include "slots/slots.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"
#include "textures/bitmaps.h"
#include "world/world.h"

namespace fs = std::filesystem;

namespace {

constexpr long SLOT_BYTES = 2L * CELL_COUNT + 18;
using Bytes = std::vector<uint8_t>;

Bytes read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& p, const Bytes& bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

mode_t mode_of(const fs::path& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The user the protected-file tests run as: nobody when the tests run as
// root, who could write any file; the tests' own user otherwise.
uid_t unprivileged_uid() {
    if (geteuid() != 0) return geteuid();
    passwd* pw = getpwnam("nobody");
    return pw ? pw->pw_uid : 65534;
}
gid_t unprivileged_gid() {
    if (geteuid() != 0) return getegid();
    passwd* pw = getpwnam("nobody");
    return pw ? pw->pw_gid : 65534;
}

// Hands the path to that user, with the given mode.
void hand_over(const fs::path& p, mode_t mode) {
    if (geteuid() == 0) {
        ASSERT_EQ(lchown(p.c_str(), unprivileged_uid(), unprivileged_gid()), 0) << p;
    }
    ASSERT_EQ(chmod(p.c_str(), mode), 0) << p;
}

// Runs body in a child process that has dropped to that user, and gives the
// child's exit status (body's result), or -1 when it did not end normally.
int as_unprivileged_user(const std::function<int()>& body) {
    pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(unprivileged_gid()) != 0 ||
                               setuid(unprivileged_uid()) != 0))
            _exit(250);
        _exit(body());
    }
    if (child < 0) return -1;
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A blank world with the player alone in a small room, the pauses
// recorded, every key up and the cursor and window where the seam puts them.
class SlotFiles : public testing::Test {
protected:
    WorkingFolder folder;
    const fs::path& dir = folder.path();

    void SetUp() override {
        fs::create_directories(dir / "map");
        seam::reset();
        seam::record_sleeps(true);
        seam::use_fake_keys(true);
        seam::set_cursor(0, 0);
        seam::set_window_rect({0, 0, 320, 240});
        allocate_images();
        allocate_world();
        reset_grids();
        allocate_overlay_buffers();
        std::memset(backdrop_buffer, 0, OVERLAY_BUFFER_BYTES);
        std::memset(readback_buffer, 0, OVERLAY_BUFFER_BYTES);
        for (int z = 99; z <= 101; ++z)
            for (int y = 99; y <= 101; ++y)
                for (int x = 99; x <= 101; ++x) block_grid[cell_index(x, y, z)] = BLOCK_OPEN;
        block_grid[cell_index(0, 0, 1)] = 7;  // so that a saved file is told from a blank one
        cell_x = cell_y = cell_z = 100;
        blades_carried = 3;
        frame_count = 500;
        view_radius = 1;
        window_scale = 1;
    }

    void TearDown() override {
        chmod((dir / "map").c_str(), 0755);  // so that the folder can go
        seam::reset();
    }

    // Every file a save leaves, in any folder of the test.
    std::vector<fs::path> partial_files() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::recursive_directory_iterator(dir))
            if (entry.path().extension() == ".saving") found.push_back(entry.path());
        return found;
    }

    // The file holds the world as this process has it, saved after n frames.
    static void expect_saved(const Bytes& f, int frames_after) {
        ASSERT_GE(static_cast<long>(f.size()), SLOT_BYTES);
        EXPECT_EQ(std::memcmp(f.data(), block_grid, CELL_COUNT - 1), 0);
        EXPECT_EQ(std::memcmp(f.data() + CELL_COUNT - 1, object_grid, CELL_COUNT - 1), 0);
        const uint8_t* ints = f.data() + 2L * CELL_COUNT - 2;
        int32_t saved_frames;
        std::memcpy(&saved_frames, ints + 4, 4);
        EXPECT_EQ(saved_frames, frame_count + frames_after);
    }
};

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
    const fs::path stale[] = {dir / "map" / "0.map.saving", dir / "map" / "9.map.saving",
                              dir / "keep" / "linked.map.saving"};
    const fs::path kept[] = {dir / "map" / "0.map", dir / "map" / "notes.saving",
                             dir / "keep" / "other.map.saving"};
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
        save_map_file(5);
        EXPECT_TRUE(seam::sleeps().empty()) << special_kind_name(kind) << ": no step and no pause";
        EXPECT_EQ(frame_count, frames) << special_kind_name(kind);
        EXPECT_EQ(std::memcmp(blocks.data(), block_grid, CELL_COUNT), 0) << special_kind_name(kind);
        EXPECT_TRUE(special_still_there(kind, slot)) << special_kind_name(kind);
        EXPECT_TRUE(partial_files().empty()) << special_kind_name(kind);
        fs::remove(slot);
        seam::clear_sleeps();
        frame_count = frames;
    }
}

}  // namespace
