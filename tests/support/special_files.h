// Things other than regular files standing where the game expects a file, and
// a way to run a call that might wait on a pipe for ever.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

enum class SpecialKind { fifo, folder, socket, device };

inline const char* special_kind_name(SpecialKind kind) {
    switch (kind) {
        case SpecialKind::fifo: return "named pipe";
        case SpecialKind::folder: return "folder";
        case SpecialKind::socket: return "socket";
        case SpecialKind::device: return "link to a device";
    }
    return "?";
}

inline const SpecialKind all_special_kinds[] = {SpecialKind::fifo, SpecialKind::folder,
                                                SpecialKind::socket, SpecialKind::device};

// Makes one at path; false when it could not be made.
inline bool make_special(SpecialKind kind, const std::filesystem::path& path) {
    switch (kind) {
        case SpecialKind::fifo: return mkfifo(path.c_str(), 0666) == 0;
        case SpecialKind::folder: return std::filesystem::create_directory(path);
        case SpecialKind::socket: {
            int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address = {};
            address.sun_family = AF_UNIX;
            std::string p = path.string();
            if (fd < 0 || p.size() >= sizeof address.sun_path) return false;
            std::memcpy(address.sun_path, p.c_str(), p.size() + 1);
            bool made = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            close(fd);
            return made;
        }
        case SpecialKind::device: return symlink("/dev/zero", path.c_str()) == 0;
    }
    return false;
}

// The kind still stands at path, untouched.
inline bool special_still_there(SpecialKind kind, const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    switch (kind) {
        case SpecialKind::fifo: return fs::is_fifo(fs::symlink_status(path));
        case SpecialKind::folder: return fs::is_directory(fs::symlink_status(path));
        case SpecialKind::socket: return fs::is_socket(fs::symlink_status(path));
        case SpecialKind::device:
            return fs::is_symlink(fs::symlink_status(path)) && fs::read_symlink(path) == "/dev/zero";
    }
    return false;
}

// Runs call on a thread of its own and gives its result. If it has not come
// back within the deadline it is waiting on the pipe at fifo: the test fails,
// and the pipe is fed zeros until the call comes back, so that the test ends.
template <typename Call>
auto without_waiting(Call call, const std::filesystem::path& fifo) {
    auto result = std::async(std::launch::async, call);
    if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "the call waited on the pipe " << fifo;
        std::vector<char> zeros(1 << 16, 0);
        int fd = -1;
        while (result.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
            if (fd < 0) fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0 && write(fd, zeros.data(), zeros.size()) < 0 && errno != EAGAIN) {
                close(fd);
                fd = -1;
            }
        }
        if (fd >= 0) close(fd);
    }
    return result.get();
}
