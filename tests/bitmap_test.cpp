// The bitmap reader: pictures written by a real encoder (ImageMagick) and
// small hand-made files for every test of the header and the sizes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/seam.h"
#include "textures/bitmaps.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"
#include "world/world.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// seam::reset runs before and after each test, and allocate_images runs before each test, so every
// test starts from a fresh image table with sleeps recorded.
class Bitmaps : public testing::Test {
protected:
    void SetUp() override {
        seam::reset();
        seam::record_sleeps(true);
        allocate_images();
    }
    void TearDown() override {
        seam::reset();
    }

    WorkingFolder folder;
};

void write_file(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Writes v little-endian into bytes at to at + 3. The vector must already be long enough.
void put_le32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A 54-byte header as the reader looks at it, followed by `pixel_bytes` bytes
// counting up from 1.
Bytes bitmap_file(int32_t width, int32_t height, uint16_t bit_count, size_t pixel_bytes) {
    // Field offsets: file size at 2, pixel offset 54 at 10, info size 40 at 14, width at 18,
    // height at 22, one plane at 26, bit count at 28. All other fields stay zero. Pixel byte i is
    // (i + 1) mod 256.
    Bytes b(54 + pixel_bytes, 0);
    b[0] = 'B';
    b[1] = 'M';
    put_le32(b, 2, static_cast<uint32_t>(b.size()));
    put_le32(b, 10, 54);
    put_le32(b, 14, 40);
    put_le32(b, 18, static_cast<uint32_t>(width));
    put_le32(b, 22, static_cast<uint32_t>(height));
    b[26] = 1;
    b[28] = static_cast<uint8_t>(bit_count);
    b[29] = static_cast<uint8_t>(bit_count >> 8);
    for (size_t i = 0; i < pixel_bytes; ++i) b[54 + i] = static_cast<uint8_t>(i + 1);
    return b;
}

Bytes bitmap_file(int32_t width, int32_t height) {
    // Rows carry no padding: a 4 x 4 picture has 48 pixel bytes in 12-byte rows.
    return bitmap_file(width, height, 24, static_cast<size_t>(width) * height * 3);
}

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

// The colour of picture pixel (x, y), y counted from the top, for the
// encoded test pictures: every pixel its own.
Rgb picture_colour(int x, int y) {
    // Multiplying by 3 and by 5, both odd, keeps the colours distinct modulo 256: red differs for
    // every x below 256 and green for every y below 256, so each pixel of a 128 x 8 picture is
    // unique.
    return {static_cast<uint8_t>(x * 3 + 1), static_cast<uint8_t>(y * 5 + 2),
            static_cast<uint8_t>((x + y) % 256)};
}

// Writes the picture through ImageMagick, as a 24-bit bitmap.
void encode_picture(const fs::path& path, int width, int height) {
    // P6 rows run from top to bottom, so any flip seen after the load comes from the bitmap
    // encoding.
    std::string ppm = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            Rgb c = picture_colour(x, y);
            ppm += static_cast<char>(c.r);
            ppm += static_cast<char>(c.g);
            ppm += static_cast<char>(c.b);
        }
    fs::path source = path.string() + ".ppm";
    std::ofstream(source, std::ios::binary) << ppm;
    std::string command = "convert '" + source.string() + "' -type TrueColor 'BMP3:" + path.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    fs::remove(source);
    std::ifstream in(path, std::ios::binary);
    Bytes head(54);
    in.read(reinterpret_cast<char*>(head.data()), 54);
    // Checking the bit count here makes a palette encoding fail in this helper instead of in the
    // load under test.
    ASSERT_EQ(head[28], 24) << "the encoder wrote a 24-bit bitmap";
}

Rgb slot_pixel(int slot, int column, int row) {
    // Slot rows are width * 3 bytes with no padding. The size_t cast keeps row * width from
    // overflowing int.
    const uint8_t* p = images[slot].pixels + (static_cast<size_t>(row) * images[slot].width + column) * 3;
    return {p[0], p[1], p[2]};
}

// A recognisable loaded state, to show that a failed load leaves it alone.
void preload(int slot) {
    // The first stored triple is 1, 2, 3 in blue-green-red order, which expect_known reads back as
    // {3, 2, 1}.
    write_file("known.bmp", bitmap_file(4, 1));
    ASSERT_EQ(load_bitmap("known.bmp", slot), 1);
}

void expect_known(int slot) {
    EXPECT_EQ(images[slot].width, 4);
    EXPECT_EQ(images[slot].height, 1);
    EXPECT_EQ(images[slot].channels, 3);
    ASSERT_NE(images[slot].pixels, nullptr);
    EXPECT_EQ(slot_pixel(slot, 0, 0), (Rgb{3, 2, 1}));
}

void expect_empty(int slot) {
    EXPECT_EQ(images[slot].pixels, nullptr);
    EXPECT_EQ(images[slot].width, 0);
    EXPECT_EQ(images[slot].height, 0);
    EXPECT_EQ(images[slot].channels, 0);
}

TEST_F(Bitmaps, EncodedPicturesLoadInRgbOrderWithTheStoredRowsFirst) {
    const struct {
        int width, height;
    } sizes[] = {{64, 64}, {64, 32}, {4, 4}, {128, 8}, {8, 128}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(testing::Message() << s.width << " x " << s.height);
        encode_picture("picture.bmp", s.width, s.height);
        // The game-style path with a backslash reaches the file written under the plain name.
        ASSERT_EQ(load_bitmap(".\\picture.bmp", 12), 1);
        EXPECT_EQ(images[12].width, s.width);
        EXPECT_EQ(images[12].height, s.height);
        EXPECT_EQ(images[12].channels, 3);
        // The file stores the bottom row first, and so does the slot.
        for (int row = 0; row < s.height; ++row)
            for (int x = 0; x < s.width; ++x)
                ASSERT_EQ(slot_pixel(12, x, row), picture_colour(x, s.height - 1 - row))
                    << "row " << row << " x " << x;
    }
}

// 64 x 64 x 3 = 12288 pixel bytes. Each stored triple comes back reversed, including the last one
// at offsets 12285 to 12287.
TEST_F(Bitmaps, ExactFileLoadsAndSwapsEachTriple) {
    Bytes file = bitmap_file(64, 64);
    ASSERT_EQ(file.size(), 54u + 12288u);
    file[54] = 10;  // blue
    file[55] = 20;  // green
    file[56] = 30;  // red
    write_file("exact.bmp", file);
    ASSERT_EQ(load_bitmap("exact.bmp", 0), 1);
    EXPECT_EQ(images[0].width, 64);
    EXPECT_EQ(images[0].height, 64);
    EXPECT_EQ(slot_pixel(0, 0, 0), (Rgb{30, 20, 10}));
    EXPECT_EQ(slot_pixel(0, 63, 63), (Rgb{file[54 + 12287], file[54 + 12286], file[54 + 12285]}));
}

// Each case refuses the file and keeps the earlier picture. The size limit sits at width * height
// * 3 = INT32_MAX: 4 x 178956971 x 3 = 2147483652 is refused, while 4 x 178956970 x 3 = 2147483640
// passes the header check in the short-data test. Width 2 gives 6-byte rows and is refused. A bit
// count of 0x1800 has a low byte of 0 and is refused.
TEST_F(Bitmaps, RefusedHeadersLeaveTheSlotAsItWas) {
    Bytes wrong_b = bitmap_file(4, 4), wrong_m = bitmap_file(4, 4), swapped = bitmap_file(4, 4);
    wrong_b[0] = 'b';
    wrong_m[1] = 'N';
    swapped[0] = 'M';
    swapped[1] = 'B';
    Bytes too_short = bitmap_file(4, 4);
    too_short.resize(53);
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"empty file", {}},
        {"shorter than a header", too_short},
        {"signature b", wrong_b},
        {"signature BN", wrong_m},
        {"signature MB", swapped},
        {"32 bits", bitmap_file(4, 4, 32, 64)},
        {"8 bits", bitmap_file(4, 4, 8, 48)},
        {"bit count 24 in the high byte only", bitmap_file(4, 4, 0x1800, 48)},
        {"width 2, rows of 6 bytes", bitmap_file(2, 2, 24, 12)},
        {"width 0", bitmap_file(0, 4, 24, 0)},
        {"width -4", bitmap_file(-4, 4, 24, 48)},
        {"negative height (top-down)", bitmap_file(4, -4, 24, 48)},
        {"height 0", bitmap_file(4, 0, 24, 0)},
        {"widest and highest", bitmap_file(INT32_MAX - 3, INT32_MAX, 24, 0)},
        {"width times 3 past 32 bits", bitmap_file(0x40000000, 1, 24, 0)},
        {"size one row past the limit", bitmap_file(4, 178956971, 24, 0)},
        {"most negative sizes", bitmap_file(INT32_MIN, INT32_MIN, 24, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The slot is preloaded anew for each case, so every refusal is checked against the same
        // known picture.
        preload(3);
        write_file("case.bmp", c.file);
        EXPECT_EQ(load_bitmap("case.bmp", 3), 0);
        expect_known(3);
    }
}

TEST_F(Bitmaps, HighByteOfTheBitCountIsNotLookedAt) {
    // 24 + 256 = 0x118: the low byte is 24, so the file loads despite the high byte being 1.
    write_file("odd.bmp", bitmap_file(4, 2, 24 + 256, 24));
    ASSERT_EQ(load_bitmap("odd.bmp", 5), 1);
    EXPECT_EQ(images[5].width, 4);
    EXPECT_EQ(images[5].height, 2);
}

TEST_F(Bitmaps, BytesAfterThePixelsAreIgnored) {
    Bytes file = bitmap_file(4, 2);
    file.insert(file.end(), {0xEE, 0xEE, 0xEE, 0xEE, 0xEE});
    write_file("long.bmp", file);
    ASSERT_EQ(load_bitmap("long.bmp", 6), 1);
    EXPECT_EQ(images[6].width * images[6].height * 3, 24);
    // Pixel (3, 1) is the last one, at bytes 22 to 24 of the data, so the extra 0xEE bytes are
    // never read into the slot.
    EXPECT_EQ(slot_pixel(6, 3, 1), (Rgb{24, 23, 22}));
}

// Unlike a refused header, a read that falls short leaves the slot empty rather than as it was.
TEST_F(Bitmaps, ShortPixelDataEmptiesTheSlot) {
    const struct {
        const char* name;
        int32_t width, height;
        size_t bytes;
    } cases[] = {
        {"last byte missing", 64, 64, 12287},
        {"no pixels at all", 4, 4, 0},
        // The largest size allowed: allocated, then the read comes up short.
        {"largest size, short file", 4, 178956970, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        preload(10);
        write_file("short.bmp", bitmap_file(c.width, c.height, 24, c.bytes));
        EXPECT_EQ(load_bitmap("short.bmp", 10), 0);
        expect_empty(10);
    }
}

// Pixel (7, 3) of an 8-wide picture starts at (3 * 8 + 7) * 3 = 93, so it holds bytes 94 to 96,
// reversed.
TEST_F(Bitmaps, ReloadReplacesThePixels) {
    preload(4);
    write_file("bigger.bmp", bitmap_file(8, 4));
    ASSERT_EQ(load_bitmap("bigger.bmp", 4), 1);
    EXPECT_EQ(images[4].width, 8);
    EXPECT_EQ(images[4].height, 4);
    EXPECT_EQ(slot_pixel(4, 7, 3), (Rgb{96, 95, 94}));
}

// Two cases: a missing file inside an existing folder, and a missing folder. Both fail, neither
// creates anything, and the preloaded slot survives each.
TEST_F(Bitmaps, MissingFileOrFolderFailsAndCreatesNothing) {
    fs::create_directory("bmp_cube");
    preload(2);
    EXPECT_EQ(load_bitmap(".\\bmp_cube\\ZENTAL.bmp", 2), 0);
    EXPECT_FALSE(fs::exists("bmp_cube/ZENTAL.bmp")) << "no empty file is left behind";
    expect_known(2);
    EXPECT_EQ(load_bitmap(".\\no_such_folder\\ZENTAL.bmp", 2), 0);
    EXPECT_FALSE(fs::exists("no_such_folder"));
    expect_known(2);
}

// A 0444 file must still load, and afterwards its size (54 + 48) and its permissions must be
// unchanged.
TEST_F(Bitmaps, ReadOnlyPictureLoads) {
    write_file("locked.bmp", bitmap_file(4, 4));
    ASSERT_EQ(chmod("locked.bmp", 0444), 0);
    ASSERT_EQ(load_bitmap("locked.bmp", 1), 1);
    EXPECT_EQ(images[1].width, 4);
    // Unchanged on disk.
    EXPECT_EQ(fs::file_size("locked.bmp"), 54u + 48u);
    EXPECT_EQ(fs::status("locked.bmp").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

// For each kind in all_special_kinds, a picture path that is no regular file must return 0 through
// without_waiting. It must also leave slot 6 as preloaded and the special file in place.
TEST_F(Bitmaps, APictureThatIsNoRegularFileFailsAtOnceAndStays) {
    fs::create_directory("bmp_cube");
    for (SpecialKind kind : all_special_kinds) {
        fs::path path = fs::path("bmp_cube") / "QARN.bmp";
        ASSERT_TRUE(make_special(kind, path)) << special_kind_name(kind);
        preload(6);
        EXPECT_EQ(without_waiting([] { return load_bitmap(".\\bmp_cube\\QARN.bmp", 6); }, path), 0)
            << special_kind_name(kind);
        expect_known(6);
        EXPECT_TRUE(special_still_there(kind, path)) << special_kind_name(kind);
        fs::remove(path);
    }
}

// Valid slots run from 0 to image_slot_count - 1. Values just outside on either side, and
// INT32_MIN, return 0.
TEST_F(Bitmaps, SlotsOutsideTheTableAreRefused) {
    write_file("fine.bmp", bitmap_file(4, 4));
    EXPECT_EQ(load_bitmap("fine.bmp", -1), 0);
    EXPECT_EQ(load_bitmap("fine.bmp", image_slot_count), 0);
    EXPECT_EQ(load_bitmap("fine.bmp", INT32_MIN), 0);
    EXPECT_EQ(load_bitmap("fine.bmp", image_slot_count - 1), 1);
}

// The game's own paths: each slot's picture under its own name.
const char* const game_paths[21] = {
    ".\\bmp_cube\\structure_castle.bmp",   ".\\bmp_cube\\brickold2.bmp",
    ".\\bmp_cube\\ZENTAL.bmp",             ".\\bmp_cube\\KESTRALON.bmp",
    ".\\bmp_cube\\brickold3.bmp",          ".\\bmp_cube\\item_whale_blade.bmp",
    ".\\bmp_cube\\QARN.bmp",               ".\\bmp_cube\\unit_green_slime.bmp",
    ".\\bmp_cube\\unit_nabos.bmp",         ".\\bmp_cube\\unit_serpent.bmp",
    ".\\bmp_cube\\unit_giant_spider.bmp",  ".\\bmp_cube\\unit_serpent_fire.bmp",
    ".\\bmp_cube\\unit_giant_worm.bmp",    ".\\bmp_cube\\unit_floating_eye.bmp",
    ".\\bmp_cube\\unit_gelatinous_cube.bmp", ".\\bmp_cube\\unit_ogre.bmp",
    ".\\bmp_cube\\unit_mage_eye.bmp",      ".\\bmp_cube\\unit_minotor.bmp",
    ".\\bmp_cube\\unit_mantis.bmp",        ".\\bmp_cube\\unit_dragon_hydra.bmp",
    ".\\bmp_cube\\unit_pleidian.bmp",
};

// Turns the game's backslash paths into the slash paths the test writes with on this system.
std::string posix(const char* game_path) {
    std::string p = game_path;
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}

// The table holds 21 entries and skips slots 7 to 9. Each picture is 4 * (slot + 1) wide, so slot
// 10 gets a 44-wide picture, and a picture loaded into the wrong slot shows up as a wrong width.
TEST_F(Bitmaps, GameTableLoadsEachPictureIntoItsSlot) {
    fs::create_directory("bmp_cube");
    const int slots[21] = {0, 1, 2, 3, 4, 5, 6, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23};
    for (int i = 0; i < 21; ++i) {
        EXPECT_EQ(bitmap_slots[i].slot, slots[i]);
        EXPECT_STREQ(bitmap_slots[i].path, game_paths[i]);
        // Each picture is as wide as four times its slot number plus one.
        write_file(posix(game_paths[i]), bitmap_file(4 * (slots[i] + 1), 1));
    }
    for (const BitmapSlot& b : bitmap_slots) EXPECT_EQ(load_bitmap(b.path, b.slot), 1) << b.path;
    for (int slot = 0; slot < image_slot_count; ++slot) {
        bool loaded = slot <= 6 || (slot >= 10 && slot <= 23);
        EXPECT_EQ(images[slot].width, loaded ? 4 * (slot + 1) : 0) << slot;
    }
}

// Two rounds of failed loads leave every slot empty and add no file to the folder.
TEST_F(Bitmaps, EmptyPictureFolderLeavesEverySlotEmptyAndTheFolderEmpty) {
    fs::create_directory("bmp_cube");
    for (int run = 0; run < 2; ++run)
        for (const BitmapSlot& b : bitmap_slots) EXPECT_EQ(load_bitmap(b.path, b.slot), 0);
    for (int slot = 0; slot < image_slot_count; ++slot) expect_empty(slot);
    EXPECT_TRUE(fs::is_empty("bmp_cube"));
}

}  // namespace
