// Monsters of levels 8 to 14.
#include <cmath>

#include "tools/figures.h"
#include "tools/pictures.h"

namespace pictures {

using namespace paint;
using namespace figures;

namespace {

constexpr int SIZE = 64;
constexpr float PI = 3.14159265f;

}  // namespace

// Level 8: a gelatinous cube, one face of quivering green jelly with a skull,
// bones and a lost sword suspended in it. The picture is the cube's face.
Canvas gelatinous_cube() {
    Canvas c(SIZE);
    every_pixel(c, [&](float x, float y) {
        const float n = fbm(x, y, SIZE, 4, 3, 21);
        const float edge = std::min(std::min(x, y), std::min(SIZE - x, SIZE - y));
        Colour jelly = mix(rgb(60, 150, 110), rgb(140, 230, 170), n);
        jelly = jelly * (0.75f + 0.35f * smooth(0, 10, edge));
        // A thicker, paler skin at the faces' edges.
        if (edge < 3.5f) jelly = mix(jelly, rgb(200, 255, 220), 0.55f);
        return jelly;
    });
    // Things caught inside, dimmed by the jelly.
    const Colour bone = rgb(205, 215, 190);
    auto sword = [](float x, float y) {
        return unite(capsule(x, y, {40, 48}, {56, 20}, 1.6f),
                     capsule(x, y, {35, 44}, {44, 50}, 1.4f));
    };
    fill(c, sword, rgb(150, 175, 170));
    auto bones = [](float x, float y) {
        const float a = unite(capsule(x, y, {10, 52}, {30, 44}, 1.5f),
                              unite(circle(x, y, 10, 51, 2.4f), circle(x, y, 30, 45, 2.4f)));
        const float b = unite(capsule(x, y, {14, 40}, {24, 56}, 1.3f),
                              unite(circle(x, y, 14, 40, 2.0f), circle(x, y, 24, 56, 2.0f)));
        return unite(a, b);
    };
    fill(c, bones, bone * 0.85f);
    auto skull = [](float x, float y) {
        return melt(circle(x, y, 30, 25, 11), box(x, y, 30, 35, 6, 4, 2), 3);
    };
    fill(c, skull, [&](float x, float y) { return shade(skull, x, y, 6, bone); });
    fill(
        c,
        [](float x, float y) {
            return unite(ellipse(x, y, 25.5f, 26, 3.2f, 3.6f),
                         ellipse(x, y, 34.5f, 26, 3.2f, 3.6f));
        },
        rgb(30, 60, 45));
    fill(
        c,
        [](float x, float y) {
            return polygon(x, y, {{30, 29}, {28, 33}, {32, 33}});
        },
        rgb(30, 60, 45));
    for (int i = 0; i < 4; i++)
        fill(
            c, [=](float x, float y) { return box(x, y, 26.5f + i * 2.4f, 37, 0.6f, 1.4f); },
            rgb(40, 80, 60));
    // Bubbles and a wet shine across the face.
    Random random(22);
    for (int i = 0; i < 14; i++) {
        const float bx = random.range(6, 58), by = random.range(6, 58),
                    br = random.range(0.8f, 2.2f);
        outline(
            c, [=](float x, float y) { return circle(x, y, bx, by, br); }, 0.6f,
            rgb(220, 255, 230));
    }
    fill(
        c,
        [](float x, float y) {
            return capsule(x, y, {8, 14}, {20, 7}, 1.6f);
        },
        rgb(235, 255, 240));
    fill(
        c, [](float x, float y) { return circle(x, y, 24, 6, 1.0f); }, rgb(235, 255, 240));
    frame(c, rgb(120, 200, 150));
    return c;
}

// Level 9: an ogre, a hulking green-grey brute with a jutting jaw, tusks and
// a spiked club over its shoulder.
Canvas ogre() {
    Canvas c(SIZE);
    backdrop(c, rgb(70, 58, 44), rgb(28, 22, 16), 23);
    const Colour skin = rgb(140, 156, 84);
    // The club behind the shoulder.
    auto club = [](float x, float y) { return tapered(x, y, {46, 58}, {58, 10}, 2.4f, 5.5f); };
    fill(c, club, [&](float x, float y) { return shade(club, x, y, 4, rgb(130, 90, 50)); });
    for (int i = 0; i < 4; i++) {
        const float sy = 14 + i * 6, sx = 57 - i * 1.4f;
        fill(
            c,
            [=](float x, float y) {
                return polygon(x, y, {{sx - 2, sy}, {sx + 5, sy - 1}, {sx - 1, sy + 2}});
            },
            rgb(200, 200, 190));
    }
    auto body = [](float x, float y) { return ellipse(x, y, 30, 66, 30, 18); };
    fill(c, body, [&](float x, float y) { return shade(body, x, y, 10, skin * 0.9f); });
    // A big lumpy head with small ears.
    auto head = [](float x, float y) {
        float d = melt(ellipse(x, y, 30, 26, 17, 16), ellipse(x, y, 30, 40, 15, 10), 6);
        d = melt(d, circle(x, y, 12, 28, 4), 2);
        return melt(d, circle(x, y, 48, 28, 4), 2);
    };
    fill(c, head, [&](float x, float y) {
        return shade(head, x, y, 10, skin) * (0.9f + 0.2f * fbm(x, y, SIZE, 8, 2, 24));
    });
    outline(c, head, 0.9f, rgb(40, 44, 20));
    // Shaggy hair on top.
    for (int i = 0; i < 9; i++) {
        const float hx = 16 + i * 3.5f;
        fill(
            c,
            [=](float x, float y) {
                return tapered(x, y, {hx, 14}, {hx - 2.0f + i % 3, 4.0f + (i % 2) * 3}, 2.6f, 0.4f);
            },
            rgb(60, 40, 24));
    }
    // Heavy brow over small mean eyes.
    fill(
        c,
        [](float x, float y) {
            return capsule(x, y, {18, 22}, {42, 22}, 2.4f);
        },
        [&](float, float y) { return skin * (0.8f - 0.02f * (y - 20)); });
    eye(c, 24, 27, 3.0f, rgb(200, 60, 20), 0.5f);
    eye(c, 36, 27, 3.0f, rgb(200, 60, 20), 0.5f);
    fill(
        c,
        [](float x, float y) {
            return capsule(x, y, {19, 24.5f}, {41, 24.5f}, 1.0f);
        },
        rgb(50, 55, 25));
    // A flat nose, then the underbite with its tusks.
    auto nose = [](float x, float y) { return ellipse(x, y, 30, 33, 4.5f, 3.2f); };
    fill(c, nose, [&](float x, float y) { return shade(nose, x, y, 3, skin * 0.95f); });
    fill(
        c,
        [](float x, float y) {
            return unite(circle(x, y, 28, 34, 0.9f), circle(x, y, 32, 34, 0.9f));
        },
        rgb(40, 40, 20));
    fill(
        c, [](float x, float y) { return ellipse(x, y, 30, 43, 10, 3.2f); }, rgb(60, 20, 15));
    fill(c, Twin({{21, 44}, {25, 44}, {22, 35}}, 30), rgb(245, 240, 215));
    frame(c, rgb(70, 58, 44));
    return c;
}

// Level 10: a mage eye, a burning violet eye in a golden circle of power
// with a pentagram and runes, throwing out rays.
Canvas mage_eye() {
    Canvas c(SIZE);
    backdrop(c, rgb(26, 20, 60), rgb(8, 6, 22), 25);
    const float cx = 32, cy = 32;
    glow(c, cx, cy, 32, rgb(180, 80, 255), 0.6f);
    // Rays of magic.
    rays(c, {cx, cy}, 8, 16, 0.2f, 32, rgb(200, 140, 255), 0.8f);
    // The circle and the pentagram.
    const Colour gold = rgb(250, 200, 80);
    outline(
        c, [=](float x, float y) { return circle(x, y, cx, cy, 27); }, 1.4f, gold);
    outline(
        c, [=](float x, float y) { return circle(x, y, cx, cy, 23); }, 0.8f, gold);
    std::vector<Point> star;
    for (int i = 0; i < 5; i++) {
        const float a = -PI / 2 + i * 2 * PI / 5 * 2;
        star.push_back({cx + 23 * std::cos(a), cy + 23 * std::sin(a)});
    }
    for (int i = 0; i < 5; i++)
        fill(
            c,
            [&, i](float x, float y) { return capsule(x, y, star[i], star[(i + 1) % 5], 0.55f); },
            gold);
    // Runes between the two circles: short marks of two strokes.
    for (int i = 0; i < 10; i++) {
        const float a = i * 2 * PI / 10 + 0.31f;
        const Point p{cx + 25 * std::cos(a), cy + 25 * std::sin(a)};
        const float o = (i % 3) - 1.0f;
        fill(
            c,
            [=](float x, float y) {
                return unite(
                    capsule(x, y, {p.x - 0.8f, p.y - 1.2f}, {p.x + 0.8f, p.y + 1.2f}, 0.45f),
                    capsule(x, y, {p.x, p.y}, {p.x + o, p.y - 1.2f}, 0.45f));
            },
            rgb(255, 230, 160));
    }
    // The eye: an almond of white with a blazing iris.
    auto almond = [=](float x, float y) {
        return intersect(circle(x, y, cx, cy + 11, 17), circle(x, y, cx, cy - 11, 17));
    };
    fill(c, almond, [&](float x, float y) { return shade(almond, x, y, 4, rgb(255, 245, 255)); });
    outline(c, almond, 1.2f, rgb(60, 10, 80));
    auto iris = [=](float x, float y) { return intersect(circle(x, y, cx, cy, 7), almond(x, y)); };
    fill(c, iris, [=](float x, float y) {
        const float d = std::hypot(x - cx, y - cy) / 7;
        return mix(rgb(255, 150, 255), rgb(150, 20, 200), d);
    });
    fill(
        c, [=](float x, float y) { return ellipse(x, y, cx, cy, 1.6f, 5); }, rgb(20, 0, 30));
    fill(
        c, [=](float x, float y) { return circle(x, y, cx - 2.5f, cy - 2.5f, 1.2f); },
        rgb(255, 255, 255));
    sparkle(c, 10, 10, 2.0f);
    sparkle(c, 55, 52, 2.0f);
    frame(c, rgb(70, 50, 140));
    return c;
}

// Level 11: a minotaur, a bull's head with great pale horns, flared nostrils
// with a ring through them and furious red eyes.
Canvas minotaur() {
    Canvas c(SIZE);
    backdrop(c, rgb(60, 64, 72), rgb(22, 24, 28), 27);
    const Colour fur = rgb(120, 70, 36);
    auto shoulders = [](float x, float y) { return ellipse(x, y, 32, 68, 32, 16); };
    fill(c, shoulders, [&](float x, float y) { return shade(shoulders, x, y, 10, fur * 0.85f); });
    // Horns sweeping out and up.
    for (int side = -1; side <= 1; side += 2) {
        const Path horn(curve({{32 + side * 10.0f, 18},
                               {32 + side * 21.0f, 16},
                               {32 + side * 27.0f, 8},
                               {32 + side * 25.0f, 2}}),
                        4.0f, 0.5f);
        fill(c, horn, [&](float x, float y) {
            float along, across;
            horn.nearest(x, y, along, across);
            const Colour ivory = mix(rgb(200, 180, 140), rgb(250, 245, 225), along);
            return ivory * (0.6f + 0.5f * (1 - std::fabs(across)));
        });
        outline(c, horn, 0.7f, rgb(60, 50, 30));
    }
    // Ears, the long head, and the broad muzzle.
    auto ears = [](float x, float y) {
        return unite(ellipse(x, y, 14, 26, 6, 3), ellipse(x, y, 50, 26, 6, 3));
    };
    fill(c, ears, [&](float x, float y) { return shade(ears, x, y, 2, fur * 0.9f); });
    auto head = [](float x, float y) {
        return melt(ellipse(x, y, 32, 26, 14, 14), ellipse(x, y, 32, 44, 11, 9), 6);
    };
    fill(c, head, [&](float x, float y) {
        return shade(head, x, y, 9, fur) * (0.85f + 0.3f * fbm(x, y, SIZE, 16, 2, 28));
    });
    outline(c, head, 0.9f, rgb(40, 20, 8));
    auto muzzle = [](float x, float y) { return ellipse(x, y, 32, 45, 9, 6.5f); };
    fill(c, muzzle, [&](float x, float y) { return shade(muzzle, x, y, 4, rgb(170, 120, 100)); });
    fill(
        c,
        [](float x, float y) {
            return unite(ellipse(x, y, 28, 44, 1.8f, 2.4f), ellipse(x, y, 36, 44, 1.8f, 2.4f));
        },
        rgb(30, 10, 5));
    // The ring through the nose.
    outline(
        c, [](float x, float y) { return circle(x, y, 32, 50, 3.5f); }, 1.3f, rgb(250, 200, 60));
    // Angry eyes under a frowning brow, and a white blaze.
    fill(
        c,
        [](float x, float y) {
            return polygon(x, y, {{29, 14}, {35, 14}, {33, 34}, {31, 34}});
        },
        rgb(230, 220, 200));
    eye(c, 24, 28, 3.0f, rgb(240, 30, 20), 0.45f);
    eye(c, 40, 28, 3.0f, rgb(240, 30, 20), 0.45f);
    fill(c, Twin({{19, 23}, {28, 27}, {20, 26}}, 32), rgb(50, 25, 10));
    frame(c, rgb(60, 64, 72));
    return c;
}

// Level 12: a mantis, bright green, its triangular head with bulging eyes
// turned to you and its spiked forelegs raised to strike.
Canvas mantis() {
    Canvas c(SIZE);
    backdrop(c, rgb(60, 40, 60), rgb(22, 14, 22), 29);
    const Colour green = rgb(120, 200, 60);
    // Wings and abdomen behind, sloping down.
    auto wings = [](float x, float y) {
        return unite(ellipse(x, y, 22, 52, 9, 14), ellipse(x, y, 42, 52, 9, 14));
    };
    fill(c, wings, [&](float x, float y) {
        const float veins = std::fabs(std::sin((x + y * 0.3f) * 1.1f));
        return mix(rgb(150, 190, 110), rgb(90, 130, 60), veins) * 0.75f;
    });
    outline(c, wings, 0.6f, rgb(40, 60, 20));
    auto abdomen = [](float x, float y) { return tapered(x, y, {32, 38}, {32, 62}, 6, 4); };
    fill(c, abdomen, [&](float x, float y) {
        const float ring = 0.8f + 0.2f * std::cos(y * 1.3f);
        return shade(abdomen, x, y, 5, green) * ring;
    });
    auto thorax = [](float x, float y) { return tapered(x, y, {32, 22}, {32, 40}, 3, 4.5f); };
    fill(c, thorax, [&](float x, float y) { return shade(thorax, x, y, 3, green); });
    // The raptorial forelegs: femur up and out, tibia folded back down, spined.
    for (int side = -1; side <= 1; side += 2) {
        const Point shoulder{32 + side * 3.0f, 28};
        const Point elbow{32 + side * 18.0f, 14};
        const Point claw{32 + side * 12.0f, 34};
        auto leg = [=](float x, float y) {
            return unite(tapered(x, y, shoulder, elbow, 2.6f, 2.2f),
                         tapered(x, y, elbow, claw, 2.0f, 0.6f));
        };
        fill(c, leg, [&](float x, float y) { return shade(leg, x, y, 2, green); });
        outline(c, leg, 0.6f, rgb(30, 70, 10));
        for (int k = 1; k <= 3; k++) {
            const float t = k / 4.0f;
            const Point p{elbow.x + (claw.x - elbow.x) * t, elbow.y + (claw.y - elbow.y) * t};
            fill(
                c,
                [=](float x, float y) {
                    return tapered(x, y, p, {p.x - side * 3.0f, p.y - 1}, 0.8f, 0.1f);
                },
                rgb(220, 240, 160));
        }
        // Two walking legs.
        for (int k = 0; k < 2; k++) {
            const Point hip{32 + side * 4.0f, 40.0f + k * 5};
            const Point knee{32 + side * 16.0f, 38.0f + k * 8};
            const Point foot{32 + side * 22.0f, 52.0f + k * 8};
            fill(
                c,
                [=](float x, float y) {
                    return unite(capsule(x, y, hip, knee, 1.0f), capsule(x, y, knee, foot, 0.8f));
                },
                green * 0.8f);
        }
    }
    // The head: a wide triangle with a bulging eye at each corner.
    auto head = [](float x, float y) { return polygon(x, y, {{18, 10}, {46, 10}, {32, 26}}); };
    fill(c, head, [&](float x, float y) { return shade(head, x, y, 4, green); });
    outline(c, head, 0.7f, rgb(30, 70, 10));
    for (int side = -1; side <= 1; side += 2) {
        auto eye_shape = [=](float x, float y) {
            return ellipse(x, y, 32 + side * 13.0f, 10, 5, 6);
        };
        fill(c, eye_shape,
             [&](float x, float y) { return shade(eye_shape, x, y, 4, rgb(200, 230, 90)); });
        fill(
            c, [=](float x, float y) { return circle(x, y, 32 + side * 13.5f, 11, 1.6f); },
            rgb(30, 30, 10));
    }
    // Antennae and mandibles.
    fill(
        c,
        [](float x, float y) {
            return unite(capsule(x, y, {29, 8}, {20, 1}, 0.5f),
                         capsule(x, y, {35, 8}, {44, 1}, 0.5f));
        },
        rgb(150, 210, 80));
    fill(
        c, [](float x, float y) { return box(x, y, 32, 24, 2.5f, 1.2f); }, rgb(90, 60, 30));
    frame(c, rgb(60, 40, 60));
    return c;
}

// Level 13: a dragon hydra, three horned green dragon heads on long necks
// rising from one scaly body, jaws open.
Canvas dragon_hydra() {
    Canvas c(SIZE);
    backdrop(c, rgb(70, 40, 30), rgb(26, 14, 10), 31);
    const Colour scale_green = rgb(60, 150, 80);
    auto body = [](float x, float y) { return ellipse(x, y, 32, 60, 26, 13); };
    // Three necks, the middle one tallest; each ends in a head.
    struct Neck {
        std::vector<Point> control;
        Point head;
        int facing;
    };
    const Neck necks[] = {
        {{{24, 56}, {16, 44}, {10, 32}, {12, 24}}, {12, 22}, -1},
        {{{40, 56}, {50, 44}, {54, 32}, {52, 24}}, {52, 22}, 1},
        {{{32, 54}, {34, 40}, {30, 26}, {32, 14}}, {32, 12}, 1},
    };
    for (const Neck& n : necks) {
        const Path neck(curve(n.control), 5.5f, 3.5f);
        fill(c, neck, [&](float x, float y) {
            float along, across;
            neck.nearest(x, y, along, across);
            Colour skin =
                mix(scale_green, rgb(220, 200, 110), clamp01(across * n.facing * 1.6f - 0.3f));
            const float u = along * 18, v = across * 2;
            const float seam = std::fabs(u - std::round(u)) + std::fabs(v - std::round(v));
            return skin * (0.55f + 0.5f * (1 - std::fabs(across))) *
                   (0.8f + 0.3f * clamp01(seam * 2));
        });
        outline(c, neck, 0.8f, rgb(10, 40, 20));
        const Point h = n.head;
        const float f = static_cast<float>(n.facing);
        // Horns, then the head with its snout and open jaw.
        fill(
            c,
            [=](float x, float y) {
                return unite(
                    polygon(
                        x, y,
                        {{h.x - f * 2, h.y - 3}, {h.x - f * 8, h.y - 10}, {h.x - f * 1, h.y - 5}}),
                    polygon(
                        x, y,
                        {{h.x + f * 1, h.y - 4}, {h.x - f * 3, h.y - 12}, {h.x + f * 3, h.y - 5}}));
            },
            rgb(240, 230, 200));
        auto head = [=](float x, float y) {
            return melt(ellipse(x, y, h.x, h.y, 6, 5), ellipse(x, y, h.x + f * 6, h.y + 1, 5, 3),
                        2);
        };
        fill(c, head, [&](float x, float y) { return shade(head, x, y, 4, scale_green); });
        outline(c, head, 0.7f, rgb(10, 40, 20));
        fill(
            c,
            [=](float x, float y) {
                return polygon(
                    x, y,
                    {{h.x + f * 3, h.y + 2}, {h.x + f * 11, h.y + 1}, {h.x + f * 10, h.y + 6}});
            },
            rgb(150, 20, 20));
        fill(
            c,
            [=](float x, float y) {
                return polygon(
                    x, y,
                    {{h.x + f * 6, h.y + 2}, {h.x + f * 7, h.y + 2}, {h.x + f * 6.5f, h.y + 4}});
            },
            rgb(250, 250, 230));
        eye(c, h.x + f * 1, h.y - 1, 1.9f, rgb(255, 220, 30), 0.5f, true);
    }
    fill(c, body, [&](float x, float y) {
        return shade(body, x, y, 8, scale_green) * (0.8f + 0.3f * noise(x, y, SIZE, 16, 32));
    });
    outline(c, body, 0.8f, rgb(10, 40, 20));
    // Its folded wings' edges over the body.
    fill(c, Twin({{8, 62}, {2, 44}, {18, 52}}, 32), rgb(90, 60, 50));
    frame(c, rgb(70, 40, 30));
    return c;
}

// Level 14: a pleidian, a pale luminous being from the stars, with great dark
// eyes, under the seven stars of its home cluster.
Canvas pleidian() {
    Canvas c(SIZE);
    backdrop(c, rgb(14, 18, 44), rgb(4, 6, 16), 33);
    // A faint nebula and a field of small stars.
    every_pixel(c, [&](float x, float y) {
        const float n = fbm(x, y, SIZE, 4, 4, 34);
        return c.at(static_cast<int>(x), static_cast<int>(y)) +
               rgb(60, 70, 140) * (smooth(0.5f, 0.8f, n) * 0.5f);
    });
    Random random(35);
    for (int i = 0; i < 30; i++) {
        const int x = 2 + random.below(60), y = 2 + random.below(60);
        c.at(x, y) = mix(c.at(x, y), rgb(220, 230, 255), random.range(0.4f, 1.0f));
    }
    // The Seven Sisters above its head.
    const float sisters[][3] = {{8, 8, 2.2f},  {14, 5, 1.6f},  {17, 11, 2.6f}, {11, 14, 1.5f},
                                {48, 6, 1.8f}, {54, 11, 2.4f}, {57, 4, 1.5f}};
    for (const auto& s : sisters) sparkle(c, s[0], s[1], s[2]);
    // A soft aura, then the head: a tall dome narrowing to a small chin.
    glow(c, 32, 34, 30, rgb(120, 170, 220), 0.5f);
    auto neck = [](float x, float y) { return tapered(x, y, {32, 50}, {32, 64}, 4, 7); };
    fill(c, neck, [&](float x, float y) { return shade(neck, x, y, 4, rgb(170, 190, 210)); });
    auto head = [](float x, float y) {
        return melt(ellipse(x, y, 32, 28, 17, 17), ellipse(x, y, 32, 44, 7, 9), 7);
    };
    fill(c, head, [&](float x, float y) { return shade(head, x, y, 12, rgb(205, 222, 240)); });
    outline(c, head, 0.8f, rgb(50, 70, 100));
    // Huge black almond eyes slanting up and out, each with a starry glint.
    for (int side = -1; side <= 1; side += 2) {
        const float ex = 32 + side * 8.0f, ey = 33;
        const float tilt = -side * 0.45f;
        auto eye_shape = [=](float x, float y) {
            const float dx = x - ex, dy = y - ey;
            const float u = dx * std::cos(tilt) + dy * std::sin(tilt);
            const float v = -dx * std::sin(tilt) + dy * std::cos(tilt);
            return ellipse(u, v, 0, 0, 7, 3.6f);
        };
        fill(c, eye_shape, [=](float x, float y) {
            return mix(rgb(40, 40, 70), rgb(4, 4, 10), clamp01(std::hypot(x - ex, y - ey) / 6));
        });
        fill(
            c, [=](float x, float y) { return circle(x, y, ex - side * 2.0f, ey - 1.5f, 1.1f); },
            rgb(230, 240, 255));
    }
    // A thin nose and a small mouth.
    fill(
        c,
        [](float x, float y) {
            return unite(circle(x, y, 31, 42, 0.6f), circle(x, y, 33, 42, 0.6f));
        },
        rgb(110, 130, 160));
    fill(
        c,
        [](float x, float y) {
            return capsule(x, y, {29.5f, 47}, {34.5f, 47}, 0.6f);
        },
        rgb(110, 120, 150));
    // A jewel on its brow.
    fill(
        c,
        [](float x, float y) {
            return polygon(x, y, {{32, 17}, {34.5f, 20}, {32, 23}, {29.5f, 20}});
        },
        rgb(120, 230, 255));
    frame(c, rgb(40, 50, 100));
    return c;
}

}  // namespace pictures
