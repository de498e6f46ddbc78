// Bitmap fonts and text drawing.
#pragma once

#include <cstdint>

// Every text is formatted here and then drawn; at most 255 characters.
extern char text_line[256];

// Formats into text_line, cut at 255 characters: it can never overrun.
void format_text_line(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Renderer state shared by the renderers.
extern int32_t pen_x, glyph_index, glyph_width;

// Glyph strings by character code; null where a code has no glyph.
extern const char* const font_large[256];
extern const char* const font_small[128];
extern const char* const font_narrow[256];

// text_line in the 8 x 12 font: glyph rows from y - 1 down to y - 12, advance 8.
void draw_text_large(int x, int y, int r, int g, int b);
void draw_string_large_flipped(const char* s, int x, int y, int r, int g, int b);
void draw_text_small(int x, int y, int r, int g, int b);
void draw_text_small_shadowed(int x, int y, int r, int g, int b);
void draw_text_narrow(int x, int y, int r, int g, int b);
void draw_text_small_flipped(int x, int y, int r, int g, int b, int extra);
void plot_hook_stub(int x, int y, int extra);
