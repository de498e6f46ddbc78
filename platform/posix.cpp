// Files and time over POSIX.
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <string>
#include <unistd.h>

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
    std::string p = posix_path(path);
    int fd;
    do {
        fd = open(p.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd < 0 ? INVALID_HANDLE_VALUE : handle_of(fd);
}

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

BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD) {
    return rename(posix_path(from).c_str(), posix_path(to).c_str()) == 0;
}

BOOL DeleteFileA(LPCSTR path) { return unlink(posix_path(path).c_str()) == 0; }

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
