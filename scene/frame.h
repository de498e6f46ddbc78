// One game frame: update and draw, ending in screen_buffer.
#pragma once

#include <cstdint>

inline constexpr int CENSUS_PERIOD = 100;
inline constexpr uint32_t RETIREMENT_KEY_DELAY_MS = 480;

// 0: the HUD; 1: the score screen.
extern int32_t retirement_screen;

int update_and_draw_frame();
void take_census();
void draw_view_box();
void composite_scene();
void draw_frame_texts();
