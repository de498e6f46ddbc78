// Key polling on the real X server: what one poll costs on average, what a
// frame's worth of polls costs, how old the answer can be, and what the
// crosshair's cursor and window questions cost a frame. The polls read raw
// input events off the socket at most once a millisecond, no round trip;
// a timer tells them when a millisecond has passed. The same figures with
// the clock read at every poll instead stand beside them. The polls answer
// only while the game's window holds the keyboard focus: every benchmark
// runs with the window open and focused.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "platform/platform.h"
#include "shell/gl_window.h"
#include "world/world.h"
// Last: Xlib's macros would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "platform/x11_backend.h"

namespace {

using Clock = std::chrono::steady_clock;

// The frame polls T once per drawn cell: about 14,000 times at the start radius.
constexpr int polls_per_frame = 14000;

Display* own_display() {
    static Display* d = XOpenDisplay(nullptr);
    return d;
}

// The game's window, opened once and left for the process's end.
bool window_in_front() {
    static bool open = open_gl_window("TALMIR", 320, 240, COLOR_BITS, 1) == 1;
    return open;
}

// The benchmark's own connection, the game's window holding the focus, and
// freshness decided by the timer or the clock.
bool ready(benchmark::State& state, bool timer) {
    if (!own_display() || !window_in_front()) {
        state.SkipWithError("no X display or no window");
        return false;
    }
    x11::use_aging_timer(timer);
    // The focus the window took at its open is known once its notice is read.
    Clock::time_point end = Clock::now() + std::chrono::seconds(10);
    while (!x11::focus_held() && Clock::now() < end) GetAsyncKeyState('T');
    if (!x11::focus_held()) {
        state.SkipWithError("the window did not get the focus");
        return false;
    }
    return true;
}

void BM_Poll(benchmark::State& state, bool timer) {
    if (!ready(state, timer)) return;
    for (auto _ : state) benchmark::DoNotOptimize(GetAsyncKeyState('T'));
}
BENCHMARK_CAPTURE(BM_Poll, timer, true);
BENCHMARK_CAPTURE(BM_Poll, clock, false);

void BM_ClockRead(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Clock::now());
}
BENCHMARK(BM_ClockRead);

void BM_PollsOfOneFrame(benchmark::State& state, bool timer) {
    if (!ready(state, timer)) return;
    for (auto _ : state)
        for (int i = 0; i < polls_per_frame; ++i) benchmark::DoNotOptimize(GetAsyncKeyState('T'));
    state.counters["per_poll_ns"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * polls_per_frame,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK_CAPTURE(BM_PollsOfOneFrame, timer, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PollsOfOneFrame, clock, false)->Unit(benchmark::kMillisecond);

// What asking the server on every poll would cost: one round trip.
void BM_ServerRoundTrip(benchmark::State& state) {
    Display* d = own_display();
    if (!d) {
        state.SkipWithError("no X display");
        return;
    }
    char keys[32];
    for (auto _ : state) XQueryKeymap(d, keys);
}
BENCHMARK(BM_ServerRoundTrip)->Unit(benchmark::kMicrosecond);

// From the moment the server has a synthetic press (or release) until the
// poll reports it, spinning on the poll as the frame does. Each change comes
// at an arbitrary point of the millisecond between two reads of the socket:
// the poll spins for a varying time before it.
void BM_Staleness(benchmark::State& state, bool timer) {
    if (!ready(state, timer)) return;
    Display* d = own_display();
    KeyCode t = XKeysymToKeycode(d, XK_t);
    double worst = 0, total = 0;
    int64_t changes = 0;
    uint32_t lcg = 1;
    for (auto _ : state) {
        double iteration = 0;
        for (bool down : {true, false}) {
            lcg = lcg * 1664525u + 1013904223u;
            Clock::time_point wait_end = Clock::now() + std::chrono::microseconds(lcg >> 22);
            while (Clock::now() < wait_end) benchmark::DoNotOptimize(GetAsyncKeyState('T'));
            XTestFakeKeyEvent(d, t, down, CurrentTime);
            XSync(d, False);
            Clock::time_point start = Clock::now();
            while (((GetAsyncKeyState('T') & 0x8000) != 0) != down) {
            }
            double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            worst = std::max(worst, seconds);
            total += seconds;
            ++changes;
            iteration += seconds;
        }
        state.SetIterationTime(iteration);
    }
    state.counters["mean_us"] = total / static_cast<double>(changes) * 1e6;
    state.counters["worst_us"] = worst * 1e6;
}
BENCHMARK_CAPTURE(BM_Staleness, timer, true)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(500);
BENCHMARK_CAPTURE(BM_Staleness, clock, false)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(500);

// The crosshair of one frame: the cursor and the window's rectangle, twice.
// Frames are milliseconds apart, so each starts after the cursor's snapshot
// has aged out; the wait is not counted.
void BM_CrosshairOfOneFrame(benchmark::State& state) {
    if (!ready(state, true)) return;
    for (auto _ : state) {
        Clock::time_point wait_end = Clock::now() + std::chrono::microseconds(1100);
        while (Clock::now() < wait_end) {
        }
        Clock::time_point start = Clock::now();
        for (int i = 0; i < 2; ++i) {
            POINT p;
            RECT r;
            benchmark::DoNotOptimize(GetCursorPos(&p));
            benchmark::DoNotOptimize(GetWindowRect(main_window, &r));
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}
BENCHMARK(BM_CrosshairOfOneFrame)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(500);

}  // namespace

BENCHMARK_MAIN();
