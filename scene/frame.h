// One game frame: update and draw, ending in screen_buffer.
#pragma once

#include <cstdint>

inline constexpr int CENSUS_PERIOD = 100;
inline constexpr uint32_t RETIREMENT_KEY_DELAY_MS = 480;
inline constexpr int RETIREMENT_KEY = 0x52;  // R

// The clear colour as a colour buffer of 8 bits per channel gives it back:
// a pixel the scene did not cover.
inline constexpr uint8_t KEY_COLOUR_R = 255, KEY_COLOUR_G = 0, KEY_COLOUR_B = 229;

// The credit lines of the HUD and of the score screen, drawn at x = 9.
inline constexpr const char* HUD_CREDIT_LINE = "TALMIR by its developers 2026";
inline constexpr const char* SCORE_CREDIT_LINE = "Thanks for playing TALMIR";

// 0: the HUD; 1: the score screen.
extern int32_t retirement_screen;

// Always 1.
int update_and_draw_frame();
// The same frame with its cells drawn by view_box; always 1.
int draw_frame(void (*view_box)());
// Counts the objects left in the interior cells.
void take_census();
// The view from view_pitch, view_yaw and the offsets, on the current matrix.
void set_camera();
// Every interior cell of the box around the player, with its object cube.
void draw_view_box();
// Reads the scene back and lays every pixel it covered over the backdrop.
void composite_scene();
// R flips retirement_screen, then pauses.
void toggle_retirement_screen();
// The HUD or the score screen into screen_buffer.
void draw_frame_texts();
