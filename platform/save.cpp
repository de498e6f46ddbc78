// Saves: the file work that puts a new dungeon in a slot's place, and what
// it may touch. No byte goes into a slot that the saving user may not write
// at that moment, that no longer stands at the slot's name, or that another
// game's save holds, and no file takes the slot's name over anything but the
// slot the save began with.
//
// A save, step by step:
//   open_save   Follows the slot's name through its links to a folder and a
//               name, and opens the slot there for writing as it stands.
//               Makes a new file beside it, 0600 from its first instant, and
//               gives it the slot's owner, group and mode (a new slot's mode
//               where no slot stands). Where a new file would lose something
//               of the slot's (a second name, attributes of its own, an owner
//               or mode the user may not give), or the folder refuses new
//               files as such, it locks the slot and writes it in place.
//   write_save  The game's bytes, into the new file, or into the slot while
//               it still stands at its name and may be written; a running
//               sum of them is kept.
//   close_save  Flushes what was written and reads it back against the sum.
//               A new file then goes to the slot's name: the slot is checked
//               (at its name, writable, locked for this save, nothing that a
//               rename would lose), the two names are exchanged in one call,
//               and what came out is checked again: the slot the save
//               opened, at the same folder and name, still writable. Then the
//               old slot goes from the new file's former name; otherwise the
//               names are exchanged back. Where the file system has no
//               exchange, the checks are followed by a plain rename; where it
//               refuses a rename as such, the bytes are copied into the slot.
//               A slot written in place must still stand at its name.
//
// What an error at each call leads to. Refused: the slot is kept as it was
// and the player is told ("Save failed, slot as it was"): at the start,
// before any step, or at the end, after them. In place: the slot itself is
// written from the start. Copied: the finished bytes go into the slot at the
// end. Landed: the new file stands at the slot's name. A slot that was
// written in place or copied into, and does not hold every byte in the end,
// is damaged, and the player is told so. The calls from the writes on come
// after the 35 steps. Columns: the call, a refusal, any other error, and the
// errors that lead elsewhere.
//
//   call                        EPERM, EACCES   any other error  other errors that differ
//   open of the slot            refused         refused          (not a regular file: refused)
//   flistxattr, fgetxattr       refused         refused          ENOTSUP, ENOSYS: none; ERANGE: in place
//   O_TMPFILE new file          a named one     refused          EOPNOTSUPP, EINVAL, EISDIR, ENOSYS: named
//   O_EXCL named new file       in place [1]    refused          EEXIST: another name
//   fchown, fchmod of it        in place [2]    refused
//   flock of the slot           refused         refused          ENOLCK, EINVAL, EOPNOTSUPP, ENOSYS: none
//                                                                here, the save goes on unlocked
//   write, fsync, read back     refused at the end; written in place: damaged once a byte went in
//   reopen (the slot's checks)  refused at the end; written in place: no byte more goes in
//   link of the unnamed file    copied          refused          EEXIST: another name; EXDEV, EBUSY,
//                                                                EINVAL, ENOSYS, EOPNOTSUPP: copied
//   exchange with the slot      copied          refused          EINVAL, ENOSYS, EOPNOTSUPP: plain
//                                                                rename; EXDEV, EBUSY: copied
//   exchange back, where what   damaged: the slot's name stands for the new world, and what
//   came out was not the slot   took the name meanwhile has the new file's former name
//   plain rename over the slot  copied          refused          EXDEV, EBUSY, EINVAL, ENOSYS,
//                                                                EOPNOTSUPP: copied
//   rename into a free name     copied [3]      refused          EINVAL, ENOSYS: a link at the name,
//                                                                then the new file's own name goes
//   link at a free name         EPERM: plain    refused          EOPNOTSUPP, ENOSYS: plain rename;
//                               rename; EACCES: copied [3]       EXDEV, EBUSY, EINVAL: copied [3]
//   unlink of the new file's    the slot's name goes again, so that no file keeps two names;
//   own name after that link    then as for the link at a free name
//   unlink of the old slot      landed: start-up removes the old slot, which now has the pattern's name
//   fsync of the folder         landed: the name is taken, nothing would undo it
//   making a slot for a copy    refused
//   fchmod of that slot         landed at 0600  refused: the slot made goes again
//
//   [1] With no slot there: refused, as no slot can be made.
//   [2] With no slot there, fchmod to a new slot's mode: the file keeps 0600.
//   [3] Into a slot made anew at the free name, given the new file's mode.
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

// --- What errors mean: the table above, call by call ---

// A refusal of what the saving user may not do there, not a lack of room or
// a failing disk.
bool refusal(int error) { return error == EPERM || error == EACCES; }

// A call that the file system does not have (FAT, some FUSE file systems,
// older kernels).
bool call_not_had(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

// A file system without unnamed files; some kernels take O_TMPFILE for a
// folder open.
bool no_unnamed_files(int error) { return call_not_had(error) || error == EISDIR; }

// A file system without extended attributes has none to keep.
bool no_attributes_here(int error) { return error == ENOTSUP || error == ENOSYS; }

// A file system without flock's locks: nothing is held, as on such a file
// system nothing can be.
bool no_locks_here(int error) { return error == ENOLCK || call_not_had(error); }

// A rename or link that the file system refuses as such: the bytes are
// copied into the slot instead. A slot file mounted in its place is busy.
bool copy_instead(int error) { return refusal(error) || call_not_had(error) || error == EXDEV || error == EBUSY; }

// What a save does after one of its calls.
enum class Next { go_on, in_place, refuse };

// --- The seam's faults and hooks ---

using seam_state::save_faults;

// The error of a call: 0 when it did not fail.
int error_of(long result) { return result < 0 ? errno : 0; }

// The error of a call of the save's own, or the one a test makes it fail
// with instead, as a file system that refuses it or has no room would.
template <typename Call>
int unless_faulted(int fault, Call call) {
    return fault ? fault : error_of(call());
}

// A call whose result is a count, failed by the seam as unless_faulted does.
template <typename Call>
ssize_t counted_unless_faulted(int fault, Call call) {
    if (!fault) return call();
    errno = fault;
    return -1;
}

void file_made(int fd) {
    if (seam_state::file_made_hook) seam_state::file_made_hook(fd);
}

// --- Places and files ---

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
    std::string folder_path;  // for the seam's hooks alone, never opened
    std::string name;
    bool exists = false;
    struct stat st = {};          // what stands at the name, when something does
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

// The regular file at name, opened for writing as it stands: without
// following a link and without O_CREAT, which a sticky folder refuses for
// another user's file where fs.protected_regular is set, though the file
// itself may be written. -1 for anything else, or for a file other than
// `expected`. With `reading` also for reading where the user may read it.
int open_for_writing(int folder, const std::string& name, const struct stat& expected, int fault,
                     bool reading = false) {
    int fd = -1;
    int error = unless_faulted(fault, [&] {
        // O_NONBLOCK: a pipe is never waited on.
        if (reading) fd = open_in(folder, name.c_str(), O_RDWR | O_NONBLOCK);
        if (fd < 0) fd = open_in(folder, name.c_str(), O_WRONLY | O_NONBLOCK);
        return fd;
    });
    if (error) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !same_file(st, expected)) {
        close_fd(fd);
        errno = EACCES;
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool same_folder(int a, int b) {
    struct stat of_a, of_b;
    return fstat(a, &of_a) == 0 && fstat(b, &of_b) == 0 && same_file(of_a, of_b);
}

bool same_owner_and_mode(const struct stat& a, const struct stat& b) {
    return a.st_uid == b.st_uid && a.st_gid == b.st_gid && (a.st_mode & 07777) == (b.st_mode & 07777);
}

// --- Extended attributes ---

// The names of the file's extended attributes, each ending in a zero byte.
// The error of the listing, 0 when it was listed; a file system without
// attributes lists none, and ERANGE says that there are more than are read.
int list_attributes(int fd, std::vector<char>& names) {
    names.assign(65536, '\0');  // the most the system lists
    ssize_t n = counted_unless_faulted(save_faults.listxattr, [&] { return flistxattr(fd, names.data(), names.size()); });
    if (n < 0) {
        names.clear();
        return no_attributes_here(errno) ? 0 : errno;
    }
    names.resize(static_cast<size_t>(n));
    return 0;
}

// Whether the file has attributes that a new file would not carry: an
// access list, a user's own tags. The system's security labels are given to
// new files anyway. The error when they cannot be listed.
int has_own_attributes(int fd, bool& own) {
    std::vector<char> names;
    own = false;
    int error = list_attributes(fd, names);
    for (size_t at = 0; !error && at < names.size(); at += std::strlen(names.data() + at) + 1)
        if (std::strncmp(names.data() + at, "security.", 9) != 0) own = true;
    return error;
}

// The file's extended attributes, each name with its value, in a fixed
// order; the error of the first call that failed.
int read_attributes(int fd, std::vector<std::string>& attributes) {
    attributes.clear();
    std::vector<char> names;
    if (int error = list_attributes(fd, names)) return error;
    for (size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
        const char* name = names.data() + at;
        std::string value(65536, '\0');  // the largest value there is
        ssize_t size = counted_unless_faulted(save_faults.getxattr,
                                              [&] { return fgetxattr(fd, name, value.data(), value.size()); });
        if (size < 0) return errno;
        value.resize(static_cast<size_t>(size));
        attributes.push_back(std::string(name) + '\0' + value);
    }
    std::sort(attributes.begin(), attributes.end());
    return 0;
}

// Both files carry the same attribute names with the same values: the
// security labels and file capabilities too, which a new file need not get.
int same_extended_attributes(int a, int b, bool& same) {
    std::vector<std::string> of_a, of_b;
    same = false;
    int error = read_attributes(a, of_a);
    if (!error) error = read_attributes(b, of_b);
    same = !error && of_a == of_b;
    return error;
}

// What the answer of an attribute call leads to: a list longer than is
// read keeps them all, in place.
Next after_attribute_call(int error, bool keeps_slot) {
    if (error) return error == ERANGE ? Next::in_place : Next::refuse;
    return keeps_slot ? Next::go_on : Next::in_place;
}

// --- The sum of what was written ---

// A running sum of a stream of bytes, however it is cut into writes, that
// tells a file holding them all from one cut short or written over.
struct ByteSum {
    uint64_t sum = 0x243F6A8885A308D3ull;
    uint64_t length = 0;
    uint64_t word = 0;  // the bytes of the word under way
    void add(const void* bytes, size_t count) {
        const unsigned char* p = static_cast<const unsigned char*>(bytes);
        size_t i = 0;
        for (; i < count && length % 8 != 0; ++i) take(p[i]);
        // Whole words at once, as the bytes one by one would give them.
        for (; count - i >= 8; i += 8, length += 8) {
            uint64_t whole = 0;
            for (int b = 0; b < 8; ++b) whole |= uint64_t{p[i + b]} << (8 * b);
            word = whole;
            mix();
        }
        for (; i < count; ++i) take(p[i]);
    }
    uint64_t value() const {
        ByteSum end = *this;
        end.mix();
        return end.sum ^ length;
    }

private:
    void take(unsigned char byte) {
        word |= uint64_t{byte} << (8 * (length % 8));
        if (++length % 8 == 0) mix();
    }
    void mix() {
        sum = (sum ^ word) * 0x9E3779B97F4A7C15ull;
        sum ^= sum >> 29;
        word = 0;
    }
};

// --- The one save in progress ---

struct Save {
    std::string path;  // the slot's name, as the game gives it
    FilePlace place;
    int slot = -1;             // the slot file, open for writing; -1 while there is none
    int partial = -1;          // the new file; -1 when the slot is written in place
    std::string partial_name;  // the new file's own name beside the slot, while it has one
    bool stopped = false;      // the file written takes no more bytes of this save
    bool touched = false;      // a byte of this save went into the slot file
    ByteSum into_partial;      // what went into the new file
    ByteSum into_slot;         // what went into the slot, in place or by a copy
};
Save save;

// The slot's name still leads where it led when the save began, through
// whatever links it passes.
bool name_leads_to_same_folder() {
    FilePlace now;
    bool same = find_place(save.path, now) && now.name == save.place.name &&
                same_folder(now.folder, save.place.folder);
    close_fd(now.folder);
    return same;
}

// Removes the name in the slot's folder while it still stands for fd.
int unlink_while_it_names(const std::string& name, int fd, int fault = save_faults.unlink) {
    return unless_faulted(fault, [&] {
        if (names_file(save.place.folder, name, fd)) return unlinkat(save.place.folder, name.c_str(), 0);
        errno = ENOENT;
        return -1;
    });
}

void drop_partial() {
    if (save.partial >= 0 && !save.partial_name.empty()) unlink_while_it_names(save.partial_name, save.partial);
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

// --- The start: the new file, or the slot in place ---

// Nothing of the slot that a rename over it would lose: no other name for
// the same file, no attributes of the user's own.
Next rename_would_lose_nothing(int slot) {
    struct stat st;
    if (fstat(slot, &st) != 0) return Next::refuse;
    bool own = false;
    int error = has_own_attributes(slot, own);
    return after_attribute_call(error, st.st_nlink == 1 && !own);
}

// The slot file held for this save alone, so that two games never write one
// slot at once. Another game's save holds it: refused. A file system without
// such locks holds nothing, and the save goes on.
Next lock_slot() {
    int error = unless_faulted(save_faults.lock,
                               [] { return retrying([] { return flock(save.slot, LOCK_EX | LOCK_NB); }); });
    return !error || no_locks_here(error) ? Next::go_on : Next::refuse;
}

// A new file in the slot's folder, 0600 until it is given its mode, locked
// for the whole save so that no start-up takes it for a leftover. Unnamed
// where the file system allows, so that nobody else can even find it;
// otherwise under a random name made with O_EXCL.
Next make_partial(bool slot_there) {
    int folder = save.place.folder;
    if (!seam_state::named_partials) {
        int fd = -1;
        int error = unless_faulted(save_faults.tmpfile, [&] {
            return fd = retrying([&] { return openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); });
        });
        if (!error) {
            file_made(fd);
            flock(fd, LOCK_EX);  // a file nobody else can reach: never waits
            save.partial = fd;
            return Next::go_on;
        }
        // A refusal is asked again of a named file, which answers for both.
        if (!no_unnamed_files(error) && !refusal(error)) return Next::refuse;
    }
    for (int tries = 0; tries < 16; ++tries) {
        std::string candidate = random_partial_name();
        int fd = -1;
        int error = unless_faulted(save_faults.create, [&] {
            return fd = open_in(folder, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        });
        if (error == EEXIST) continue;
        // A folder that takes no new file as such: the slot, if there is
        // one, is written in place; without one nothing can be written.
        if (error) return refusal(error) && slot_there ? Next::in_place : Next::refuse;
        file_made(fd);
        // A start-up that found the file before it was locked removes it
        // only while holding the lock itself: once locked here, the file is
        // this save's if its name still stands for it.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && names_file(folder, candidate, fd)) {
            save.partial = fd;
            save.partial_name = candidate;
            return Next::go_on;
        }
        if (names_file(folder, candidate, fd)) unlinkat(folder, candidate.c_str(), 0);
        close(fd);
    }
    return Next::refuse;
}

// Gives the new file the slot's owner, group and mode (the owner and group
// only to the saving user's own or where fchown is allowed), each only where
// it differs: some file systems (FAT through FUSE) refuse any change, even
// to what the file already has. In place where it cannot have them all, or
// does not carry the slot's extended attributes: an access list the folder
// hands to new files, a security label or file capability of the slot's.
Next give_slot_attributes() {
    struct stat st, of_slot;
    if (fstat(save.partial, &st) != 0 || fstat(save.slot, &of_slot) != 0) return Next::refuse;
    if (st.st_uid != of_slot.st_uid || st.st_gid != of_slot.st_gid) {
        uid_t owner = st.st_uid == of_slot.st_uid ? static_cast<uid_t>(-1) : of_slot.st_uid;
        int error = unless_faulted(save_faults.chown, [&] { return fchown(save.partial, owner, of_slot.st_gid); });
        if (error) return refusal(error) ? Next::in_place : Next::refuse;
    }
    mode_t mode = of_slot.st_mode & 07777;
    // After fchown, which may have cleared the set-id bits.
    if (fstat(save.partial, &st) != 0) return Next::refuse;
    if ((st.st_mode & 07777) != mode) {
        int error = unless_faulted(save_faults.mode, [&] { return fchmod(save.partial, mode); });
        if (error) return refusal(error) ? Next::in_place : Next::refuse;
    }
    if (fstat(save.partial, &st) != 0) return Next::refuse;
    if (!same_owner_and_mode(st, of_slot)) return Next::in_place;  // a file system that keeps its own
    bool same = false;
    int error = same_extended_attributes(save.partial, save.slot, same);
    return after_attribute_call(error, same);
}

// The mode a file made where no slot stands would have had: 0666 less the
// umask, or, in a folder that hands its new files an access list, less what
// that list leaves out.
mode_t new_slot_mode() {
    mode_t mask = 022;
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        unsigned value = 0;
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "Umask: %o", &value) == 1) mask = static_cast<mode_t>(value);
        std::fclose(status);
    } else {
        mask = umask(0);  // without /proc: the one way to read it is to set it
        umask(mask);
    }
    mode_t mode = 0666 & ~mask;
    int folder = open_in(save.place.folder, ".", O_RDONLY | O_DIRECTORY);
    uint8_t list[4 + 8 * 64];
    ssize_t n = folder < 0 ? -1 : fgetxattr(folder, "system.posix_acl_default", list, sizeof list);
    close_fd(folder);
    if (n < 4 || (n - 4) % 8 != 0) return mode;
    // Entries of a tag, permissions and an id, after a version.
    unsigned owner = 0, group = 0, other = 0, limit = 0;
    bool limited = false;
    for (ssize_t at = 4; at < n; at += 8) {
        uint16_t tag, permissions;
        std::memcpy(&tag, list + at, 2);
        std::memcpy(&permissions, list + at + 2, 2);
        if (tag == 0x01) owner = permissions & 7;
        if (tag == 0x04) group = permissions & 7;
        if (tag == 0x10) limit = permissions & 7, limited = true;
        if (tag == 0x20) other = permissions & 7;
    }
    // The mode's group bits are the list's limit where it has one.
    return static_cast<mode_t>((owner << 6 | (limited ? limit : group) << 3 | other) & 0666);
}

// Where no slot stands, the new file gets the mode a new slot would have.
// A file system that refuses modes keeps its own.
Next give_new_slot_mode() {
    mode_t mode = new_slot_mode();
    struct stat st;
    if (fstat(save.partial, &st) != 0) return Next::refuse;
    if ((st.st_mode & 07777) == mode) return Next::go_on;
    int error = unless_faulted(save_faults.mode, [&] { return fchmod(save.partial, mode); });
    return !error || refusal(error) ? Next::go_on : Next::refuse;
}

// --- The writes ---

// Writes the bytes at the file's position, within the seam's write budget,
// and adds what went in to the sum. 0 when not all of them did.
bool write_counted(int fd, const void* buffer, DWORD count, DWORD& done, ByteSum& sum) {
    done = 0;
    bool whole = false;
    if (save_faults.write)
        errno = save_faults.write;
    else
        whole = write_all(fd, buffer, count, done);
    sum.add(buffer, done);
    return whole;
}

// The slot file still stands at the slot's name, reached as when the save
// began.
bool slot_at_its_name() {
    return save.slot >= 0 && name_leads_to_same_folder() && names_file(save.place.folder, save.place.name, save.slot);
}

// And the saving user may write it now: by its mode, owner and access list,
// with no flag that makes it immutable or append-only, on a mount that takes
// writes. The system answers that by opening it again for writing.
bool slot_writable_at_its_name() {
    struct stat slot;
    // Opened only once the name is seen to stand for it: nothing else that
    // may stand there (a pipe, a device) is ever opened.
    if (!slot_at_its_name() || fstat(save.slot, &slot) != 0) return false;
    int fd = open_for_writing(save.place.folder, save.place.name, slot, save_faults.reopen);
    bool writable = fd >= 0;
    close_fd(fd);
    return writable;
}

// Bytes into the slot itself, each write only once the slot is seen to be
// the save's to write: between that check and the write, one chunk at most
// can go into a slot moved or protected meanwhile.
bool write_into_slot(const void* buffer, DWORD count, DWORD& done) {
    done = 0;
    if (!save.stopped && !slot_writable_at_its_name()) save.stopped = true;
    if (save.stopped) return false;
    bool whole = write_counted(save.slot, buffer, count, done, save.into_slot);
    // The one place where a slot becomes damaged: once a byte of it is written.
    if (done > 0) save.touched = true;
    // Bytes after a failed write would land at the wrong offsets.
    if (!whole) save.stopped = true;
    return whole;
}

// The file is on the disk and holds, from its start, every byte summed: not
// cut short or written over by another program meanwhile. Read back through
// the system's cache, a few milliseconds beside the save's 35 seconds; a
// slot the user may write but not read can only be seen to be long enough.
bool holds_what_was_written(int fd, const ByteSum& written) {
    if (unless_faulted(save_faults.sync, [&] { return fsync(fd); })) return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_size) < written.length) return false;
    if ((fcntl(fd, F_GETFL) & O_ACCMODE) == O_WRONLY) return true;
    std::vector<char> chunk(size_t{1} << 20);
    ByteSum found;
    while (found.length < written.length) {
        size_t wanted = static_cast<size_t>(std::min<uint64_t>(chunk.size(), written.length - found.length));
        ssize_t n = counted_unless_faulted(save_faults.read, [&] {
            return retrying([&] { return pread(fd, chunk.data(), wanted, static_cast<off_t>(found.length)); });
        });
        if (n <= 0) return false;
        found.add(chunk.data(), static_cast<size_t>(n));
    }
    return found.value() == written.value();
}

// --- The end: the new file to the slot's name ---

void flush_folder() {
    int fd = open_in(save.place.folder, ".", O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    if (!unless_faulted(save_faults.folder_sync, [&] { return fsync(fd); }) && seam_state::folder_sync_hook)
        seam_state::folder_sync_hook(save.place.folder_path.c_str());
    close(fd);
}

void before_rename() {
    if (seam_state::before_rename_hook) seam_state::before_rename_hook(save.place.folder_path.c_str());
}

// The slot is still as the save began it, with the attributes given to the
// new file, and nothing that a rename over it would lose.
Next rename_keeps_slot_whole() {
    struct stat slot, partial;
    if (fstat(save.slot, &slot) != 0 || fstat(save.partial, &partial) != 0) return Next::refuse;
    Next next = rename_would_lose_nothing(save.slot);
    if (next != Next::go_on) return next;
    bool same = false;
    int error = same_extended_attributes(save.partial, save.slot, same);
    return after_attribute_call(error, same && same_owner_and_mode(slot, partial));
}

// The finished new file's bytes, from its start, into the slot file opened
// for them, flushed to the disk and read back.
bool copy_partial() {
    std::vector<char> chunk(size_t{1} << 20);
    save.into_slot = ByteSum{};
    if (lseek(save.slot, 0, SEEK_SET) != 0) return false;
    for (off_t at = 0;;) {
        ssize_t moved = counted_unless_faulted(save_faults.read, [&] {
            return retrying([&] { return pread(save.partial, chunk.data(), chunk.size(), at); });
        });
        if (moved < 0) return false;
        if (moved == 0) return holds_what_was_written(save.slot, save.into_slot);
        DWORD written = 0;
        if (!write_into_slot(chunk.data(), static_cast<DWORD>(moved), written)) return false;
        at += moved;
    }
}

SlotEnd copied() { return copy_partial() ? SlotEnd::landed : save.touched ? SlotEnd::damaged : SlotEnd::as_it_was; }

// A second name for the finished new file in the slot's folder.
int link_partial(const char* name) {
    return unless_faulted(save_faults.link, [&] {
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

int rename_partial(int fault, unsigned flags, bool takes_slots_name = true) {
    if (takes_slots_name) before_rename();
    return unless_faulted(fault, [&] {
        int folder = save.place.folder;
        return renameat2(folder, save.partial_name.c_str(), folder, save.place.name.c_str(), flags);
    });
}

// The new file and the slot trade names in one call.
int exchange_names() { return rename_partial(save_faults.exchange, RENAME_EXCHANGE); }

// The named new file takes the slot's name, which is free: never over a
// file that appears there meanwhile.
int take_free_name() {
    int error = rename_partial(save_faults.noreplace, RENAME_NOREPLACE);
    if (error != EINVAL && error != ENOSYS) return error;
    // Where that rename is unknown: a second name, then the first one goes.
    before_rename();
    error = link_partial(save.place.name.c_str());
    if (!error) {
        error = unlink_while_it_names(save.partial_name, save.partial);
        // A file left with two names is one that start-up never removes:
        // where its own name cannot go, the slot's goes again instead.
        if (error && unlink_while_it_names(save.place.name, save.partial, 0) != 0) error = 0;
        return error;
    }
    if (error != EPERM && error != EOPNOTSUPP && error != ENOSYS) return error;
    // And where the file system has no links either (FAT): a plain rename,
    // while the name is still free just before it.
    struct stat st;
    if (fstatat(save.place.folder, save.place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    if (errno != ENOENT) return errno;
    return rename_partial(save_faults.rename, 0);
}

// A refused rename into a free name: the bytes go into a slot file made for
// them, 0600 and then the new file's mode (a moved slot's own), which goes
// again, while the name still stands for it, where it cannot be filled.
SlotEnd copy_into_new_slot() {
    close_fd(save.slot);  // the slot the save began with, moved away or gone
    struct stat partial;
    if (fstat(save.partial, &partial) != 0) return SlotEnd::as_it_was;
    int fd = -1;
    if (unless_faulted(save_faults.create, [&] {
            return fd = open_in(save.place.folder, save.place.name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        }))
        return SlotEnd::as_it_was;
    save.slot = fd;
    file_made(fd);
    mode_t mode = partial.st_mode & 0777;
    int error = mode == 0600 ? 0 : unless_faulted(save_faults.mode, [&] { return fchmod(save.slot, mode); });
    if ((!error || refusal(error)) && lock_slot() == Next::go_on && copy_partial()) {
        flush_folder();
        return SlotEnd::landed;
    }
    if (unlink_while_it_names(save.place.name, save.slot) == 0) save.touched = false;
    return save.touched ? SlotEnd::damaged : SlotEnd::as_it_was;
}

// The names are exchanged: the slot's name stands for the new file, the new
// file's own name for what stood at the slot's name. That must be the slot
// the save opened, still reached at the same folder and name, still one the
// saving user may write, with nothing a rename would lose. Then the old
// slot's new name goes, while it still stands for it.
//
// Were the game to end between the exchange and that removal, start-up
// would find the old slot under the pattern's name, the user's own, with one
// link and no lock, and remove it: the slot's name already stands for the
// whole new world, flushed before the exchange, so the old slot is what a
// rename would have left behind. The one case it would be wrong, a file put
// at the slot's name within these few calls and the game ending in them
// too, is one where a plain rename would have lost that file anyway.
//
// Otherwise the names are exchanged back: the file that took the slot's name
// stands there again, untouched, and the save says that it did not land.
SlotEnd after_exchange() {
    struct stat slot;
    bool slot_came_out = fstat(save.slot, &slot) == 0 && names_file(save.place.folder, save.partial_name, save.slot) &&
                         names_file(save.place.folder, save.place.name, save.partial) && name_leads_to_same_folder();
    int fd = slot_came_out ? open_for_writing(save.place.folder, save.partial_name, slot, save_faults.reopen) : -1;
    bool writable = fd >= 0;
    close_fd(fd);
    Next next = writable ? rename_keeps_slot_whole() : Next::refuse;
    if (next == Next::go_on) {
        std::string old_slot = save.partial_name;
        save.partial_name.clear();  // the new file's name is the slot's now
        unlink_while_it_names(old_slot, save.slot);
        // A power loss cannot undo it once the folder is flushed.
        flush_folder();
        return SlotEnd::landed;
    }
    // Back as it stood; if even that fails, the slot's name stands for the
    // new world and what took the name meanwhile has the pattern's name.
    if (rename_partial(0, RENAME_EXCHANGE, false) != 0) return SlotEnd::damaged;
    // The slot itself, with a second name or other attributes since: it
    // keeps them, and takes the bytes in place.
    return next == Next::in_place ? copied() : SlotEnd::as_it_was;
}

// What a rename or link that failed leads to: a copy in place where the file
// system refuses it as such, or where a named new file lost its name to a
// start-up through a second mount that does not share the lock (it still
// holds every byte); the old slot kept otherwise.
SlotEnd after_failed_rename(int error, bool name_free) {
    struct stat partial;
    bool lost_name = !save.partial_name.empty() && error == ENOENT && fstat(save.partial, &partial) == 0 &&
                     partial.st_nlink == 0;
    if (!copy_instead(error) && !lost_name) return SlotEnd::as_it_was;
    return name_free ? copy_into_new_slot() : copied();
}

// The finished new file goes to the slot's name as it stands now: over the
// file the save began with, or into the name where it is free. Another file
// at the name (one moved or linked there meanwhile, another game's save) is
// left alone, and so is the slot where the saving user may no longer write
// it or another game's save holds it.
SlotEnd put_in_place() {
    struct stat st;
    bool name_free = fstatat(save.place.folder, save.place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0;
    if (name_free && errno != ENOENT) return SlotEnd::as_it_was;
    if (!name_free) {
        if (!slot_writable_at_its_name() || lock_slot() != Next::go_on) return SlotEnd::as_it_was;
        // A second name, another owner or mode since the save began: it
        // keeps them, written in place.
        Next next = rename_keeps_slot_whole();
        if (next == Next::refuse) return SlotEnd::as_it_was;
        if (next == Next::in_place) return copied();
    }
    int error = name_partial();
    if (error) return after_failed_rename(error, name_free);
    if (name_free) {
        std::string own_name = save.partial_name;
        error = take_free_name();
        if (error) return after_failed_rename(error, name_free);
        save.partial_name.clear();  // its name is the slot's now
        // The slots' folder moved away meanwhile: the new world would stand
        // in the moved folder, not at the slot's name. It takes its own
        // name back where it can.
        if (!name_leads_to_same_folder()) {
            if (names_file(save.place.folder, save.place.name, save.partial) &&
                renameat2(save.place.folder, save.place.name.c_str(), save.place.folder, own_name.c_str(),
                          RENAME_NOREPLACE) == 0)
                save.partial_name = own_name;
            return SlotEnd::as_it_was;
        }
        flush_folder();
        return SlotEnd::landed;
    }
    error = exchange_names();
    if (!error) return after_exchange();
    if (!call_not_had(error)) return after_failed_rename(error, false);
    // No exchange here: the checks above, then a plain rename, a few calls
    // later.
    error = rename_partial(save_faults.rename, 0);
    if (error) return after_failed_rename(error, false);
    save.partial_name.clear();
    flush_folder();
    return SlotEnd::landed;
}

HANDLE refused() {
    drop_save();
    return INVALID_HANDLE_VALUE;
}

}  // namespace

// --- The flow ---

HANDLE open_save(LPCSTR path) {
    drop_save();
    save.path = posix_path(path);
    if (!find_place(save.path, save.place)) return refused();
    // A slot that may not be written, or is not a regular file, is not saved.
    if (save.place.exists) {
        if (!S_ISREG(save.place.st.st_mode)) return refused();
        save.slot = open_for_writing(save.place.folder, save.place.name, save.place.st, save_faults.open, true);
        if (save.slot < 0) return refused();
    }
    bool slot_there = save.slot >= 0;
    Next next = slot_there ? rename_would_lose_nothing(save.slot) : Next::go_on;
    if (next == Next::go_on) next = make_partial(slot_there);
    if (next == Next::go_on) next = slot_there ? give_slot_attributes() : give_new_slot_mode();
    // No room for the new file, or a failing disk: the slot is kept as it
    // is rather than written in place, where a kill or a full disk would cut
    // it. Where no slot is there, nothing can be written at all.
    if (next == Next::refuse || (next == Next::in_place && !slot_there)) return refused();
    if (next == Next::go_on) return handle_of(save.partial);
    drop_partial();
    if (lock_slot() != Next::go_on) return refused();
    return handle_of(save.slot);
}

BOOL write_save(HANDLE file, const void* buffer, DWORD count, DWORD* moved) {
    int fd = fd_of(file);
    DWORD done = 0;
    bool whole = false;
    if (fd >= 0 && fd == save.partial && !save.stopped) {
        whole = write_counted(fd, buffer, count, done, save.into_partial);
        if (!whole) save.stopped = true;
    } else if (fd >= 0 && fd == save.slot && save.partial < 0) {
        whole = write_into_slot(buffer, count, done);
    }
    if (moved) *moved = done;
    return whole;
}

SlotEnd close_save(HANDLE file, BOOL written) {
    int fd = fd_of(file);
    if (fd < 0 || (fd != save.partial && fd != save.slot)) return SlotEnd::as_it_was;
    SlotEnd end = SlotEnd::as_it_was;
    if (save.partial < 0) {
        // Written in place: the bytes landed only if the slot's name still
        // stands for the file they went into, and it holds them all.
        if (written && !save.stopped && holds_what_was_written(save.slot, save.into_slot) && slot_at_its_name())
            end = SlotEnd::landed;
    } else if (written && !save.stopped && holds_what_was_written(save.partial, save.into_partial) &&
               name_leads_to_same_folder()) {
        end = put_in_place();
    }
    if (end == SlotEnd::as_it_was && save.touched) end = SlotEnd::damaged;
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
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &st) == 0 && st.st_uid == me && st.st_nlink == 1 &&
            names_file(place.folder, name, fd))
            unlinkat(place.folder, name, 0);
        close(fd);
    }
    if (folder) closedir(folder);
    close_fd(place.folder);
}
