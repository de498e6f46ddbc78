#pragma once

#include <cstdint>

inline constexpr int CROSSHAIR_ARM = 5;

// Both end points included, one pixel per step along the longer axis.
void draw_line(int x0, int y0, int x1, int y1, uint8_t r, uint8_t g, uint8_t b);

// A white plus sign at the cursor.
void draw_crosshair();
