// Runs one test program on an X server of its own: starts Xvfb on a free
// display, runs the program with DISPLAY set to it, and ends the server and
// whatever the program left in its process group. No window, grab or held key
// can outlive the test that made it.
//
//   with_xvfb [--server-arg=ARG]... program [args...]
//
// Each --server-arg is passed on to Xvfb, after its own arguments (for
// example a server without GLX: --server-arg=-extension --server-arg=GLX).
//
// Exits with the program's status (128 + signal when a signal ended it), or
// 125 when the server cannot be started.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int SERVER_FAILED = 125;
constexpr int START_SECONDS = 60;

volatile sig_atomic_t test_group = 0;

// A signal to the launcher (ctest's timeout, Ctrl+C) goes on to the test.
void forward(int sig) {
    if (test_group > 0) kill(-test_group, sig);
}

// The child dies with the launcher, whatever ends it.
void die_with_parent(pid_t parent) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
}

int status_of(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

// Waits up to `seconds` for the process to end; true when it did.
bool reap(pid_t pid, int seconds, int* status) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        pid_t got = waitpid(pid, status, WNOHANG);
        if (got == pid || (got < 0 && errno == ECHILD)) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        usleep(5000);
    }
}

void stop_server(pid_t server) {
    int status = 0;
    kill(server, SIGTERM);
    if (!reap(server, 10, &status)) {
        kill(server, SIGKILL);
        reap(server, 10, &status);
    }
}

// Starts Xvfb, which writes its display number to the pipe once it accepts
// clients. Returns the number, or -1.
int start_server(pid_t* server, const std::vector<std::string>& extra) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t self = getpid();
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        die_with_parent(self);
        close(fds[0]);
        int quiet = open("/dev/null", O_RDWR);
        if (quiet >= 0) {
            dup2(quiet, 0);
            dup2(quiet, 1);
            if (!std::getenv("TALMIR_XVFB_VERBOSE")) dup2(quiet, 2);
        }
        std::string fd = std::to_string(fds[1]);
        std::vector<const char*> args = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1200x24",
                                         "-nolisten", "tcp", "-noreset"};
        for (const std::string& a : extra) args.push_back(a.c_str());
        args.push_back(nullptr);
        execvp("Xvfb", const_cast<char* const*>(args.data()));
        _exit(127);
    }
    *server = pid;
    close(fds[1]);

    std::string text;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(START_SECONDS);
    while (text.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        end - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) break;
        pollfd p = {fds[0], POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char buffer[32];
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the server ended before it was ready
        text.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    char* after = nullptr;
    long number = std::strtol(text.c_str(), &after, 10);
    if (text.empty() || after == text.c_str() || number < 0) return -1;
    return static_cast<int>(number);
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char server_arg[] = "--server-arg=";
    std::vector<std::string> extra;
    int first = 1;
    for (; first < argc && std::strncmp(argv[first], server_arg, sizeof server_arg - 1) == 0; ++first)
        extra.emplace_back(argv[first] + sizeof server_arg - 1);
    if (first >= argc) {
        std::fprintf(stderr, "usage: with_xvfb [--server-arg=ARG]... program [args...]\n");
        return 2;
    }
    struct sigaction on_signal = {};
    on_signal.sa_handler = forward;
    sigemptyset(&on_signal.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaction(sig, &on_signal, nullptr);

    pid_t server = -1;
    int display = start_server(&server, extra);
    if (display < 0) {
        std::fprintf(stderr, "with_xvfb: Xvfb did not start\n");
        if (server > 0) stop_server(server);
        return SERVER_FAILED;
    }
    std::string name = ":" + std::to_string(display);
    setenv("DISPLAY", name.c_str(), 1);

    pid_t self = getpid();
    pid_t test = fork();
    if (test < 0) {
        stop_server(server);
        return SERVER_FAILED;
    }
    if (test == 0) {
        setpgid(0, 0);
        die_with_parent(self);
        execvp(argv[first], argv + first);
        std::fprintf(stderr, "with_xvfb: cannot run %s: %s\n", argv[first], std::strerror(errno));
        _exit(127);
    }
    setpgid(test, test);  // either side may win the race; both ask the same
    test_group = test;

    int status = 0;
    while (waitpid(test, &status, 0) < 0 && errno == EINTR) {
    }
    // Whatever the test started in its group and left running goes with it.
    kill(-test, SIGKILL);
    stop_server(server);
    return status_of(status);
}
