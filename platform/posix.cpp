// Files, time and process set-up over POSIX. The saves' file work is in
// save.cpp.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <new>
#include <string>

#include "platform/platform.h"
#include "platform/posix_files.h"
#include "platform/seam_state.h"

using namespace posix_files;

namespace {

DWORD last_error = 0;

void note_error(int error) {
    last_error = error == ENOENT ? ERROR_FILE_NOT_FOUND
                 : error == EEXIST ? ERROR_FILE_EXISTS
                                   : ERROR_ACCESS_DENIED;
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

bool posix_files::write_all(int fd, const void* buffer, DWORD count, DWORD& done) {
    done = 0;
    bool ok = fd >= 0;
    DWORD allowed = count;
    if (seam_state::write_budget >= 0 && seam_state::write_budget < static_cast<int64_t>(count)) {
        allowed = static_cast<DWORD>(seam_state::write_budget);
        ok = false;
    }
    while (fd >= 0 && done < allowed) {
        ssize_t n = write(fd, static_cast<const char*>(buffer) + done, allowed - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<DWORD>(n);
    }
    if (seam_state::write_budget >= 0) seam_state::write_budget -= done;
    return ok;
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD count, DWORD* moved, void*) {
    int fd = fd_of(file);
    DWORD done = 0;
    bool ok = write_all(fd, buffer, count, done);
    if (moved) *moved = done;
    return ok;
}

BOOL CloseHandle(HANDLE file) {
    int fd = fd_of(file);
    return fd >= 0 && close(fd) == 0;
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
