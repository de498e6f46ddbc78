#include "overlay/overlay.h"

#include <GL/gl.h>

#include "platform/platform.h"
#include "world/random.h"

uint8_t* screen_buffer = nullptr;
uint8_t* readback_buffer = nullptr;
uint8_t* backdrop_buffer = nullptr;

// Each buffer is large enough for the largest window, 1280 x 960 RGBA; the
// overlay itself uses only the first 320 x 240 pixels.
void allocate_overlay_buffers() {
    screen_buffer = static_cast<uint8_t*>(allocate_lasting_table(OVERLAY_BUFFER_BYTES));
    readback_buffer = static_cast<uint8_t*>(allocate_lasting_table(OVERLAY_BUFFER_BYTES));
    backdrop_buffer = static_cast<uint8_t*>(allocate_lasting_table(OVERLAY_BUFFER_BYTES));
}

void put_pixel(int x, int y, int r, int g, int b) {
    if (x < 0 || y < 0 || x >= OVERLAY_WIDTH || y >= OVERLAY_HEIGHT) return;
    uint8_t* p = screen_buffer + (y * OVERLAY_WIDTH + x) * 4;
    p[0] = static_cast<uint8_t>(r);
    p[1] = static_cast<uint8_t>(g);
    p[2] = static_cast<uint8_t>(b);
    p[3] = 255;
}

namespace {

void backdrop_green(int x, int y) { backdrop_buffer[(y * OVERLAY_WIDTH + x) * 4 + 1] = 255; }

}  // namespace

void build_backdrop() {
    // Noise over the whole allocation: the draws beyond the image fill bytes
    // nothing reads, but every later draw of the generator depends on their count.
    for (int row = 0; row < 960; row++) {
        for (int column = 0; column < 1280; column++) {
            uint8_t* p = backdrop_buffer + (row * 1280 + column) * 4;
            p[0] = 0;
            p[1] = static_cast<uint8_t>(talmir::rand() % 256);
            p[2] = 0;
            p[3] = 255;
        }
    }
    for (int x = 0; x < OVERLAY_WIDTH; x++) backdrop_green(x, 0);
    for (int y = 238; y >= 228; y--) {
        for (int x = 1; x <= 318; x++) {
            uint8_t* p = backdrop_buffer + (y * OVERLAY_WIDTH + x) * 4;
            p[0] = 0;
            p[2] = 255;
            p[1] = 0;
        }
    }
    for (int x = 0; x < OVERLAY_WIDTH; x++) backdrop_green(x, 227);
    for (int x = 0; x < OVERLAY_WIDTH; x++) backdrop_green(x, 239);
    for (int y = 0; y < OVERLAY_HEIGHT; y++) backdrop_green(0, y);
    for (int y = 0; y < OVERLAY_HEIGHT; y++) backdrop_green(319, y);
}

// Every pixel has alpha 255, so with blending on the image simply replaces the
// back buffer; the zoom is the frame's window scale.
void present_screen_buffer() {
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glDrawPixels(OVERLAY_WIDTH, OVERLAY_HEIGHT, GL_RGBA, GL_UNSIGNED_BYTE, screen_buffer);
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
}
