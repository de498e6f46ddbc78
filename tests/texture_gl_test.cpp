// Texture upload into a real Mesa context, from bitmaps read by the reader.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/seam.h"
#include "shell/gl_window.h"
#include "textures/bitmaps.h"
#include "textures/textures.h"
#include "tests/support/temp_dir.h"
#include "world/world.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Each test gets a fresh seam and image table before it writes bitmaps; TearDown closes the GL
// window before resetting the seam, so the context goes first.
class Textures : public testing::Test {
protected:
    void SetUp() override {
        seam::reset();
        seam::record_sleeps(true);
        allocate_images();
    }
    void TearDown() override {
        close_gl_window();
        seam::reset();
    }

    WorkingFolder folder;
};

// A bitmap whose pixel i holds blue i, green i + 1, red i + 2, modulo 256.
void write_bitmap(const std::string& path, int width, int height) {
    // A 54-byte header and then 3 bytes per pixel with no row padding, which is only valid because
    // every width used here times 3 is a multiple of 4; for example, 64 x 32 gives 54 + 6144
    // bytes.
    Bytes b(54 + static_cast<size_t>(width) * height * 3, 0);
    b[0] = 'B';
    b[1] = 'M';
    // Width goes at offset 18 and height at offset 22, each as four little-endian bytes.
    for (int i = 0; i < 4; ++i) {
        b[18 + i] = static_cast<uint8_t>(width >> (8 * i));
        b[22 + i] = static_cast<uint8_t>(height >> (8 * i));
    }
    // Offset 28 holds the bits per pixel, 24 here.
    b[28] = 24;
    for (size_t p = 0; p < static_cast<size_t>(width) * height; ++p)
        for (int c = 0; c < 3; ++c) b[54 + p * 3 + c] = static_cast<uint8_t>(p + c);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                                static_cast<std::streamsize>(b.size()));
}

// Leaves the slot's texture bound, and texels relies on that; v stays -1 only if the query writes
// nothing.
GLint level(int slot, GLenum which) {
    glBindTexture(GL_TEXTURE_2D, texture_ids[slot]);
    GLint v = -1;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, which, &v);
    return v;
}

// The last level call leaves this slot bound, so glGetTexImage reads the right texture.
Bytes texels(int slot) {
    Bytes out(static_cast<size_t>(level(slot, GL_TEXTURE_WIDTH)) * level(slot, GL_TEXTURE_HEIGHT) * 3);
    // With alignment 1, each row is exactly width * 3 bytes and matches the size of out; the value
    // is then set back to the GL default of 4.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, out.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return out;
}

Bytes slot_bytes(int slot) {
    const ImageRec& image = images[slot];
    // Assumes three bytes per pixel in the reader's image, whatever its stored component count.
    return Bytes(image.pixels, image.pixels + static_cast<size_t>(image.width) * image.height * 3);
}

TEST_F(Textures, EachSlotBecomesATextureOfItsOwnSizeAndPixels) {
    write_bitmap("a.bmp", 64, 32);
    write_bitmap("b.bmp", 16, 16);
    write_bitmap("c.bmp", 4, 128);
    // Bitmaps are read before any window exists; the checks below then expect the textures to be
    // present as soon as the window opens.
    ASSERT_EQ(load_bitmap("a.bmp", 0), 1);
    ASSERT_EQ(load_bitmap("b.bmp", 6), 1);
    ASSERT_EQ(load_bitmap("c.bmp", 23), 1);
    ASSERT_EQ(open_gl_window("TALMIR", 320, 240, COLOR_BITS, 1), 1);

    const struct {
        int slot, width, height;
    } cases[] = {{0, 64, 32}, {6, 16, 16}, {23, 4, 128}};
    // The second pass closes and reopens the window at another size, and expects the same textures
    // to come back from the same images.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "first context" : "after a re-creation");
        for (const auto& c : cases) {
            SCOPED_TRACE(c.slot);
            EXPECT_EQ(level(c.slot, GL_TEXTURE_WIDTH), c.width);
            EXPECT_EQ(level(c.slot, GL_TEXTURE_HEIGHT), c.height);
            EXPECT_EQ(level(c.slot, GL_TEXTURE_INTERNAL_FORMAT), 3) << "three components";
            EXPECT_EQ(texels(c.slot), slot_bytes(c.slot));
        }
        // 64 * 32 pixels * 3 bytes = 6144.
        EXPECT_EQ(slot_bytes(0).size(), 6144u);
        // Slots with no bitmap still get a texture whose level 0 has width 0.
        for (int slot : {1, 2, 3, 4, 5, 10, 22}) EXPECT_EQ(level(slot, GL_TEXTURE_WIDTH), 0) << slot;
        for (int slot = TEXTURE_NAME_COUNT; slot < image_slot_count; ++slot) EXPECT_EQ(texture_ids[slot], 0u);
        close_gl_window();
        ASSERT_EQ(open_gl_window("TALMIR", 640, 480, COLOR_BITS, 1), 1);
    }
}

// The first row of pixels is the row at t = 0: a textured quad over the
// whole viewport shows the file's first stored row at the bottom.
TEST_F(Textures, FirstStoredRowIsDrawnAtTheBottom) {
    write_bitmap("rows.bmp", 4, 4);
    ASSERT_EQ(load_bitmap("rows.bmp", 2), 1);
    ASSERT_EQ(open_gl_window("TALMIR", 320, 240, COLOR_BITS, 1), 1);
    // With identity matrices the quad's corners at -1 and 1 fill the 4 x 4 viewport, one texel per
    // pixel.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glViewport(0, 0, 4, 4);
    glDisable(GL_DEPTH_TEST);
    glBindTexture(GL_TEXTURE_2D, texture_ids[2]);
    glColor3ub(255, 255, 255);  // modulate by white: the texture as it is
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0), glVertex2f(-1, -1);
    glTexCoord2f(1, 0), glVertex2f(1, -1);
    glTexCoord2f(1, 1), glVertex2f(1, 1);
    glTexCoord2f(0, 1), glVertex2f(-1, 1);
    glEnd();
    Bytes shown(4 * 4 * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // glReadPixels returns the bottom row first, so equality with the file's order puts stored row
    // 0 at the bottom.
    glReadPixels(0, 0, 4, 4, GL_RGB, GL_UNSIGNED_BYTE, shown.data());
    EXPECT_EQ(shown, slot_bytes(2));
}

TEST_F(Textures, EverySlotEmptyStillGivesTwentyOneEmptyTextures) {
    ASSERT_EQ(open_gl_window("TALMIR", 320, 240, COLOR_BITS, 1), 1);
    std::set<unsigned int> names(texture_ids, texture_ids + TEXTURE_NAME_COUNT);
    // Expects 32 distinct names, none of them 0.
    EXPECT_EQ(names.size(), 32u);
    EXPECT_EQ(names.count(0), 0u);
    // These 21 slots are bound during the upload even with no image, which makes them textures of
    // width 0.
    for (int slot : {0, 1, 2, 3, 4, 5, 6, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}) {
        EXPECT_TRUE(glIsTexture(texture_ids[slot])) << slot;
        EXPECT_EQ(level(slot, GL_TEXTURE_WIDTH), 0);
    }
    // Names the upload never binds are not textures yet.
    for (int slot : {7, 8, 9, 24, 31}) EXPECT_FALSE(glIsTexture(texture_ids[slot])) << slot;
    // Calling the upload again with every slot empty still succeeds.
    EXPECT_EQ(upload_textures(), 1);
    for (int slot = TEXTURE_NAME_COUNT; slot < image_slot_count; ++slot) EXPECT_EQ(texture_ids[slot], 0u);
}

}  // namespace
