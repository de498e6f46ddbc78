// The game's pictures: 24-bit bitmaps read once into image slots.
#pragma once

#include <cstdint>

struct ImageRec {
    uint8_t* pixels;  // width * height RGB triples, rows in file order; null while empty
    int32_t width;
    int32_t height;
    int32_t channels;
};

// image_slot_count slots, all fields zero until a load fills one.
extern ImageRec* images;

struct BitmapSlot {
    int32_t slot;
    const char* path;
};
// The 21 bitmaps in ascending slot order: 0-6, then 10-23.
extern const BitmapSlot bitmap_slots[21];

// Allocates images with every slot empty.
void allocate_images();

// 1 when the slot now holds the bitmap, 0 otherwise.
int load_bitmap(const char* path, int slot);
