// Draws the game's texts over the backdrop as the game shows them and writes
// the overlay as binary PPM files, top row first, for looking at the fonts:
//   text_preview <folder>
// writes hud.ppm, score.ppm, progress.ppm and fonts.ppm into the folder.
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "overlay/overlay.h"
#include "overlay/text.h"
#include "scene/frame.h"
#include "scene/lights.h"
#include "world/random.h"
#include "world/world.h"

namespace {

// A text and its position in overlay pixels.
struct Line {
    int x, y;
    const char* text;
};

// Each picture starts from a fresh backdrop, so texts drawn for the previous picture do not show;
// pixels take 4 bytes.
void start_from_backdrop() {
    std::memcpy(screen_buffer, backdrop_buffer, OVERLAY_WIDTH * OVERLAY_HEIGHT * 4);
}

// draw_text_large takes no text, so it draws the line format_text_line has just set.
void draw_lines(const Line* lines, int count, int r, int g, int b) {
    for (int i = 0; i < count; i++) {
        format_text_line("%s", lines[i].text);
        draw_text_large(lines[i].x, lines[i].y, r, g, b);
    }
}

bool write_ppm(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    // Only the first three bytes of each pixel are written, as red, green and blue.
    std::fprintf(f, "P6\n%d %d\n255\n", OVERLAY_WIDTH, OVERLAY_HEIGHT);
    // Rows go out from the last buffer row to the first, so the file's first row is the buffer's
    // last.
    for (int y = OVERLAY_HEIGHT - 1; y >= 0; y--) {
        for (int x = 0; x < OVERLAY_WIDTH; x++)
            std::fwrite(screen_buffer + (y * OVERLAY_WIDTH + x) * 4, 1, 3, f);
    }
    return std::fclose(f) == 0;
}

// y falls by 20 per line, so the lines stack at a fixed spacing.
const Line progress[] = {
    {20, 200, "Saving dungeon maps"}, {20, 180, "Saving flag maps"},
    {20, 160, "Saving variables"},    {20, 140, "Loading dungeon maps"},
    {20, 120, "Loading flag maps"},   {20, 100, "Loading variables"},
};

void draw_fonts() {
    // Every byte set to 40: a plain dark ground in place of the backdrop.
    std::memset(screen_buffer, 40, OVERLAY_WIDTH * OVERLAY_HEIGHT * 4);
    char row[64];
    // Rows of up to 32 characters cover codes 32 to 126: 32–63, 64–95 and 96–126, with n counting
    // the rows.
    for (int first = 32, n = 0; first < 127; first += 32, n++) {
        int k = 0;
        for (int c = first; c < first + 32 && c < 127; c++) row[k++] = static_cast<char>(c);
        row[k] = '\0';
        format_text_line("%s", row);
        // Each font has its own band, its rows stepping by 14 for the large font and 12 for the
        // others.
        draw_text_large(2, 238 - 14 * n, 255, 255, 255);
        draw_text_small(2, 180 - 12 * n, 255, 255, 255);
        draw_text_small_shadowed(160, 180 - 12 * n, 255, 255, 160);
        draw_text_narrow(2, 130 - 12 * n, 255, 255, 255);
        draw_string_large_flipped(row, 2, 40 - 14 * n, 255, 200, 200);
    }
    format_text_line("The quick brown fox jumps over the lazy dog.");
    draw_text_small(2, 84, 255, 255, 255);
    draw_text_narrow(180, 84, 255, 255, 255);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : ".";
    allocate_overlay_buffers();
    // A fixed seed makes every run produce the same pictures.
    talmir::srand(1);
    build_backdrop();

    init_plane_size();
    allocate_world();
    reset_grids();

    // The frame's own texts, with some of the widest numbers they can show.
    blade_items_left = INT32_MIN;
    monsters_left = 15;
    monster_level_sum = 74811;
    qarn_left = 1;
    near_light_count = 24;
    blades_carried = 12;
    start_from_backdrop();
    // Selects which texts draw_frame_texts draws: 0 for the hud picture, 1 for the score picture.
    retirement_screen = 0;
    draw_frame_texts();
    bool ok = write_ppm(folder + "/hud.ppm");

    start_from_backdrop();
    retirement_screen = 1;
    draw_frame_texts();
    // The write comes before && ok, so every file is written even after a failure.
    ok = write_ppm(folder + "/score.ppm") && ok;

    start_from_backdrop();
    draw_lines(progress, sizeof progress / sizeof progress[0], 255, 255, 0);
    ok = write_ppm(folder + "/progress.ppm") && ok;

    draw_fonts();
    ok = write_ppm(folder + "/fonts.ppm") && ok;
    // Exits with 1 when any file failed.
    return ok ? 0 : 1;
}
