// The whole game on the test X server, driven by real synthetic input.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>
#include <algorithm>

#include "overlay/overlay.h"
#include "overlay/text.h"
#include "platform/seam.h"
#include "shell/winmain.h"
#include "slots/slots.h"
#include "world/world.h"

#include <X11/keysym.h>

#include "tests/support/overlay_pixels.h"
#include "tests/support/x11_probe.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr long SLOT_BYTES = 2L * CELL_COUNT + 18;

// What the game is seen to do takes seconds alone, and many times that with
// the sanitizers on a loaded machine, drawing on one thread: every wait for
// it allows minutes, which a game that does it never uses up.
constexpr std::chrono::milliseconds patience = 150s;

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = patience) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return done();
}

// Waits until done() holds while progress() keeps changing: the limit runs
// afresh from each change, so a slow machine makes the wait longer, never fail.
bool wait_while_progressing(const std::function<bool()>& done, const std::function<long()>& progress,
                            std::chrono::milliseconds limit = patience) {
    long last = progress();
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(20ms);
        long now = progress();
        if (now != last) {
            last = now;
            end = std::chrono::steady_clock::now() + limit;
        }
    }
    return done();
}

// The game's window and the tester's own connection to the server.
class Game : public testing::Test {
protected:
    fs::path dir;
    Display* x = nullptr;
    probe::Input input;
    pid_t pid = -1;

    void SetUp() override {
        x = probe::open_display();
        ASSERT_NE(x, nullptr) << "the tests need an X server";
        input.display = x;
        // A held key then comes as one press: a size key held until its
        // window shows makes that one window, however slowly it comes, and
        // no late repeat makes another in a later step. The server is this
        // test's own.
        XKeyboardControl control = {};
        control.auto_repeat_mode = AutoRepeatModeOff;
        XChangeKeyboardControl(x, KBAutoRepeatMode, &control);
        XSync(x, False);
        dir = fs::temp_directory_path() / ("talmir-e2e-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "map");
        fs::copy(TALMIR_PICTURES, dir / "bmp_cube", fs::copy_options::recursive);
    }

    void TearDown() override {
        input.release_all();
        if (pid > 0) {
            kill(-pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (x) XCloseDisplay(x);
        fs::remove_all(dir);
    }

    // A child in a process group of its own, which TearDown ends whole; it
    // also dies with the test process, however that ends.
    void fork_game() {
        pid_t parent = getpid();
        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            setpgid(0, 0);
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(102);
        } else {
            setpgid(pid, pid);
        }
    }

    // The real program, started in the scratch folder; stderr goes to a file.
    void start_program(bool with_display = true) {
        fork_game();
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0) _exit(100);
            int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(err, 2);
            if (!with_display) unsetenv("DISPLAY");
            execl(TALMIR_BINARY, TALMIR_BINARY, static_cast<char*>(nullptr));
            _exit(101);
        }
    }

    // The game's code in a process of its own, with its pauses recorded, so
    // that a 35-second save takes no time.
    void start_game_without_pauses() {
        fork_game();
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0) _exit(100);
            seam::record_sleeps(true);
            _exit(WinMain(GetModuleHandleA(nullptr), nullptr, nullptr, SW_SHOW));
        }
    }

    int wait_exit(std::chrono::milliseconds limit = patience) {
        int status = 0;
        bool ended = wait_for([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit);
        if (!ended) return -1;
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status);
    }

    // The game's window, once it is viewable; 0 while there is none.
    Window current_window() {
        Window found = 0;
        Window root_return, parent, *children = nullptr;
        unsigned n = 0;
        XQueryTree(x, DefaultRootWindow(x), &root_return, &parent, &children, &n);
        for (unsigned i = 0; i < n && !found; ++i) {
            char* name = nullptr;
            XWindowAttributes a = {};
            if (XFetchName(x, children[i], &name) && name && std::string(name) == "TALMIR" &&
                XGetWindowAttributes(x, children[i], &a) && a.map_state == IsViewable)
                found = children[i];
            if (name) XFree(name);
        }
        if (children) XFree(children);
        return found;
    }

    Window find_window() {
        Window found = 0;
        wait_for([&] { return (found = current_window()) != 0; });
        return found;
    }

    struct Geometry {
        int x, y, w, h;
    };
    // A window that has gone meanwhile has no geometry.
    Geometry geometry(Window w) {
        XWindowAttributes a = {};
        int rx = 0, ry = 0;
        Window child = 0;
        if (!XGetWindowAttributes(x, w, &a) ||
            !XTranslateCoordinates(x, w, DefaultRootWindow(x), 0, 0, &rx, &ry, &child))
            return {-1, -1, 0, 0};
        return {rx, ry, a.width, a.height};
    }

    bool geometry_is(Window w, Geometry g) {
        Geometry now = geometry(w);
        return now.x == g.x && now.y == g.y && now.w == g.w && now.h == g.h;
    }

    bool has_geometry(Window w, Geometry g) {
        return wait_for([&] { return geometry_is(w, g); });
    }

    // The game's current window stands at g.
    bool window_at(Geometry g) {
        Window w = current_window();
        return w && geometry_is(w, g);
    }

    // The pixel (x, y) of the screen, counted from the top-left corner.
    uint32_t screen_rgb(int px, int py) {
        XImage* img = XGetImage(x, DefaultRootWindow(x), px, py, 1, 1, AllPlanes, ZPixmap);
        if (!img) return 0xFFFFFFFF;
        uint32_t v = static_cast<uint32_t>(XGetPixel(img, 0, 0)) & 0xFFFFFF;
        XDestroyImage(img);
        return v;
    }

    void key(KeySym sym, bool down) { input.key(XKeysymToKeycode(x, sym), down); }

    // Keys read as flags act only in an idle pass, after the queue is drained,
    // so a quick tap during a long command is lost: hold the key until it acts.
    // The press is made once the game's window holds the focus: a new window
    // takes it only after its map, and a press before that reaches no window.
    // A chord's keys go down in order and up in the reverse order.
    bool hold_until(std::vector<KeySym> syms, const std::function<bool()>& acted) {
        wait_for([&] {
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(x, &focus, &revert);
            Window w = current_window();
            return w && focus == w;
        });
        for (KeySym sym : syms) key(sym, true);
        bool ok = wait_for(acted);
        for (auto sym = syms.rbegin(); sym != syms.rend(); ++sym) key(*sym, false);
        XSync(x, False);
        return ok;
    }
    bool hold_until(KeySym sym, const std::function<bool()>& acted) {
        return hold_until(std::vector<KeySym>{sym}, acted);
    }

    // A large yellow text that the game draws at overlay (ox, oy) stands in
    // the 960 x 720 window: every pixel it plots, read from one image of the
    // screen, so that all come from the same frame.
    bool large_text_on_screen(const char* text, int ox, int oy) {
        if (!screen_buffer) allocate_overlay_buffers();
        std::memset(screen_buffer, 0, OVERLAY_BUFFER_BYTES);
        format_text_line("%s", text);
        draw_text_large(ox, oy, 255, 255, 0);
        OverlayPixels pixels = plotted_pixels();
        XImage* img = XGetImage(x, DefaultRootWindow(x), 0, 0, 960, 720, AllPlanes, ZPixmap);
        if (!img) return false;
        bool shown = !pixels.empty();
        for (const OverlayPixel& p : pixels)
            shown = shown &&
                    (XGetPixel(img, 3 * p.first + 1, 3 * (239 - p.second) + 1) & 0xFFFFFF) == 0xFFFF00;
        XDestroyImage(img);
        return shown;
    }

    // The pointer well outside the window, so that the crosshair stays out of the picture.
    void park_pointer() {
        XTestFakeMotionEvent(x, -1, 1500, 1100, CurrentTime);
        XSync(x, False);
    }
};

TEST_F(Game, StartsAtTheCornerAndEndsOnEscape) {
    start_program();
    Window w = find_window();
    ASSERT_NE(w, 0u);
    EXPECT_TRUE(has_geometry(w, {0, 0, 960, 720}));
    // The title line is drawn in white over whatever lies at the top.
    EXPECT_TRUE(wait_for([&] { return screen_rgb(3 * 6 + 1, 3 * 5 + 1) == 0xFFFFFF; }));
    // Held until the game ends: a tap could come and go within one frame.
    key(XK_Escape, true);
    EXPECT_EQ(wait_exit(), 0);
}

TEST_F(Game, AWindowManagerCloseEndsWithStatusZero) {
    start_program();
    Window w = find_window();
    ASSERT_NE(w, 0u);
    probe::send_close_request(x, w);
    EXPECT_EQ(wait_exit(), 0);
}

// Another program destroying the window (xdotool windowclose, say) leaves
// the game nothing to show: it ends as after a close request.
TEST_F(Game, AWindowDestroyedByAnotherClientEndsWithStatusZero) {
    start_program();
    Window w = find_window();
    ASSERT_NE(w, 0u);
    XDestroyWindow(x, w);
    XSync(x, False);
    EXPECT_EQ(wait_exit(), 0);
}

TEST_F(Game, WithoutADisplayItSaysSoAndFails) {
    start_program(false);
    int status = wait_exit();
    EXPECT_NE(status, 0);
    EXPECT_LT(status, 100);
    std::ifstream err(dir / "stderr.txt");
    std::string line, more;
    std::getline(err, line);
    EXPECT_NE(line.find("no X display"), std::string::npos) << line;
    EXPECT_FALSE(std::getline(err, more)) << "more than one line: " << more;
}

// With the pauses recorded: a slot of solid rock is loaded, so the scene draws
// nothing and the whole backdrop shows; then the size keys, a new world and a save.
TEST_F(Game, BackdropSizeKeysANewWorldAndASave) {
    {
        std::vector<char> rock(SLOT_BYTES, 0);
        std::fill(rock.begin(), rock.begin() + CELL_COUNT - 1, 1);
        for (long at : {SLOT_BYTES - 12, SLOT_BYTES - 8, SLOT_BYTES - 4}) rock[at] = 100;
        std::ofstream(dir / "map" / "0.map", std::ios::binary).write(rock.data(), SLOT_BYTES);
    }
    park_pointer();
    start_game_without_pauses();
    Window w = find_window();
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(has_geometry(w, {0, 0, 960, 720}));

    // Each overlay pixel is 3 x 3 window pixels; overlay row r is window row 3 * (239 - r).
    auto overlay = [&](int ox, int oy) { return screen_rgb(3 * ox + 1, 3 * (239 - oy) + 1); };
    auto backdrop_shows = [&] {
        return overlay(319, 100) == 0x00FF00 && overlay(0, 100) == 0x00FF00 &&  // the frame's columns
               overlay(300, 0) == 0x00FF00 &&                                    // the bottom row
               overlay(300, 227) == 0x00FF00 &&  // the line under the band
               overlay(300, 233) == 0x0000FF &&  // the band, right of the title
               overlay(300, 239) == 0x00FF00 &&  // the top row
               (overlay(300, 150) & 0xFF00FF) == 0;  // the noise is green alone
    };
    // Somewhere right of the key list and above the HUD the scene covers the
    // noise, which is green alone; a window not drawn yet shows nothing.
    auto rooms_show = [&] {
        if (!window_at({0, 0, 960, 720})) return false;
        for (int oy = 80; oy <= 200; oy += 20)
            for (int ox = 180; ox <= 300; ox += 30)
                if (overlay(ox, oy) & 0xFF00FF) return true;
        return false;
    };
    // The first world comes from the clock and may show the backdrop here and
    // there: the rooms of seed 24 first, so that only the loaded rock can
    // clear them. The chord is held until it has.
    ASSERT_TRUE(hold_until(XK_1, rooms_show));
    key(XK_Control_L, true);
    key(XK_l, true);
    key(XK_0, true);
    bool loaded = wait_for([&] { return backdrop_shows() && !rooms_show(); });
    key(XK_0, false);
    key(XK_l, false);
    key(XK_Control_L, false);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(wait_for(backdrop_shows));

    EXPECT_TRUE(hold_until(XK_F1, [&] { return window_at({0, 0, 320, 240}); }));
    EXPECT_TRUE(hold_until(XK_F3, [&] { return window_at({0, 0, 960, 720}); }));
    // The new window shows the rock again before 1 makes a world of rooms.
    ASSERT_TRUE(wait_for(backdrop_shows));
    EXPECT_FALSE(rooms_show());
    EXPECT_TRUE(hold_until(XK_1, rooms_show));

    // The save writes a chunk a step into a file in the map folder: while
    // the game's position in such a file moves, the save is under way,
    // however slowly.
    auto written = [&] {
        std::string proc = "/proc/" + std::to_string(pid);
        std::string map = (dir / "map").string();
        long total = -1;
        std::error_code ec;
        for (fs::directory_iterator it(proc + "/fd", ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code link_ec;
            std::string target = fs::read_symlink(it->path(), link_ec).string();
            if (link_ec || target.rfind(map + "/", 0) != 0) continue;
            std::ifstream info(proc + "/fdinfo/" + it->path().filename().string());
            std::string field;
            long pos = 0;
            while (info >> field)
                if (field == "pos:" && info >> pos) break;
            total = std::max(total, 0L) + pos;
        }
        return total;
    };
    key(XK_Control_L, true);
    key(XK_s, true);
    key(XK_3, true);
    bool saved = wait_while_progressing(
        [&] {
            std::error_code ec;
            return fs::file_size(dir / "map" / "3.map", ec) == static_cast<uintmax_t>(SLOT_BYTES);
        },
        written);
    key(XK_3, false);
    key(XK_s, false);
    key(XK_Control_L, false);
    EXPECT_TRUE(saved);
    key(XK_Escape, true);
    EXPECT_EQ(wait_exit(), 0);
    key(XK_Escape, false);
}

// A load of a slot that is not there makes no file, and its notice shows
// over the frames while the chord is held.
TEST_F(Game, ALoadOfAMissingSlotSaysSoAndMakesNoFile) {
    park_pointer();
    start_game_without_pauses();
    Window w = find_window();
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(has_geometry(w, {0, 0, 960, 720}));
    EXPECT_TRUE(hold_until({XK_Control_L, XK_l, XK_7},
                           [&] { return large_text_on_screen(LOAD_FAILED_TEXT, 20, 100); }));
    EXPECT_TRUE(fs::is_empty(dir / "map"));
    key(XK_Escape, true);
    EXPECT_EQ(wait_exit(), 0);
    key(XK_Escape, false);
    EXPECT_TRUE(fs::is_empty(dir / "map"));
}

}  // namespace
