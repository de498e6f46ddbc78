// What the file operations and the saves share over POSIX. Internal to
// platform/.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/platform.h"

namespace posix_files {

// A handle is the descriptor plus one, so that no valid handle is null.
inline HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd) + 1); }

inline int fd_of(HANDLE file) {
    if (file == nullptr || file == INVALID_HANDLE_VALUE) return -1;
    return static_cast<int>(reinterpret_cast<intptr_t>(file) - 1);
}

// The game names its own files with backslashes (".\\map\\3.map"); this is
// the one place they become slashes. What a link names is never converted.
inline std::string posix_path(LPCSTR path) {
    std::string p = path ? path : "";
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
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

// Opens what stands at name in the folder, never through a symbolic link.
inline int open_in(int folder, const char* name, int flags, mode_t mode = 0) {
    return retrying([&] { return openat(folder, name, flags | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode); });
}

inline void close_fd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Writes count bytes at the file's position, within the seam's write
// budget; `done` gets the bytes moved. 0 when not all of them were.
bool write_all(int fd, const void* buffer, DWORD count, DWORD& done);

}  // namespace posix_files
