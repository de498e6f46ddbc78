// A small painting kit for the picture generator: a square RGB canvas, shapes
// as signed distances (negative inside, in pixels) painted with one pixel of
// antialiasing, and periodic value noise, so that wall pictures tile without
// seams. Everything is deterministic: the noise is a hash of its lattice point.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace paint {

struct Colour {
    float r, g, b;
};

inline Colour operator+(Colour a, Colour b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
inline Colour operator*(Colour a, float k) { return {a.r * k, a.g * k, a.b * k}; }
inline Colour operator*(Colour a, Colour b) { return {a.r * b.r, a.g * b.g, a.b * b.b}; }
inline Colour mix(Colour a, Colour b, float t) { return a * (1 - t) + b * t; }
// 0-255 channels, as colours are usually written down.
inline Colour rgb(int r, int g, int b) { return {r / 255.0f, g / 255.0f, b / 255.0f}; }

inline float clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }
inline float smooth(float e0, float e1, float v) {
    const float t = clamp01((v - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}

// Row 0 is the picture's top row; the bitmap writer stores it last.
struct Canvas {
    int size;
    std::vector<Colour> px;
    explicit Canvas(int n, Colour fill = {0, 0, 0}) : size(n), px(n * n, fill) {}
    Colour& at(int x, int y) {
        x = ((x % size) + size) % size;
        y = ((y % size) + size) % size;
        return px[y * size + x];
    }
};

// ---- hashing and noise ----------------------------------------------------

inline uint32_t hash(int32_t x, int32_t y, uint32_t seed) {
    uint32_t h = seed * 0x9E3779B1u ^ static_cast<uint32_t>(x) * 0x85EBCA77u ^
                 static_cast<uint32_t>(y) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

// 0..1 for a lattice point.
inline float random01(int32_t x, int32_t y, uint32_t seed) {
    return static_cast<float>(hash(x, y, seed) >> 8) / 16777216.0f;
}

// Value noise over a lattice of `cells` x `cells` across a picture of `size`
// pixels, repeating with the picture. 0..1.
float noise(float x, float y, int size, int cells, uint32_t seed);
// Octaves of noise, each with twice the cells and half the weight. 0..1.
float fbm(float x, float y, int size, int cells, int octaves, uint32_t seed);

// A small deterministic generator for placing things (xorshift).
struct Random {
    uint32_t state;
    explicit Random(uint32_t seed) : state(seed ? seed : 0x1234567u) {}
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    float unit() { return static_cast<float>(next() >> 8) / 16777216.0f; }
    float range(float lo, float hi) { return lo + (hi - lo) * unit(); }
    int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
};

// ---- shapes: signed distances in pixels -------------------------------------

struct Point {
    float x, y;
};

inline float circle(float x, float y, float cx, float cy, float r) {
    return std::hypot(x - cx, y - cy) - r;
}

// Close to the true distance for moderate eccentricity, which is all it serves.
inline float ellipse(float x, float y, float cx, float cy, float rx, float ry) {
    const float u = (x - cx) / rx, v = (y - cy) / ry;
    return (std::sqrt(u * u + v * v) - 1) * std::min(rx, ry);
}

// A segment from a to b with round ends, radius r.
inline float capsule(float x, float y, Point a, Point b, float r) {
    const float bx = b.x - a.x, by = b.y - a.y;
    const float len2 = bx * bx + by * by;
    const float t = len2 > 0 ? clamp01(((x - a.x) * bx + (y - a.y) * by) / len2) : 0;
    return std::hypot(x - a.x - bx * t, y - a.y - by * t) - r;
}

// A segment whose radius runs from ra at a to rb at b.
inline float tapered(float x, float y, Point a, Point b, float ra, float rb) {
    const float bx = b.x - a.x, by = b.y - a.y;
    const float len2 = bx * bx + by * by;
    const float t = len2 > 0 ? clamp01(((x - a.x) * bx + (y - a.y) * by) / len2) : 0;
    return std::hypot(x - a.x - bx * t, y - a.y - by * t) - (ra + (rb - ra) * t);
}

inline float box(float x, float y, float cx, float cy, float hw, float hh, float round = 0) {
    const float qx = std::fabs(x - cx) - hw + round, qy = std::fabs(y - cy) - hh + round;
    return std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) -
           round;
}

float polygon(float x, float y, const std::vector<Point>& p);

inline float unite(float a, float b) { return std::min(a, b); }
inline float cut(float a, float b) { return std::max(a, -b); }
inline float intersect(float a, float b) { return std::max(a, b); }
// A union that melts the two shapes together over about k pixels.
inline float melt(float a, float b, float k) {
    const float h = clamp01(0.5f + 0.5f * (b - a) / k);
    return b * (1 - h) + a * h - k * h * (1 - h);
}

// The shape repeated one picture to each side, for pictures that tile.
template <typename Shape>
auto wrapped(Shape shape, int size) {
    return [shape, size](float x, float y) {
        float d = 1e30f;
        for (int i = -1; i <= 1; i++)
            for (int j = -1; j <= 1; j++) d = std::min(d, shape(x + i * size, y + j * size));
        return d;
    };
}

// ---- painting -----------------------------------------------------------------

// Paints shader(x, y) wherever shape(x, y) is inside, blended by coverage.
// Coordinates are pixel centres, x to the right and y down.
template <typename Shape, typename Shader>
void fill(Canvas& c, Shape shape, Shader shader) {
    for (int y = 0; y < c.size; y++) {
        for (int x = 0; x < c.size; x++) {
            const float fx = x + 0.5f, fy = y + 0.5f;
            const float cover = clamp01(0.5f - shape(fx, fy));
            if (cover <= 0) continue;
            Colour& p = c.px[y * c.size + x];
            p = mix(p, shader(fx, fy), cover);
        }
    }
}

template <typename Shape>
void fill(Canvas& c, Shape shape, Colour colour) {
    fill(c, shape, [colour](float, float) { return colour; });
}

// A line of the given width along the shape's edge.
template <typename Shape>
void outline(Canvas& c, Shape shape, float width, Colour colour) {
    fill(
        c, [&](float x, float y) { return std::fabs(shape(x, y)) - width / 2; }, colour);
}

// Sets every pixel from f(x, y).
template <typename F>
void every_pixel(Canvas& c, F f) {
    for (int y = 0; y < c.size; y++)
        for (int x = 0; x < c.size; x++) c.px[y * c.size + x] = f(x + 0.5f, y + 0.5f);
}

// Shading of a rounded body from its signed distance: 0 at the edge rising to
// 1 at `depth` pixels inside, as the height of a dome.
inline float dome(float d, float depth) {
    const float t = clamp01(-d / depth);
    return std::sqrt(t * (2 - t));
}

// Light from the upper left on a shape: the slope of its dome along the light.
template <typename Shape>
float lit(Shape shape, float x, float y, float depth) {
    const float e = 0.75f;
    const float hx = dome(shape(x + e, y), depth) - dome(shape(x - e, y), depth);
    const float hy = dome(shape(x, y + e), depth) - dome(shape(x, y - e), depth);
    return clamp01(0.5f - 1.6f * (hx + hy));
}

// A rounded body of colour `base` lit from the upper left: darker at its rim
// and on the side away from the light.
template <typename Shape>
Colour shade(Shape shape, float x, float y, float depth, Colour base) {
    const float h = dome(shape(x, y), depth);
    const float l = lit(shape, x, y, depth);
    return base * (0.3f + 0.55f * h + 0.9f * (l - 0.5f) + 0.25f);
}

// Darkens towards the picture's corners.
void vignette(Canvas& c, float strength);

// Writes the canvas as a 24-bit bottom-up bitmap; false when the file fails.
bool write_bitmap(const Canvas& c, const std::string& path);

}  // namespace paint
