// A blank world for tests of what saves and loads do with the files in a
// slot's place, and the ways those tests run the game as other users or cut
// a save off. The frames of the steps run without a window; only the files
// count.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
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
#include "slots/slots.h"
#include "tests/support/overlay_pixels.h"
#include "tests/support/temp_dir.h"
#include "textures/bitmaps.h"
#include "world/world.h"

namespace slot_files {

namespace fs = std::filesystem;

constexpr long SLOT_BYTES = 2L * CELL_COUNT + 18;
using Bytes = std::vector<uint8_t>;

// In large reads: byte by byte, a slot takes seconds in the sanitizer build.
inline Bytes read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    Bytes bytes;
    std::vector<char> chunk(size_t{1} << 20);
    while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0)
        bytes.insert(bytes.end(), chunk.data(), chunk.data() + in.gcount());
    return bytes;
}

inline void write_file(const fs::path& p, const Bytes& bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline struct stat stat_of(const fs::path& p) {
    struct stat st = {};
    lstat(p.c_str(), &st);
    return st;
}

inline mode_t mode_of(const fs::path& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Both ways a save makes its new file: unnamed until it is complete, or
// under a name of its own where the file system has no unnamed files.
struct PartialKind {
    const char* name;
    bool named;
};
inline const PartialKind partial_kinds[] = {{"unnamed partial", false}, {"named partial", true}};

// Ids that no account on the machine needs to have.
constexpr uid_t OTHER_UID = 65533;
constexpr gid_t OTHER_GID = 65533;

// Gives the folder a default access list that lets one more user read and
// write its new files; false where the file system has no access lists.
inline bool hand_new_files_an_access_list(const fs::path& folder) {
    struct Entry {
        uint16_t tag, permissions;
        uint32_t id;
    };
    const uint32_t version = 2, anyone = 0xFFFFFFFF;
    const Entry entries[] = {{0x01, 6, anyone},     // the owner
                             {0x02, 6, OTHER_UID},  // one more user
                             {0x04, 4, anyone},     // the group
                             {0x10, 6, anyone},     // the mask
                             {0x20, 4, anyone}};    // everyone else
    std::vector<uint8_t> list(sizeof version + sizeof entries);
    std::memcpy(list.data(), &version, sizeof version);
    std::memcpy(list.data() + sizeof version, entries, sizeof entries);
    return setxattr(folder.c_str(), "system.posix_acl_default", list.data(), list.size(), 0) == 0;
}

// Who a child process runs as.
struct Identity {
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;
};

// The user the protected-file tests run as: nobody when the tests run as
// root, who could write any file; the tests' own user otherwise.
inline Identity unprivileged() {
    if (geteuid() != 0) return {geteuid(), getegid(), {}};
    passwd* pw = getpwnam("nobody");
    return {pw ? pw->pw_uid : 65534, pw ? pw->pw_gid : 65534, {}};
}

// Hands the path to that user, with the given mode.
inline void hand_over(const fs::path& p, mode_t mode) {
    if (geteuid() == 0) {
        ASSERT_EQ(lchown(p.c_str(), unprivileged().uid, unprivileged().gid), 0) << p;
    }
    ASSERT_EQ(chmod(p.c_str(), mode), 0) << p;
}

// Drops the calling process to `who`; false when it could not.
inline bool become(const Identity& who) {
    return setgroups(who.groups.size(), who.groups.data()) == 0 &&
           setresgid(who.gid, who.gid, who.gid) == 0 && setresuid(who.uid, who.uid, who.uid) == 0;
}

// Forks a child that dies with the test, runs as `who` when given, and
// calls body with its own sleep log, empty; body's result is the child's
// exit status (250: could not drop).
inline pid_t start_child(const std::function<int()>& body, const Identity* who = nullptr) {
    pid_t parent = getpid();
    pid_t child = fork();
    if (child == 0) {
        if (who && geteuid() == 0 && !become(*who)) _exit(250);
        // After the drop, which clears it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(251);
        seam::clear_sleeps();  // the child counts its own steps
        _exit(body());
    }
    return child;
}

// Waits for the child and gives its exit status, or -1 when it did not end
// normally or was still running after two minutes (it is then killed).
inline int wait_child(pid_t child) {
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

inline int run_as(const Identity& who, const std::function<int()>& body) {
    return wait_child(start_child(body, &who));
}

inline int as_unprivileged_user(const std::function<int()>& body) { return run_as(unprivileged(), body); }

// Saves the slot in a child process that is killed with SIGKILL during the
// pause after the given step; false when the child never got there.
inline bool save_killed_after_step(int slot, size_t step) {
    int ready[2];
    if (pipe(ready) != 0) return false;
    pid_t child = start_child([&] {
        close(ready[0]);
        seam::set_sleep_hook([&](DWORD) {
            if (seam::sleeps().size() < step) return;
            if (write(ready[1], "k", 1) != 1) _exit(252);
            for (;;) pause();
        });
        save_map_file(slot);
        return 0;
    });
    close(ready[1]);
    pollfd wait = {ready[0], POLLIN, 0};
    char byte = 0;
    bool reached = child > 0 && poll(&wait, 1, 120000) == 1 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    if (child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    return reached;
}

// Sets or clears a file flag (FS_IMMUTABLE_FL, FS_APPEND_FL) of p; false
// where it could not: the flags need root and a file system that has them.
inline bool set_file_flag(const fs::path& p, int flag, bool on) {
    int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    int flags = 0;
    bool done = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                (flags = on ? flags | flag : flags & ~flag, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    if (fd >= 0) close(fd);
    return done;
}

// The status of a child that could not make mounts of its own.
constexpr int NO_PRIVATE_MOUNTS = 254;

// Runs body in a child process with a mount namespace of its own, once
// `mount_them` has made the child's mounts there; the child's status, or
// NO_PRIVATE_MOUNTS where that cannot be done here (it needs root).
inline int with_private_mounts(const std::function<bool()>& mount_them, const std::function<int()>& body) {
    return wait_child(start_child([&] {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            !mount_them())
            return NO_PRIVATE_MOUNTS;
        return body();
    }));
}

// Binds the folder onto itself read-only: for the mounts of a child of
// with_private_mounts.
inline bool read_only_mount(const fs::path& folder) {
    std::string p = folder.string();
    return mount(p.c_str(), p.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           mount(nullptr, p.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

// What the player saw of a save.
struct Seen {
    int steps = 0;                 // pauses, one per step
    const char* notice = nullptr;  // the failure text shown at the last step, if any
    std::string notice_elsewhere;  // a failure text shown at any other step
};

// Watches the steps of a save in this process: counts them and notes the
// failure texts shown, and runs `during` in the pause after step at_step.
class StepWatch {
public:
    explicit StepWatch(int at_step = 0, std::function<void()> during = nullptr) {
        seam::set_sleep_hook([this, at_step, during](DWORD) {
            ++steps_;
            for (const char* text : {SAVE_FAILED_TEXT, SAVE_DAMAGED_TEXT})
                if (large_text_shown(text, 20, 100)) shown_.push_back({steps_, text});
            if (steps_ == at_step && during) during();
        });
    }
    ~StepWatch() { seam::set_sleep_hook(nullptr); }
    Seen seen() const {
        Seen seen;
        seen.steps = steps_;
        for (const auto& [step, text] : shown_) {
            if (step == steps_)
                seen.notice = text;
            else
                seen.notice_elsewhere += std::to_string(step) + " ";
        }
        return seen;
    }

private:
    int steps_ = 0;
    std::vector<std::pair<int, const char*>> shown_;
};

// What a save seen in a child process gives as the child's exit status.
inline int status_of(const Seen& seen) {
    if (!seen.notice_elsewhere.empty()) return 249;
    return seen.steps + (seen.notice == SAVE_FAILED_TEXT ? 40 : seen.notice == SAVE_DAMAGED_TEXT ? 80 : 0);
}

inline Seen seen_of(int status) {
    Seen seen;
    if (status < 0 || status >= 120) {
        seen.steps = status;
        seen.notice_elsewhere = "child status " + std::to_string(status);
        return seen;
    }
    seen.steps = status % 40;
    seen.notice = status / 40 == 1 ? SAVE_FAILED_TEXT : status / 40 == 2 ? SAVE_DAMAGED_TEXT : nullptr;
    return seen;
}

// Saves the slot in this process and gives what the player saw.
inline Seen save_seen(int slot) {
    StepWatch watch;
    save_map_file(slot);
    return watch.seen();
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

    // Every partial file a save leaves ("talmir-" + 16 hexadecimal digits
    // + ".saving"), in any folder of the test.
    std::vector<fs::path> partial_files() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            std::string name = entry.path().filename().string();
            if (name.size() == 30 && name.starts_with("talmir-") && name.ends_with(".saving"))
                found.push_back(entry.path());
        }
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

}  // namespace slot_files
