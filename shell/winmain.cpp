/*
 * Builds the first world before any window exists, then opens a window sized 320 x 240 times
 * window_scale, prepares the overlay, and runs the message loop until it ends. start_world clears
 * stale saves, loads the bitmap table, allocates and empties the grids, and generates a world from
 * a clock seed. Each loop pass either handles one queued message or, when the queue is empty,
 * draws and presents a frame and then polls the key commands. A window that cannot be made ends
 * the program with WINDOW_FAILED_RESULT, whether at start-up or after a size key.
 */
#include "shell/winmain.h"

#include <cstdio>
#include <ctime>

#include "overlay/overlay.h"
#include "scene/frame.h"
#include "shell/gl_window.h"
#include "shell/input.h"
#include "slots/slots.h"
#include "textures/bitmaps.h"
#include "world/generate.h"
#include "world/lights.h"
#include "world/random.h"
#include "world/world.h"

namespace {

const char* const WINDOW_TITLE = "TALMIR";

// Grids are emptied and the generator reseeded with the same fixed seed on every call, so the
// variant is the only input that changes between presses of 1 and 2.
void regenerate(int variant) {
    reset_grids();
    talmir::srand(REGENERATE_SEED);
    generate_world(GENERATE_ITERATIONS, variant);
}

}  // namespace

void start_world() {
    // Before anything else, so that the first save finds the room that
    // saves cut short had taken.
    remove_stale_saves();
    allocate_images();
    for (const BitmapSlot& bitmap : bitmap_slots) load_bitmap(bitmap.path, bitmap.slot);
    allocate_world();
    reset_grids();
    // The clock seed makes the first world vary from run to run, unlike regenerate.
    talmir::srand(static_cast<uint32_t>(std::time(nullptr)));
    generate_world(GENERATE_ITERATIONS, 0);
}

int open_game_window() {
    // At scale 3 the window is 960 x 720.
    if (open_gl_window(WINDOW_TITLE, 320 * window_scale, 240 * window_scale, COLOR_BITS,
                       fullscreen_requested))
        return 1;
    // A window that cannot be made is a failure, not a normal quit: say why.
    std::fprintf(stderr, "talmir: cannot open the %dx%d window: %s\n", 320 * window_scale,
                 240 * window_scale, platform_failure_text());
    return 0;
}

void start_overlay() {
    allocate_overlay_buffers();
    build_backdrop();
    ShowCursor(FALSE);
}

int run_key_commands(POINT* p) {
    // M: the window's corner jumps to the cursor, and the cursor shows from now on.
    if (is_key_down('M')) {
        GetCursorPos(p);
        MoveWindow(main_window, p->x, p->y, 320 * window_scale, 240 * window_scale, TRUE);
        ShowCursor(TRUE);
    }
    // Digits 1-9 then 0; each test polls Ctrl, then the letter, then the digit.
    for (int i = 1; i <= 10; ++i) {
        // At i = 10, slot becomes 0 and digit becomes '0', so the slots are tested in the order 1
        // to 9 and then 0.
        int slot = i % 10;
        int digit = '0' + slot;
        if (is_key_down(VK_CONTROL) && is_key_down('S') && is_key_down(digit)) save_map_file(slot);
        if (is_key_down(VK_CONTROL) && is_key_down('L') && is_key_down(digit)) load_map_file(slot);
    }
    if (is_key_down('1')) regenerate(0);
    if (is_key_down('2')) regenerate(1);
    if (is_key_down(VK_OEM_4)) {
        view_radius -= 1;
        if (view_radius < VIEW_RADIUS_MIN) view_radius = VIEW_RADIUS_MIN;
        // The pause limits a held key to one radius step every 200 ms.
        Sleep(RADIUS_KEY_DELAY_MS);
    }
    if (is_key_down(VK_OEM_6)) {
        view_radius += 1;
        if (view_radius > VIEW_RADIUS_MAX) view_radius = VIEW_RADIUS_MAX;
        Sleep(RADIUS_KEY_DELAY_MS);
    }
    if (is_key_down('L')) place_random_lights();
    for (int k = 1; k <= 4; ++k) {
        // F1 to F4 select scales 1 to 4. The flag is cleared only after the new window stands; a
        // failed reopen returns 0 at once.
        if (!key_down[VK_F1 + k - 1]) continue;
        window_scale = k;
        close_gl_window();
        if (!open_game_window()) return 0;
        key_down[VK_F1 + k - 1] = 0;
    }
    for (int k = 0; k <= 4; ++k)
        if (key_down[VK_F5 + k]) wall_texture_set = k;
    return 1;
}

int main_loop_pass(MSG* msg, POINT* p, int* done) {
    // A pass handles at most one message, so drawing happens only once the queue is empty.
    if (PeekMessageA(msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg->message == WM_QUIT) {
            *done = 1;
        } else {
            TranslateMessage(msg);
            DispatchMessageA(msg);
        }
        return 1;
    }
    // While the window is inactive no frame is updated, but the buffer is still presented and the
    // keys are still polled.
    if (window_active && !update_and_draw_frame()) {
        *done = 1;
        return 1;
    }
    if (key_down[VK_ESCAPE]) {
        *done = 1;
        return 1;
    }
    present_screen_buffer();
    SwapBuffers(gl_dc);
    return run_key_commands(p);
}

int WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    MSG msg = {};
    POINT p = {};
    start_world();
    if (!open_game_window()) return WINDOW_FAILED_RESULT;
    start_overlay();
    int done = 0;
    while (!done)
        if (!main_loop_pass(&msg, &p, &done)) return WINDOW_FAILED_RESULT;
    close_gl_window();
    // After WM_QUIT, wParam holds the exit code that the quit carried.
    return static_cast<int>(msg.wParam);
}
