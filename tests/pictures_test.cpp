// The game's pictures, as the build paints them into run/bmp_cube beside the
// test programs' folder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "textures/bitmaps.h"

namespace {

namespace fs = std::filesystem;

fs::path build_folder() { return fs::canonical("/proc/self/exe").parent_path().parent_path(); }
fs::path picture_folder() { return build_folder() / "run" / "bmp_cube"; }

// The file name at the end of the game's own path for the slot.
std::string file_name(const BitmapSlot& s) {
    const std::string path = s.path;
    return path.substr(path.find_last_of('\\') + 1);
}

std::vector<uint8_t> bytes_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

bool power_of_two(int v) { return v > 0 && (v & (v - 1)) == 0; }

bool is_wall(int slot) { return slot <= 4; }

TEST(Pictures, EverySlotLoadsAsAPowerOfTwoPicture) {
    allocate_images();
    for (const BitmapSlot& s : bitmap_slots) {
        const fs::path p = picture_folder() / file_name(s);
        SCOPED_TRACE(p.string());
        ASSERT_TRUE(fs::exists(p));
        ASSERT_EQ(load_bitmap(p.c_str(), s.slot), 1);
        const ImageRec& image = images[s.slot];
        EXPECT_TRUE(image.width == 64 || image.width == 128);
        EXPECT_EQ(image.height, image.width);
        EXPECT_TRUE(power_of_two(image.width));
        EXPECT_EQ(image.channels, 3);
        EXPECT_NE(image.pixels, nullptr);
    }
}

TEST(Pictures, FilesAreUncompressedBottomUp24BitBitmapsWithNothingAfterThePixels) {
    for (const BitmapSlot& s : bitmap_slots) {
        const std::vector<uint8_t> b = bytes_of(picture_folder() / file_name(s));
        SCOPED_TRACE(file_name(s));
        ASSERT_GE(b.size(), 54u);
        const uint32_t width = le32(b, 18), height = le32(b, 22);
        EXPECT_EQ(b[0], 'B');
        EXPECT_EQ(b[1], 'M');
        EXPECT_EQ(le32(b, 2), b.size());
        EXPECT_EQ(le32(b, 10), 54u);  // pixel data right after the headers
        EXPECT_EQ(le32(b, 14), 40u);  // the information header
        EXPECT_LT(static_cast<int32_t>(height), 1 << 16);
        EXPECT_GT(static_cast<int32_t>(height), 0);  // bottom-up
        EXPECT_EQ(b[28] | b[29] << 8, 24);
        EXPECT_EQ(le32(b, 30), 0u);  // no compression
        EXPECT_EQ(width % 4, 0u);    // rows without padding
        EXPECT_EQ(b.size(), 54u + width * height * 3);
    }
}

// Mean difference between two columns (or rows) of a loaded picture.
double line_difference(const ImageRec& im, bool columns, int a, int b) {
    double sum = 0;
    const int n = columns ? im.height : im.width;
    for (int i = 0; i < n; i++) {
        const int pa = columns ? i * im.width + a : a * im.width + i;
        const int pb = columns ? i * im.width + b : b * im.width + i;
        for (int ch = 0; ch < 3; ch++)
            sum += std::abs(im.pixels[pa * 3 + ch] - im.pixels[pb * 3 + ch]);
    }
    return sum / (3.0 * n);
}

// Where a wall meets its neighbour, the step from the last column to the first
// (or the last row to the first) is no larger than the steps inside the picture:
// joints between blocks there are no worse than the joints within.
TEST(Pictures, WallsTileWithoutSeams) {
    allocate_images();
    for (const BitmapSlot& s : bitmap_slots) {
        if (!is_wall(s.slot)) continue;
        SCOPED_TRACE(file_name(s));
        ASSERT_EQ(load_bitmap((picture_folder() / file_name(s)).c_str(), s.slot), 1);
        const ImageRec& im = images[s.slot];
        for (bool columns : {true, false}) {
            const int n = columns ? im.width : im.height;
            double inside = 0;
            for (int i = 0; i + 1 < n; i++)
                inside = std::max(inside, line_difference(im, columns, i, i + 1));
            EXPECT_LE(line_difference(im, columns, n - 1, 0), 1.1 * inside)
                << (columns ? "left and right edges" : "top and bottom edges");
        }
    }
}

// Not a flat card: every picture has strong contrast, which it needs once the
// light colour multiplies it.
TEST(Pictures, EveryPictureHasStrongContrast) {
    allocate_images();
    for (const BitmapSlot& s : bitmap_slots) {
        SCOPED_TRACE(file_name(s));
        ASSERT_EQ(load_bitmap((picture_folder() / file_name(s)).c_str(), s.slot), 1);
        const ImageRec& im = images[s.slot];
        int darkest = 255 * 3, brightest = 0;
        for (int i = 0; i < im.width * im.height; i++) {
            const int v = im.pixels[i * 3] + im.pixels[i * 3 + 1] + im.pixels[i * 3 + 2];
            darkest = std::min(darkest, v);
            brightest = std::max(brightest, v);
        }
        EXPECT_GT(brightest - darkest, 300);
    }
}

TEST(Pictures, TheGeneratorWritesTheSameBytesOnEveryRun) {
    const fs::path generator = build_folder() / "tools" / "make_pictures";
    ASSERT_TRUE(fs::exists(generator));
    const fs::path out =
        fs::temp_directory_path() / ("talmir_pictures_" + std::to_string(getpid()));
    fs::remove_all(out);
    const std::string command = generator.string() + " " + out.string();
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (const BitmapSlot& s : bitmap_slots) {
        SCOPED_TRACE(file_name(s));
        EXPECT_EQ(bytes_of(out / file_name(s)), bytes_of(picture_folder() / file_name(s)));
    }
    fs::remove_all(out);
}

}  // namespace
