// The 24-bit bitmap reader and the image slots it fills.
#include "textures/bitmaps.h"

#include <new>
#include <utility>

#include "platform/platform.h"
#include "world/world.h"

// Null until allocate_images runs; load_bitmap refuses every load while it is null.
ImageRec* images;

// Pairs each image slot with a path relative to the working directory; slots 7, 8 and 9 have no
// entry.
const BitmapSlot bitmap_slots[21] = {
    {0, ".\\bmp_cube\\structure_castle.bmp"},
    {1, ".\\bmp_cube\\brickold2.bmp"},
    {2, ".\\bmp_cube\\ZENTAL.bmp"},
    {3, ".\\bmp_cube\\KESTRALON.bmp"},
    {4, ".\\bmp_cube\\brickold3.bmp"},
    {5, ".\\bmp_cube\\item_whale_blade.bmp"},
    {6, ".\\bmp_cube\\QARN.bmp"},
    {10, ".\\bmp_cube\\unit_green_slime.bmp"},
    {11, ".\\bmp_cube\\unit_nabos.bmp"},
    {12, ".\\bmp_cube\\unit_serpent.bmp"},
    {13, ".\\bmp_cube\\unit_giant_spider.bmp"},
    {14, ".\\bmp_cube\\unit_serpent_fire.bmp"},
    {15, ".\\bmp_cube\\unit_giant_worm.bmp"},
    {16, ".\\bmp_cube\\unit_floating_eye.bmp"},
    {17, ".\\bmp_cube\\unit_gelatinous_cube.bmp"},
    {18, ".\\bmp_cube\\unit_ogre.bmp"},
    {19, ".\\bmp_cube\\unit_mage_eye.bmp"},
    {20, ".\\bmp_cube\\unit_minotor.bmp"},
    {21, ".\\bmp_cube\\unit_mantis.bmp"},
    {22, ".\\bmp_cube\\unit_dragon_hydra.bmp"},
    {23, ".\\bmp_cube\\unit_pleidian.bmp"},
};

namespace {

// Only this fixed 54-byte header is read, and the pixels are read straight after it.
constexpr DWORD header_size = 54;
constexpr int64_t largest_pixel_count = 2147483647;

// Assembles four little-endian bytes and reinterprets them as signed, so a header field with its
// top bit set comes out negative and fails the size checks.
int32_t little_endian_32(const uint8_t* bytes) {
    uint32_t v = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
                 uint32_t{bytes[3]} << 24;
    return static_cast<int32_t>(v);
}

// Frees the pixels and zeroes every field, so a failed load leaves the slot empty rather than
// holding a stale size.
void empty_slot(ImageRec& image) {
    delete[] image.pixels;
    image = {nullptr, 0, 0, 0};
}

}  // namespace

// The trailing parentheses value-initialise the array, so every slot starts with null pixels and
// zero sizes.
void allocate_images() { images = new ImageRec[image_slot_count](); }

int load_bitmap(const char* path, int slot) {
    if (!images || slot < 0 || slot >= image_slot_count) return 0;
    // Read only, and never create: a read-only picture still loads, and a
    // missing one leaves no empty file behind.
    HANDLE file = CreateFileA(path, FILE_READ_DATA, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;

    uint8_t file_head[header_size];
    DWORD writelength = 0;
    ReadFile(file, file_head, header_size, &writelength, nullptr);
    if (writelength != header_size) {
        CloseHandle(file);
        return 0;
    }
    // Bytes 0 and 1 must hold the bitmap signature, and byte 28, the bits-per-pixel field, must be
    // 24.
    if (file_head[0] != 0x42 || file_head[1] != 0x4D || file_head[28] != 24) {
        CloseHandle(file);
        return 0;
    }
    int32_t width = little_endian_32(file_head + 18);
    int32_t height = little_endian_32(file_head + 22);
    // In 64 bits, and the product only of sizes already known positive, so
    // that no header can overflow it: width * height * 3 <= 2,147,483,647.
    if (width < 1 || height < 1 || int64_t{width} * 3 % 4 != 0 ||
        int64_t{width} * height > largest_pixel_count / 3) {
        CloseHandle(file);
        return 0;
    }
    int64_t size = int64_t{width} * height * 3;

    ImageRec& image = images[slot];
    // A reload into a filled slot frees the old pixels first.
    delete[] image.pixels;
    image.width = width;
    image.height = height;
    image.channels = 3;
    image.pixels = new (std::nothrow) uint8_t[static_cast<size_t>(size)];
    if (!image.pixels) {
        empty_slot(image);
        CloseHandle(file);
        return 0;
    }
    // size is at most 2,147,483,647 here, so it fits in a DWORD.
    ReadFile(file, image.pixels, static_cast<DWORD>(size), &writelength, nullptr);
    if (writelength != static_cast<DWORD>(size)) {
        empty_slot(image);
        CloseHandle(file);
        return 0;
    }
    // The file stores blue, green, red.
    for (int64_t i = 0; i < size; i += 3) std::swap(image.pixels[i], image.pixels[i + 2]);
    CloseHandle(file);
    return 1;
}
