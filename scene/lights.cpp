#include "scene/lights.h"

#include <cmath>
#include <cstdlib>

#include "world/world.h"

// Each float operation rounds on its own: a fused multiply-add (as -march
// options allow) would change the stored offsets and colours.
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

int32_t near_lights[near_light_limit];
int32_t near_light_count = 0;

namespace {

// Ring radii 1, 5, ..., 41.
constexpr int32_t RING_FIRST = 1;
constexpr int32_t RING_STEP = 4;
constexpr int32_t RING_LAST = 41;

// A light this far along any one axis has D >= 41 and is taken in no ring. The
// test comes first, in 64 bits, because the player's cell can lie anywhere in
// the 32-bit range, where the differences and their squares would overflow.
constexpr int64_t FAR_AXIS = RING_LAST;

}  // namespace

void gather_near_lights() {
    int32_t n = 0;
    for (int32_t r = RING_FIRST; r <= RING_LAST; r += RING_STEP) {
        for (int32_t i = 0; i < light_capacity; ++i) {
            const LightRec& light = lights[i];
            if (!light.placed) continue;
            int64_t dx = int64_t{light.x} - cell_x;
            int64_t dy = int64_t{light.y} - cell_y;
            int64_t dz = int64_t{light.z} - cell_z;
            if (std::llabs(dx) >= FAR_AXIS || std::llabs(dy) >= FAR_AXIS ||
                std::llabs(dz) >= FAR_AXIS)
                continue;
            int32_t sx = static_cast<int32_t>(dx), sy = static_cast<int32_t>(dy),
                    sz = static_cast<int32_t>(dz);
            double d = std::sqrt(static_cast<double>(sx * sx + sy * sy)) + std::abs(sz);
            if (r > d) {
                near_lights[n] = i;
                n = n + 1;
                if (n == near_light_limit) {
                    near_light_count = n;
                    return;
                }
            }
        }
    }
    near_light_count = n;
}

void torch_step() {
    LightRec& torch = lights[0];
    torch.x = cell_x;
    torch.y = cell_y;
    torch.z = cell_z;
    torch.r = TORCH_R;
    torch.g = TORCH_G;
    torch.b = TORCH_B;
    torch.range = TORCH_RANGE;
    torch.placed = 1;
}

namespace {

// |x - L.x| + |y - L.y| + |z - L.z| in 64 bits: the torch follows the player's
// cell, which a slot file can put anywhere in the 32-bit range.
inline int64_t manhattan(int32_t x, int32_t y, int32_t z, const LightRec& light) {
    return std::llabs(int64_t{x} - light.x) + std::llabs(int64_t{y} - light.y) +
           std::llabs(int64_t{z} - light.z);
}

// (channel * f) truncated, in single precision.
inline int32_t light_term(uint8_t channel, float f) {
    return static_cast<int32_t>(static_cast<float>(channel) * f);
}

}  // namespace

LightColour cell_light_colour(int32_t x, int32_t y, int32_t z) {
    // Each entry's distance, worked out once for both passes.
    int64_t d[near_light_limit];
    int32_t count = 0;
    for (int32_t k = 0; k < near_light_count; ++k) {
        const LightRec& light = lights[near_lights[k]];
        d[k] = manhattan(x, y, z, light);
        if (d[k] < light.range) count = count + 1;
    }
    LightColour c = {0, 0, 0};
    if (count == 0) return c;
    for (int32_t k = 0; k < near_light_count; ++k) {
        const LightRec& light = lights[near_lights[k]];
        if (d[k] >= light.range) continue;
        // d < range, so d fits in 32 bits here.
        float f = 1.0f - static_cast<float>(d[k]) / static_cast<float>(light.range);
        c.r = static_cast<uint8_t>(c.r + light_term(light.r, f) / count);
        c.g = static_cast<uint8_t>(c.g + light_term(light.g, f) / count);
        c.b = static_cast<uint8_t>(c.b + light_term(light.b, f) / count);
    }
    return c;
}
