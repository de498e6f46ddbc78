// Presenting the overlay in a real window under Xvfb with Mesa, read back from
// the back buffer before any swap.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "overlay/overlay.h"
#include "platform/seam.h"
#include "shell/gl_window.h"
#include "textures/bitmaps.h"

namespace {

// Fixture that fills the overlay with a pattern, records sleeps through the seam, and closes the
// window after each test.
class PresentTest : public testing::Test {
   protected:
    void SetUp() override {
        // Resetting the seam here and again in TearDown keeps state recorded by one test from
        // reaching the next.
        seam::reset();
        seam::record_sleeps(true);
        allocate_images();
        allocate_overlay_buffers();
        // A pattern in which every pixel differs from its neighbours.
        for (int y = 0; y < OVERLAY_HEIGHT; y++)
            for (int x = 0; x < OVERLAY_WIDTH; x++) {
                uint8_t* p = screen_buffer + (y * OVERLAY_WIDTH + x) * 4;
                p[0] = static_cast<uint8_t>(x);
                p[1] = static_cast<uint8_t>(y);
                // Red wraps every 256 columns, and 7 * 256 is a multiple of 256, so x = 0 and x =
                // 256 on row 0 would share every byte; the (x >> 8) * 101 term gives them blue 0
                // and 101.
                p[2] = static_cast<uint8_t>(x * 7 + y * 13 + (x >> 8) * 101);
                p[3] = 255;
            }
    }
    void TearDown() override {
        close_gl_window();
        seam::reset();
    }

    void open(int k) {
        ASSERT_EQ(open_gl_window("TALMIR", 320 * k, 240 * k, COLOR_BITS, 0), 1)
            << platform_failure_text();
        // Clearing first makes every window pixel the overlay does not cover show the clear
        // colour.
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
};

std::vector<uint8_t> read_back(int width, int height) {
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4);
    glReadBuffer(GL_BACK);
    // Packing alignment 1 keeps rows tightly packed, so row r starts at r * width * 4.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    return out;
}

const uint8_t* overlay_pixel(int x, int y) { return screen_buffer + (y * OVERLAY_WIDTH + x) * 4; }

TEST_F(PresentTest, EveryOverlayPixelCoversAKByKBlockAtEveryScale) {
    for (int k = 1; k <= 4; k++) {
        SCOPED_TRACE(testing::Message() << "scale " << k);
        open(k);
        // The zoom is set before presenting, so each overlay pixel is expected to cover a k by k
        // block.
        glPixelZoom(static_cast<float>(k), static_cast<float>(k));
        present_screen_buffer();
        const int w = 320 * k, h = 240 * k;
        const std::vector<uint8_t> window = read_back(w, h);
        int wrong = 0;
        for (int wy = 0; wy < h; wy++)
            for (int wx = 0; wx < w; wx++) {
                const uint8_t* got = &window[(static_cast<size_t>(wy) * w + wx) * 4];
                // Read-back row 0 is the bottom row, as is overlay row 0; with k = 3, window pixel
                // (7, 4) maps to overlay pixel (2, 1).
                const uint8_t* want = overlay_pixel(wx / k, wy / k);
                // Only RGB is compared, and just the first five mismatches are reported while
                // every one is counted.
                if (std::memcmp(got, want, 3) != 0 && wrong++ < 5)
                    ADD_FAILURE() << "window pixel " << wx << "," << wy << " is " << int(got[0])
                                  << "," << int(got[1]) << "," << int(got[2]);
            }
        EXPECT_EQ(wrong, 0);
        close_gl_window();
    }
}

TEST_F(PresentTest, ANewContextDrawsAtZoomOneIntoTheBottomLeftCorner) {
    open(3);
    present_screen_buffer();
    const std::vector<uint8_t> window = read_back(960, 720);
    auto at = [&](int x, int y) { return &window[(static_cast<size_t>(y) * 960 + x) * 4]; };
    EXPECT_EQ(std::memcmp(at(0, 0), overlay_pixel(0, 0), 3), 0);
    EXPECT_EQ(std::memcmp(at(319, 239), overlay_pixel(319, 239), 3), 0);
    EXPECT_EQ(std::memcmp(at(17, 203), overlay_pixel(17, 203), 3), 0);
    const uint8_t clear[] = {255, 0, 229};
    // With zoom 1 in a 960 x 720 window, the overlay fills only the bottom-left 320 x 240; (320,
    // 0) and (0, 240) lie just outside it.
    EXPECT_EQ(std::memcmp(at(320, 0), clear, 3), 0);
    EXPECT_EQ(std::memcmp(at(0, 240), clear, 3), 0);
    EXPECT_EQ(std::memcmp(at(959, 719), clear, 3), 0);
}

TEST_F(PresentTest, BlendsWhileDrawingAndRestoresTexturingAfter) {
    open(1);
    // A transparent pixel shows blending on during the draw: the clear colour
    // stays under it, while the opaque ones replace it.
    uint8_t* p = screen_buffer + (100 * OVERLAY_WIDTH + 50) * 4;
    p[3] = 0;
    glDisable(GL_BLEND);
    present_screen_buffer();
    const std::vector<uint8_t> window = read_back(320, 240);
    const uint8_t clear[] = {255, 0, 229};
    EXPECT_EQ(std::memcmp(&window[(100 * 320 + 50) * 4], clear, 3), 0);
    EXPECT_EQ(std::memcmp(&window[(100 * 320 + 51) * 4], overlay_pixel(51, 100), 3), 0);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
