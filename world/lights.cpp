/*
 * Rebuilds lights 0..RELIGHT_COUNT-1 around the player's cell from the shared generator, so the
 * number of draws depends on how many tries each light needs.
 */
#include "world/lights.h"

#include "platform/platform.h"
#include "world/random.h"
#include "world/world.h"

void place_random_lights() {
    for (int32_t i = 0; i < RELIGHT_COUNT; ++i) {
        LightRec& light = lights[i];
        // Each try costs three draws, and rand() % 20 - 10 gives offsets -10..9 on each axis.
        for (int32_t t = 0; t < RELIGHT_TRIES; ++t) {
            // 64-bit sums: a slot file can put the player's cell anywhere.
            int64_t x = int64_t{cell_x} + talmir::rand() % 20 - 10;
            int64_t y = int64_t{cell_y} + talmir::rand() % 20 - 10;
            int64_t z = int64_t{cell_z} + talmir::rand() % 20 - 10;
            if (!in_grid(x, y, z)) continue;
            int32_t cx = static_cast<int32_t>(x), cy = static_cast<int32_t>(y),
                    cz = static_cast<int32_t>(z);
            if (block_grid[cell_index(cx, cy, cz)] != BLOCK_OPEN) continue;
            light.x = cx;
            light.y = cy;
            light.z = cz;
            light.placed = 1;
            break;
        }
        // Colours are drawn even when all tries fail; such a record keeps its earlier position and
        // placed flag.
        light.r = static_cast<uint8_t>(talmir::rand() % 156 + 100);
        light.g = static_cast<uint8_t>(talmir::rand() % 156 + 100);
        light.b = static_cast<uint8_t>(talmir::rand() % 156 + 100);
        light.range = RELIGHT_RANGE;
    }
    Sleep(RELIGHT_KEY_DELAY_MS);
}
