// The window procedure and input polling.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// Set by key messages, by virtual-key code; WinMain also clears F1-F4.
extern uint8_t key_down[256];
// Client position of the last mouse move, each a zero-extended 16-bit word.
extern int32_t mouse_x, mouse_y;
// [0] left, [1] middle, [2] right, from the button messages; nothing reads them.
extern int32_t mouse_button[3];

LRESULT window_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// 1 while the key or mouse button is physically down (bit 15 of the poll), else 0.
int is_key_down(int vk);
int is_key_up(int vk);

// The cursor in overlay pixels: x from the window's left edge, y up from its
// bottom edge, scaled to 320 x 240 in single precision and truncated.
int cursor_overlay_x(HWND window);
int cursor_overlay_y(HWND window);
int cursor_overlay_x_shifted(HWND window, int d);
int cursor_overlay_y_shifted(HWND window, int unused, int h);
int cursor_window_x(HWND window);
int cursor_window_y(HWND window);
