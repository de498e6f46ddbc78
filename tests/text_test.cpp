/*
 * Tests the overlay's text drawing: the glyph tables, format_text_line, and each renderer that
 * draws the shared text_line into screen_buffer. Glyphs are strings of '0' and '1' characters.
 * Large glyphs are 13 rows of 10, and small and narrow glyphs are an 8-character header (a width
 * digit and a height digit) followed by rows of 8. Every drawing test clears the image first, so
 * the pixels a renderer plotted are exactly those with alpha 255. A Renderer table and expected()
 * rebuild each renderer's placement from its glyph table, so one model checks every renderer on
 * the same texts. Some tests also read the shared pen_x, glyph_index and glyph_width that the
 * renderers leave behind.
 */
#include "overlay/text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <utility>

#include "overlay/overlay.h"
#include "tests/support/overlay_pixels.h"

namespace {

using Pixel = OverlayPixel;
using Pixels = OverlayPixels;

// Plotted pixels are the only ones with alpha 255 on a cleared image.
void clear_screen() { std::memset(screen_buffer, 0, OVERLAY_BUFFER_BYTES); }

Pixels plotted() { return plotted_pixels(); }

// Points at the pixel's four bytes, stored row-major at four bytes a pixel; for example, (2, 10)
// is at byte (10 * OVERLAY_WIDTH + 2) * 4.
const uint8_t* pixel(int x, int y) { return screen_buffer + (y * OVERLAY_WIDTH + x) * 4; }

class TextTest : public testing::Test {
   protected:
    // The buffers must be allocated before clearing, because clear_screen writes
    // OVERLAY_BUFFER_BYTES into screen_buffer.
    void SetUp() override {
        allocate_overlay_buffers();
        clear_screen();
    }
};

// ---- the glyph tables ------------------------------------------------------

bool has_large(int code) { return code >= 32 && code <= 126; }
// The small set skips 96 ('`') and ends at 'z'; the narrow set goes on to 125 ('}').
bool has_small(int code) { return (code >= 32 && code <= 95) || (code >= 97 && code <= 122); }
bool has_narrow(int code) { return (code >= 32 && code <= 95) || (code >= 97 && code <= 125); }

// A large glyph row is 10 characters wide. A small glyph row is 8 wide, and its row 0 is the
// header, so ink starts at row 1.
bool large_ink(const char* g, int row, int column) { return g[row * 10 + column] == '1'; }
bool small_ink(const char* g, int row, int column) { return g[row * 8 + column] == '1'; }

// First and last row with ink, -1 when none.
std::pair<int, int> large_rows(const char* g) {
    // Scans all 13 rows, so a blank glyph such as space gives (-1, -1).
    int top = -1, bottom = -1;
    for (int r = 0; r < 13; r++)
        for (int c = 0; c < 10; c++)
            if (large_ink(g, r, c)) {
                if (top < 0) top = r;
                bottom = r;
            }
    return {top, bottom};
}

// Small codes are checked only below 128, since small_fonts gives the small table 128 entries
// while the large and narrow tables are read up to 255.
TEST(FontTables, ExactlyTheListedCodesHaveGlyphs) {
    for (int code = 0; code < 256; code++) {
        EXPECT_EQ(font_large[code] != nullptr, has_large(code)) << "large " << code;
        EXPECT_EQ(font_narrow[code] != nullptr, has_narrow(code)) << "narrow " << code;
        if (code < 128) {
            EXPECT_EQ(font_small[code] != nullptr, has_small(code)) << "small " << code;
        }
    }
}

TEST(FontTables, LargeAIsAsDesigned) {
    // Two blank rows, nine ink rows (rows 2 to 10) and two blank rows make 13 rows of 10, so 130
    // characters.
    const std::string want = std::string(20, '0') +
                             "0011000000"
                             "0111100000"
                             "1100110000"
                             "1100110000"
                             "1100110000"
                             "1111110000"
                             "1100110000"
                             "1100110000"
                             "1100110000" +
                             std::string(20, '0');
    EXPECT_EQ(std::string(font_large['A']), want);
}

TEST(FontTables, SmallAIsAsDesigned) {
    // The header says width 3, height 8. Then come two blank rows, ink on rows 3 to 7, and three
    // blank rows, for 88 characters.
    const std::string want = std::string("38000000") + std::string(16, '0') +
                             "01000000"
                             "10100000"
                             "11100000"
                             "10100000"
                             "10100000" +
                             std::string(24, '0');
    EXPECT_EQ(std::string(font_small['A']), want);
}

// The renderers read only rows 1 to 12 and columns 0 to 7 (see expected()). Ink in row 0 or
// columns 8 and 9 would never be drawn, so every glyph must leave them empty.
TEST(FontTables, LargeGlyphsKeepInkWhereTheRenderersRead) {
    for (int code = 32; code <= 126; code++) {
        const char* g = font_large[code];
        ASSERT_EQ(std::strlen(g), 130u) << code;
        for (int k = 0; k < 130; k++) ASSERT_TRUE(g[k] == '0' || g[k] == '1') << code;
        for (int c = 0; c < 10; c++) EXPECT_FALSE(large_ink(g, 0, c)) << code << " row 0";
        for (int r = 0; r < 13; r++)
            for (int c = 8; c < 10; c++) EXPECT_FALSE(large_ink(g, r, c)) << code << " col " << c;
        if (code != ' ') {
            EXPECT_NE(large_rows(g).first, -1) << code << " has no ink";
        }
    }
    EXPECT_EQ(large_rows(font_large[' ']).first, -1);
}

TEST(FontTables, LargeGlyphsStandOnTheirRows) {
    struct Case {
        std::string chars;
        int top, bottom;
    };
    // Each case gives the first and last inked row. Capitals and digits sit on row 10, descenders
    // reach row 12, and 'Q' has a tail on row 11.
    const Case cases[] = {
        {"ABCDEFGHIJKLMNOPRSTUVWXYZ0123456789", 2, 10},
        {"Q", 2, 11},
        {"acemnorsuvwxz", 5, 10},
        {"gpqy", 5, 12},
        {"j", 3, 12},
        {"bd", 1, 10},
        {"fhkl", 2, 10},
    };
    for (const Case& c : cases)
        for (char ch : c.chars)
            EXPECT_EQ(large_rows(font_large[static_cast<uint8_t>(ch)]),
                      std::make_pair(c.top, c.bottom))
                << ch;
}

TEST(FontTables, OnlyAFewLargeGlyphsReachRowOne) {
    std::string reaching;
    for (int code = 33; code <= 126; code++)
        if (large_rows(font_large[code]).first == 1) reaching += static_cast<char>(code);
    // Row 1 is the highest row any large glyph may ink, and only these seven printable codes use
    // it.
    EXPECT_EQ(reaching, "$[]^bd~");
}

// A small-format font: its table with entry count, the predicate for which codes have glyphs, and
// the allowed range for the width digit.
struct SmallFont {
    const char* name;
    const char* const* table;
    int entries;
    bool (*has)(int);
    char min_width, max_width;
};

const SmallFont small_fonts[] = {
    {"small", font_small, 128, has_small, '1', '7'},
    {"narrow", font_narrow, 256, has_narrow, '3', '5'},
};

TEST(FontTables, SmallFormatHeadersRowsAndWidthsMatchTheInk) {
    for (const SmallFont& f : small_fonts) {
        for (int code = 32; code < f.entries; code++) {
            if (!f.has(code)) continue;
            const char* g = f.table[code];
            // Space carries nine rows after its header (80 characters), while every other glyph
            // carries ten (88). Hence rows is 10 or 9.
            const size_t length = code == ' ' ? 80 : 88;
            ASSERT_EQ(std::strlen(g), length) << f.name << " " << code;
            EXPECT_GE(g[0], f.min_width) << f.name << " " << code;
            EXPECT_LE(g[0], f.max_width) << f.name << " " << code;
            // The height digit is '8' for every glyph except '_', which gives '7'.
            EXPECT_EQ(g[1], code == '_' ? '7' : '8') << f.name << " " << code;
            EXPECT_EQ(std::string(g + 2, 6), "000000") << f.name << " " << code;
            for (size_t k = 8; k < length; k++) ASSERT_TRUE(g[k] == '0' || g[k] == '1');
            const int w = g[0] - '0';
            int extent = 0;
            const int rows = static_cast<int>(length / 8) - 1;
            for (int r = 1; r <= rows; r++)
                for (int c = 0; c < 8; c++)
                    if (small_ink(g, r, c)) {
                        // The tenth row (row 10) must stay empty. Ink must also stay left of the
                        // width digit, and the rightmost inked column plus one must equal that
                        // digit; for example, small 'A' has width 3 and ink in column 2.
                        EXPECT_LT(c, w) << f.name << " " << code << " ink beyond its width";
                        EXPECT_LT(r, 10) << f.name << " " << code << " ink on row 10";
                        extent = std::max(extent, c + 1);
                    }
            if (code != ' ') {
                EXPECT_EQ(extent, w) << f.name << " " << code << " width digit";
            } else {
                EXPECT_EQ(extent, 0) << f.name << " space";
            }
        }
    }
}

TEST(FontTables, SmallFormatCapitalsAndDigitsStandOnRowsThreeToSeven) {
    for (const SmallFont& f : small_fonts) {
        for (char ch : std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")) {
            const char* g = f.table[static_cast<uint8_t>(ch)];
            int top = -1, bottom = -1;
            // Only capitals and digits are scanned here, and all of them are 88 characters long,
            // so row 10 is always in range.
            for (int r = 1; r <= 10; r++)
                for (int c = 0; c < 8; c++)
                    if (small_ink(g, r, c)) {
                        if (top < 0) top = r;
                        bottom = r;
                    }
            EXPECT_EQ(top, 3) << f.name << " " << ch;
            EXPECT_EQ(bottom, 7) << f.name << " " << ch;
        }
    }
}

// ---- format_text_line ---------------------------------------------------------

TEST(FormatTextLine, FormatsLikePrintf) {
    // INT_MIN is written as -2147483647 - 1 because 2147483648 does not fit in an int literal.
    format_text_line("Bl=%d Mo=%d(%d) QARN=%d", 1, -2147483647 - 1, 30, 420);
    EXPECT_STREQ(text_line, "Bl=1 Mo=-2147483648(30) QARN=420");
}

TEST(FormatTextLine, NeverOverrunsTheLine) {
    const std::string long_text(1000, 'x');
    // Presetting index 255 to 'q' proves the formatter writes its terminator there after
    // truncating to 255 characters.
    text_line[255] = 'q';
    format_text_line("%s%d", long_text.c_str(), 7);
    EXPECT_EQ(std::strlen(text_line), 255u);
    EXPECT_EQ(text_line[255], '\0');
    EXPECT_EQ(text_line[254], 'x');
}

// ---- draw_text_large ---------------------------------------------------------

TEST_F(TextTest, LargeAPlacedFromTheTopDown) {
    // The large renderer puts glyph row i at y - i and column j at pen + j. With y = 12, glyph row
    // 2 lands on y 10 and row 10 on y 2, which is why every ink pixel lies between 2 and 10.
    format_text_line("A");
    draw_text_large(0, 12, 255, 255, 255);
    const Pixels p = plotted();
    Pixels want;
    const char* g = font_large['A'];
    for (int i = 1; i <= 12; i++)
        for (int j = 0; j < 8; j++)
            if (large_ink(g, i, j)) want.insert({j, 12 - i});
    EXPECT_EQ(p, want);
    for (const Pixel& q : p) {
        EXPECT_GE(q.second, 2);
        EXPECT_LE(q.second, 10);
        EXPECT_LE(q.first, 5);
        EXPECT_EQ(std::memcmp(pixel(q.first, q.second), "\xff\xff\xff\xff", 4), 0);
    }
    // Glyph row 2 and glyph row 7, as given.
    for (Pixel q : {Pixel{2, 10}, Pixel{3, 10}, Pixel{0, 5}, Pixel{1, 5}, Pixel{2, 5}, Pixel{3, 5},
                    Pixel{4, 5}, Pixel{5, 5}})
        EXPECT_TRUE(p.count(q)) << q.first << "," << q.second;
    EXPECT_FALSE(p.count({0, 10}));
    // One glyph advances the pen by the 8-pixel cell and counts one in glyph_index.
    EXPECT_EQ(pen_x, 8);
    EXPECT_EQ(glyph_index, 1);
}

TEST_F(TextTest, EmptyTextPlotsNothingAndLeavesThePen) {
    text_line[0] = '\0';
    draw_text_large(37, 100, 255, 255, 255);
    EXPECT_TRUE(plotted().empty());
    EXPECT_EQ(pen_x, 37);
}

// Forty 8-pixel cells span x 0 to 319. The 41st cell starts at 320 and plots nothing, yet pen_x
// still advances to 41 * 8 = 328.
TEST_F(TextTest, FortyFirstCharacterFallsOffTheRightEdge) {
    format_text_line("%s", std::string(40, 'H').c_str());
    draw_text_large(0, 100, 255, 255, 255);
    const size_t forty = plotted().size();
    clear_screen();
    format_text_line("%s", std::string(41, 'H').c_str());
    draw_text_large(0, 100, 255, 255, 255);
    EXPECT_EQ(plotted().size(), forty);
    EXPECT_EQ(pen_x, 328);
    // The 40th cell starts at x 312, and glyph row 5 at y 100 lands on y 95.
    EXPECT_TRUE(plotted().count({317, 95}));  // the 40th H's right stem
}

TEST_F(TextTest, LargeTextClippedAtTopAndBottom) {
    format_text_line("[");  // rows 1 to 11
    // Glyph rows 1 to 11 at y = 239 land on y 238 down to 228, with nothing lost.
    draw_text_large(10, 239, 255, 255, 255);
    int low = 999, high = -1;
    for (const Pixel& q : plotted()) {
        low = std::min(low, q.second);
        high = std::max(high, q.second);
    }
    EXPECT_EQ(high, 238);
    EXPECT_EQ(low, 228);

    clear_screen();
    format_text_line("|");  // rows 2 to 11
    // '|' has ink on rows 2 to 11, and at y = 5 those rows map to y 3 down to -6. Only rows 2 to 5
    // (y 3 to 0) survive, in glyph columns 2 and 3, which gives x 12 and 13.
    draw_text_large(10, 5, 255, 255, 255);
    Pixels want;
    for (int y = 0; y <= 3; y++) want.insert({12, y}), want.insert({13, y});
    EXPECT_EQ(plotted(), want);
}

TEST_F(TextTest, CodesWithoutGlyphAdvanceLikeASpace) {
    // A code with no glyph must plot exactly what a space plots. It still advances one cell, so
    // three cells from x 20 leave the pen at 44.
    format_text_line("AA");
    draw_text_large(20, 100, 255, 255, 255);
    const Pixels spaced = [] {
        clear_screen();
        format_text_line("A A");
        draw_text_large(20, 100, 255, 255, 255);
        return plotted();
    }();
    for (int code : {1, 9, 31, 127, 128, 200, 255}) {
        clear_screen();
        text_line[0] = 'A';
        text_line[1] = static_cast<char>(code);
        text_line[2] = 'A';
        text_line[3] = '\0';
        draw_text_large(20, 100, 255, 255, 255);
        EXPECT_EQ(plotted(), spaced) << code;
        EXPECT_EQ(pen_x, 44) << code;
    }
}

TEST_F(TextTest, InkOnlyTheRestOfTheCellKeepsWhatLayUnder) {
    // Filling the image with 9s shows that pixels without ink keep their old bytes, while ink
    // takes the given colour with alpha 255.
    std::memset(screen_buffer, 9, OVERLAY_BUFFER_BYTES);
    format_text_line("A");
    draw_text_large(0, 12, 1, 2, 3);
    EXPECT_EQ(std::memcmp(pixel(0, 10), "\x09\x09\x09\x09", 4), 0);  // no ink
    EXPECT_EQ(std::memcmp(pixel(2, 10), "\x01\x02\x03\xff", 4), 0);  // ink
}

TEST_F(TextTest, TextsFarOutsideTheImageAreHarmless) {
    // Every renderer is given positions at and near the int limits with a 255-character line, and
    // none of them may plot a pixel.
    format_text_line("%s", std::string(255, 'W').c_str());
    const int places[][2] = {{INT_MAX, INT_MAX}, {INT_MIN, INT_MIN}, {INT_MAX - 3, 100},
                             {100, INT_MIN + 3}, {INT_MIN, 100},     {100, INT_MAX}};
    for (const auto& at : places) {
        draw_text_large(at[0], at[1], 255, 255, 255);
        draw_string_large_flipped(text_line, at[0], at[1], 255, 255, 255);
        draw_text_small(at[0], at[1], 255, 255, 255);
        draw_text_small_shadowed(at[0], at[1], 255, 255, 255);
        draw_text_narrow(at[0], at[1], 255, 255, 255);
        draw_text_small_flipped(at[0], at[1], 255, 255, 255, 0);
    }
    EXPECT_TRUE(plotted().empty());
}

// ---- every renderer's placement ------------------------------------------------

struct Renderer {
    const char* name;
    std::function<void(int x, int y)> draw;
    const char* const* font;
    int entries;
    bool large;
    int row_sign, row_offset, column_offset, extra_column;
};

const Renderer renderers[] = {
    {"large", [](int x, int y) { draw_text_large(x, y, 255, 255, 255); }, font_large, 256, true, -1,
     0, 0, 0},
    {"large flipped",
     [](int x, int y) { draw_string_large_flipped(text_line, x, y, 255, 255, 255); }, font_large,
     256, true, 1, 0, 0, 0},
    {"small", [](int x, int y) { draw_text_small(x, y, 255, 255, 255); }, font_small, 128, false,
     -1, 2, 0, 0},
    {"narrow", [](int x, int y) { draw_text_narrow(x, y, 255, 255, 255); }, font_narrow, 256, false,
     1, -2, 1, 0},
    {"small flipped", [](int x, int y) { draw_text_small_flipped(x, y, 255, 255, 255, 5); },
     font_small, 128, false, 1, -2, 0, 1},
};

// Where the glyph table puts every ink pixel of the text.
Pixels expected(const Renderer& rd, const std::string& text, int x, int y) {
    // Codes at or beyond the table's entries count as having no glyph. Large text reads rows 1 to
    // 12 and advances 8 whatever it draws. Small text reads rows 1 to 9, takes its width from the
    // glyph, or from space when there is none, and advances width + 1.
    Pixels want;
    int pen = x;
    for (char ch : text) {
        const int code = static_cast<uint8_t>(ch);
        const char* g = code < rd.entries ? rd.font[code] : nullptr;
        if (rd.large) {
            for (int i = 1; g && i <= 12; i++)
                for (int j = 0; j < 8; j++)
                    if (large_ink(g, i, j))
                        want.insert({pen + j, y + rd.row_sign * i + rd.row_offset});
            pen += 8;
            continue;
        }
        const int w = (g ? g : rd.font[' '])[0] - '0';
        for (int i = 1; g && i <= 9; i++)
            for (int j = 0; j < w + rd.extra_column; j++)
                if (small_ink(g, i, j))
                    want.insert({pen + j + rd.column_offset, y + rd.row_sign * i + rd.row_offset});
        pen += w + 1;
    }
    return want;
}

TEST_F(TextTest, EveryRendererPlacesItsGlyphsAsItsTableSays) {
    // The texts include '|', '_' and '!' to reach the table's edge rows and columns, and \x01 for
    // a code with no glyph.
    const std::string texts[] = {"AB", "Wi!_", "Mg|q", "a\x01z", "0123456789"};
    for (const Renderer& rd : renderers) {
        for (const std::string& text : texts) {
            clear_screen();
            format_text_line("%s", text.c_str());
            rd.draw(40, 120);
            EXPECT_EQ(plotted(), expected(rd, text, 40, 120)) << rd.name << " '" << text << "'";
        }
    }
}

// 'A' drawn at (0, 10) by each renderer: its top and bottom ink, worked out by hand.
TEST_F(TextTest, EachRendererPutsTheTopAndFootOfAWhereItsRowsGo) {
    struct Case {
        int renderer;
        Pixels must;
        Pixels must_not;
    };
    // For the small renderer, y - i + 2 sends rows 3 to 7 of 'A' to y 9 down to 5, so the apex is
    // (1, 9) and the feet are (0, 5) and (2, 5).
    const Case cases[] = {
        {0, {{2, 8}, {3, 8}, {0, 0}, {5, 0}}, {{2, 9}, {0, 10}}},       // large: rows 9 .. -2
        {1, {{2, 12}, {3, 12}, {0, 20}, {5, 20}}, {{2, 11}, {0, 21}}},  // flipped: rows 11 .. 22
        {2, {{1, 9}, {0, 5}, {2, 5}}, {{1, 10}, {0, 4}, {1, 8}}},       // small: rows 11 .. 3
        {3, {{2, 11}, {3, 11}, {1, 15}, {4, 15}}, {{1, 11}, {0, 15}}},  // narrow: one column right
        {4, {{1, 11}, {0, 15}, {2, 15}}, {{1, 10}, {3, 15}}},           // small flipped
    };
    for (const Case& c : cases) {
        clear_screen();
        format_text_line("A");
        renderers[c.renderer].draw(0, 10);
        const Pixels p = plotted();
        for (const Pixel& q : c.must)
            EXPECT_TRUE(p.count(q))
                << renderers[c.renderer].name << " " << q.first << "," << q.second;
        for (const Pixel& q : c.must_not)
            EXPECT_FALSE(p.count(q))
                << renderers[c.renderer].name << " " << q.first << "," << q.second;
    }
}

// Codes 96 and above fall outside the small table's 128 entries or have no glyph there. The model
// then draws nothing and advances by the space's width plus one.
TEST_F(TextTest, SmallRenderersHandleCodesBeyondTheirFonts) {
    for (const Renderer& rd : renderers) {
        for (int code : {96, 126, 127, 128, 255}) {
            clear_screen();
            text_line[0] = 'A';
            text_line[1] = static_cast<char>(code);
            text_line[2] = 'A';
            text_line[3] = '\0';
            rd.draw(40, 120);
            EXPECT_EQ(plotted(), expected(rd, std::string(text_line), 40, 120))
                << rd.name << " " << code;
        }
    }
}

TEST_F(TextTest, SmallAndNarrowAdvanceByWidthPlusOne) {
    format_text_line("MiA");  // widths 5, 1, 3 in the small font
    draw_text_small(10, 100, 255, 255, 255);
    // Advances are width + 1, so M, i and A give 6 + 2 + 4 from x 10, ending at 22. glyph_width
    // keeps the last glyph's width, 3.
    EXPECT_EQ(pen_x, 10 + 6 + 2 + 4);
    EXPECT_EQ(glyph_width, 3);
    format_text_line("MiA");  // widths 5, 3, 4 in the narrow font
    draw_text_narrow(10, 100, 255, 255, 255);
    EXPECT_EQ(pen_x, 10 + 6 + 4 + 5);
}

TEST_F(TextTest, FlippedSmallKeepsTheSharedStateUntouched) {
    // Distinctive preset values show that draw_text_small_flipped neither reads nor writes pen_x,
    // glyph_index or glyph_width.
    pen_x = 11;
    glyph_index = 22;
    glyph_width = 33;
    format_text_line("ABC");
    draw_text_small_flipped(40, 120, 255, 255, 255, 0);
    EXPECT_EQ(pen_x, 11);
    EXPECT_EQ(glyph_index, 22);
    EXPECT_EQ(glyph_width, 33);
    EXPECT_FALSE(plotted().empty());
}

TEST_F(TextTest, ShadowedSmallDrawsBlackOneRowHigherThenTheColour) {
    format_text_line("A");
    draw_text_small_shadowed(50, 100, 255, 255, 255);
    // 'A' rows 3 to 7 land on y 99 to 95; the shadow on 100 to 96.
    const uint8_t white[] = {255, 255, 255, 255}, black[] = {0, 0, 0, 255};
    // The black shadow is drawn one row above the white glyph: row 3 lands on y 100 for the shadow
    // and y 99 for the glyph. Because the colour is drawn second, it wins wherever both have ink.
    EXPECT_EQ(std::memcmp(pixel(51, 100), black, 4), 0);  // shadow of the apex, uncovered
    EXPECT_EQ(std::memcmp(pixel(51, 99), white, 4), 0);   // apex over shadow row
    EXPECT_EQ(std::memcmp(pixel(50, 96), white, 4), 0);   // both ink: white wins
    EXPECT_EQ(std::memcmp(pixel(50, 95), white, 4), 0);
    EXPECT_EQ(screen_buffer[(94 * OVERLAY_WIDTH + 50) * 4 + 3], 0);  // below both
}

}  // namespace
