/*
 * Implements the painting kit's larger routines: tileable value noise and its octave sum, a
 * polygon's signed distance, a corner vignette and a 24-bit bitmap writer. noise wraps its hashed
 * lattice modulo `cells`, so a picture of `size` pixels meets itself at its edges, and fbm keeps
 * that because every octave uses a whole number of cells. write_bitmap builds the whole file in
 * memory and only then opens the output path.
 */
#include "tools/paint.h"

#include <cstdio>

namespace paint {

namespace {

// A modulo that stays non-negative, unlike C++ %: wrap(-1, 8) is 7. n must be positive.
int wrap(int v, int n) { return ((v % n) + n) % n; }

float lattice(int x, int y, int cells, uint32_t seed) {
    // Because the index wraps, lattice column `cells` is column 0, so the last cell blends back
    // into the first.
    return random01(wrap(x, cells), wrap(y, cells), seed);
}

void put_le(std::vector<uint8_t>& out, uint32_t v, int bytes) {
    // Least significant byte first; bytes is at most 4.
    for (int i = 0; i < bytes; i++) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Clamps before rounding, so out-of-range channels saturate; 0.5 gives 128.
uint8_t channel(float v) { return static_cast<uint8_t>(std::lround(clamp01(v) * 255)); }

}  // namespace

float noise(float x, float y, int size, int cells, uint32_t seed) {
    // Lattice coordinates: x = 40, size 64, cells 4 gives u = 2.5, so i = 2 and fu = 0.5.
    const float u = x / size * cells, v = y / size * cells;
    const int i = static_cast<int>(std::floor(u)), j = static_cast<int>(std::floor(v));
    const float fu = u - i, fv = v - j;
    // Smoothstep weights have zero slope at lattice points, so no creases show along cell lines.
    const float su = fu * fu * (3 - 2 * fu), sv = fv * fv * (3 - 2 * fv);
    const float a = lattice(i, j, cells, seed), b = lattice(i + 1, j, cells, seed);
    const float c = lattice(i, j + 1, cells, seed), d = lattice(i + 1, j + 1, cells, seed);
    return (a + (b - a) * su) * (1 - sv) + (c + (d - c) * su) * sv;
}

float fbm(float x, float y, int size, int cells, int octaves, uint32_t seed) {
    float sum = 0, weight = 0, w = 1;
    for (int o = 0; o < octaves; o++) {
        // cells << o doubles the lattice per octave, and each octave gets its own seed offset so
        // its pattern differs from the others.
        sum += w * noise(x, y, size, cells << o, seed + 977u * o);
        weight += w;
        w *= 0.5f;
    }
    // Dividing by the total weight (1.5 for two octaves) keeps the result in 0..1; octaves must be
    // at least one.
    return sum / weight;
}

float polygon(float x, float y, const std::vector<Point>& p) {
    float d = 1e30f;
    bool inside = false;
    // j trails i and starts at the last vertex, so the closing edge is visited too.
    for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
        const float ex = p[j].x - p[i].x, ey = p[j].y - p[i].y;
        const float wx = x - p[i].x, wy = y - p[i].y;
        // t projects the point onto the edge, clamped to the segment; d keeps the nearest such
        // distance.
        const float t = clamp01((wx * ex + wy * ey) / (ex * ex + ey * ey));
        d = std::min(d, std::hypot(wx - ex * t, wy - ey * t));
        // Even-odd test: a ray to the right crossing an odd number of edges means inside. The
        // strict > counts a vertex exactly at y once.
        if ((p[i].y > y) != (p[j].y > y) &&
            x < (p[j].x - p[i].x) * (y - p[i].y) / (p[j].y - p[i].y) + p[i].x)
            inside = !inside;
    }
    return inside ? -d : d;
}

void vignette(Canvas& c, float strength) {
    const float half = c.size / 2.0f;
    for (int y = 0; y < c.size; y++)
        for (int x = 0; x < c.size; x++) {
            // r is 0 at the centre and about 1 at the corners, so strength 0.5 roughly halves the
            // corner pixels.
            const float r = std::hypot(x + 0.5f - half, y + 0.5f - half) / (half * 1.4142f);
            c.px[y * c.size + x] = c.px[y * c.size + x] * (1 - strength * r * r);
        }
}

bool write_bitmap(const Canvas& c, const std::string& path) {
    const uint32_t data = static_cast<uint32_t>(c.size * c.size * 3);
    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    // File size: 54 header bytes (14 file, 40 info) plus the pixels.
    put_le(out, 54 + data, 4);
    put_le(out, 0, 4);
    put_le(out, 54, 4);
    put_le(out, 40, 4);
    put_le(out, c.size, 4);
    put_le(out, c.size, 4);  // positive: rows bottom-up
    put_le(out, 1, 2);
    put_le(out, 24, 2);
    // No compression; 2835 pixels per metre below is the resolution field.
    put_le(out, 0, 4);
    put_le(out, data, 4);
    put_le(out, 2835, 4);
    put_le(out, 2835, 4);
    put_le(out, 0, 4);
    put_le(out, 0, 4);
    // The first stored row is the picture's bottom row; widths are multiples
    // of 4, so rows need no padding.
    for (int y = c.size - 1; y >= 0; y--)
        for (int x = 0; x < c.size; x++) {
            const Colour& p = c.px[y * c.size + x];
            // Bitmaps store each pixel as blue, green, red.
            out.push_back(channel(p.b));
            out.push_back(channel(p.g));
            out.push_back(channel(p.r));
        }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    // fclose is checked as well, since buffered bytes may fail to reach the file when it closes.
    return std::fclose(f) == 0 && written;
}

}  // namespace paint
