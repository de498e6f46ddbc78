/*
 * Checks the overlay module: the three pixel buffers and their large pages, put_pixel's bounds and
 * byte truncation, and build_backdrop's green frame, blue band and green noise. The fixture
 * allocates the buffers before every test. Each backdrop test precomputes the generator's draws
 * from a seed, then reseeds with that same seed before build_backdrop, so draw k predicts the
 * green byte of pixel k.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "overlay/overlay.h"
#include "tests/support/large_pages.h"
#include "world/random.h"

namespace {

std::array<int, 4> screen_at(int x, int y) {
    // Four bytes per pixel in row-major order, so pixel (x, y) starts at (y * OVERLAY_WIDTH + x) *
    // 4; backdrop_at below reads the same layout.
    const uint8_t* p = screen_buffer + (y * OVERLAY_WIDTH + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

std::array<int, 4> backdrop_at(int x, int y) {
    const uint8_t* p = backdrop_buffer + (y * OVERLAY_WIDTH + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// The draws the backdrop must have taken, made with the same generator from the same seed.
std::vector<int> draws_from(uint32_t seed, int count) {
    // Reseeding makes the sequence repeatable; the caller must reseed with the same value before
    // build_backdrop for these draws to match.
    talmir::srand(seed);
    std::vector<int> draws(count);
    for (int& d : draws) d = talmir::rand();
    return draws;
}

class OverlayTest : public testing::Test {
protected:
    void SetUp() override { allocate_overlay_buffers(); }
};

TEST_F(OverlayTest, BuffersAreSeparateAndLargeEnoughForTheBiggestWindow) {
    ASSERT_NE(screen_buffer, nullptr);
    ASSERT_NE(readback_buffer, nullptr);
    ASSERT_NE(backdrop_buffer, nullptr);
    // Writing the whole of each must not reach another (ASan also watches the ends).
    std::memset(screen_buffer, 1, OVERLAY_BUFFER_BYTES);
    std::memset(readback_buffer, 2, OVERLAY_BUFFER_BYTES);
    std::memset(backdrop_buffer, 3, OVERLAY_BUFFER_BYTES);
    // If the readback buffer overlapped the end of the screen buffer, its memset would have
    // replaced this 1 with 2.
    EXPECT_EQ(screen_buffer[OVERLAY_BUFFER_BYTES - 1], 1);
    EXPECT_EQ(readback_buffer[OVERLAY_BUFFER_BYTES - 1], 2);
    EXPECT_EQ(backdrop_buffer[0], 3);
}

TEST_F(OverlayTest, BuffersLieOnLargePages) {
    for (const uint8_t* buffer : {screen_buffer, readback_buffer, backdrop_buffer}) {
        EXPECT_TRUE(large_pages::aligned(buffer));
        // Alignment is required everywhere, but the paging advice is checked only when the system
        // offers large pages.
        if (large_pages::offered()) {
            EXPECT_TRUE(large_pages::advised(buffer, OVERLAY_BUFFER_BYTES));
        }
    }
}

TEST_F(OverlayTest, PutPixelWritesColourAndOpaqueAlpha) {
    std::memset(screen_buffer, 0, OVERLAY_BUFFER_BYTES);
    put_pixel(319, 239, 10, 20, 30);
    // Pixel (319, 239) is the last of a 320 x 240 image, at byte 320 * 240 * 4 - 4 = 307196.
    const uint8_t* last = screen_buffer + 320 * 240 * 4 - 4;
    EXPECT_EQ(last[0], 10);
    EXPECT_EQ(last[1], 20);
    EXPECT_EQ(last[2], 30);
    EXPECT_EQ(last[3], 255);
    put_pixel(0, 0, 1, 2, 3);
    EXPECT_EQ(screen_at(0, 0), (std::array<int, 4>{1, 2, 3, 255}));
    // 300 & 255 = 44, -1 becomes 255 and 256 becomes 0, while alpha stays 255.
    put_pixel(17, 100, 300, -1, 256);  // only the low 8 bits are stored
    EXPECT_EQ(screen_at(17, 100), (std::array<int, 4>{44, 255, 0, 255}));
}

TEST_F(OverlayTest, PutPixelOutsideTheImageChangesNothing) {
    std::memset(screen_buffer, 7, OVERLAY_BUFFER_BYTES);
    const std::vector<uint8_t> before(screen_buffer, screen_buffer + OVERLAY_BUFFER_BYTES);
    // The list pairs edge misses, such as x = 320 on the last row, with extreme values; none of
    // them may change any byte of the buffer.
    const int outside[][2] = {{320, 0},   {0, 240},      {-1, 0},       {0, -1},
                              {320, 239}, {-100000, 5},  {5, 100000},   {2147483647, 0},
                              {0, -2147483647 - 1}, {-1, -1}};
    for (const auto& p : outside) put_pixel(p[0], p[1], 255, 255, 255);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), screen_buffer));
}

TEST_F(OverlayTest, BackdropFrameBandAndNoise) {
    const std::vector<int> draws = draws_from(12345, 320 * 240);
    talmir::srand(12345);
    build_backdrop();

    const std::array<int, 4> green{0, 255, 0, 255}, blue{0, 0, 255, 255};
    // Rows 0, 227 and 239 and columns 0 and 319 are frame; (0, 233) lies in a band row but is
    // frame because its column is.
    const int frame[][2] = {{0, 0},     {319, 0}, {0, 239}, {319, 239},
                            {160, 227}, {0, 233}, {319, 233}};
    for (const auto& p : frame) EXPECT_EQ(backdrop_at(p[0], p[1]), green) << p[0] << "," << p[1];
    const int band[][2] = {{1, 228}, {318, 238}, {160, 233}};
    for (const auto& p : band) EXPECT_EQ(backdrop_at(p[0], p[1]), blue) << p[0] << "," << p[1];

    // Noise: draw k lands in pixel k.
    const int noise[][2] = {{1, 226}, {318, 1}, {1, 1}, {200, 100}};
    for (const auto& p : noise) {
        // Pixel index doubles as draw index, so (200, 100) expects draw 32200.
        const int k = p[1] * 320 + p[0];
        EXPECT_EQ(backdrop_at(p[0], p[1]), (std::array<int, 4>{0, draws[k] & 255, 0, 255}))
            << p[0] << "," << p[1];
    }
    // Pixel (1, 1) is pixel number 321, the 322nd draw.
    EXPECT_EQ(backdrop_at(1, 1)[1], draws[321] & 255);
}

TEST_F(OverlayTest, BackdropCoversEveryImagePixelAsTheTablesSay) {
    const std::vector<int> draws = draws_from(99, 320 * 240);
    talmir::srand(99);
    build_backdrop();
    for (int y = 0; y < 240; y++) {
        for (int x = 0; x < 320; x++) {
            std::array<int, 4> want{0, draws[y * 320 + x] & 255, 0, 255};
            // The frame is tested before the band, so band rows 228 to 238 stay green at columns 0
            // and 319.
            if (y == 0 || y == 227 || y == 239 || x == 0 || x == 319) want = {0, 255, 0, 255};
            else if (y >= 228 && y <= 238) want = {0, 0, 255, 255};
            ASSERT_EQ(backdrop_at(x, y), want) << x << "," << y;
        }
    }
}

TEST_F(OverlayTest, BackdropTakesExactly1280By960Draws) {
    talmir::srand(7);
    // Skipping exactly 1280 * 960 draws makes the next value a marker: it matches after
    // build_backdrop only if the backdrop took that many draws, no more and no fewer.
    for (int i = 0; i < 1280 * 960; i++) talmir::rand();
    const int expected_next = talmir::rand();

    talmir::srand(7);
    build_backdrop();
    EXPECT_EQ(talmir::rand(), expected_next);
}

TEST_F(OverlayTest, BackdropFillsTheWholeAllocation) {
    const std::vector<int> draws = draws_from(3, 1280 * 960);
    talmir::srand(3);
    build_backdrop();
    // The last four bytes lie past the 320 x 240 image, and their green byte comes from the final
    // draw of the 1280 * 960.
    const uint8_t* last = backdrop_buffer + OVERLAY_BUFFER_BYTES - 4;
    EXPECT_EQ(last[0], 0);
    EXPECT_EQ(last[1], draws.back() & 255);
    EXPECT_EQ(last[2], 0);
    EXPECT_EQ(last[3], 255);
}

}  // namespace
