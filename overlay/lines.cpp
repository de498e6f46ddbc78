#include "overlay/lines.h"

#include <cstdint>
#include <cstdlib>

#include "overlay/overlay.h"
#include "shell/gl_window.h"
#include "shell/input.h"

namespace {

// The arithmetic runs in 64 bits so that no end point can overflow it;
// put_pixel drops what lies outside the image.
void plot(int64_t x, int64_t y, uint8_t r, uint8_t g, uint8_t b) {
    if (x < 0 || y < 0 || x >= OVERLAY_WIDTH || y >= OVERLAY_HEIGHT) return;
    put_pixel(static_cast<int>(x), static_cast<int>(y), r, g, b);
}

int64_t step_toward(int64_t from, int64_t to) { return to > from ? 1 : (to < from ? -1 : 0); }

// The cursor mapping saturates at the ends of the int range for a cursor far
// outside a tiny window; an arm's end stops there too instead of overflowing.
int arm_end(int centre, int arm) {
    const int64_t end = int64_t{centre} + arm;
    if (end > INT32_MAX) return INT32_MAX;
    if (end < INT32_MIN) return INT32_MIN;
    return static_cast<int>(end);
}

}  // namespace

// The error term starts at the minor delta, not at half the major one, so the
// minor coordinate steps later than on a rounded line.
void draw_line(int x0, int y0, int x1, int y1, uint8_t r, uint8_t g, uint8_t b) {
    const int64_t dx = std::llabs(int64_t{x1} - x0);
    const int64_t dy = std::llabs(int64_t{y1} - y0);
    int64_t x = x0, y = y0;
    plot(x0, y0, r, g, b);
    const int64_t sx = step_toward(x0, x1);
    const int64_t sy = step_toward(y0, y1);
    if (dx > dy) {
        int64_t e = dy;
        for (int64_t k = 0; k < dx; k++) {
            e += dy;
            if (e > dx) {
                e -= dx;
                y += sy;
            }
            x += sx;
            plot(x, y, r, g, b);
        }
    } else {
        int64_t e = dx;
        for (int64_t k = 0; k < dy; k++) {
            e += dx;
            if (e > dy) {
                e -= dy;
                x += sx;
            }
            y += sy;
            plot(x, y, r, g, b);
        }
    }
}

void draw_crosshair() {
    const int cx = cursor_overlay_x(main_window);
    const int cy = cursor_overlay_y(main_window);
    draw_line(cx, cy, arm_end(cx, CROSSHAIR_ARM), cy, 255, 255, 255);
    draw_line(cx, cy, cx, arm_end(cy, CROSSHAIR_ARM), 255, 255, 255);
    draw_line(cx, cy, arm_end(cx, -CROSSHAIR_ARM), cy, 255, 255, 255);
    draw_line(cx, cy, cx, arm_end(cy, -CROSSHAIR_ARM), 255, 255, 255);
}
