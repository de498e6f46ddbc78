#include "overlay/text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

#include "overlay/overlay.h"

char text_line[256];

int32_t pen_x, glyph_index, glyph_width;

void format_text_line(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(text_line, sizeof text_line, format, args);
    va_end(args);
    if (n < 0) text_line[0] = '\0';
}

namespace {

constexpr int LARGE_ROW_CHARS = 10;
constexpr int SMALL_ROW_CHARS = 8;
constexpr int SMALL_SPACE = 32;

// Coordinates in 64 bits, so that a text placed anywhere can never overflow on
// its way to put_pixel, which drops what lies outside the image.
void plot(int64_t x, int64_t y, int r, int g, int b) {
    if (x < 0 || y < 0 || x >= OVERLAY_WIDTH || y >= OVERLAY_HEIGHT) return;
    put_pixel(static_cast<int>(x), static_cast<int>(y), r, g, b);
}

// Positions near the ends of the int range stop there instead of overflowing
// (and wrapping round into the image).
int32_t clamped(int64_t v) {
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

int32_t advanced(int32_t pen, int32_t by) { return clamped(static_cast<int64_t>(pen) + by); }

int32_t text_length(const char* s) { return static_cast<int32_t>(strlen(s)); }

// font_small ends at code 127; every code beyond it has no glyph.
const char* small_glyph(const char* const* font, int entries, char c) {
    const int code = static_cast<uint8_t>(c);
    return code < entries ? font[code] : nullptr;
}

// The header's width digit. A code without a glyph advances like the space.
int32_t small_width(const char* const* font, const char* glyph) {
    return (glyph ? glyph : font[SMALL_SPACE])[0] - '0';
}

bool small_ink(const char* glyph, int row, int column) {
    return glyph[row * SMALL_ROW_CHARS + column] == '1';
}

// The ink of every large glyph row as a byte, bit j for column j, read from
// the glyph strings once: a row is then one test and its ink pixels alone are
// visited.
struct LargeInk {
    uint8_t rows[256][13];
};

LargeInk make_large_ink() {
    LargeInk ink = {};
    for (int code = 0; code < 256; code++) {
        const char* glyph = font_large[code];
        if (!glyph) continue;
        for (int i = 1; i <= 12; i++)
            for (int j = 0; j < 8; j++)
                if (glyph[i * LARGE_ROW_CHARS + j] == '1') ink.rows[code][i] |= static_cast<uint8_t>(1u << j);
    }
    return ink;
}

const uint8_t* large_glyph_ink(char c) {
    static const LargeInk ink = make_large_ink();
    return ink.rows[static_cast<uint8_t>(c)];
}

// The large renderers differ only in the text and in the direction of the rows.
void draw_large(const char* s, int x, int y, int row_step, int r, int g, int b) {
    pen_x = x;
    glyph_index = 0;
    while (glyph_index < text_length(s)) {
        glyph_width = 8;
        const uint8_t* ink = large_glyph_ink(s[glyph_index]);
        for (int i = 1; i <= 12; i++) {
            const unsigned row = ink[i];
            if (row == 0) continue;
            for (int j = 0; j < glyph_width; j++) {
                if (row & (1u << j))
                    plot(static_cast<int64_t>(pen_x) + j, static_cast<int64_t>(y) + row_step * i,
                         r, g, b);
            }
        }
        pen_x = advanced(pen_x, glyph_width);
        glyph_index += 1;
    }
}

// draw_text_small and draw_text_narrow: glyph row i at y + row_step * i +
// row_offset, column j at pen + j + column_offset, advance width + 1.
void draw_small_format(const char* const* font, int entries, int x, int y, int row_step,
                       int row_offset, int column_offset, int r, int g, int b) {
    pen_x = x;
    glyph_index = 0;
    while (glyph_index < text_length(text_line)) {
        const char* glyph = small_glyph(font, entries, text_line[glyph_index]);
        glyph_width = small_width(font, glyph);
        for (int i = 1; glyph && i <= 9; i++) {
            for (int j = 0; j < glyph_width; j++) {
                if (small_ink(glyph, i, j))
                    plot(static_cast<int64_t>(pen_x) + j + column_offset,
                         static_cast<int64_t>(y) + row_step * i + row_offset, r, g, b);
            }
        }
        pen_x = advanced(pen_x, glyph_width + 1);
        glyph_index += 1;
    }
}

}  // namespace

void draw_text_large(int x, int y, int r, int g, int b) { draw_large(text_line, x, y, -1, r, g, b); }

void draw_string_large_flipped(const char* s, int x, int y, int r, int g, int b) {
    draw_large(s, x, y, 1, r, g, b);
}

void draw_text_small(int x, int y, int r, int g, int b) {
    draw_small_format(font_small, 128, x, y, -1, 2, 0, r, g, b);
}

void draw_text_small_shadowed(int x, int y, int r, int g, int b) {
    draw_text_small(x, clamped(static_cast<int64_t>(y) + 1), 0, 0, 0);
    draw_text_small(x, y, r, g, b);
}

void draw_text_narrow(int x, int y, int r, int g, int b) {
    draw_small_format(font_narrow, 256, x, y, 1, -2, 1, r, g, b);
}

void draw_text_small_flipped(int x, int y, int r, int g, int b, int extra) {
    int32_t pen = x;
    const int32_t length = text_length(text_line);
    for (int32_t position = 0; position < length; position++) {
        const char* glyph = small_glyph(font_small, 128, text_line[position]);
        const int32_t width = small_width(font_small, glyph);
        for (int i = 1; glyph && i <= 9; i++) {
            for (int j = 0; j <= width; j++) {
                if (small_ink(glyph, i, j))
                    plot(static_cast<int64_t>(pen) + j, static_cast<int64_t>(y) + i - 2, r, g, b);
                plot_hook_stub(advanced(pen, j), advanced(y, i), extra);
            }
        }
        pen = advanced(pen, width + 1);
    }
}

void plot_hook_stub(int, int, int) {}
