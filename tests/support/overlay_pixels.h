// The pixels that drawing plotted into a cleared overlay: on an image of
// zeros they are the only ones with alpha 255.
#pragma once

#include <set>
#include <utility>

#include "overlay/overlay.h"

using OverlayPixel = std::pair<int, int>;
using OverlayPixels = std::set<OverlayPixel>;

inline OverlayPixels plotted_pixels() {
    OverlayPixels out;
    for (int y = 0; y < OVERLAY_HEIGHT; y++)
        for (int x = 0; x < OVERLAY_WIDTH; x++)
            if (screen_buffer[(y * OVERLAY_WIDTH + x) * 4 + 3] == 255) out.insert({x, y});
    return out;
}
