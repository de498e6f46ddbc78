// Paints the game's 21 pictures and writes them as 24-bit bitmaps:
//   make_pictures <folder>
// The same bytes on every run: nothing here depends on time or on the C
// library's generator.
#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/pictures.h"

namespace {

// Pairs a file name with the function that paints it; each function is called once, just before
// its file is written, and the names match those bitmap_slots loads.
struct Picture {
    const char* file;
    paint::Canvas (*make)();
};

// Slots 0-6 and 10-23, in slot order.
const Picture all_pictures[] = {
    {"structure_castle.bmp", pictures::castle_stone},
    {"brickold2.bmp", pictures::old_brick_red},
    {"ZENTAL.bmp", pictures::zental_floor},
    {"KESTRALON.bmp", pictures::kestralon_rock},
    {"brickold3.bmp", pictures::old_brick_long},
    {"item_whale_blade.bmp", pictures::whale_blade},
    {"QARN.bmp", pictures::qarn},
    {"unit_green_slime.bmp", pictures::green_slime},
    {"unit_nabos.bmp", pictures::nabos},
    {"unit_serpent.bmp", pictures::serpent},
    {"unit_giant_spider.bmp", pictures::giant_spider},
    {"unit_serpent_fire.bmp", pictures::fire_serpent},
    {"unit_giant_worm.bmp", pictures::giant_worm},
    {"unit_floating_eye.bmp", pictures::floating_eye},
    {"unit_gelatinous_cube.bmp", pictures::gelatinous_cube},
    {"unit_ogre.bmp", pictures::ogre},
    {"unit_mage_eye.bmp", pictures::mage_eye},
    {"unit_minotor.bmp", pictures::minotaur},
    {"unit_mantis.bmp", pictures::mantis},
    {"unit_dragon_hydra.bmp", pictures::dragon_hydra},
    {"unit_pleidian.bmp", pictures::pleidian},
};

}  // namespace

// Exits 2 on a wrong argument count, 1 if any picture could not be written, else 0.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_pictures <folder>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code error;
    // The error_code overload does not throw; if the folder cannot be made, the writes into it are
    // left to fail and be reported one by one.
    std::filesystem::create_directories(folder, error);
    int failed = 0;
    // A failed write does not stop the loop, so every picture is attempted and failed counts the
    // misses.
    for (const Picture& p : all_pictures) {
        const std::string path = (folder / p.file).string();
        if (!paint::write_bitmap(p.make(), path)) {
            std::fprintf(stderr, "make_pictures: cannot write %s\n", path.c_str());
            failed++;
        }
    }
    return failed ? 1 : 0;
}
