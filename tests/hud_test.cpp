// The HUD and the score screen, compared pixel by pixel with the same texts
// drawn by draw_text_large.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "overlay/overlay.h"
#include "overlay/text.h"
#include "scene/frame.h"
#include "scene/lights.h"
#include "world/world.h"

namespace {

// Four bytes per pixel over the whole overlay; every clear and the comparison loop cover exactly
// this many bytes of screen_buffer.
constexpr int IMAGE_BYTES = OVERLAY_WIDTH * OVERLAY_HEIGHT * 4;

// One expected text line, with the position that draw_text_large is given for it.
struct Line {
    int x, y;
    std::string text;
};

// Builds an expected line from the counters' current values; snprintf into 256 bytes cuts a longer
// result instead of overrunning the buffer.
std::string format(const char* fmt, auto... values) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, fmt, values...);
    return buffer;
}

class Hud : public testing::Test {
protected:
    // Allocates the world and overlay buffers only when their pointers are still null, so buffers
    // left by an earlier suite are reused.
    static void SetUpTestSuite() {
        if (!block_grid) allocate_world();
        if (!screen_buffer) allocate_overlay_buffers();
    }
    // Each test starts from reset grids and the normal HUD, because ScoreScreenEndings and
    // ExtremeValuesStayInsideTheTextLine switch retirement_screen to 1.
    void SetUp() override {
        reset_grids();
        retirement_screen = 0;
    }

    // What draw_frame_texts plots into a black image.
    static std::vector<uint8_t> frame_texts() {
        std::memset(screen_buffer, 0, IMAGE_BYTES);
        draw_frame_texts();
        // Returns a copy because drawn() clears and redraws the same screen_buffer next.
        return {screen_buffer, screen_buffer + IMAGE_BYTES};
    }

    // The same lines drawn one by one, white, into a black image.
    static std::vector<uint8_t> drawn(const std::vector<Line>& lines) {
        std::memset(screen_buffer, 0, IMAGE_BYTES);
        for (const Line& line : lines) {
            // Passing the text through "%s" keeps it from being read as a format; draw_text_large
            // then draws whatever format_text_line left in the line.
            format_text_line("%s", line.text.c_str());
            draw_text_large(line.x, line.y, 255, 255, 255);
        }
        return {screen_buffer, screen_buffer + IMAGE_BYTES};
    }

    static void expect_texts(const std::vector<Line>& lines) {
        const std::vector<uint8_t> actual = frame_texts();
        const std::vector<uint8_t> expected = drawn(lines);
        // Steps one pixel (4 bytes) at a time and stops at the first difference: with a width of
        // 320, byte 2580 is pixel 645, reported as (5, 2).
        for (int i = 0; i < IMAGE_BYTES; i += 4) {
            if (std::memcmp(&actual[i], &expected[i], 4) != 0) {
                ADD_FAILURE() << "first difference at pixel (" << (i / 4) % OVERLAY_WIDTH << ", "
                              << (i / 4) / OVERLAY_WIDTH << ")";
                return;
            }
        }
    }

    // Rows are 12 apart; the title sits 21 above F1, and the size keys are 24 above the level
    // keys.
    static std::vector<Line> key_menu() {
        return {{6, 239, "VORNHALL (ESC CLOSE) (M MOVE)"},
                {6, 218, "F1 320x240"},
                {6, 206, "F2 640x480"},
                {6, 194, "F3 960x720"},
                {6, 182, "F4 1280x960"},
                {6, 158, "F5 CASTLE"},
                {6, 146, "F6 BRICKOLD2"},
                {6, 134, "F7 ZENTAL"},
                {6, 122, "F8 KSTN"},
                {6, 110, "F9 BRICKOLD3"}};
    }

    // Every HUD line but the guarded "block=" line.
    static std::vector<Line> hud_without_block() {
        // Formats from the counters as they are at the call, so a test sets its counters before
        // asking for the expected lines.
        std::vector<Line> lines = {
            {9, 66,
             format("Bl=%d Mo=%d(%d) QARN=%d", blade_items_left, monsters_left, monster_level_sum,
                    qarn_left)},
            {9, 42,
             format("SX=%d,SY=%d,SZ=%d L=%d Blade=%d", cell_x, cell_y, cell_z, near_light_count,
                    blades_carried)},
            {9, 30, "OpenGL 320x240 viewport scaning."},
            {9, 18, HUD_CREDIT_LINE},
        };
        for (const Line& line : key_menu()) lines.push_back(line);
        return lines;
    }

    // Four fixed lines, then the case's ending lines, then the two closing lines; destroyed goes
    // through %d, so a negative count keeps its sign.
    static std::vector<Line> score_screen(int destroyed, std::vector<Line> ending) {
        std::vector<Line> lines = {{9, 126, "You have fought day and night, "},
                                   {9, 114, "terrible unslaught, and get the "},
                                   {9, 102, "following score. You have "},
                                   {9, 90, format("destroyed %d monsters.", destroyed)}};
        for (const Line& line : ending) lines.push_back(line);
        lines.push_back({9, 30, "Press R to end retirement screen."});
        lines.push_back({9, 18, SCORE_CREDIT_LINE});
        return lines;
    }
};

TEST(HudCredits, FitAtTheirColumn) {
    // 38 characters of 8 columns from x = 9 end inside the 320 columns.
    EXPECT_LT(std::strlen(HUD_CREDIT_LINE), 38u);
    EXPECT_LT(std::strlen(SCORE_CREDIT_LINE), 38u);
}

TEST_F(Hud, ShowsTheCountersThePositionAndTheKeyMenu) {
    blade_items_left = 99999;
    monsters_left = 9876;
    monster_level_sum = 70001;
    qarn_left = 419;
    cell_x = 12;
    cell_y = 200;
    cell_z = 3;
    near_light_count = 11;
    blades_carried = 42;
    view_radius = 24;
    // The expected line reads block=0 for this cell.
    block_grid[cell_index(12, 200, 3)] = BLOCK_OPEN;
    std::vector<Line> lines = hud_without_block();
    lines.push_back({9, 54, "block=0 view=24 1-2,T,R,L,[] and click"});
    expect_texts(lines);
}

// 0 < x < 255 and 0 < y < 255, but z up to the last level 255; the byte shown
// is the raw one, whatever a slot brought.
TEST_F(Hud, BlockLineGuard) {
    // A position for the player's cell and whether the "block=" line is expected at y = 54.
    struct Case {
        int32_t x, y, z;
        bool shown;
    };
    const Case cases[] = {
        {100, 100, 100, true}, {1, 1, 1, true},       {254, 254, 254, true},
        {100, 100, 255, true}, {0, 100, 100, false},  {255, 100, 100, false},
        {100, 0, 100, false},  {100, 255, 100, false}, {100, 100, 0, false},
        {100, 100, 256, false}, {-1, 100, 100, false}, {INT32_MIN, INT32_MAX, 100, false},
        {100, 100, INT32_MAX, false},
    };
    view_radius = 12;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << ", " << c.z);
        cell_x = c.x;
        cell_y = c.y;
        cell_z = c.z;
        std::vector<Line> lines = hud_without_block();
        if (c.shown) {
            // The grid is written only for the shown cases, whose coordinates all lie inside the
            // guard's ranges.
            block_grid[cell_index(c.x, c.y, c.z)] = 7;
            lines.push_back({9, 54, "block=7 view=12 1-2,T,R,L,[] and click"});
        }
        expect_texts(lines);
    }
}

TEST_F(Hud, ScoreScreenEndings) {
    const Line vought7 = {9, 78, "The QARN have voughted 7 "};
    struct Case {
        int32_t monsters_left, qarn_left;
        int destroyed;
        std::vector<Line> ending;
    };
    // Across these cases, destroyed is 10000 minus monsters_left (-5 gives 10005), and the vought
    // count is 420 minus qarn_left: 419 gives 1, 413 gives 7, both "almost slauthered"; 412 gives
    // 8, "conquishment"; 420 and 421 give no vought line.
    const std::vector<Case> cases = {
        // Before the first census every counter reads 0.
        {0, 0, 10000,
         {{9, 78, "The QARN have voughted 420 "},
          {9, 66, "times , conquishment !"},
          {9, 54, "You have ended the game !"}}},
        {1, 420, 9999, {{9, 66, "It is impossible to "}, {9, 54, "anihilate them entirely !"}}},
        {0, 420, 10000, {{9, 66, "You have succeded to "}, {9, 54, "anihilate them entirely !"}}},
        {-5, 420, 10005, {{9, 66, "You have succeded to "}, {9, 54, "anihilate them entirely !"}}},
        {5000, 419, 5000, {{9, 78, "The QARN have voughted 1 "}, {9, 66, "times , almost slauthered !"}}},
        {5000, 413, 5000, {vought7, {9, 66, "times , almost slauthered !"}}},
        {5000, 412, 5000,
         {{9, 78, "The QARN have voughted 8 "},
          {9, 66, "times , conquishment !"},
          {9, 54, "You have ended the game !"}}},
        // More QARN or monsters than generation places: a negative reach counts
        // as none, a negative number of destroyed monsters keeps its sign.
        {20000, 500, -10000, {{9, 66, "It is impossible to "}, {9, 54, "anihilate them entirely !"}}},
        {0, 421, 10000, {{9, 66, "You have succeded to "}, {9, 54, "anihilate them entirely !"}}},
    };
    // Set once, so every case below is drawn as the score screen.
    retirement_screen = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "monsters " << c.monsters_left << ", qarn " << c.qarn_left);
        monsters_left = c.monsters_left;
        qarn_left = c.qarn_left;
        expect_texts(score_screen(c.destroyed, c.ending));
    }
}

// No counter, however large or negative, can overrun the text line or
// overflow the score's differences.
TEST_F(Hud, ExtremeValuesStayInsideTheTextLine) {
    // Every counter gets the same extreme on both screens; the only check here is that the
    // formatted text still ends inside text_line.
    for (int32_t v : {INT32_MIN, INT32_MAX, -1}) {
        blade_items_left = monsters_left = monster_level_sum = qarn_left = v;
        blades_carried = near_light_count = view_radius = v;
        cell_x = cell_y = cell_z = v;
        for (int screen : {0, 1}) {
            retirement_screen = screen;
            frame_texts();
            // strlen below the array size means the terminator was written within text_line.
            EXPECT_LT(std::strlen(text_line), sizeof text_line);
        }
    }
    retirement_screen = 1;
    monsters_left = INT32_MIN;
    qarn_left = INT32_MIN;
    // 10000 - INT32_MIN and 420 - INT32_MIN wrap as 32-bit values.
    expect_texts(score_screen(INT32_MIN + 10000,
                              {{9, 66, "It is impossible to "}, {9, 54, "anihilate them entirely !"}}));
}

}  // namespace
