/*
 * Paints the parts that item and monster pictures share onto a paint::Canvas. Shapes are distance
 * functions of (x, y); Path and Twin are callable objects that fill and outline take like lambdas,
 * and curve makes the dense point list a Path follows. glow, rays and sparkle add to pixels
 * already painted, so they come after what they light; frame overwrites the two outer pixel rings,
 * so it goes last.
 */
#include "tools/figures.h"

#include <cmath>

namespace figures {

using namespace paint;

void backdrop(Canvas& c, Colour top, Colour bottom, uint32_t seed) {
    const int n = c.size;
    every_pixel(c, [&](float x, float y) {
        const float mottle = fbm(x, y, n, 4, 4, seed);
        // The colour runs from top at y = 0 to bottom at y = size, its brightness scaled by 0.75
        // plus half the fbm noise.
        return mix(top, bottom, y / n) * (0.75f + 0.5f * mottle);
    });
    vignette(c, 0.6f);
}

void frame(Canvas& c, Colour light) {
    const int n = c.size;
    for (int i = 0; i < n; i++) {
        for (int k = 0; k < 2; k++) {
            const Colour edge = k == 0 ? rgb(12, 10, 8) : mix(light, rgb(255, 255, 255), 0.25f);
            // Ring 0 is near-black and ring 1 the light colour a quarter of the way to white; each
            // i sets the same offset on all four sides.
            c.at(i, k) = c.at(k, i) = c.at(i, n - 1 - k) = c.at(n - 1 - k, i) = edge;
        }
    }
}

// Four fills, each over the last: the white, the iris at 0.62 r, the pupil (pupil times the iris
// radius, or a slit 0.45 times that wide and 0.9 of the iris tall), then a glint. With r = 10 the
// iris radius is 6.2 and the glint sits at (cx - 3.2, cy - 3.2) with radius 2.
void eye(Canvas& c, float cx, float cy, float r, Colour iris, float pupil, bool slit) {
    fill(
        c, [=](float x, float y) { return circle(x, y, cx, cy, r); },
        [=](float x, float y) {
            return mix(rgb(250, 248, 235), rgb(150, 140, 130),
                       clamp01(std::hypot(x - cx + r * 0.3f, y - cy + r * 0.3f) / (1.6f * r)));
        });
    const float ir = r * 0.62f;
    fill(
        c, [=](float x, float y) { return circle(x, y, cx, cy, ir); },
        [=](float x, float y) { return iris * (1.15f - 0.5f * std::hypot(x - cx, y - cy) / ir); });
    if (slit)
        fill(
            c,
            [=](float x, float y) { return ellipse(x, y, cx, cy, ir * pupil * 0.45f, ir * 0.9f); },
            rgb(8, 6, 4));
    else
        fill(
            c, [=](float x, float y) { return circle(x, y, cx, cy, ir * pupil); }, rgb(8, 6, 4));
    fill(
        c,
        [=](float x, float y) {
            return circle(x, y, cx - r * 0.32f, cy - r * 0.32f, std::max(0.7f, r * 0.2f));
        },
        rgb(255, 255, 255));
}

void glow(Canvas& c, float cx, float cy, float r, Colour colour, float strength) {
    every_pixel(c, [&](float x, float y) {
        const float d = std::hypot(x - cx, y - cy) / r;
        // k is strength times (1 - d/r) squared: half way out it is a quarter of strength, and at
        // r or beyond it is zero.
        const float k = strength * std::pow(clamp01(1 - d), 2.0f);
        const Colour base = c.at(static_cast<int>(x), static_cast<int>(y));
        return base + colour * k;
    });
}

void rays(Canvas& c, Point centre, int count, float sharpness, float phase, float reach,
          Colour colour, float strength) {
    every_pixel(c, [&](float x, float y) {
        const float a = std::atan2(y - centre.y, x - centre.x);
        const float r = std::hypot(x - centre.x, y - centre.y);
        // |cos(count a + phase)| peaks 2 count times around the centre, so count 6 gives 12 beams;
        // a higher sharpness narrows each one.
        const float ray = std::pow(std::fabs(std::cos(a * count + phase)), sharpness);
        return c.at(static_cast<int>(x), static_cast<int>(y)) +
               colour * (ray * clamp01(1 - r / reach) * strength);
    });
}

void sparkle(Canvas& c, float cx, float cy, float size) {
    auto star = [=](float x, float y) {
        const float dx = std::fabs(x - cx), dy = std::fabs(y - cy);
        // Each term is a diamond stretched four times along one axis; the smaller of the two makes
        // a four-pointed cross whose tips reach 1.6 size from the centre.
        return std::min(dx + dy * 4, dy + dx * 4) - size * 1.6f;
    };
    glow(c, cx, cy, size * 2, rgb(255, 255, 230), 0.5f);
    fill(c, star, rgb(255, 255, 240));
}

Path::Path(std::vector<Point> p, float start_radius, float end_radius)
    : points(std::move(p)), r0(start_radius), r1(end_radius) {
    at.push_back(0);
    float total = 0;
    for (size_t i = 1; i < points.size(); i++) {
        total += std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
        at.push_back(total);
    }
    // at becomes length so far over total length: points (0,0), (3,4), (3,10) give segments of 5
    // and 6 and at = 0, 5/11, 1. With no length at all every entry is 0.
    for (float& a : at) a = total > 0 ? a / total : 0;
}

float Path::operator()(float x, float y) const {
    // With fewer than two points no segment is tested and 1e30 is returned, so nothing is inside.
    float d = 1e30f;
    for (size_t i = 0; i + 1 < points.size(); i++) {
        const float ra = r0 + (r1 - r0) * at[i], rb = r0 + (r1 - r0) * at[i + 1];
        d = std::min(d, tapered(x, y, points[i], points[i + 1], ra, rb));
    }
    return d;
}

void Path::nearest(float x, float y, float& along, float& across) const {
    float best = 1e30f;
    along = 0;
    across = 0;
    for (size_t i = 0; i + 1 < points.size(); i++) {
        const Point a = points[i], b = points[i + 1];
        const float bx = b.x - a.x, by = b.y - a.y;
        const float len2 = bx * bx + by * by;
        const float t = len2 > 0 ? clamp01(((x - a.x) * bx + (y - a.y) * by) / len2) : 0;
        const float px = a.x + bx * t, py = a.y + by * t;
        const float d = std::hypot(x - px, y - py);
        if (d < best) {
            best = d;
            along = at[i] + (at[i + 1] - at[i]) * t;
            const float r = r0 + (r1 - r0) * along;
            // The cross product's sign gives the side; the magnitude is distance over the local
            // radius, capped at 1, with the radius held above 0.01 so it never divides by zero.
            const float side = (x - a.x) * by - (y - a.y) * bx;
            across = (side < 0 ? -1.0f : 1.0f) * std::min(1.0f, d / std::max(r, 0.01f));
        }
    }
}

Twin::Twin(std::vector<Point> p, float axis) : left(std::move(p)) {
    // Mirrors each vertex by x' = 2 axis - x: with axis 32 a point at x = 20 lands at 44.
    for (const Point& q : left) right.push_back({2 * axis - q.x, q.y});
}

float Twin::operator()(float x, float y) const {
    return unite(polygon(x, y, left), polygon(x, y, right));
}

std::vector<Point> curve(const std::vector<Point>& control, int steps) {
    std::vector<Point> out;
    const size_t n = control.size();
    for (size_t i = 0; i + 1 < n; i++) {
        const Point p0 = control[i ? i - 1 : 0], p1 = control[i], p2 = control[i + 1];
        const Point p3 = control[i + 2 < n ? i + 2 : n - 1];
        for (int s = 0; s < steps; s++) {
            // t stops short of 1 and blend at t = 0 returns b, so each span starts on its control
            // point and none is emitted twice.
            const float t = static_cast<float>(s) / steps, t2 = t * t, t3 = t2 * t;
            auto blend = [&](float a, float b, float c2, float d) {
                return 0.5f * (2 * b + (-a + c2) * t + (2 * a - 5 * b + 4 * c2 - d) * t2 +
                               (-a + 3 * b - 3 * c2 + d) * t3);
            };
            out.push_back({blend(p0.x, p1.x, p2.x, p3.x), blend(p0.y, p1.y, p2.y, p3.y)});
        }
    }
    // This closing point makes (n - 1) steps + 1 points: 4 control points at 6 steps give 19.
    // control.back() needs at least one control point.
    out.push_back(control.back());
    return out;
}

}  // namespace figures
