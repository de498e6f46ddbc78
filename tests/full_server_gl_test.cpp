// A window that cannot be opened says why: the display name cannot be read,
// its host cannot be found, no server is there, the server has no such
// screen, or the server is there and refused (it takes no more clients).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/gl_window.h"
// Last: Xlib's macros would clash with the headers above.
#include <X11/Xlib.h>

namespace {

bool takes_connections(const sockaddr* address, socklen_t size) {
    int fd = socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool taken = connect(fd, address, size) == 0;
    close(fd);
    return taken;
}

// A display number that no server holds, kept so for the test's life: no
// server listens at its socket (file or abstract) or its TCP port, and its
// lock file is the test's, which a starting X server takes as a live
// server's and passes the number by.
class FreeDisplay {
public:
    FreeDisplay() {
        for (int n = 4000 + getpid() % 2000; n < 8000 && number_ < 0; ++n) {
            std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            int fd = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
            if (fd < 0) continue;
            char pid[16];
            int length = snprintf(pid, sizeof pid, "%10d\n", static_cast<int>(getpid()));
            bool written = write(fd, pid, static_cast<size_t>(length)) == length;
            close(fd);
            if (written && !held(n)) {
                number_ = n;
                lock_ = lock;
            } else {
                unlink(lock.c_str());
            }
        }
    }
    ~FreeDisplay() {
        if (number_ >= 0) unlink(lock_.c_str());
    }
    int number() const { return number_; }

private:
    static bool held(int n) {
        std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
        if (access(path.c_str(), F_OK) == 0) return true;
        sockaddr_un local = {};
        local.sun_family = AF_UNIX;
        snprintf(local.sun_path + 1, sizeof local.sun_path - 1, "%s", path.c_str());
        socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
        if (takes_connections(reinterpret_cast<sockaddr*>(&local), size)) return true;
        sockaddr_in tcp = {};
        tcp.sin_family = AF_INET;
        tcp.sin_port = htons(static_cast<uint16_t>(6000 + n));
        tcp.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return takes_connections(reinterpret_cast<sockaddr*>(&tcp), sizeof tcp);
    }
    int number_ = -1;
    std::string lock_;
};

TEST(FullServer, AWindowThatCannotBeOpenedSaysWhy) {
    const char* own = std::getenv("DISPLAY");
    ASSERT_NE(own, nullptr) << "runs on a server of its own";
    const std::string server = own;
    FreeDisplay free_display;
    ASSERT_GE(free_display.number(), 0) << "a display number that no server holds";
    const std::string nowhere = ":" + std::to_string(free_display.number());
    const std::string long_host(70, 'h');
    const struct {
        bool full;  // asked while the server takes no more clients
        std::string display, text;
    } rows[] = {
        // A server that is there: a screen it does not have, and, once it is
        // full, a refusal whatever the screen.
        {false, server + ".5", "the X display " + server + ".5 has no screen 5"},
        {true, server, "the X display " + server + " refused the connection"},
        {true, server + ".5", "the X display " + server + ".5 refused the connection"},
        // No server there, full or not: it does not refuse, it is not there.
        {false, nowhere, "there is no X server at " + nowhere},
        {true, nowhere, "there is no X server at " + nowhere},
        {false, "unix/" + nowhere, "there is no X server at unix/" + nowhere},
        // A host that no name service knows (.invalid never resolves).
        {false, "host.invalid:0", "the host of the X display host.invalid:0 cannot be found"},
        {false, long_host + ":0",
         "the host of the X display " + long_host.substr(0, 63) + "... cannot be found"},
        // A name that is no display's; only printable characters reach the
        // player's terminal.
        {false, "talmir", "the X display name talmir cannot be read"},
        {false, ":1\x1b]0;x\a", "the X display name :1?]0;x? cannot be read"},
        {false, "", "no X display"},
    };
    std::vector<Display*> held;
    for (bool full : {false, true}) {
        if (full) {
            // Every connection that the server takes (it was started with -maxclients 64).
            setenv("DISPLAY", server.c_str(), 1);
            while (held.size() < 4096) {
                Display* d = XOpenDisplay(nullptr);
                if (!d) break;
                held.push_back(d);
            }
            ASSERT_LT(held.size(), 4096u) << "the server took every connection";
        }
        for (const auto& r : rows) {
            if (r.full != full) continue;
            SCOPED_TRACE(r.text);
            setenv("DISPLAY", r.display.c_str(), 1);
            EXPECT_EQ(open_gl_window("TALMIR", 960, 720, COLOR_BITS, 1), 0);
            EXPECT_EQ(std::string(platform_failure_text()), r.text);
            EXPECT_EQ(main_window, nullptr);
            close_gl_window();
        }
    }
    for (Display* d : held) XCloseDisplay(d);
}

}  // namespace
