// What the item and monster pictures share: the card each figure
// stands on, eyes, glows and bodies that follow a path.
#pragma once

#include <functional>
#include <vector>

#include "tools/paint.h"

namespace figures {

using paint::Canvas;
using paint::Colour;
using paint::Point;

// A dark card: a vertical gradient, mottled, darker at the corners.
void backdrop(Canvas& c, Colour top, Colour bottom, uint32_t seed);

// A bevelled frame over everything, so that the cube's edges read in the game.
void frame(Canvas& c, Colour light);

// A round eye: white, iris, pupil (round or a slit) and a glint.
void eye(Canvas& c, float cx, float cy, float r, Colour iris, float pupil, bool slit = false);

// Adds light around a point, fading out at radius r.
void glow(Canvas& c, float cx, float cy, float r, Colour colour, float strength);

// Beams of light out from a point: `count` pairs of them, the sharper the
// higher `sharpness`, fading out at `reach`.
void rays(Canvas& c, Point centre, int count, float sharpness, float phase, float reach,
          Colour colour, float strength);

// A four-pointed glint of white light.
void sparkle(Canvas& c, float cx, float cy, float size);

// A body along a path of points: its radius runs from r0 at the first point
// to r1 at the last.
struct Path {
    std::vector<Point> points;
    std::vector<float> at;  // arc length at each point, 0 to 1
    float r0, r1;

    Path(std::vector<Point> p, float start_radius, float end_radius);
    // Signed distance to the body.
    float operator()(float x, float y) const;
    // How far along the path (0 to 1) the nearest point of its centre line lies,
    // and on which side (-1 to 1 across the body).
    void nearest(float x, float y, float& along, float& across) const;
};

// A polygon and its mirror image about the vertical line x = axis, as one
// shape: a figure's pair of horns, fangs or wings.
struct Twin {
    std::vector<Point> left, right;
    Twin(std::vector<Point> p, float axis);
    float operator()(float x, float y) const;
};

// A smooth path through the control points (Catmull-Rom), `steps` per span.
std::vector<Point> curve(const std::vector<Point>& control, int steps = 6);

}  // namespace figures
