// Files, saves, time and process set-up over POSIX.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/seam_state.h"

namespace {

// A handle is the descriptor plus one, so that no valid handle is null.
HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd) + 1); }

int fd_of(HANDLE file) {
    if (file == nullptr || file == INVALID_HANDLE_VALUE) return -1;
    return static_cast<int>(reinterpret_cast<intptr_t>(file) - 1);
}

// The game names its own files with backslashes (".\\map\\3.map"); this is
// the one place they become slashes. What a link names is never converted.
std::string posix_path(LPCSTR path) {
    std::string p = path ? path : "";
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}

DWORD last_error = 0;

void note_error(int error) {
    last_error = error == ENOENT ? ERROR_FILE_NOT_FOUND
                 : error == EEXIST ? ERROR_FILE_EXISTS
                                   : ERROR_ACCESS_DENIED;
}

// A call that an arriving signal may cut short, made again until it is not.
template <typename Call>
int retrying(Call call) {
    int result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

}  // namespace

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD, void*, DWORD creation, DWORD, HANDLE) {
    int flags = O_CLOEXEC;
    bool reads = access & FILE_READ_DATA;
    bool writes = access & FILE_WRITE_DATA;
    if (reads && writes)
        flags |= O_RDWR;
    else if (writes)
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;
    if (creation == CREATE_ALWAYS) flags |= O_CREAT | O_TRUNC;
    if (creation == CREATE_NEW) flags |= O_CREAT | O_EXCL;
    std::string p = posix_path(path);
    // Looked at before the open, so that a pipe is never waited on and a
    // device never woken.
    struct stat st;
    if (stat(p.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        last_error = ERROR_ACCESS_DENIED;
        return INVALID_HANDLE_VALUE;
    }
    flags |= O_NONBLOCK | O_NOCTTY;
    int fd = retrying([&] { return open(p.c_str(), flags, 0666); });
    // OPEN_ALWAYS creates only where no file stands: with fs.protected_regular
    // an O_CREAT open of another user's file in a sticky folder is refused,
    // though the file itself may be opened.
    if (fd < 0 && errno == ENOENT && creation == OPEN_ALWAYS)
        fd = retrying([&] { return open(p.c_str(), flags | O_CREAT, 0666); });
    // A file that may be read but not written (write-protected, immutable,
    // on a read-only mount) opens for reading: a load never writes.
    if (fd < 0 && reads && writes && (errno == EACCES || errno == EPERM || errno == EROFS))
        fd = retrying([&] { return open(p.c_str(), (flags & ~(O_RDWR | O_CREAT | O_TRUNC)) | O_RDONLY); });
    if (fd < 0) {
        note_error(errno);
        return INVALID_HANDLE_VALUE;
    }
    // And after it, on what was opened: the name may have changed meanwhile.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        last_error = ERROR_ACCESS_DENIED;
        return INVALID_HANDLE_VALUE;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return handle_of(fd);
}

DWORD GetLastError() { return last_error; }

BOOL ReadFile(HANDLE file, void* buffer, DWORD count, DWORD* moved, void*) {
    int fd = fd_of(file);
    DWORD done = 0;
    BOOL ok = fd >= 0;
    while (ok && done < count) {
        ssize_t n = read(fd, static_cast<char*>(buffer) + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = FALSE;
        if (n <= 0) break;
        done += static_cast<DWORD>(n);
    }
    if (moved) *moved = done;
    return ok;
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD count, DWORD* moved, void*) {
    int fd = fd_of(file);
    DWORD done = 0;
    BOOL ok = fd >= 0;
    DWORD allowed = count;
    if (seam_state::write_budget >= 0 && seam_state::write_budget < static_cast<int64_t>(count)) {
        allowed = static_cast<DWORD>(seam_state::write_budget);
        ok = FALSE;
    }
    while (fd >= 0 && done < allowed) {
        ssize_t n = write(fd, static_cast<const char*>(buffer) + done, allowed - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = FALSE;
            break;
        }
        done += static_cast<DWORD>(n);
    }
    if (seam_state::write_budget >= 0) seam_state::write_budget -= done;
    if (moved) *moved = done;
    return ok;
}

BOOL CloseHandle(HANDLE file) {
    int fd = fd_of(file);
    return fd >= 0 && close(fd) == 0;
}

namespace {

// Opens what stands at name in the folder, never through a symbolic link.
int open_in(int folder, const char* name, int flags, mode_t mode = 0) {
    return retrying([&] { return openat(folder, name, flags | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode); });
}

void close_fd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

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

// The one save in progress.
struct Save {
    std::string path;          // the slot's name, as the game gives it
    FilePlace place;
    int slot = -1;             // the file there, open for writing; -1 while there is none
    int partial = -1;          // the new file; -1 when the slot is written in place
    std::string partial_name;  // the new file's name beside the slot; empty while it has none
    bool touched = false;      // bytes went into the file that stands at the slot's name
};
Save save;

// Ends the save: everything closed, and the new file, if it still has a name
// of its own, removed while it is still this save's.
void drop_save() {
    if (save.partial >= 0 && !save.partial_name.empty())
        unlink_if_names(save.place.folder, save.partial_name, save.partial);
    close_fd(save.partial);
    close_fd(save.slot);
    close_fd(save.place.folder);
    save = Save{};
}

// A call of the save's own, or the error a test makes it fail with, as a
// file system that refuses it or has no room would.
template <typename Call>
int unless_faulted(int fault, Call call) {
    if (fault == 0) return call();
    errno = fault;
    return -1;
}

// A new file in the slot's folder, locked for the whole save so that no
// start-up takes it for a leftover. Unnamed where the file system allows,
// so that nobody else can even find it; otherwise under a random name made
// with O_EXCL. -1 when the folder takes no new file.
int make_partial(std::string& name) {
    int folder = save.place.folder;
    name.clear();
    if (!seam_state::named_partials) {
        int fd = retrying([&] { return openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666); });
        if (fd >= 0) {
            flock(fd, LOCK_EX);
            return fd;
        }
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
    }
    for (int tries = 0; tries < 16; ++tries) {
        std::string candidate = random_partial_name();
        int fd = open_in(folder, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return -1;
        // A start-up that found the file before it was locked removes it
        // only while holding the lock itself: once locked here, the file is
        // this save's if its name still stands for it.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && names_file(folder, candidate, fd)) {
            name = candidate;
            return fd;
        }
        unlink_if_names(folder, candidate, fd);
        close(fd);
    }
    return -1;
}

// Nothing of the slot that a rename over it would lose: no other name for
// the same file, no attributes of the user's own.
bool replaceable(int slot) {
    struct stat st;
    return fstat(slot, &st) == 0 && st.st_nlink == 1 && !has_own_attributes(slot);
}

bool same_attributes(const struct stat& a, const struct stat& b) {
    return a.st_uid == b.st_uid && a.st_gid == b.st_gid && (a.st_mode & 07777) == (b.st_mode & 07777);
}

// Gives the new file the slot's owner, group and mode (the owner and group
// only to the saving user's own or where fchown is allowed), each only where
// it differs: some file systems (FAT through FUSE) refuse any change, even
// to what the file already has. 0 when it cannot have them all, or does not
// carry the slot's extended attributes: an access list the folder hands to
// new files, a security label or file capability of the slot's.
bool take_slot_attributes(int partial, int slot) {
    struct stat st, of_slot;
    if (fstat(partial, &st) != 0 || fstat(slot, &of_slot) != 0) return false;
    if ((st.st_uid != of_slot.st_uid || st.st_gid != of_slot.st_gid) &&
        fchown(partial, st.st_uid == of_slot.st_uid ? static_cast<uid_t>(-1) : of_slot.st_uid,
               of_slot.st_gid) != 0)
        return false;
    mode_t mode = of_slot.st_mode & 07777;
    if (fstat(partial, &st) != 0 ||  // fchown may have cleared the set-id bits
        ((st.st_mode & 07777) != mode &&
         unless_faulted(seam_state::mode_fault, [&] { return fchmod(partial, mode); }) != 0))
        return false;
    return fstat(partial, &st) == 0 && same_attributes(st, of_slot) &&
           same_extended_attributes(partial, slot);
}

// The slot is still as the save began it, with the attributes given to the
// new file and nothing a rename would lose.
bool slot_unchanged() {
    struct stat slot, partial;
    return fstat(save.slot, &slot) == 0 && fstat(save.partial, &partial) == 0 && replaceable(save.slot) &&
           same_attributes(slot, partial) && same_extended_attributes(save.partial, save.slot);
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
bool name_partial() {
    for (int tries = 0; tries < 16; ++tries) {
        std::string candidate = random_partial_name();
        if (link_partial(candidate.c_str()) == 0) {
            save.partial_name = candidate;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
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
bool take_free_name() {
    if (rename_partial(RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // Where that rename is unknown: a second name, then the first one goes.
    if (link_partial(save.place.name.c_str()) == 0) {
        unlink_if_names(save.place.folder, save.partial_name, save.partial);
        return true;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return false;
    // And where the file system has no links either (FAT): a plain rename,
    // while the name is still free just before it.
    struct stat st;
    if (fstatat(save.place.folder, save.place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) errno = EEXIST;
    if (errno != ENOENT) return false;
    return rename_partial(0) == 0;
}

// What a file system answers when it refuses a rename or a link as such,
// not for want of room or for a failing disk.
bool refused(int error) {
    return error == EPERM || error == EACCES || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP ||
           error == EXDEV;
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
        if (!WriteFile(handle_of(save.slot), chunk.data(), moved, &written, nullptr) || written != moved)
            return false;
    }
}

// A refused rename over the slot the save began with: the bytes go into it
// in place, keeping its inode, owner and links.
bool copy_into_slot() {
    save.touched = true;
    return copy_partial();
}

// A refused rename into a free name: the bytes go into a slot file made for
// them, with the new file's mode (a moved slot's own), which goes again,
// while the name still stands for it, where it cannot be filled.
bool copy_into_new_slot() {
    close_fd(save.slot);  // the slot the save began with, moved away or gone
    struct stat partial;
    if (fstat(save.partial, &partial) != 0) return false;
    save.slot = open_in(save.place.folder, save.place.name.c_str(), O_WRONLY | O_CREAT | O_EXCL,
                        partial.st_mode & 0777);
    if (save.slot < 0) return false;
    save.touched = true;
    if (copy_partial()) return true;
    if (unlink_if_names(save.place.folder, save.place.name, save.slot)) save.touched = false;
    return false;
}

// The finished new file goes to the slot's name as it stands now: over the
// file the save began with, or into the name where it is free. Another file
// at the name (one moved or linked there meanwhile, another game's save) is
// left alone. Where the file system refuses the rename as such, the bytes
// are copied in place, into the file the save began with or into a new one;
// a lack of room or a failing disk fails the save and keeps the old slot.
bool put_in_place() {
    struct stat st;
    bool name_free = fstatat(save.place.folder, save.place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0;
    if (name_free ? errno != ENOENT
                  : (save.slot < 0 || !names_file(save.place.folder, save.place.name, save.slot)))
        return false;
    if (!name_free && !slot_unchanged()) {
        // A second name, another owner or mode since the save began: it
        // keeps them, written in place.
        return copy_into_slot();
    }
    bool named = !save.partial_name.empty() || name_partial();
    if (named && (name_free ? take_free_name() : rename_partial(0) == 0)) {
        // A power loss cannot undo it once the folder is flushed.
        save.partial_name.clear();
        flush_folder();
        return true;
    }
    // A named new file whose name another start-up took away (through a
    // second mount that does not share the lock) still holds every byte.
    struct stat partial;
    bool lost_name = named && errno == ENOENT && fstat(save.partial, &partial) == 0 && partial.st_nlink == 0;
    if (!refused(errno) && !lost_name) return false;
    return name_free ? copy_into_new_slot() : copy_into_slot();
}

bool same_folder(int a, int b) {
    struct stat of_a, of_b;
    return fstat(a, &of_a) == 0 && fstat(b, &of_b) == 0 && same_file(of_a, of_b);
}

// The slot's name still leads where it led when the save began, through
// whatever links it passes.
bool same_place() {
    FilePlace now;
    bool same = find_place(save.path, now) && now.name == save.place.name &&
                same_folder(now.folder, save.place.folder);
    close_fd(now.folder);
    return same;
}

}  // namespace

HANDLE open_save(LPCSTR path) {
    drop_save();
    save.path = posix_path(path);
    if (!find_place(save.path, save.place)) return INVALID_HANDLE_VALUE;
    if (save.place.exists) {
        // A slot that may not be written, or is not a regular file, is not saved.
        if (!S_ISREG(save.place.st.st_mode) ||
            (save.slot = open_for_writing(save.place.folder, save.place.name, &save.place.st)) < 0) {
            drop_save();
            return INVALID_HANDLE_VALUE;
        }
    }
    if (save.slot < 0 || replaceable(save.slot)) {
        save.partial = make_partial(save.partial_name);
        if (save.partial >= 0 && save.slot >= 0 && !take_slot_attributes(save.partial, save.slot)) {
            unlink_if_names(save.place.folder, save.partial_name, save.partial);
            close_fd(save.partial);
            save.partial_name.clear();
        }
    }
    // Nothing to write in place in a folder that takes no new file.
    if (save.partial < 0 && save.slot < 0) {
        drop_save();
        return INVALID_HANDLE_VALUE;
    }
    return handle_of(save.partial >= 0 ? save.partial : save.slot);
}

BOOL close_save(HANDLE file, BOOL written, BOOL* untouched) {
    int fd = fd_of(file);
    if (untouched) *untouched = TRUE;
    if (fd < 0 || (fd != save.partial && fd != save.slot)) return FALSE;
    bool landed;
    if (save.partial < 0) {
        // Written in place: the bytes went into the slot file, wherever it
        // now is, and landed only if the slot's name still stands for it.
        save.touched = same_place() && names_file(save.place.folder, save.place.name, save.slot);
        landed = written && fsync(save.slot) == 0 && save.touched;
    } else {
        landed = written && fsync(save.partial) == 0 && same_place() && put_in_place();
    }
    if (untouched) *untouched = !save.touched;
    drop_save();
    return landed;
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

void prepare_process() {
    // A write past the file size limit fails with EFBIG, which a save
    // handles like a full disk, instead of ending the game.
    signal(SIGXFSZ, SIG_IGN);
}

void Sleep(DWORD milliseconds) {
    if (seam_state::sleeps_recorded) {
        seam_state::sleep_log.push_back(milliseconds);
        if (seam_state::sleep_hook) seam_state::sleep_hook(milliseconds);
        return;
    }
    timespec left = {static_cast<time_t>(milliseconds / 1000),
                     static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void* allocate_lasting_table(size_t bytes) {
    constexpr size_t large_page = size_t{2} << 20;
    void* table = ::operator new[](bytes, std::align_val_t{large_page});
    // Only advice: without transparent huge pages the table keeps small pages.
    madvise(table, bytes, MADV_HUGEPAGE);
    return table;
}
