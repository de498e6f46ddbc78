// The frame's texts: the HUD with its key menu, or the score screen.
#include <cstdint>

#include "overlay/text.h"
#include "scene/frame.h"
#include "scene/lights.h"
#include "world/generate.h"
#include "world/world.h"

namespace {

struct PlacedText {
    int x, y;
    const char* text;
};

// The title lies in the backdrop's blue band; the lines under it name what
// F1 to F9 do, whatever the current window size and wall set.
constexpr PlacedText key_menu[] = {
    {6, 239, "VORNHALL (ESC CLOSE) (M MOVE)"},
    {6, 218, "F1 320x240"},
    {6, 206, "F2 640x480"},
    {6, 194, "F3 960x720"},
    {6, 182, "F4 1280x960"},
    {6, 158, "F5 CASTLE"},
    {6, 146, "F6 BRICKOLD2"},
    {6, 134, "F7 ZENTAL"},
    {6, 122, "F8 KSTN"},
    {6, 110, "F9 BRICKOLD3"},
};

constexpr PlacedText score_opening[] = {
    {9, 126, "You have fought day and night, "},
    {9, 114, "terrible unslaught, and get the "},
    {9, 102, "following score. You have "},
};

void draw_white(int x, int y) { draw_text_large(x, y, 255, 255, 255); }

void draw_placed(const PlacedText& t) {
    format_text_line("%s", t.text);
    draw_white(t.x, t.y);
}

// The differences wrap as 32-bit values would, so no counter can overflow them.
int32_t difference(int32_t start, int32_t left) {
    return static_cast<int32_t>(static_cast<uint32_t>(start) - static_cast<uint32_t>(left));
}

// The player's raw block byte is shown only inside the grid's x and y faces;
// on z the last level counts as well.
bool block_line_shown() {
    return cell_x > 0 && cell_x < map_side - 1 && cell_y > 0 && cell_y < map_side - 1 && cell_z > 0 &&
           cell_z < map_levels;
}

void draw_hud() {
    format_text_line("Bl=%d Mo=%d(%d) QARN=%d", blade_items_left, monsters_left, monster_level_sum,
                     qarn_left);
    draw_white(9, 66);
    format_text_line("SX=%d,SY=%d,SZ=%d L=%d Blade=%d", cell_x, cell_y, cell_z, near_light_count,
                     blades_carried);
    draw_white(9, 42);
    format_text_line("%s", "OpenGL 320x240 viewport scaning.");
    draw_white(9, 30);
    format_text_line("%s", HUD_CREDIT_LINE);
    draw_white(9, 18);
    if (block_line_shown()) {
        format_text_line("block=%d view=%d 1-2,T,R,L,[] and click",
                         block_grid[cell_index(cell_x, cell_y, cell_z)], view_radius);
        draw_white(9, 54);
    }
    for (const PlacedText& t : key_menu) draw_placed(t);
}

// The ending lines between the monsters line and the closing lines.
void draw_ending(int32_t monsters_destroyed, int32_t qarn_reached) {
    if (qarn_reached <= 0) {
        if (monsters_destroyed >= START_MONSTERS)
            format_text_line("%s", "You have succeded to ");
        else
            format_text_line("%s", "It is impossible to ");
        draw_white(9, 66);
        format_text_line("%s", "anihilate them entirely !");
        draw_white(9, 54);
        return;
    }
    format_text_line("The QARN have voughted %d ", qarn_reached);
    draw_white(9, 78);
    if (qarn_reached <= 7) {
        format_text_line("%s", "times , almost slauthered !");
        draw_white(9, 66);
        return;
    }
    format_text_line("%s", "times , conquishment !");
    draw_white(9, 66);
    format_text_line("%s", "You have ended the game !");
    draw_white(9, 54);
}

// The retirement screen; its score holds for every world, generated or loaded.
void draw_score() {
    const int32_t monsters_destroyed = difference(START_MONSTERS, monsters_left);
    const int32_t qarn_reached = difference(START_QARN, qarn_left);
    for (const PlacedText& t : score_opening) draw_placed(t);
    format_text_line("destroyed %d monsters.", monsters_destroyed);
    draw_white(9, 90);
    draw_ending(monsters_destroyed, qarn_reached);
    format_text_line("%s", "Press R to end retirement screen.");
    draw_white(9, 30);
    format_text_line("%s", SCORE_CREDIT_LINE);
    draw_white(9, 18);
}

}  // namespace

void draw_frame_texts() {
    if (retirement_screen == 0)
        draw_hud();
    else
        draw_score();
}
