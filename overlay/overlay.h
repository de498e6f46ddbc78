// The 320 x 240 RGBA software image in which every frame ends, its backdrop
// and presenting. Pixel (x, y) begins at byte (y * 320 + x) * 4, row 0 at the bottom.
#pragma once

#include <cstdint>

inline constexpr int OVERLAY_WIDTH = 320;
inline constexpr int OVERLAY_HEIGHT = 240;
inline constexpr int OVERLAY_BUFFER_BYTES = 1280 * 960 * 4;

extern uint8_t* screen_buffer;
extern uint8_t* readback_buffer;
extern uint8_t* backdrop_buffer;

// screen_buffer, readback_buffer, backdrop_buffer, in this order.
void allocate_overlay_buffers();

// Writes (r, g, b, 255); pixels outside the image are dropped.
void put_pixel(int x, int y, int r, int g, int b);

// The fixed backdrop; takes 1280 * 960 draws of the generator.
void build_backdrop();

// Draws screen_buffer into the back buffer at the current pixel zoom.
void present_screen_buffer();
