/*
 * Tests the overlay's line and crosshair drawing by clearing the screen buffer, drawing, and
 * comparing the set of plotted pixels, read back by plotted_pixels, with expected sets built from
 * the row, column, run and joined helpers. Each test starts from freshly allocated, zeroed buffers
 * and a reset seam, and loops clear the buffer again before every case because plotted reads the
 * whole buffer. The crosshair tests place a window and cursor through the seam and check how
 * screen coordinates map to overlay pixels, with y flipped, and how arms leaving the overlay are
 * clipped.
 */
#include "overlay/lines.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "overlay/overlay.h"
#include "tests/support/overlay_pixels.h"
#include "platform/seam.h"

namespace {

using Pixel = OverlayPixel;
using Pixels = OverlayPixels;

Pixels plotted() { return plotted_pixels(); }

Pixels run(const std::vector<Pixel>& points) { return Pixels(points.begin(), points.end()); }

// Both ends are inclusive, so row(5, 0, 3) is the four pixels x = 0..3 on y = 5, and a from
// greater than to gives an empty set.
Pixels row(int y, int from, int to) {
    Pixels p;
    for (int x = from; x <= to; x++) p.insert({x, y});
    return p;
}

Pixels column(int x, int from, int to) {
    Pixels p;
    for (int y = from; y <= to; y++) p.insert({x, y});
    return p;
}

// Takes a by value, so the caller's set is untouched and the union is built in the copy.
Pixels joined(Pixels a, const Pixels& b) {
    a.insert(b.begin(), b.end());
    return a;
}

class LinesTest : public testing::Test {
   protected:
    void SetUp() override {
        allocate_overlay_buffers();
        // Only the pixels drawn by this test may be nonzero, or plotted would report them too.
        std::memset(screen_buffer, 0, OVERLAY_BUFFER_BYTES);
        seam::reset();
        seam::record_sleeps(true);
    }
    void TearDown() override { seam::reset(); }
};

TEST_F(LinesTest, PixelsOfTheLineRoutine) {
    struct Case {
        int x0, y0, x1, y1;
        Pixels want;
    };
    // The first two cases show that a line is not symmetric: from (0,0) to (10,1) the single minor
    // step comes at the last pixel, so the row lies on y = 0, while the reversed line keeps y = 1
    // until its end at (0,0).
    const Case cases[] = {
        {0, 0, 10, 1, joined(row(0, 0, 9), {{10, 1}})},
        {10, 1, 0, 0, joined(row(1, 1, 10), {{0, 0}})},
        {0, 0, 10, 5,
         run({{0, 0},
              {1, 0},
              {2, 1},
              {3, 1},
              {4, 2},
              {5, 2},
              {6, 3},
              {7, 3},
              {8, 4},
              {9, 4},
              {10, 5}})},
        {0, 0, 1, 10, joined(column(0, 0, 9), {{1, 10}})},
        {5, 5, 0, 0, run({{5, 5}, {4, 4}, {3, 3}, {2, 2}, {1, 1}, {0, 0}})},
        {7, 7, 7, 7, {{7, 7}}},
        {20, 30, 14, 30, row(30, 14, 20)},
        {3, 9, 3, 2, column(3, 2, 9)},
        // minor step after k steps: floor(((k + 1) * 2 - 1) / 6)
        {0, 0, 6, -2, run({{0, 0}, {1, 0}, {2, 0}, {3, -1}, {4, -1}, {5, -1}, {6, -2}})},
    };
    for (const Case& c : cases) {
        std::memset(screen_buffer, 0, OVERLAY_BUFFER_BYTES);
        // Shifting every case by 100 keeps negative ends such as y = -2 inside the overlay, so
        // clipping removes no expected pixel.
        draw_line(c.x0 + 100, c.y0 + 100, c.x1 + 100, c.y1 + 100, 255, 255, 255);
        Pixels want;
        for (const Pixel& p : c.want) want.insert({p.first + 100, p.second + 100});
        EXPECT_EQ(plotted(), want) << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1;
    }
}

TEST_F(LinesTest, LineEndsOnItsEndPointAndHasOnePixelPerMajorStep) {
    for (int x1 = 150; x1 <= 170; x1 += 3) {
        for (int y1 = 110; y1 <= 130; y1 += 4) {
            std::memset(screen_buffer, 0, OVERLAY_BUFFER_BYTES);
            draw_line(160, 120, x1, y1, 1, 2, 3);
            const Pixels p = plotted();
            // One pixel per step along the longer axis plus the start. For x1 = 150 and y1 = 110,
            // max(10, 10) = 10 gives 11 pixels.
            const size_t major = std::max(std::abs(x1 - 160), std::abs(y1 - 120));
            EXPECT_EQ(p.size(), major + 1) << x1 << "," << y1;
            EXPECT_TRUE(p.count({x1, y1}));
            EXPECT_TRUE(p.count({160, 120}));
        }
    }
    // The last line drawn starts at (160,120), so that pixel holds the colour. Each pixel is 4
    // bytes in rows of OVERLAY_WIDTH, and the fourth byte is set to 255.
    const uint8_t* px = screen_buffer + (120 * OVERLAY_WIDTH + 160) * 4;
    EXPECT_EQ(px[0], 1);
    EXPECT_EQ(px[1], 2);
    EXPECT_EQ(px[2], 3);
    EXPECT_EQ(px[3], 255);
}

TEST_F(LinesTest, LinesAreClippedPixelByPixel) {
    // A line from x = -3 to 3 keeps its on-screen part x = 0..3, so clipping drops single pixels
    // rather than the whole line.
    draw_line(-3, 5, 3, 5, 255, 255, 255);
    EXPECT_EQ(plotted(), row(5, 0, 3));
    std::memset(screen_buffer, 0, OVERLAY_BUFFER_BYTES);
    // Both lines lie entirely off-screen at the int limits, so neither may plot a pixel.
    draw_line(INT_MAX - 2, INT_MIN, INT_MAX, INT_MIN + 1, 255, 255, 255);
    draw_line(INT_MIN, INT_MAX, INT_MIN + 4, INT_MAX, 255, 255, 255);
    EXPECT_TRUE(plotted().empty());
}

// The window is 320 x 240 at the screen's corner, so a cursor at (x, 240 - y)
// maps to overlay pixel (x, y).
void cursor_at_overlay(int x, int y) {
    seam::set_window_rect({0, 0, 320, 240});
    seam::set_cursor(x, 240 - y);
}

TEST_F(LinesTest, CrosshairCases) {
    struct Case {
        int cx, cy;
        Pixels want;
    };
    // Each arm reaches 5 pixels from the centre. For example, a cursor at (-2,100) gives a row
    // from -7 to 3, clipped to 0..3, and its column is wholly off-screen. At (324,50) only x = 319
    // of the row remains.
    const Case cases[] = {
        {160, 120, joined(row(120, 155, 165), column(160, 115, 125))},
        {0, 0, joined(row(0, 0, 5), column(0, 1, 5))},
        {100, 240, column(100, 235, 239)},  // the cursor on the window's top row
        {330, 100, {}},
        {100, -6, {}},
        {-2, 100, row(100, 0, 3)},
        {324, 50, {{319, 50}}},
        {319, 239, joined(row(239, 314, 319), column(319, 234, 239))},
    };
    for (const Case& c : cases) {
        std::memset(screen_buffer, 0, OVERLAY_BUFFER_BYTES);
        cursor_at_overlay(c.cx, c.cy);
        draw_crosshair();
        EXPECT_EQ(plotted(), c.want) << c.cx << "," << c.cy;
    }
    std::memset(screen_buffer, 0, OVERLAY_BUFFER_BYTES);
    cursor_at_overlay(160, 120);
    draw_crosshair();
    // 11 row pixels plus 11 column pixels, less the shared centre, gives 21.
    EXPECT_EQ(plotted().size(), 21u);
    // (160,125) is the lower end of the vertical arm. It is written as white with an alpha of 255.
    const uint8_t* px = screen_buffer + (125 * OVERLAY_WIDTH + 160) * 4;
    EXPECT_EQ(std::memcmp(px, "\xff\xff\xff\xff", 4), 0);
}

TEST_F(LinesTest, CrosshairFollowsTheCursorInAScaledWindow) {
    // The window is three times the overlay. Across, 481 / 3 truncates to 160; up, (720 - 361) / 3
    // = 119.67 truncates to 119.
    seam::set_window_rect({0, 0, 960, 720});
    seam::set_cursor(481, 361);  // 160.33 across, 119.67 up: truncated
    draw_crosshair();
    EXPECT_EQ(plotted(), joined(row(119, 155, 165), column(160, 114, 124)));
}

TEST_F(LinesTest, CrosshairOfACursorFarOutsideATinyWindowStaysOut) {
    seam::set_window_rect({0, 0, 1, 1});
    // Each point is far outside the 1 x 1 window, and after mapping to overlay pixels both arms
    // must still fall wholly outside.
    const POINT far[] = {{INT_MAX, 0}, {INT_MIN, 0}, {0, INT_MAX}, {0, INT_MIN}};
    for (const POINT& p : far) {
        seam::set_cursor(p.x, p.y);
        draw_crosshair();
    }
    EXPECT_TRUE(plotted().empty());
}

}  // namespace
