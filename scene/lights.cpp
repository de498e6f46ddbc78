#include "scene/lights.h"

#include <cmath>
#include <cstdlib>

#include "world/world.h"

// Each float operation rounds on its own: a fused multiply-add (as -march
// options allow) would change the colours.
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

namespace {

// The list once more, each record with the number of its entries, in the
// order of first appearance: a colour then visits each record once. It reads
// the record itself at every call, so the torch's current cell counts.
struct MergedLight {
    int32_t record;
    int32_t times;
};
MergedLight merged[near_light_limit];
int32_t merged_count = 0;

}  // namespace

void merge_near_lights() {
    merged_count = 0;
    for (int32_t k = 0; k < near_light_count && k < near_light_limit; ++k) {
        const int32_t record = near_lights[k];
        if (record < 0 || record >= light_capacity) continue;
        int32_t m = 0;
        while (m < merged_count && merged[m].record != record) ++m;
        if (m == merged_count) merged[merged_count++] = {record, 0};
        merged[m].times += 1;
    }
}

void gather_near_lights() {
    int32_t n = 0;
    // The whole gathering stops once the list is full.
    for (int32_t r = RING_FIRST; r <= RING_LAST && n < near_light_limit; r += RING_STEP) {
        for (int32_t i = 0; i < light_capacity && n < near_light_limit; ++i) {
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
            }
        }
    }
    near_light_count = n;
    merge_near_lights();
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

// Every entry of one record adds the same term, and the sums never pass 255
// (each of count entries adds at most 255 / count), so the entries of a record
// can be added at once, times its count of entries, in any order.
LightColour cell_light_colour(int32_t x, int32_t y, int32_t z) {
    // Each record's distance, worked out once for both passes.
    int64_t d[near_light_limit];
    int32_t count = 0;
    for (int32_t m = 0; m < merged_count; ++m) {
        const LightRec& light = lights[merged[m].record];
        d[m] = manhattan(x, y, z, light);
        if (d[m] < light.range) count = count + merged[m].times;
    }
    // Out of reach of every light: black.
    if (count == 0) return {0, 0, 0};
    int32_t r = 0, g = 0, b = 0;
    for (int32_t m = 0; m < merged_count; ++m) {
        const LightRec& light = lights[merged[m].record];
        if (d[m] >= light.range) continue;
        // d < range, so d fits in 32 bits here.
        float f = 1.0f - static_cast<float>(d[m]) / static_cast<float>(light.range);
        const int32_t times = merged[m].times;
        r += times * (light_term(light.r, f) / count);
        g += times * (light_term(light.g, f) / count);
        b += times * (light_term(light.b, f) / count);
    }
    return {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
}
