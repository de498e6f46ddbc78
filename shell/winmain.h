// Start-up, the main loop with its key commands, and shutdown.
#pragma once

#include "platform/platform.h"

inline constexpr int VIEW_RADIUS_MIN = 1;
inline constexpr int VIEW_RADIUS_MAX = 60;
inline constexpr DWORD RADIUS_KEY_DELAY_MS = 200;

// The exit status when the window cannot be made, at start-up or after F1-F4.
inline constexpr int WINDOW_FAILED_RESULT = 1;

int WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command_line, int show);

// Start-up up to and including the first world; no window yet.
void start_world();
// Opens the window at the current scale; on failure says why on standard error.
int open_game_window();
// The buffers, the backdrop and the hidden cursor, once the window stands.
void start_overlay();

// One pass of the main loop. Sets done when the loop must end; returns 0 when
// the program must end at once because a new window could not be made.
int main_loop_pass(MSG* msg, POINT* p, int* done);
// The key commands of an idle pass, in their fixed order; 0 as above.
int run_key_commands(POINT* p);
