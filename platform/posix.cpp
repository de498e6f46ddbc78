// Files and time over POSIX.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "platform/platform.h"
#include "platform/seam_state.h"

namespace {

// A handle is the descriptor plus one, so that no valid handle is null.
HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd) + 1); }

int fd_of(HANDLE file) {
    if (file == nullptr || file == INVALID_HANDLE_VALUE) return -1;
    return static_cast<int>(reinterpret_cast<intptr_t>(file) - 1);
}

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

// The folder part of a path, "." when it has none.
std::string folder_of(const std::string& p) {
    size_t slash = p.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return p.substr(0, slash);
}

void flush_folder(const std::string& folder) {
    int fd;
    do {
        fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return;
    if (fsync(fd) == 0 && seam_state::folder_sync_hook) seam_state::folder_sync_hook(folder.c_str());
    close(fd);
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
    if (creation == OPEN_ALWAYS) flags |= O_CREAT;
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
    int fd;
    do {
        fd = open(p.c_str(), flags | O_NONBLOCK | O_NOCTTY, 0666);
    } while (fd < 0 && errno == EINTR);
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

BOOL FlushFileBuffers(HANDLE file) {
    int fd = fd_of(file);
    return fd >= 0 && fsync(fd) == 0;
}

BOOL CloseHandle(HANDLE file) {
    int fd = fd_of(file);
    return fd >= 0 && close(fd) == 0;
}

BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
    std::string target = posix_path(to);
    if (rename(posix_path(from).c_str(), target.c_str()) != 0) {
        note_error(errno);
        return FALSE;
    }
    if (flags & MOVEFILE_WRITE_THROUGH) flush_folder(folder_of(target));
    return TRUE;
}

BOOL DeleteFileA(LPCSTR path) { return unlink(posix_path(path).c_str()) == 0; }

BOOL resolve_file_links(LPCSTR path, char* out, DWORD size) {
    std::string p = posix_path(path);
    // As many links as the system itself follows before it gives up.
    for (int hops = 0; hops < 40; ++hops) {
        char link[4096];
        ssize_t n = readlink(p.c_str(), link, sizeof link);
        if (n < 0) {
            if (p.size() >= size) return FALSE;
            std::memcpy(out, p.c_str(), p.size() + 1);
            return TRUE;
        }
        if (static_cast<size_t>(n) == sizeof link) return FALSE;
        std::string next(link, static_cast<size_t>(n));
        // A relative link counts from the folder that holds it.
        p = next[0] == '/' ? next : folder_of(p) + "/" + next;
    }
    return FALSE;
}

BOOL copy_file_mode(HANDLE from, HANDLE to) {
    struct stat st;
    if (fstat(fd_of(from), &st) != 0) return FALSE;
    return fchmod(fd_of(to), st.st_mode & 0777) == 0;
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
