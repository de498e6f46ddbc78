// The blade item and the QARN.
#include <cmath>

#include "tools/figures.h"
#include "tools/pictures.h"

namespace pictures {

using namespace paint;
using namespace figures;

namespace {
constexpr int SIZE = 64;
}

// Slot 5: a curved sabre with a whale-bone grip and a whale's tail for a
// pommel, gleaming on a dark card.
Canvas whale_blade() {
    Canvas c(SIZE);
    backdrop(c, rgb(46, 58, 78), rgb(18, 22, 32), 5);
    glow(c, 36, 28, 30, rgb(90, 110, 130), 0.6f);
    const Path blade(curve({{21, 45}, {31, 31}, {42, 19}, {57, 6}}), 5.0f, 0.6f);
    fill(c, blade, [&](float x, float y) {
        float along, across;
        blade.nearest(x, y, along, across);
        // The cutting edge bright, the back darker, a fuller down the middle.
        Colour steel = mix(rgb(110, 120, 134), rgb(245, 248, 252), clamp01(0.5f + 0.6f * across));
        if (std::fabs(across + 0.15f) < 0.22f && along < 0.75f) steel = steel * 0.7f;
        return steel;
    });
    outline(c, blade, 0.6f, rgb(30, 34, 40));
    // Crossguard across the blade's root, then the grip and the tail.
    const Point root{21, 45};
    const Point dir{0.6f, -0.8f}, side{0.8f, 0.6f};
    auto guard = [&](float x, float y) {
        return capsule(x, y, {root.x - side.x * 9, root.y - side.y * 9},
                       {root.x + side.x * 9, root.y + side.y * 9}, 2.8f);
    };
    fill(c, guard, [&](float x, float y) { return shade(guard, x, y, 2.8f, rgb(210, 150, 50)); });
    const Point end{root.x - dir.x * 12, root.y - dir.y * 12};
    auto grip = [&](float x, float y) { return capsule(x, y, root, end, 2.6f); };
    fill(c, grip, [&](float x, float y) {
        const float s = (x - root.x) * -dir.x + (y - root.y) * -dir.y;
        const Colour bone = shade(grip, x, y, 2.6f, rgb(236, 226, 200));
        return std::fmod(s + 40, 3.0f) < 0.9f ? bone * 0.55f : bone;
    });
    auto tail = [&](float x, float y) {
        const float l = ellipse(x, y, end.x - 5.0f, end.y - 0.5f, 4.8f, 2.4f);
        const float r = ellipse(x, y, end.x + 0.5f, end.y + 5.0f, 2.4f, 4.8f);
        return unite(unite(l, r), circle(x, y, end.x - 1, end.y + 1, 2.6f));
    };
    fill(c, tail, [&](float x, float y) { return shade(tail, x, y, 2.0f, rgb(236, 226, 200)); });
    outline(c, tail, 0.5f, rgb(60, 50, 40));
    sparkle(c, 54, 9, 3.5f);
    sparkle(c, 33, 30, 2.2f);
    frame(c, rgb(46, 58, 78));
    return c;
}

// Slot 6: the goal of the game, a ruby set in an eight-pointed star of gold,
// blazing with light.
Canvas qarn() {
    Canvas c(SIZE);
    backdrop(c, rgb(44, 18, 56), rgb(12, 6, 22), 6);
    const float cx = 32, cy = 32;
    // Rays behind the star.
    rays(c, {cx, cy}, 6, 8, 0, 34, rgb(255, 200, 90), 0.9f);
    glow(c, cx, cy, 30, rgb(255, 190, 80), 0.7f);
    std::vector<Point> star;
    for (int i = 0; i < 16; i++) {
        const float a = i * 3.14159265f / 8 - 3.14159265f / 2;
        const float r = i % 2 ? 12.5f : 27.0f;
        star.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    auto star_shape = [&](float x, float y) { return polygon(x, y, star); };
    fill(c, star_shape, [&](float x, float y) {
        // Each point has a lit and a shaded half, like a cut facet.
        const float a = std::atan2(y - cy, x - cx) + 3.14159265f / 2;
        const float facet = std::fmod(a * 8 / 3.14159265f + 16, 2.0f) < 1 ? 1.0f : 0.62f;
        const float l = lit(star_shape, x, y, 3);
        return rgb(236, 184, 64) * (facet * (0.7f + 0.6f * l));
    });
    outline(c, star_shape, 0.8f, rgb(90, 56, 10));
    auto ring = [&](float x, float y) { return circle(x, y, cx, cy, 12); };
    fill(c, ring, [&](float x, float y) { return shade(ring, x, y, 3, rgb(250, 210, 90)); });
    outline(c, ring, 0.8f, rgb(90, 56, 10));
    // The ruby, cut into eight facets.
    auto gem = [&](float x, float y) { return circle(x, y, cx, cy, 8.5f); };
    fill(c, gem, [&](float x, float y) {
        const float a = std::atan2(y - cy, x - cx);
        const int facet = static_cast<int>(std::floor((a + 3.14159265f) * 4 / 3.14159265f)) % 8;
        const float bright[] = {0.55f, 0.7f, 0.9f, 1.0f, 0.85f, 0.6f, 0.45f, 0.4f};
        const float r = std::hypot(x - cx, y - cy);
        const Colour ruby = rgb(235, 30, 60) * bright[facet];
        return r < 3.5f ? mix(rgb(255, 120, 140), ruby, r / 3.5f) : ruby;
    });
    outline(c, gem, 0.7f, rgb(80, 10, 20));
    sparkle(c, cx - 3, cy - 3, 3.0f);
    sparkle(c, 12, 14, 2.5f);
    sparkle(c, 52, 50, 2.5f);
    sparkle(c, 50, 13, 1.8f);
    frame(c, rgb(44, 18, 56));
    return c;
}

}  // namespace pictures
