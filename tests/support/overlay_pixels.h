// The pixels that drawing plotted into a cleared overlay: on an image of
// zeros they are the only ones with alpha 255.
#pragma once

#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "overlay/overlay.h"
#include "overlay/text.h"

using OverlayPixel = std::pair<int, int>;
using OverlayPixels = std::set<OverlayPixel>;

inline OverlayPixels plotted_pixels() {
    OverlayPixels out;
    for (int y = 0; y < OVERLAY_HEIGHT; y++)
        for (int x = 0; x < OVERLAY_WIDTH; x++)
            if (screen_buffer[(y * OVERLAY_WIDTH + x) * 4 + 3] == 255) out.insert({x, y});
    return out;
}

// The overlay shows `text` in the large font at (x, y) in yellow, as the
// saves' and loads' step texts stand: every pixel that the text drawn alone
// plots is yellow there. The overlay is left as it was.
inline bool large_text_shown(const char* text, int x, int y) {
    std::vector<uint8_t> shown(screen_buffer, screen_buffer + OVERLAY_WIDTH * OVERLAY_HEIGHT * 4);
    std::memset(screen_buffer, 0, shown.size());
    format_text_line("%s", text);
    draw_text_large(x, y, 255, 255, 0);
    OverlayPixels text_pixels = plotted_pixels();
    std::memcpy(screen_buffer, shown.data(), shown.size());
    for (const OverlayPixel& p : text_pixels) {
        const uint8_t* pixel = &shown[(p.second * OVERLAY_WIDTH + p.first) * 4];
        if (pixel[0] != 255 || pixel[1] != 255 || pixel[2] != 0) return false;
    }
    return !text_pixels.empty();
}
