// Saves: the file work that puts a new dungeon in a slot's place, and what
// it may touch. A save writes a new file beside the slot and renames it over
// the slot once it is complete; where that would lose something of the slot
// file, or the folder refuses new files as such, it writes the slot in place.
// Either way no byte goes into a slot that the saving user may not write at
// that moment, that no longer stands at the slot's name, or that another
// game's save holds.
#include "platform/save.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/posix_files.h"
#include "platform/seam_state.h"

using namespace posix_files;

namespace {

// The part of p before its last slash ("." when it has none) and the part after it.
void split_path(const std::string& p, std::string& folder, std::string& name) {
    size_t slash = p.find_last_of('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
    name = slash == std::string::npos ? p : p.substr(slash + 1);
}

// Where a file name finally leads once the symbolic links in its last part
// are followed: a folder, held open, and a name in it. Each link's target is
// taken as it stands, relative to the folder that holds the link.
struct FilePlace {
    int folder = -1;          // O_PATH; every later step works relative to it
    std::string folder_path;  // for the folder-sync hook alone, never opened
    std::string name;
    bool exists = false;
    struct stat st = {};      // what stands at the name, when something does
};

bool find_place(const std::string& path, FilePlace& place) {
    std::string folder;
    split_path(path, folder, place.name);
    place.folder_path = folder;
    place.folder = retrying([&] { return open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
    // As many links as the system itself follows before it gives up.
    for (int hops = 0; place.folder >= 0 && hops < 40; ++hops) {
        // A name that can only be a folder.
        if (place.name.empty() || place.name == "." || place.name == "..") break;
        if (fstatat(place.folder, place.name.c_str(), &place.st, AT_SYMLINK_NOFOLLOW) != 0) {
            place.exists = false;
            if (errno == ENOENT) return true;
            break;
        }
        place.exists = true;
        if (!S_ISLNK(place.st.st_mode)) return true;
        char link[4096];
        ssize_t n = readlinkat(place.folder, place.name.c_str(), link, sizeof link);
        if (n <= 0 || static_cast<size_t>(n) == sizeof link) break;
        std::string target(link, static_cast<size_t>(n));
        split_path(target, folder, place.name);
        int next = retrying(
            [&] { return openat(place.folder, folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
        close_fd(place.folder);
        place.folder = next;
        place.folder_path = target[0] == '/' ? folder : place.folder_path + "/" + folder;
    }
    close_fd(place.folder);
    return false;
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The name in the folder still stands for the open file fd.
bool names_file(int folder, const std::string& name, int fd) {
    struct stat at_name, open_file;
    return fstatat(folder, name.c_str(), &at_name, AT_SYMLINK_NOFOLLOW) == 0 && fstat(fd, &open_file) == 0 &&
           same_file(at_name, open_file);
}

bool unlink_if_names(int folder, const std::string& name, int fd) {
    return names_file(folder, name, fd) && unlinkat(folder, name.c_str(), 0) == 0;
}

// The regular file at name, opened for writing as it stands: without
// following a link and without O_CREAT, which a sticky folder refuses for
// another user's file where fs.protected_regular is set, though the file
// itself may be written. -1 for anything else, or for a file other than
// `expected` when that is given.
int open_for_writing(int folder, const std::string& name, const struct stat* expected) {
    int fd = open_in(folder, name.c_str(), O_WRONLY | O_NONBLOCK);  // a pipe never waited on
    struct stat st;
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (expected && !same_file(st, *expected)))) {
        close_fd(fd);
        errno = EACCES;
    }
    if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Extended attributes that a new file would not carry: an access list, a
// user's own tags. The system's security labels are given to new files anyway.
bool has_own_attributes(int fd) {
    char names[4096];
    ssize_t n = flistxattr(fd, names, sizeof names);
    if (n < 0) return errno == ERANGE;  // more than fit here: keep them all
    for (ssize_t at = 0; at < n; at += static_cast<ssize_t>(std::strlen(names + at)) + 1)
        if (std::strncmp(names + at, "security.", 9) != 0) return true;
    return false;
}

// The file's extended attributes, each name with its value, in a fixed
// order; 0 when they cannot all be read. A file system without attributes
// gives none.
bool read_attributes(int fd, std::vector<std::string>& attributes) {
    attributes.clear();
    char names[4096];
    ssize_t n = flistxattr(fd, names, sizeof names);
    if (n < 0) return errno == ENOTSUP || errno == ENOSYS;
    for (ssize_t at = 0; at < n; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
        ssize_t size = fgetxattr(fd, names + at, nullptr, 0);
        if (size < 0) return false;
        std::string value(static_cast<size_t>(size), '\0');
        if (fgetxattr(fd, names + at, value.data(), value.size()) != size) return false;
        attributes.push_back(std::string(names + at) + '\0' + value);
    }
    std::sort(attributes.begin(), attributes.end());
    return true;
}

// Both files carry the same attribute names with the same values: the
// security labels and file capabilities too, which a new file need not get.
bool same_extended_attributes(int a, int b) {
    std::vector<std::string> of_a, of_b;
    return read_attributes(a, of_a) && read_attributes(b, of_b) && of_a == of_b;
}

// Partial files are named "talmir-" + 16 hexadecimal digits + ".saving". The
// random part comes from the system, so that the world's own sequence of
// random numbers is not touched.
constexpr char PARTIAL_PREFIX[] = "talmir-";
constexpr char PARTIAL_SUFFIX[] = ".saving";
constexpr size_t PARTIAL_DIGITS = 16;

std::string random_partial_name() {
    uint64_t r = 0;
    if (getrandom(&r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) {
        timespec now = {};
        clock_gettime(CLOCK_REALTIME, &now);
        r = (static_cast<uint64_t>(now.tv_nsec) << 20) ^ static_cast<uint64_t>(now.tv_sec) ^
            (static_cast<uint64_t>(getpid()) << 40);
    }
    char name[64];
    std::snprintf(name, sizeof name, "%s%016llx%s", PARTIAL_PREFIX, static_cast<unsigned long long>(r),
                  PARTIAL_SUFFIX);
    return name;
}

bool is_partial_name(const char* name) {
    size_t prefix = sizeof PARTIAL_PREFIX - 1, suffix = sizeof PARTIAL_SUFFIX - 1;
    if (std::strlen(name) != prefix + PARTIAL_DIGITS + suffix) return false;
    if (std::strncmp(name, PARTIAL_PREFIX, prefix) != 0) return false;
    for (size_t i = prefix; i < prefix + PARTIAL_DIGITS; ++i)
        if ((name[i] < '0' || name[i] > '9') && (name[i] < 'a' || name[i] > 'f')) return false;
    return std::strcmp(name + prefix + PARTIAL_DIGITS, PARTIAL_SUFFIX) == 0;
}

bool same_folder(int a, int b) {
    struct stat of_a, of_b;
    return fstat(a, &of_a) == 0 && fstat(b, &of_b) == 0 && same_file(of_a, of_b);
}

bool same_attributes(const struct stat& a, const struct stat& b) {
    return a.st_uid == b.st_uid && a.st_gid == b.st_gid && (a.st_mode & 07777) == (b.st_mode & 07777);
}

// Nothing of the slot that a rename over it would lose: no other name for
// the same file, no attributes of the user's own.
bool replaceable(int slot) {
    struct stat st;
    return fstat(slot, &st) == 0 && st.st_nlink == 1 && !has_own_attributes(slot);
}

// The error of a call: 0 when it did not fail.
int error_of(int result) { return result < 0 ? errno : 0; }

// The error of a call of the save's own, or the one a test makes it fail
// with instead, as a file system that refuses it or has no room would.
template <typename Call>
int unless_faulted(int fault, Call call) {
    return fault ? fault : error_of(call());
}

// The one save in progress.
struct Save {
    std::string path;          // the slot's name, as the game gives it
    FilePlace place;
    int slot = -1;             // the slot file, open for writing; -1 while there is none
    int partial = -1;          // the new file; -1 when the slot is written in place
    std::string partial_name;  // the new file's own name beside the slot, while it has one
    bool stopped = false;      // the slot takes no more bytes of this save
    bool touched = false;      // a byte of this save went into the slot file
};
Save save;

// The slot's name still leads where it led when the save began, through
// whatever links it passes.
bool same_place() {
    FilePlace now;
    bool same = find_place(save.path, now) && now.name == save.place.name &&
                same_folder(now.folder, save.place.folder);
    close_fd(now.folder);
    return same;
}

// Removes the new file's own name while it still stands for the new file.
int unlink_partial_name() {
    return unless_faulted(seam_state::unlink_fault, [] {
        if (names_file(save.place.folder, save.partial_name, save.partial))
            return unlinkat(save.place.folder, save.partial_name.c_str(), 0);
        errno = ENOENT;
        return -1;
    });
}

void drop_partial() {
    if (save.partial >= 0 && !save.partial_name.empty()) unlink_partial_name();
    close_fd(save.partial);
    save.partial_name.clear();
}

// Ends the save: everything closed, and the new file, if it still has a name
// of its own, removed while it is still this save's.
void drop_save() {
    drop_partial();
    close_fd(save.slot);
    close_fd(save.place.folder);
    save = Save{};
}

// A file system without unnamed files answers so: older kernels, FUSE.
bool no_unnamed_files(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOSYS;
}

// A folder that refuses the saving user a new file as such, not for want of
// room or for a failing disk.
bool refuses_new_files(int error) { return error == EACCES || error == EPERM; }

// A new file in the slot's folder, locked for the whole save so that no
// start-up takes it for a leftover. Unnamed where the file system allows,
// so that nobody else can even find it; otherwise under a random name made
// with O_EXCL. The error when none can be made.
int make_partial() {
    int folder = save.place.folder;
    if (!seam_state::named_partials) {
        int fd = -1;
        int error = unless_faulted(seam_state::tmpfile_fault, [&] {
            return fd = retrying([&] { return openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666); });
        });
        if (!error) {
            flock(fd, LOCK_EX);  // a file nobody else can reach: never waits
            save.partial = fd;
            return 0;
        }
        // A refusal is asked again of a named file, which answers for both.
        if (!no_unnamed_files(error) && !refuses_new_files(error)) return error;
    }
    for (int tries = 0; tries < 16; ++tries) {
        std::string candidate = random_partial_name();
        int fd = -1;
        int error = unless_faulted(seam_state::create_fault, [&] {
            return fd = open_in(folder, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
        });
        if (error == EEXIST) continue;
        if (error) return error;
        // A start-up that found the file before it was locked removes it
        // only while holding the lock itself: once locked here, the file is
        // this save's if its name still stands for it.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && names_file(folder, candidate, fd)) {
            save.partial = fd;
            save.partial_name = candidate;
            return 0;
        }
        unlink_if_names(folder, candidate, fd);
        close(fd);
    }
    return EEXIST;
}

// Gives the new file the slot's owner, group and mode (the owner and group
// only to the saving user's own or where fchown is allowed), each only where
// it differs: some file systems (FAT through FUSE) refuse any change, even
// to what the file already has. 0 when it cannot have them all, or does not
// carry the slot's extended attributes: an access list the folder hands to
// new files, a security label or file capability of the slot's.
bool take_slot_attributes() {
    struct stat st, of_slot;
    if (fstat(save.partial, &st) != 0 || fstat(save.slot, &of_slot) != 0) return false;
    if ((st.st_uid != of_slot.st_uid || st.st_gid != of_slot.st_gid) &&
        fchown(save.partial, st.st_uid == of_slot.st_uid ? static_cast<uid_t>(-1) : of_slot.st_uid,
               of_slot.st_gid) != 0)
        return false;
    mode_t mode = of_slot.st_mode & 07777;
    if (fstat(save.partial, &st) != 0 ||  // fchown may have cleared the set-id bits
        ((st.st_mode & 07777) != mode &&
         unless_faulted(seam_state::mode_fault, [&] { return fchmod(save.partial, mode); }) != 0))
        return false;
    return fstat(save.partial, &st) == 0 && same_attributes(st, of_slot) &&
           same_extended_attributes(save.partial, save.slot);
}

// The slot is still as the save began it, with the attributes given to the
// new file and nothing a rename would lose.
bool slot_unchanged() {
    struct stat slot, partial;
    return fstat(save.slot, &slot) == 0 && fstat(save.partial, &partial) == 0 && replaceable(save.slot) &&
           same_attributes(slot, partial) && same_extended_attributes(save.partial, save.slot);
}

// The slot file held for this save alone, so that two games never write one
// slot at once: false when another game's save holds it. A file system
// without such locks holds nothing, as the design's save did not.
bool hold_slot() {
    return retrying([] { return flock(save.slot, LOCK_EX | LOCK_NB); }) == 0 || errno != EWOULDBLOCK;
}

// The slot file still stands at the slot's name, reached as when the save
// began.
bool slot_at_its_name() {
    return save.slot >= 0 && same_place() && names_file(save.place.folder, save.place.name, save.slot);
}

// And the saving user may write it now: by its mode, owner and access list,
// with no flag that makes it immutable or append-only, on a mount that takes
// writes. The system answers that by opening it again for writing.
bool slot_writable_now() {
    struct stat slot;
    // Opened only once the name is seen to stand for it: nothing else that
    // may stand there (a pipe, a device) is ever opened.
    if (!slot_at_its_name() || fstat(save.slot, &slot) != 0) return false;
    int fd = open_for_writing(save.place.folder, save.place.name, &slot);
    bool writable = fd >= 0;
    close_fd(fd);
    return writable;
}

// A second name for the finished new file in the slot's folder.
int link_partial(const char* name) {
    return unless_faulted(seam_state::link_fault, [&] {
        if (save.partial_name.empty()) {
            char proc_path[64];
            std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", save.partial);
            int linked = linkat(AT_FDCWD, proc_path, save.place.folder, name, AT_SYMLINK_FOLLOW);
            if (linked == 0 || errno != ENOENT) return linked;  // ENOENT: no /proc
            linked = linkat(save.partial, "", save.place.folder, name, AT_EMPTY_PATH);
            // Without /proc, only a privileged process may link a file by
            // its descriptor: refused, not missing.
            if (linked != 0 && errno == ENOENT) errno = EPERM;
            return linked;
        }
        return linkat(save.place.folder, save.partial_name.c_str(), save.place.folder, name, 0);
    });
}

// Gives the unnamed new file a name of the pattern beside the slot.
int name_partial() {
    if (!save.partial_name.empty()) return 0;
    for (int tries = 0; tries < 16; ++tries) {
        std::string candidate = random_partial_name();
        int error = link_partial(candidate.c_str());
        if (!error) save.partial_name = candidate;
        if (error != EEXIST) return error;
    }
    return EEXIST;
}

void flush_folder() {
    int fd = open_in(save.place.folder, ".", O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    if (fsync(fd) == 0 && seam_state::folder_sync_hook)
        seam_state::folder_sync_hook(save.place.folder_path.c_str());
    close(fd);
}

int rename_partial(unsigned flags) {
    return unless_faulted(flags ? seam_state::noreplace_fault : seam_state::rename_fault, [&] {
        int folder = save.place.folder;
        return renameat2(folder, save.partial_name.c_str(), folder, save.place.name.c_str(), flags);
    });
}

// The named new file takes the slot's name, which is free: never over a
// file that appears there meanwhile.
int take_free_name() {
    int error = rename_partial(RENAME_NOREPLACE);
    if (error != EINVAL && error != ENOSYS) return error;
    // Where that rename is unknown: a second name, then the first one goes.
    error = link_partial(save.place.name.c_str());
    if (!error) {
        error = unlink_partial_name();
        // A file left with two names is one that start-up never removes:
        // where its own name cannot go, the slot's goes again instead.
        if (error && !unlink_if_names(save.place.folder, save.place.name, save.partial)) error = 0;
        return error;
    }
    if (error != EPERM && error != EOPNOTSUPP && error != ENOSYS) return error;
    // And where the file system has no links either (FAT): a plain rename,
    // while the name is still free just before it.
    struct stat st;
    if (fstatat(save.place.folder, save.place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    if (errno != ENOENT) return errno;
    return rename_partial(0);
}

// What a file system answers when it refuses a rename or a link as such,
// not for want of room or for a failing disk. A slot file mounted in its
// place is busy.
bool refused(int error) {
    return error == EPERM || error == EACCES || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP ||
           error == EXDEV || error == EBUSY;
}

// The finished new file's bytes, from its start, into the slot file opened
// for them, flushed to the disk.
bool copy_partial() {
    if (lseek(save.partial, 0, SEEK_SET) != 0 || lseek(save.slot, 0, SEEK_SET) != 0) return false;
    std::vector<char> chunk(size_t{1} << 20);
    DWORD size = static_cast<DWORD>(chunk.size());
    for (;;) {
        DWORD moved = 0, written = 0;
        if (!ReadFile(handle_of(save.partial), chunk.data(), size, &moved, nullptr)) return false;
        if (moved == 0) return fsync(save.slot) == 0;
        if (!write_into_slot(chunk.data(), moved, written) || written != moved) return false;
    }
}

// A refused rename into a free name: the bytes go into a slot file made for
// them, with the new file's mode (a moved slot's own), which goes again,
// while the name still stands for it, where it cannot be filled.
bool copy_into_new_slot() {
    close_fd(save.slot);  // the slot the save began with, moved away or gone
    struct stat partial, made;
    if (fstat(save.partial, &partial) != 0) return false;
    mode_t mode = partial.st_mode & 0777;
    save.slot = open_in(save.place.folder, save.place.name.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode);
    if (save.slot < 0) return false;
    // The umask took bits off: they come back where the file system allows.
    if (fstat(save.slot, &made) == 0 && (made.st_mode & 0777) != mode)
        unless_faulted(seam_state::mode_fault, [&] { return fchmod(save.slot, mode); });
    if (hold_slot() && copy_partial()) {
        flush_folder();
        return true;
    }
    if (unlink_if_names(save.place.folder, save.place.name, save.slot)) save.touched = false;
    return false;
}

// The finished new file goes to the slot's name as it stands now: over the
// file the save began with, or into the name where it is free. Another file
// at the name (one moved or linked there meanwhile, another game's save) is
// left alone, and so is the slot where the saving user may no longer write
// it or another game's save holds it. Where the file system refuses the
// rename as such, the bytes are copied in place, into the file the save
// began with or into a new one; a lack of room or a failing disk fails the
// save and keeps the old slot.
bool put_in_place() {
    struct stat st;
    bool name_free = fstatat(save.place.folder, save.place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0;
    if (name_free && errno != ENOENT) return false;
    if (!name_free) {
        if (!slot_writable_now() || !hold_slot()) return false;
        // A second name, another owner or mode since the save began: it
        // keeps them, written in place.
        if (!slot_unchanged()) return copy_partial();
    }
    int error = name_partial();
    if (!error) error = name_free ? take_free_name() : rename_partial(0);
    if (!error) {
        save.partial_name.clear();  // its name is the slot's now
        // A power loss cannot undo it once the folder is flushed.
        flush_folder();
        return true;
    }
    // A named new file whose name another start-up took away (through a
    // second mount that does not share the lock) still holds every byte.
    struct stat partial;
    bool lost_name = !save.partial_name.empty() && error == ENOENT && fstat(save.partial, &partial) == 0 &&
                     partial.st_nlink == 0;
    if (!refused(error) && !lost_name) return false;
    return name_free ? copy_into_new_slot() : copy_partial();
}

HANDLE give_up(HANDLE result) {
    drop_save();
    return result;
}

}  // namespace

bool posix_files::is_slot_in_place(int fd) { return fd >= 0 && fd == save.slot && save.partial < 0; }

bool posix_files::write_into_slot(const void* buffer, DWORD count, DWORD& done) {
    done = 0;
    if (!save.stopped && !slot_writable_now()) save.stopped = true;
    if (save.stopped) return false;
    bool whole = write_all(save.slot, buffer, count, done);
    // The one place where a slot becomes damaged: once a byte of it is written.
    if (done > 0) save.touched = true;
    // Bytes after a failed write would land at the wrong offsets.
    if (!whole) save.stopped = true;
    return whole;
}

HANDLE open_save(LPCSTR path) {
    drop_save();
    save.path = posix_path(path);
    if (!find_place(save.path, save.place)) return INVALID_HANDLE_VALUE;
    // A slot that may not be written, or is not a regular file, is not saved.
    if (save.place.exists &&
        (!S_ISREG(save.place.st.st_mode) ||
         (save.slot = open_for_writing(save.place.folder, save.place.name, &save.place.st)) < 0))
        return give_up(INVALID_HANDLE_VALUE);
    bool slot_there = save.slot >= 0;
    int error = !slot_there || replaceable(save.slot) ? make_partial() : 0;
    if (save.partial >= 0 && slot_there && !take_slot_attributes()) drop_partial();
    // No room for the new file, or a failing disk: the slot is kept as it
    // is rather than written in place, where a kill or a full disk would cut
    // it. Where no slot is there, nothing can be written at all.
    if (error && !refuses_new_files(error)) return give_up(slot_there ? SAVE_REFUSED : INVALID_HANDLE_VALUE);
    if (save.partial >= 0) return handle_of(save.partial);
    // In place. Nothing to write in a folder that takes no new file.
    if (!slot_there) return give_up(INVALID_HANDLE_VALUE);
    if (!hold_slot()) return give_up(SAVE_REFUSED);
    return handle_of(save.slot);
}

SlotEnd close_save(HANDLE file, BOOL written) {
    int fd = fd_of(file);
    if (fd < 0 || (fd != save.partial && fd != save.slot)) return SlotEnd::as_it_was;
    bool landed;
    if (save.partial < 0) {
        // Written in place: the bytes landed only if the slot's name still
        // stands for the file they went into.
        landed = written && fsync(save.slot) == 0 && slot_at_its_name();
    } else {
        landed = written && fsync(save.partial) == 0 && same_place() && put_in_place();
    }
    SlotEnd end = landed ? SlotEnd::landed : save.touched ? SlotEnd::damaged : SlotEnd::as_it_was;
    drop_save();
    return end;
}

void remove_abandoned_saves(LPCSTR path) {
    FilePlace place;
    if (!find_place(posix_path(path), place)) return;
    // Nothing beside a folder, pipe or device that a slot names: no save goes there.
    bool beside_a_file = !place.exists || S_ISREG(place.st.st_mode);
    int listing = beside_a_file ? open_in(place.folder, ".", O_RDONLY | O_DIRECTORY) : -1;
    DIR* folder = listing >= 0 ? fdopendir(listing) : nullptr;
    if (!folder) close_fd(listing);
    uid_t me = geteuid();
    while (dirent* entry = folder ? readdir(folder) : nullptr) {
        const char* name = entry->d_name;
        struct stat st;
        if (!is_partial_name(name) || fstatat(place.folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode) || st.st_uid != me || st.st_nlink != 1)
            continue;
        int fd = open_in(place.folder, name, O_RDONLY | O_NONBLOCK);
        if (fd < 0) fd = open_in(place.folder, name, O_WRONLY | O_NONBLOCK);
        if (fd < 0) continue;
        // A running save holds its file locked until it ends; a save cut
        // off by the end of its process holds nothing.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &st) == 0 && st.st_uid == me && st.st_nlink == 1)
            unlink_if_names(place.folder, name, fd);
        close(fd);
    }
    if (folder) closedir(folder);
    close_fd(place.folder);
}
