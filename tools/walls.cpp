// The five wall sets. Every one is built from periodic functions of the pixel
// position, so its left edge meets its right and its top its bottom.
#include <cmath>
#include <vector>

#include "tools/pictures.h"

namespace pictures {

using namespace paint;

namespace {

constexpr int SIZE = 64;

struct Course {
    int height;
    int offset;
    std::vector<int> widths;  // sum to SIZE
};

// Where a pixel lies in a wall of courses of blocks.
struct Block {
    int course, index;    // which block; index counts within its course
    float left, top;      // pixels from the block's left and top edges
    float right, bottom;  // and from its right and bottom edges
    float width, height;
};

Block block_at(const std::vector<Course>& courses, float x, float y) {
    Block b{};
    float top = 0;
    for (size_t c = 0; c < courses.size(); c++) {
        if (y < top + courses[c].height || c + 1 == courses.size()) {
            b.course = static_cast<int>(c);
            b.top = y - top;
            b.height = static_cast<float>(courses[c].height);
            b.bottom = b.height - b.top;
            break;
        }
        top += courses[c].height;
    }
    const Course& course = courses[b.course];
    const float xs = std::fmod(x - course.offset + 2 * SIZE, static_cast<float>(SIZE));
    float left = 0;
    for (size_t i = 0; i < course.widths.size(); i++) {
        if (xs < left + course.widths[i] || i + 1 == course.widths.size()) {
            b.index = static_cast<int>(i);
            b.left = xs - left;
            b.width = static_cast<float>(course.widths[i]);
            b.right = b.width - b.left;
            break;
        }
        left += course.widths[i];
    }
    return b;
}

// A block's face: the mortar joint is `joint` pixels on its top and left; the
// face is raised, lit from the upper left, its corners worn away by noise.
struct Face {
    bool mortar;
    float light;  // 1 at the lit edges, 0 in shadow, 0.5 on the flat
};

Face face_at(const Block& b, float joint, float bevel, float wear) {
    const float l = b.left - joint, t = b.top - joint;
    const float inner = std::min(std::min(l, t), std::min(b.right, b.bottom));
    // Round the corners a little and let the wear eat into the edges.
    const float cx = std::min(l, b.right), cy = std::min(t, b.bottom);
    const float corner = 2.0f - std::hypot(std::max(0.0f, 2.0f - cx), std::max(0.0f, 2.0f - cy));
    const float edge = std::min(inner, corner) - wear;
    if (edge < 0) return {true, 0};
    float light = 0.5f;
    if (edge < bevel) {
        const float k = 1 - edge / bevel;
        if (std::min(l, t) <= std::min(b.right, b.bottom))
            light += 0.5f * k;
        else
            light -= 0.5f * k;
    }
    return {false, light};
}

uint32_t block_seed(const Block& b, uint32_t seed) { return hash(b.course, b.index, seed); }

struct Masonry {
    uint32_t seed;
    float joint, bevel;  // pixels of mortar on each block's top and left; of bevel
    int wear_cells;      // the noise that wears the edges away where it is high
    float wear_from, wear_depth;
    int grain_cells;
    Colour mortar;
    float relief;  // how strongly the bevels light and shade the faces
};

// A wall of blocks: stone(seed of the block, x, y, grain) colours each face.
template <typename Stone>
Canvas masonry(const std::vector<Course>& courses, const Masonry& m, Stone stone) {
    Canvas c(SIZE);
    every_pixel(c, [&](float x, float y) {
        const Block b = block_at(courses, x, y);
        const float wear = fbm(x, y, SIZE, m.wear_cells, 2, m.seed + 1) - m.wear_from;
        const Face f = face_at(b, m.joint, m.bevel, std::max(0.0f, wear) * m.wear_depth);
        const float grain = fbm(x, y, SIZE, m.grain_cells, 2, m.seed + 2);
        if (f.mortar) return m.mortar * (0.6f + 0.5f * grain);
        return stone(block_seed(b, m.seed), x, y, grain) * (1 - m.relief + 2 * m.relief * f.light);
    });
    return c;
}

}  // namespace

// Slot 0: large grey ashlar in courses of two heights, weathered and cracked.
Canvas castle_stone() {
    const std::vector<Course> courses = {
        {14, 0, {22, 20, 22}},
        {18, 11, {26, 18, 20}},
        {14, 5, {18, 24, 22}},
        {18, 17, {20, 22, 22}},
    };
    const Masonry m{11, 2, 3, 8, 0.375f, 1.2f, 16, rgb(38, 36, 34), 0.45f};
    return masonry(courses, m, [](uint32_t s, float x, float y, float grain) {
        const float tone = 0.75f + 0.25f * random01(s, 1, 3);
        Colour stone = mix(rgb(150, 148, 140), rgb(128, 132, 138), random01(s, 2, 3));
        stone = stone * (tone * (0.78f + 0.42f * grain));
        // Dark pits and a few cracks along ridges of the noise.
        const float pits = fbm(x, y, SIZE, 32, 2, 17);
        if (pits > 0.72f) stone = stone * 0.6f;
        const float ridge = std::fabs(fbm(x, y, SIZE, 4, 3, 23 + s % 5) - 0.5f);
        if (ridge < 0.018f && random01(s, 3, 3) < 0.6f) stone = stone * 0.45f;
        return stone;
    });
}

// Slot 1: old red brick in running bond, the faces chipped and sooty.
Canvas old_brick_red() {
    std::vector<Course> courses;
    for (int i = 0; i < 8; i++) courses.push_back({8, i % 2 ? 8 : 0, {16, 16, 16, 16}});
    const Masonry m{31, 1.5f, 2, 16, 0.62f, 9, 32, rgb(150, 140, 120) * 0.9f, 0.4f};
    return masonry(courses, m, [](uint32_t s, float x, float y, float grain) {
        const float pick = random01(s, 1, 5);
        Colour brick = pick < 0.15f   ? rgb(120, 50, 34)
                       : pick < 0.55f ? rgb(160, 68, 44)
                       : pick < 0.85f ? rgb(176, 86, 52)
                                      : rgb(140, 80, 60);
        brick = brick * (0.8f + 0.35f * grain);
        // Soot gathers on the bricks in blotches.
        const float soot = smooth(0.5f, 0.8f, fbm(x, y, SIZE, 4, 3, 47));
        return mix(brick, rgb(44, 30, 26), 0.55f * soot);
    });
}

// Slot 2, also every floor: four sandstone slabs with an engraved border, a
// dark diamond inlaid where they meet and a small boss at each slab's centre;
// calm enough to lie underfoot.
Canvas zental_floor() {
    Canvas c(SIZE);
    every_pixel(c, [&](float x, float y) {
        const float u = std::fmod(x, 32.0f), v = std::fmod(y, 32.0f);
        const int slab = static_cast<int>(x / 32) + 2 * static_cast<int>(y / 32);
        const float grain = fbm(x, y, SIZE, 8, 4, 61 + slab);
        const float speck = noise(x, y, SIZE, 64, 65 + slab);
        Colour sand = mix(rgb(200, 168, 116), rgb(170, 134, 94), random01(slab, 0, 63));
        sand = sand * (0.8f + 0.32f * grain) * (0.94f + 0.12f * speck);
        const float du = std::min(u, 32 - u), dv = std::min(v, 32 - v);
        // The inlay, centred on the slabs' shared corner (the picture's corner
        // and, tiled, its middle): dark red stone with a pale rim.
        const float diamond = du + dv;
        if (diamond < 10.0f) {
            if (diamond > 8.6f) return rgb(232, 204, 150);
            return rgb(118, 42, 30) * (0.8f + 0.3f * fbm(x, y, SIZE, 16, 2, 67));
        }
        const float edge = std::min(du, dv);
        if (edge < 1.0f) return rgb(62, 50, 38);
        if (edge < 2.0f) return sand * (u < 16 && v < 16 ? 1.12f : 0.72f);
        // An engraved groove inset from the edge: shadow on its far side.
        const float groove = std::fabs(edge - 5.5f);
        if (groove < 0.7f) return sand * 0.55f;
        if (groove < 1.3f) return sand * (edge < 5.5f ? 0.82f : 1.12f);
        const float r = std::hypot(u - 16, v - 16);
        if (r < 3.5f) return rgb(118, 42, 30) * (r < 2.2f ? 1.1f : 0.75f);
        if (r < 4.5f) return sand * 0.7f;
        return sand;
    });
    return c;
}

// Slot 3: raw rock in folded strata of ochre and slate, with pale crystal veins.
Canvas kestralon_rock() {
    Canvas c(SIZE);
    const float pi2 = 6.2831853f;
    every_pixel(c, [&](float x, float y) {
        const float warp = fbm(x, y, SIZE, 4, 3, 81);
        const float fold = std::sin(pi2 * x / SIZE + 1.0f) * 4.0f;
        const float band = std::sin(pi2 * 3 * (y + fold + 14 * warp) / SIZE);
        const float band2 = std::sin(pi2 * 7 * (y + fold + 10 * warp) / SIZE + 1.7f);
        Colour rock = mix(rgb(96, 84, 70), rgb(168, 128, 76), 0.5f + 0.5f * band);
        rock = mix(rock, rgb(70, 72, 80), smooth(0.3f, 0.9f, band2) * 0.6f);
        const float grain = fbm(x, y, SIZE, 16, 3, 83);
        rock = rock * (0.7f + 0.5f * grain);
        // Cracks where a second noise crosses its middle; crystal veins in a few.
        // Relief: light from above on the grain's slope.
        const float dy = fbm(x, y - 1, SIZE, 16, 3, 83) - grain;
        return rock * (1.0f + 1.5f * dy);
    });
    // Two crystal veins running across the strata, one of them diagonally round
    // the picture, wrapping at the edges,
    // with a few crystals grown in them.
    Random random(3);
    for (int vein = 0; vein < 2; vein++) {
        std::vector<Point> path;
        float x = vein * SIZE / 2.0f + random.range(0, 16);
        const float drift = vein ? 4.0f : -2.0f;
        for (int k = 0; k <= 16; k++) {
            path.push_back({x, k * SIZE / 16.0f});
            x += drift + random.range(-2.5f, 2.5f);
        }
        // Spread the miss at the bottom over the whole path, so that the vein
        // meets itself in the picture below.
        const float miss = path.back().x - path.front().x;
        const float target = vein ? SIZE : 0;
        for (size_t k = 0; k < path.size(); k++) path[k].x -= (miss - target) * k / 16.0f;
        auto vein_shape = [&path](float width) {
            return [&path, width](float px, float py) {
                float d = 1e30f;
                for (size_t k = 0; k + 1 < path.size(); k++)
                    d = std::min(d, capsule(px, py, path[k], path[k + 1], width));
                return d;
            };
        };
        fill(c, wrapped(vein_shape(1.5f), SIZE), [&](float px, float py) {
            return c.at(static_cast<int>(px), static_cast<int>(py)) * 0.5f;
        });
        fill(c, wrapped(vein_shape(0.6f), SIZE), rgb(210, 236, 230));
        for (int k = 3 + 4 * vein; k < 16; k += 8) {
            const Point at = path[k];
            for (int shard = 0; shard < 2; shard++) {
                const float angle = random.range(0, 6.2831853f);
                const float len = random.range(2.5f, 4.5f), half = len * 0.35f;
                const float ax = std::cos(angle), ay = std::sin(angle);
                const Point tip{at.x + ax * len, at.y + ay * len};
                const Point l{at.x - ay * half, at.y + ax * half},
                    r{at.x + ay * half, at.y - ax * half};
                auto crystal = [tip, l, r](float px, float py) {
                    return polygon(px, py, {tip, l, r});
                };
                fill(c, wrapped(crystal, SIZE), [&](float px, float py) {
                    const float side = (px - at.x) * -ay + (py - at.y) * ax;
                    return side > 0 ? rgb(240, 255, 250) : rgb(120, 180, 178);
                });
            }
        }
    }
    return c;
}

// Slot 4: long, thin, pale old bricks with thick dark joints, mossy and worn.
Canvas old_brick_long() {
    std::vector<Course> courses;
    const int offsets[] = {0, 16, 8, 24, 4, 20, 12, 28};
    for (int i = 0; i < 8; i++) courses.push_back({8, offsets[i], {32, 32}});
    const Masonry m{101, 2.0f, 2, 16, 0.64f, 7, 32, rgb(46, 42, 36), 0.4f};
    return masonry(courses, m, [](uint32_t s, float x, float y, float grain) {
        Colour brick = mix(rgb(190, 170, 130), rgb(160, 140, 108), random01(s, 1, 7));
        brick = brick * (0.75f + 0.4f * grain);
        const float moss = smooth(0.5f, 0.68f, fbm(x, y, SIZE, 4, 3, 109));
        return mix(brick, rgb(70, 100, 40) * (0.8f + 0.4f * grain), 0.8f * moss);
    });
}

}  // namespace pictures
