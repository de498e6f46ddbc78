// Monsters of levels 1 to 7.
#include <cmath>

#include "tools/figures.h"
#include "tools/pictures.h"

namespace pictures {

using namespace paint;
using namespace figures;

namespace {

constexpr int SIZE = 64;
constexpr float PI = 3.14159265f;

// Scales along a body: a diamond lattice in (along, across), darker seams.
float scales(float along, float across, float count) {
    // u counts `count` lattice steps per unit of along and v counts 2.2 per unit of across, so
    // with count = 60 the diamonds are far finer along the body than across it.
    const float u = along * count, v = across * 2.2f;
    // du and dv are each the distance from u or v to the nearest whole number, so each lies
    // between 0 and 0.5.
    const float du = std::fabs(u - std::round(u)), dv = std::fabs(v - std::round(v));
    // du + dv is the L1 distance to the nearest lattice point. The result is 0 on a lattice point
    // and climbs linearly to 1 once du + dv reaches 1/2.2 ≈ 0.45; for example du = dv = 0.1 gives
    // 0.44. Dark diamond spots therefore sit on the lattice points, and callers scale the value
    // into a brightness factor such as 0.75 + 0.35 * s.
    return clamp01((du + dv) * 2.2f);
}

}  // namespace

// Level 1: a heap of glistening green slime with goggling eyes and drips.
Canvas green_slime() {
    Canvas c(SIZE);
    backdrop(c, rgb(60, 46, 70), rgb(26, 20, 30), 10);
    // Its puddle, then the body: a dome melted onto a wide base, with drips.
    fill(
        c, [](float x, float y) { return ellipse(x, y, 32, 56, 28, 5); }, rgb(30, 70, 20));
    auto body = [](float x, float y) {
        // The dome melted onto the wide base makes the heap. The four melts after it add a lump at
        // each side and two drips reaching down toward the puddle drawn first.
        float d = melt(ellipse(x, y, 32, 44, 27, 14), circle(x, y, 31, 30, 16), 6);
        d = melt(d, ellipse(x, y, 12, 52, 5, 5), 3);
        d = melt(d, ellipse(x, y, 50, 53, 6, 4), 3);
        d = melt(d, capsule(x, y, {22, 50}, {21, 59}, 2.2f), 2);
        d = melt(d, capsule(x, y, {43, 50}, {44, 60}, 1.8f), 2);
        return d;
    };
    fill(c, body, [&](float x, float y) {
        const Colour goo = shade(body, x, y, 10, rgb(96, 210, 60));
        const float inner = fbm(x, y, SIZE, 6, 3, 11);
        // The noise factor runs from 0.85 at inner = 0 to 1.15 at inner = 1, so the jelly looks
        // cloudy without changing its shading from shade.
        return goo * (0.85f + 0.3f * inner);
    });
    outline(c, body, 0.8f, rgb(20, 60, 10));
    // Bubbles inside.
    const float bubbles[][3] = {{20, 40, 2.2f}, {42, 44, 1.6f}, {34, 50, 1.3f}, {46, 36, 1.2f}};
    // Each bubble row is {centre x, centre y, radius}, and the bubbles are drawn as thin rings so
    // the body still shows through them.
    for (const auto& b : bubbles) {
        outline(
            c, [&](float x, float y) { return circle(x, y, b[0], b[1], b[2]); }, 0.7f,
            rgb(190, 250, 150));
    }
    eye(c, 24, 30, 5.5f, rgb(40, 40, 40), 0.55f);
    eye(c, 39, 28, 6.5f, rgb(40, 40, 40), 0.55f);
    // A gaping mouth.
    auto mouth = [](float x, float y) { return ellipse(x, y, 32, 41, 7, 3.2f); };
    // The dark mouth is filled first, then a smaller red ellipse set 1.5 lower is laid on it as
    // the tongue.
    fill(c, mouth, rgb(20, 40, 10));
    fill(
        c, [](float x, float y) { return ellipse(x, y, 32, 42.5f, 4, 1.3f); }, rgb(150, 40, 40));
    // Wet highlights.
    fill(
        c, [](float x, float y) { return ellipse(x, y, 21, 22, 4, 2); }, rgb(235, 255, 220));
    fill(
        c, [](float x, float y) { return circle(x, y, 14, 40, 1.4f); }, rgb(235, 255, 220));
    frame(c, rgb(60, 46, 70));
    return c;
}

// Level 2: a nabos, a pointy-eared cave goblin with little horns, yellow
// eyes and a fanged grin.
Canvas nabos() {
    Canvas c(SIZE);
    backdrop(c, rgb(30, 60, 70), rgb(12, 24, 30), 12);
    const Colour skin = rgb(214, 118, 52);
    // Shoulders in a ragged tunic.
    auto shoulders = [](float x, float y) { return ellipse(x, y, 32, 66, 28, 16); };
    fill(c, shoulders,
         [&](float x, float y) { return shade(shoulders, x, y, 8, rgb(110, 80, 50)); });
    // Ears, horns, then the head over them.
    auto ears = [](float x, float y) {
        const float l = polygon(x, y, {{18, 26}, {2, 14}, {16, 36}});
        // The right ear mirrors the left about x = 32: 18 becomes 46, 2 becomes 62 and 16 becomes
        // 48.
        const float r = polygon(x, y, {{46, 26}, {62, 14}, {48, 36}});
        return unite(l, r);
    };
    // The ears are filled before the head, so the head paints over their inner corners and only
    // the points stick out.
    fill(c, ears, [&](float x, float y) { return shade(ears, x, y, 4, skin) * 0.9f; });
    fill(c, Twin({{21, 12}, {17, 1}, {27, 10}}, 32), rgb(235, 225, 190));
    auto head = [](float x, float y) {
        return melt(ellipse(x, y, 32, 27, 15, 15), ellipse(x, y, 32, 40, 12, 9), 5);
    };
    fill(c, head, [&](float x, float y) { return shade(head, x, y, 9, skin); });
    outline(c, head, 0.8f, rgb(70, 30, 10));
    // A heavy brow, then the eyes under it.
    eye(c, 25, 26, 4.6f, rgb(240, 200, 30), 0.5f, true);
    eye(c, 39, 26, 4.6f, rgb(240, 200, 30), 0.5f, true);
    // The brow is filled after the eyes, so where its capsules at y 21 to 23 meet the eye tops
    // near y = 21.4 it covers them.
    fill(
        c,
        [](float x, float y) {
            return unite(capsule(x, y, {19, 21}, {29, 23}, 1.5f),
                         capsule(x, y, {35, 23}, {45, 21}, 1.5f));
        },
        rgb(90, 40, 15));
    // A broad nose and a grin full of fangs.
    fill(
        c, [](float x, float y) { return ellipse(x, y, 32, 33, 3.5f, 2.5f); }, rgb(170, 80, 35));
    auto mouth = [](float x, float y) {
        // -(y - 38.5) is below zero only where y > 38.5. Intersecting it with the ellipse keeps
        // the lower half, whose flat top edge is the line the teeth hang from.
        return intersect(ellipse(x, y, 32, 38, 11, 7), -(y - 38.5f));
    };
    fill(c, mouth, rgb(60, 10, 10));
    for (int i = 0; i < 5; i++) {
        const float tx = 24 + i * 4;
        // The two outer teeth (i = 0 and 4, at x 24 and 40) are fangs 5 long; the three between
        // are 3 long.
        const float len = i == 0 || i == 4 ? 5 : 3;
        fill(
            c,
            [=](float x, float y) {
                // Each tooth is a triangle 3.2 wide along the mouth's top edge, pointing down by
                // len.
                return polygon(x, y, {{tx - 1.6f, 38.5f}, {tx + 1.6f, 38.5f}, {tx, 38.5f + len}});
            },
            rgb(250, 245, 225));
    }
    frame(c, rgb(30, 60, 70));
    return c;
}

// Level 3: a coiled serpent, a brown python with dark blotches, rearing its
// head with its tongue out.
Canvas serpent() {
    Canvas c(SIZE);
    backdrop(c, rgb(70, 66, 44), rgb(30, 28, 18), 13);
    // The coil: round the base and up into the neck.
    std::vector<Point> spine = curve({{8, 50},
                                      {20, 58},
                                      {44, 58},
                                      {56, 48},
                                      {46, 40},
                                      {24, 42},
                                      {20, 34},
                                      {30, 26},
                                      {40, 20},
                                      {42, 12}});
    // The coil's spine is a curve through ten control points, and body is that spine given
    // thickness; nearest below maps each pixel to along and across on it.
    const Path body(spine, 6.5f, 4.5f);
    fill(c, body, [&](float x, float y) {
        float along, across;
        body.nearest(x, y, along, across);
        // The clamp turns the positive-across side pale for a belly. Up to across ≈ 0.13 the skin
        // is all brown, and from across = 0.8 on it is all pale.
        Colour skin = mix(rgb(150, 110, 60), rgb(230, 200, 120), clamp01(across * 1.5f - 0.2f));
        const float blotch = std::sin(along * 44) * std::cos(across * 3);
        // Blotches appear where the product tops 0.45. Requiring across < 0.4 keeps them off the
        // pale belly.
        if (blotch > 0.45f && across < 0.4f) skin = rgb(70, 44, 24);
        skin = skin * (0.75f + 0.35f * scales(along, across, 60));
        // This factor is 1.2 on the spine line and falls to 0.6 where |across| = 1, which rounds
        // the body.
        return skin * (0.6f + 0.6f * (1 - std::fabs(across)));
    });
    outline(c, body, 0.8f, rgb(30, 20, 10));
    // The head, with a slit-eyed stare and a forked tongue.
    auto head = [](float x, float y) {
        return melt(ellipse(x, y, 44, 10, 9, 6), ellipse(x, y, 50, 13, 5, 4), 3);
    };
    // The tongue is filled before the head. Its root at (52, 16) lies inside the snout ellipse, so
    // the head covers it.
    fill(
        c,
        [](float x, float y) {
            return unite(capsule(x, y, {52, 16}, {57, 22}, 0.7f),
                         unite(capsule(x, y, {57, 22}, {60, 22}, 0.6f),
                               capsule(x, y, {57, 22}, {58, 26}, 0.6f)));
        },
        rgb(220, 40, 40));
    fill(c, head, [&](float x, float y) { return shade(head, x, y, 5, rgb(170, 126, 70)); });
    outline(c, head, 0.8f, rgb(30, 20, 10));
    eye(c, 44, 8, 2.6f, rgb(230, 190, 30), 0.5f, true);
    fill(
        c, [](float x, float y) { return circle(x, y, 52, 11, 0.8f); }, rgb(20, 10, 5));
    frame(c, rgb(70, 66, 44));
    return c;
}

// Level 4: a giant spider, black and hairy with a red hourglass and a cluster
// of red eyes, in its web.
Canvas giant_spider() {
    Canvas c(SIZE);
    backdrop(c, rgb(40, 44, 56), rgb(14, 16, 22), 14);
    // The web: spokes and rings round the middle.
    const float wx = 32, wy = 30;
    auto web = [&](float x, float y) {
        const float a = std::atan2(y - wy, x - wx), r = std::hypot(x - wx, y - wy);
        const float spoke = std::fabs(std::sin(a * 6)) * r;
        // fmod(r + 100, 7) - 3.5 lies in [-3.5, 3.5), so ring runs from -3 to 0.5 and is above
        // zero only within half a pixel of a multiple of 7. Because 100 mod 7 = 2, those rings
        // fall at r = 5, 12, 19, 26 and so on.
        const float ring = std::fabs(std::fmod(r + 100, 7.0f) - 3.5f) - 3.0f;
        // |sin(6a)| is zero twelve times round the circle, giving twelve spokes. Taking the
        // minimum lets a pixel count as web when either the spoke or the ring term is below zero.
        return std::min(spoke - 0.35f, -ring - 0.0f);
    };
    fill(c, web, rgb(170, 170, 180));
    const Colour chitin = rgb(72, 60, 54);
    // Eight legs, each bent at the knee.
    for (int side = -1; side <= 1; side += 2) {
        const float knees[4][4] = {
            {14, 14, 6, 4}, {13, 26, 2, 22}, {14, 36, 3, 44}, {16, 44, 10, 60}};
        for (const auto& k : knees) {
            // The hips bunch near the body: y is pulled a quarter of the way from 30 toward the
            // knee's y, so a knee at y = 14 gets a hip at y = 26, at x = 27 or 37.
            const Point hip{32 + side * 5.0f, 30 + (k[1] - 30) * 0.25f};
            const Point knee{32 + side * (32 - k[0]), k[1]};
            const Point foot{32 + side * (32 - k[2]), k[3]};
            auto leg = [=](float x, float y) {
                return unite(tapered(x, y, hip, knee, 2.6f, 1.8f),
                             tapered(x, y, knee, foot, 1.8f, 0.8f));
            };
            // All legs are filled before the abdomen and head, so the bodies cover the hips.
            fill(c, leg, [&](float x, float y) { return shade(leg, x, y, 2, chitin * 1.5f); });
        }
    }
    auto abdomen = [](float x, float y) { return ellipse(x, y, 32, 44, 13, 15); };
    fill(c, abdomen, [&](float x, float y) {
        const float hair = noise(x, y, SIZE, 32, 15);
        return shade(abdomen, x, y, 10, chitin) * (0.8f + 0.4f * hair);
    });
    fill(
        c,
        [](float x, float y) {
            // Two triangles meeting tip to tip at (32, 44) form the hourglass.
            return unite(polygon(x, y, {{28, 38}, {36, 38}, {32, 44}}),
                         polygon(x, y, {{28, 50}, {36, 50}, {32, 44}}));
        },
        rgb(230, 30, 20));
    auto head = [](float x, float y) { return ellipse(x, y, 32, 24, 9, 8); };
    fill(c, head, [&](float x, float y) { return shade(head, x, y, 6, chitin * 1.1f); });
    // Eyes: two big and four small, glowing red.
    const float eyes[][3] = {{29, 22, 2.0f}, {35, 22, 2.0f}, {26, 19, 1.2f},
                             {38, 19, 1.2f}, {30, 18, 1.0f}, {34, 18, 1.0f}};
    for (const auto& e : eyes) {
        fill(
            c, [&](float x, float y) { return circle(x, y, e[0], e[1], e[2]); }, rgb(255, 40, 30));
        // Each eye gets a highlight a third of its size, set half a pixel up and left.
        fill(
            c,
            [&](float x, float y) { return circle(x, y, e[0] - 0.5f, e[1] - 0.5f, e[2] * 0.35f); },
            rgb(255, 220, 200));
    }
    // Fangs.
    fill(c, Twin({{28, 29}, {31, 29}, {29, 35}}, 32), rgb(235, 230, 210));
    frame(c, rgb(40, 44, 56));
    return c;
}

// Level 5: a fire serpent, scarlet and gold, rearing in an S out of flames.
Canvas fire_serpent() {
    Canvas c(SIZE);
    backdrop(c, rgb(60, 14, 8), rgb(20, 4, 2), 15);
    // Flames rise from the bottom: noise stretched upwards.
    every_pixel(c, [&](float x, float y) {
        const float n = fbm(x, y * 0.4f + 7, SIZE, 8, 3, 17);
        // heat grows with y. With n = 0.5 it is 0.9 at the bottom (y = 64) and 0.15 halfway up (y
        // = 32), and it passes 0.3 only below y ≈ 38.4, so noise decides how high the flames lick.
        const float heat = clamp01((y / SIZE) * 1.5f - 0.6f + (n - 0.5f) * 1.1f);
        const Colour base = c.at(static_cast<int>(x), static_cast<int>(y));
        const Colour flame = heat > 0.75f  ? rgb(255, 230, 110)
                             : heat > 0.5f ? rgb(250, 140, 30)
                                           : rgb(180, 40, 10);
        // Below heat 0.3 the backdrop pixel is kept. From 0.3 to 0.45 the flame colour fades in,
        // and the colour itself steps from red to orange to yellow at 0.5 and 0.75.
        return heat > 0.3f ? mix(base, flame, smooth(0.3f, 0.45f, heat)) : base;
    });
    std::vector<Point> spine =
        curve({{30, 62}, {42, 52}, {40, 42}, {24, 36}, {20, 26}, {30, 18}, {40, 16}});
    const Path body(spine, 7.0f, 4.5f);
    fill(c, body, [&](float x, float y) {
        float along, across;
        body.nearest(x, y, along, across);
        Colour skin = mix(rgb(170, 20, 16), rgb(255, 210, 70), clamp01(across * 1.4f - 0.1f));
        skin = skin * (0.7f + 0.35f * scales(along, across, 40));
        return skin * (0.55f + 0.6f * (1 - std::fabs(across)));
    });
    outline(c, body, 1.4f, rgb(40, 0, 0));
    // Spines of flame along its back.
    for (int i = 2; i < 9; i++) {
        // Spines start at every third spine point, from index 6 to 24.
        const Point p = spine[i * 3];
        const Point q = spine[i * 3 + 1];
        const float dx = q.x - p.x, dy = q.y - p.y, l = std::hypot(dx, dy);
        // tip lies 10 pixels out along (-dy, dx), the spine's local direction turned a quarter
        // turn, so each spine stands straight off the body.
        const Point tip{p.x - dy / l * 10, p.y + dx / l * 10};
        fill(
            c, [=](float x, float y) { return tapered(x, y, p, tip, 2.2f, 0.2f); },
            rgb(255, 170, 40));
    }
    // Horned head, open jaws, a puff of fire.
    auto head = [](float x, float y) {
        return melt(ellipse(x, y, 42, 15, 9, 6), ellipse(x, y, 50, 17, 6, 4), 3);
    };
    // The horn is filled before the head, so the head covers the horn's base.
    fill(
        c,
        [](float x, float y) {
            return polygon(x, y, {{38, 11}, {34, 2}, {42, 9}});
        },
        rgb(250, 220, 160));
    fill(c, head, [&](float x, float y) { return shade(head, x, y, 5, rgb(220, 50, 25)); });
    outline(c, head, 0.8f, rgb(60, 5, 0));
    fill(
        c,
        [](float x, float y) {
            return polygon(x, y, {{46, 18}, {58, 17}, {56, 22}});
        },
        rgb(60, 0, 0));
    auto breath = [](float x, float y) { return tapered(x, y, {55, 20}, {63, 25}, 0.8f, 3.5f); };
    fill(c, breath, [](float x, float) {
        // The breath's colour goes from pale yellow at x = 55 to orange at x = 63 by position
        // alone, so the fill ignores y.
        return mix(rgb(255, 240, 140), rgb(250, 120, 20), clamp01((x - 55) / 8));
    });
    eye(c, 43, 13, 2.6f, rgb(255, 230, 40), 0.5f, true);
    frame(c, rgb(60, 14, 8));
    return c;
}

// Level 6: a giant worm, its ringed pink body rising out of the earth, its
// round maw lined with teeth turned on you.
Canvas giant_worm() {
    Canvas c(SIZE);
    backdrop(c, rgb(64, 48, 34), rgb(26, 18, 12), 16);
    // Clods of earth.
    Random random(16);
    // Forty small clods of radius 0.6 to 1.6 are scattered between 3 and 61 on each axis, before
    // the worm, so the body covers any it overlaps.
    for (int i = 0; i < 40; i++) {
        const float x0 = random.range(3, 61), y0 = random.range(3, 61),
                    r = random.range(0.6f, 1.6f);
        fill(
            c, [=](float x, float y) { return circle(x, y, x0, y0, r); }, rgb(90, 70, 50));
    }
    std::vector<Point> spine = curve({{14, 66}, {16, 52}, {26, 40}, {38, 30}});
    const Path body(spine, 11.0f, 13.0f);
    fill(c, body, [&](float x, float y) {
        float along, across;
        body.nearest(x, y, along, across);
        // The cosine makes seven bright and dark rings per unit of along.
        const float ring = 0.5f + 0.5f * std::cos(along * 2 * PI * 7);
        const Colour flesh = mix(rgb(160, 90, 90), rgb(220, 150, 140), ring);
        // Brightness is 1.1 on the spine line (across = 0) and 0.5 at across = ±1, and the ring
        // term adds ±15 % on top.
        return flesh * (0.5f + 0.6f * (1 - across * across)) * (0.85f + 0.3f * ring);
    });
    outline(c, body, 0.8f, rgb(50, 20, 20));
    // The maw seen head-on: a ring of flesh, rows of teeth, the dark throat.
    const float mx = 40, my = 27;
    auto lip = [=](float x, float y) { return ellipse(x, y, mx, my, 17, 15); };
    fill(c, lip, [&](float x, float y) { return shade(lip, x, y, 6, rgb(220, 140, 130)); });
    outline(c, lip, 0.8f, rgb(60, 20, 20));
    // The mouth shares the lip's centre. It is 4.5 narrower across and 4 shorter, which leaves a
    // ring of lip around it.
    auto mouth = [=](float x, float y) { return ellipse(x, y, mx, my, 12.5f, 11); };
    fill(c, mouth, [&](float x, float y) {
        // r is the elliptical radius, 0 at the centre and 1 on the mouth's rim, so the throat
        // darkens from rim to centre.
        const float r = std::hypot((x - mx) / 12.5f, (y - my) / 11);
        return mix(rgb(20, 0, 5), rgb(140, 40, 50), r);
    });
    for (int row = 0; row < 2; row++) {
        // Row 0 is the outer ring: 14 teeth 4.5 long on a 12 by 10.5 ellipse. Row 1 is the inner
        // ring: 9 teeth 3 long on a 7.5 by 6.5 ellipse, drawn after and so on top.
        const float rx = row ? 7.5f : 12.0f, ry = row ? 6.5f : 10.5f, len = row ? 3.0f : 4.5f;
        const int teeth = row ? 9 : 14;
        for (int i = 0; i < teeth; i++) {
            // The inner row is turned half a step so its teeth sit between the outer row's angles.
            const float a = (i + 0.5f * row) * 2 * PI / teeth;
            const float ca = std::cos(a), sa = std::sin(a);
            const Point base{mx + ca * rx, my + sa * ry};
            const Point tip{mx + ca * (rx - len), my + sa * (ry - len)};
            // The base corners lie 1.5 to each side along the tangent (-sin a, cos a), and the tip
            // points at the centre. For outer tooth 0 the base is (52, 28.5) to (52, 25.5) and the
            // tip is (47.5, 27).
            const Point l{base.x - sa * 1.5f, base.y + ca * 1.5f},
                r{base.x + sa * 1.5f, base.y - ca * 1.5f};
            fill(
                c,
                [=](float x, float y) {
                    return polygon(x, y, {l, r, tip});
                },
                row ? rgb(220, 210, 180) : rgb(250, 245, 225));
        }
    }
    frame(c, rgb(64, 48, 34));
    return c;
}

// Level 7: a floating eye, one great bloodshot eyeball hanging in the dark
// over its own shadow, trailing tendrils.
Canvas floating_eye() {
    Canvas c(SIZE);
    backdrop(c, rgb(34, 40, 54), rgb(12, 14, 20), 17);
    // The shadow is filled first, so the tendrils and eyeball are painted over it.
    fill(
        c, [](float x, float y) { return ellipse(x, y, 32, 58, 14, 3); }, rgb(6, 6, 8));
    // Tendrils beneath.
    const float starts[][2] = {{22, 40}, {29, 44}, {36, 44}, {43, 40}};
    for (int i = 0; i < 4; i++) {
        // sway alternates -4, 4, -4, 4, and the control points swing by sway, then -0.5 sway, then
        // 0.3 sway, so each tendril wiggles less toward its tip.
        const float sx = starts[i][0], sy = starts[i][1], sway = i % 2 ? 4.0f : -4.0f;
        const Path tendril(curve({{sx, sy},
                                  {sx + sway, sy + 6},
                                  {sx - sway * 0.5f, sy + 11},
                                  {sx + sway * 0.3f, sy + 15}}),
                           1.8f, 0.4f);
        fill(c, tendril,
             [&](float x, float y) { return shade(tendril, x, y, 1.5f, rgb(170, 120, 130)); });
    }
    const float cx = 32, cy = 27, r = 21;
    auto ball = [=](float x, float y) { return circle(x, y, cx, cy, r); };
    fill(c, ball, [&](float x, float y) { return shade(ball, x, y, 14, rgb(245, 238, 228)); });
    // Veins creeping in from the rim, forking once.
    Random random(19);
    for (int i = 0; i < 9; i++) {
        // Nine veins are spread evenly round the rim, each nudged by up to 0.2 radians.
        const float a = i * 2 * PI / 9 + random.range(-0.2f, 0.2f);
        std::vector<Point> vein;
        float vr = r - 0.5f, va = a;
        // Each vein has five points at radii 20.5, 18.5, 16.5, 14.5 and 12.5. The angle drifts by
        // up to 0.25 after each point, so the first point sits at a.
        for (int k = 0; k < 5; k++, vr -= 2.0f, va += random.range(-0.25f, 0.25f))
            vein.push_back({cx + vr * std::cos(va), cy + vr * std::sin(va)});
        // The fork's end sits at radius 17, 0.3 radians ahead of the vein's start, and the branch
        // runs to it from the vein's second point.
        const Point fork{cx + (r - 4) * std::cos(a + 0.3f), cy + (r - 4) * std::sin(a + 0.3f)};
        const Path main(vein, 0.75f, 0.35f), branch({vein[1], fork}, 0.55f, 0.3f);
        fill(
            c, [&](float x, float y) { return unite(main(x, y), branch(x, y)); }, rgb(200, 40, 40));
    }
    // The rim is outlined after the veins, so it is drawn over their outer ends.
    outline(c, ball, 0.8f, rgb(60, 40, 40));
    // The iris looks a little down and aside, at you.
    const float ix = 34, iy = 29, ir = 10;
    fill(
        c, [=](float x, float y) { return circle(x, y, ix, iy, ir); },
        [=](float x, float y) {
            const float a = std::atan2(y - iy, x - ix), d = std::hypot(x - ix, y - iy) / ir;
            // sin(a * 23) gives 23 light and dark streaks round the iris, with brightness from 0.6
            // to 1.0.
            const float streak = 0.8f + 0.2f * std::sin(a * 23);
            return mix(rgb(120, 200, 80), rgb(30, 90, 40), d) * streak;
        });
    outline(
        c, [=](float x, float y) { return circle(x, y, ix, iy, ir); }, 0.9f, rgb(20, 40, 20));
    fill(
        c, [=](float x, float y) { return circle(x, y, ix, iy, 4.5f); }, rgb(5, 5, 5));
    // The two white spots are fixed highlights painted last, so they sit on top of the pupil and
    // iris.
    fill(
        c, [](float x, float y) { return ellipse(x, y, 29, 24, 2.6f, 2.0f); }, rgb(255, 255, 255));
    fill(
        c, [](float x, float y) { return circle(x, y, 39, 34, 1.0f); }, rgb(255, 255, 255));
    frame(c, rgb(34, 40, 54));
    return c;
}

}  // namespace pictures
