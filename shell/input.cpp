// The window procedure, key polling and the cursor in overlay pixels.
#include "shell/input.h"

#include "world/world.h"

uint8_t key_down[256];
int32_t mouse_x, mouse_y;
int32_t mouse_button[3];

LRESULT window_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SIZE:
        return 0;
    case WM_ACTIVATE:
        // Only minimising stops the frames; losing the focus does not.
        window_active = ((wParam >> 16) & 0xFFFF) == 0 ? 1 : 0;
        return 0;
    case WM_CLOSE:
        PostQuitMessage(0);
        return 0;
    case WM_KEYDOWN:
        if (wParam < 256) key_down[wParam] = 1;
        return 0;
    case WM_KEYUP:
        if (wParam < 256) key_down[wParam] = 0;
        return 0;
    case WM_SYSCOMMAND:
        // No screen saver and no monitor power-off while the game runs.
        if (wParam == SC_SCREENSAVE || wParam == SC_MONITORPOWER) return 0;
        return DefWindowProcA(window, message, wParam, lParam);
    case WM_MOUSEMOVE:
        mouse_x = static_cast<int32_t>(static_cast<uint32_t>(lParam) & 0xFFFF);
        mouse_y = static_cast<int32_t>((static_cast<uint32_t>(lParam) >> 16) & 0xFFFF);
        return 0;
    case WM_LBUTTONDOWN:
        mouse_button[0] = 1;
        return 0;
    case WM_LBUTTONUP:
        mouse_button[0] = 0;
        return 0;
    case WM_RBUTTONDOWN:
        mouse_button[2] = 1;
        return 0;
    case WM_RBUTTONUP:
        mouse_button[2] = 0;
        return 0;
    case WM_MBUTTONDOWN:
        mouse_button[1] = 1;
        return 0;
    case WM_MBUTTONUP:
        mouse_button[1] = 0;
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

int is_key_down(int vk) { return (static_cast<uint16_t>(GetAsyncKeyState(vk)) & 0x8000) ? 1 : 0; }

int is_key_up(int vk) { return (static_cast<uint16_t>(GetAsyncKeyState(vk)) & 0x8000) ? 0 : 1; }

namespace {

// offset / extent in single precision, the quotient rounded before it is
// scaled, then truncated toward zero. The differences are taken in 64 bits and
// the result saturates, so no rectangle or cursor the platform reports can
// overflow; an empty extent gives 0.
int scale_to_overlay(int64_t offset, int64_t extent, float size) {
    if (extent == 0) return 0;
    float quotient = static_cast<float>(offset) / static_cast<float>(extent);
    float product = quotient * size;
    if (product >= 2147483648.0f) return INT32_MAX;
    if (product < -2147483648.0f) return INT32_MIN;
    return static_cast<int>(product);
}

// A window offset as a 32-bit result, saturated like the scaled ones.
int window_offset(int64_t offset) {
    if (offset > INT32_MAX) return INT32_MAX;
    if (offset < INT32_MIN) return INT32_MIN;
    return static_cast<int>(offset);
}

struct CursorAndWindow {
    POINT p;
    RECT r;
};

// GetCursorPos, then GetWindowRect; what the platform cannot tell stays 0.
CursorAndWindow cursor_and_window(HWND window) {
    CursorAndWindow c = {{0, 0}, {0, 0, 0, 0}};
    GetCursorPos(&c.p);
    GetWindowRect(window, &c.r);
    return c;
}

}  // namespace

int cursor_overlay_x(HWND window) {
    auto [p, r] = cursor_and_window(window);
    int64_t width = int64_t{r.right} - r.left;
    int64_t offset = int64_t{p.x} - r.left;
    return scale_to_overlay(offset, width, 320.0f);
}

int cursor_overlay_y(HWND window) {
    auto [p, r] = cursor_and_window(window);
    int64_t height = int64_t{r.bottom} - r.top;
    int64_t offset = int64_t{r.bottom} - p.y;
    return scale_to_overlay(offset, height, 240.0f);
}

int cursor_overlay_x_shifted(HWND window, int d) {
    auto [p, r] = cursor_and_window(window);
    int64_t width = int64_t{r.right} - r.left;
    int64_t offset = int64_t{p.x} - r.left + d;
    return scale_to_overlay(offset, width, 320.0f);
}

int cursor_overlay_y_shifted(HWND window, int, int h) {
    auto [p, r] = cursor_and_window(window);
    int64_t height = int64_t{r.bottom} - r.top + h;
    int64_t offset = int64_t{r.bottom} - p.y;
    return scale_to_overlay(offset, height, 240.0f);
}

int cursor_window_x(HWND window) {
    auto [p, r] = cursor_and_window(window);
    return window_offset(int64_t{p.x} - r.left);
}

int cursor_window_y(HWND window) {
    auto [p, r] = cursor_and_window(window);
    return window_offset(int64_t{r.bottom} - p.y);
}
