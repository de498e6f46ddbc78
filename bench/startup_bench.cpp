// From exec to the window mapped and to the first presented frame: the real
// game against a bare GLX program that shows one frame in a window of the
// same size. Each repetition starts both, one after the other, and watches
// the screen from a connection of its own: the window counts as mapped when
// the server reports it, and a frame as presented once the top rows of the
// window show white (the game's title line, the bare program's clear) over
// the black curtain laid under the window beforehand.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>
// Last: Xlib's macros would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int window_width = 960, window_height = 720;
// The title line of the overlay lies in its top 12 rows, 36 window rows at
// the start scale.
constexpr int watched_rows = 40;
constexpr int white_pixels_wanted = 200;
constexpr auto launch_limit = std::chrono::seconds(20);

int ignore_errors(Display*, XErrorEvent*) { return 0; }

struct Watcher {
    Display* d = nullptr;
    Window curtain = 0;

    bool open() {
        XSetErrorHandler(ignore_errors);
        d = XOpenDisplay(nullptr);
        if (!d) return false;
        Window root = DefaultRootWindow(d);
        XSetWindowAttributes a = {};
        a.override_redirect = True;
        a.background_pixel = BlackPixel(d, DefaultScreen(d));
        curtain = XCreateWindow(d, root, 0, 0, window_width, window_height, 0, CopyFromParent,
                                InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
        XMapWindow(d, curtain);
        XSelectInput(d, root, SubstructureNotifyMask);
        XSync(d, False);
        return true;
    }
    ~Watcher() {
        if (d) XCloseDisplay(d);
    }

    int white_pixels() {
        XImage* image = XGetImage(d, DefaultRootWindow(d), 0, 0, window_width, watched_rows,
                                  AllPlanes, ZPixmap);
        if (!image) return 0;
        int white = 0;
        for (int y = 0; y < watched_rows; ++y)
            for (int x = 0; x < window_width; ++x)
                if ((XGetPixel(image, x, y) & 0xFFFFFF) == 0xFFFFFF) ++white;
        XDestroyImage(image);
        return white;
    }

    void wait_for_events(int ms) {
        pollfd p = {ConnectionNumber(d), POLLIN, 0};
        poll(&p, 1, ms);
    }

    // Waits until the window is gone and the curtain shows again.
    void wait_until_clear(Window w) {
        Clock::time_point end = Clock::now() + launch_limit;
        bool gone = w == 0;
        while (Clock::now() < end) {
            while (XPending(d) > 0) {
                XEvent e;
                XNextEvent(d, &e);
                if (e.type == DestroyNotify && e.xdestroywindow.window == w) gone = true;
            }
            if (gone && white_pixels() < white_pixels_wanted) return;
            wait_for_events(2);
        }
    }
};

struct Launch {
    bool ok;
    double mapped_ms, frame_ms;
};

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

Launch launch(Watcher& watcher, const char* program, const char* folder) {
    Launch result = {false, 0, 0};
    Display* d = watcher.d;
    while (XPending(d) > 0) {
        XEvent e;
        XNextEvent(d, &e);
    }
    Clock::time_point start = Clock::now();
    pid_t child = fork();
    if (child < 0) return result;
    if (child == 0) {
        if (chdir(folder) != 0) _exit(126);
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    Window shown = 0;
    Clock::time_point end = start + launch_limit;
    while (Clock::now() < end) {
        while (XPending(d) > 0) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == MapNotify && !shown && e.xmap.window != watcher.curtain) {
                shown = e.xmap.window;
                result.mapped_ms = ms_since(start);
            }
        }
        if (shown && watcher.white_pixels() >= white_pixels_wanted) {
            result.frame_ms = ms_since(start);
            result.ok = true;
            break;
        }
        watcher.wait_for_events(1);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    watcher.wait_until_clear(shown);
    return result;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Rounds of one bare start and one game start each, in turn, so that a
// change in the machine's load falls on both alike.
constexpr int rounds = 9;

void BM_Startup(benchmark::State& state) {
    mkdir(TALMIR_RUN_FOLDER "/map", 0755);  // the game expects it beside its pictures
    Watcher watcher;
    if (!watcher.open()) {
        state.SkipWithError("no X display");
        return;
    }
    if (watcher.white_pixels() >= white_pixels_wanted) {
        state.SkipWithError("the corner of the screen is not dark");
        return;
    }
    for (auto _ : state) {
        std::vector<double> game_mapped, game_frame, bare_mapped, bare_frame;
        for (int round = 0; round < rounds; ++round) {
            Launch bare = launch(watcher, TALMIR_BARE_PROGRAM, TALMIR_RUN_FOLDER);
            Launch game = launch(watcher, TALMIR_GAME_PROGRAM, TALMIR_RUN_FOLDER);
            if (!bare.ok || !game.ok) {
                state.SkipWithError("no frame was presented in time");
                return;
            }
            game_mapped.push_back(game.mapped_ms);
            game_frame.push_back(game.frame_ms);
            bare_mapped.push_back(bare.mapped_ms);
            bare_frame.push_back(bare.frame_ms);
        }
        state.SetIterationTime(median(game_frame) / 1000);
        state.counters["game_mapped_ms"] = median(game_mapped);
        state.counters["game_frame_ms"] = median(game_frame);
        state.counters["bare_mapped_ms"] = median(bare_mapped);
        state.counters["bare_frame_ms"] = median(bare_frame);
        state.counters["frame_ratio"] = median(game_frame) / median(bare_frame);
    }
}
// One iteration of all the rounds; its time is the game's median.
BENCHMARK(BM_Startup)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
