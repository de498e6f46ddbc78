// Any bytes as a picture file, read into an image slot that is empty and into
// one that already holds a picture. After every load the slot must be either
// loaded with exactly the pixels its header promises, untouched, or empty.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/seam.h"
#include "textures/bitmaps.h"

namespace {

constexpr int EMPTY_SLOT = 6;
constexpr int LOADED_SLOT = 10;

// A 4 x 1 picture, the slot's picture before each load into LOADED_SLOT.
const uint8_t known_picture[54 + 12] = {
    'B', 'M', 66, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0,
    0,   0,   0,  0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6,
    7,   8,   9,  10, 11, 12};

void write_bytes(const char* path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path, "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}

int32_t le32(const uint8_t* b) {
    return static_cast<int32_t>(uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24);
}

void check(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "bitmap_fuzz: %s\n", what);
        std::abort();
    }
}

// What a load of data may leave in a slot that held `before`.
void check_slot(int result, const ImageRec& before, int slot, const uint8_t* data, size_t size) {
    const ImageRec& image = images[slot];
    if (result == 1) {
        check(size >= 54, "a file shorter than its header loaded");
        check(image.width == le32(data + 18) && image.height == le32(data + 22), "sizes not the header's");
        check(image.width >= 1 && image.height >= 1 && image.width % 4 == 0, "sizes outside the format");
        check(image.channels == 3 && image.pixels != nullptr, "a loaded slot without pixels");
        int64_t bytes = int64_t{image.width} * image.height * 3;
        check(static_cast<int64_t>(size) >= 54 + bytes, "more pixels than the file holds");
        // Every byte, so that the sanitizer sees the array's whole extent.
        for (int64_t i = 0; i < bytes; i += 3)
            check(image.pixels[i] == data[54 + i + 2] && image.pixels[i + 2] == data[54 + i],
                  "a pixel not turned to red, green, blue");
        return;
    }
    check(result == 0, "a result other than 1 or 0");
    bool unchanged = image.pixels == before.pixels && image.width == before.width &&
                     image.height == before.height && image.channels == before.channels;
    bool empty = !image.pixels && !image.width && !image.height && !image.channels;
    check(unchanged || empty, "a failed load left a half-filled slot");
}

std::string picture_path, known_path;

bool start() {
    // Under TMPDIR, which the fuzz script points into the build.
    const char* tmp = std::getenv("TMPDIR");
    std::string made = std::string(tmp && *tmp ? tmp : "/tmp") + "/talmir-bitmap-fuzz-XXXXXX";
    char* folder = made.data();
    if (!mkdtemp(folder)) std::abort();
    picture_path = std::string(folder) + "/picture.bmp";
    known_path = std::string(folder) + "/known.bmp";
    write_bytes(known_path.c_str(), known_picture, sizeof known_picture);
    allocate_images();
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = start();
    (void)started;
    write_bytes(picture_path.c_str(), data, size);

    delete[] images[EMPTY_SLOT].pixels;
    images[EMPTY_SLOT] = {nullptr, 0, 0, 0};
    ImageRec before = images[EMPTY_SLOT];
    check_slot(load_bitmap(picture_path.c_str(), EMPTY_SLOT), before, EMPTY_SLOT, data, size);

    check(load_bitmap(known_path.c_str(), LOADED_SLOT) == 1, "the known picture did not load");
    before = images[LOADED_SLOT];
    check_slot(load_bitmap(picture_path.c_str(), LOADED_SLOT), before, LOADED_SLOT, data, size);
    return 0;
}
