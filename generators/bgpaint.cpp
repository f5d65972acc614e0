/*
 * Paints a 640 by 480 night scene in integer arithmetic and returns it as 8-bit RGB. background()
 * works out the hill and shore height of each column, then sends one Canvas through a series of
 * passes that paint over, blend with or add to what is already there. The passes share a Scene,
 * which holds the geometry and gathers the lights that some of them leave behind, so the lighting
 * pass has to follow those. What is drawn after it keeps its own colours. Fixed seeds and
 * coordinate hashes supply the irregular detail, so each run gives the same picture.
 */
#include "bgpaint.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace generators {

namespace {

constexpr int W = 640;
constexpr int H = 480;

// Channels are plain ints because added light may push them past 255; they are clamped when
// Canvas::picture() converts them to bytes.
struct Rgb {
    int r, g, b;
};

// The factor is in 256ths: 256 leaves the colour alone and larger values brighten. The raft uses
// 300, which turns a channel of 96 into 112.
Rgb scale(Rgb c, int f256) {
    return {c.r * f256 / 256, c.g * f256 / 256, c.b * f256 / 256};
}
// A weight of 0 gives a and 256 gives b; from 2 to 36, a weight of 128 gives 19. Weights outside
// that range extrapolate, which is why callers with open-ended weights cap them at 256.
Rgb mix(Rgb a, Rgb b, int t256) {
    return {a.r + (b.r - a.r) * t256 / 256, a.g + (b.g - a.g) * t256 / 256,
            a.b + (b.b - a.b) * t256 / 256};
}

// xorshift32 with a fixed seed: the system's generators differ between libraries.
class Rng {
public:
    // The seed must not be zero: xorshift maps zero to itself, so the sequence would stay at zero.
    explicit Rng(std::uint32_t seed) : state(seed) {}
    std::uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    // n must be positive; the result runs from 0 to n - 1. The remainder is taken unsigned, so it
    // cannot come out negative.
    int below(int n) { return int(next() % std::uint32_t(n)); }
    // Both ends are included: range(-3, 3) draws below(7) and shifts 0..6 to -3..3.
    int range(int lo, int hi) { return lo + below(hi - lo + 1); }

private:
    std::uint32_t state;
};

// Unlike Rng this keeps no state, so a texture depends on its coordinates alone and not on the
// order of drawing. Negative arguments are fine, since the conversion and the products wrap in
// unsigned arithmetic.
std::uint32_t hash(int x, int y) {
    std::uint32_t h = std::uint32_t(x) * 374761393u + std::uint32_t(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

class Canvas {
public:
    Canvas() : px(W * H, Rgb{0, 0, 0}) {}
    static bool inside(int x, int y) { return x >= 0 && y >= 0 && x < W && y < H; }
    // Does no bounds check, so a caller must have passed inside() first. The drawing methods below
    // do that, which lets shapes run over the edge of the picture and be clipped.
    Rgb& at(int x, int y) { return px[y * W + x]; }
    void set(int x, int y, Rgb c) {
        if (inside(x, y))
            at(x, y) = c;
    }
    // Sums light without a ceiling, so overlapping glows keep their full strength until the final
    // clamp.
    void add(int x, int y, Rgb c) {
        if (!inside(x, y))
            return;
        Rgb& p = at(x, y);
        p = {p.r + c.r, p.g + c.g, p.b + c.b};
    }
    void blend(int x, int y, Rgb c, int alpha256) {
        if (inside(x, y))
            at(x, y) = mix(at(x, y), c, alpha256);
    }
    void fill(int x0, int y0, int w, int h, Rgb c) {
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x)
                set(x, y, c);
    }
    Picture picture() const {
        Picture p;
        p.width = W;
        p.height = H;
        p.colour = Colour::Rgb;
        for (const Rgb& c : px)
            for (int v : {c.r, c.g, c.b})
                p.pixels.push_back(std::uint8_t(std::clamp(v, 0, 255)));
        return p;
    }

private:
    std::vector<Rgb> px;
};

// Light falling off as r^2 / (r^2 + d^2): a bright core with a long soft tail.
int falloff(int intensity, int radius, long d2) {
    // Full intensity at distance 0 and half of it at the radius. Integer division ends the tail:
    // intensity 34 with radius 22 gives 1 at 126 pixels and 0 from 127 on.
    const long r2 = long(radius) * radius;
    return int(intensity * r2 / (r2 + d2));
}

// Smooth value noise along x: random heights every `step` pixels, joined by smoothstep.
std::vector<int> ridge(Rng& rng, int step, int amplitude) {
    // Column x reads points i and i + 1. With step 12 the last column, 639, has i = 53 and needs
    // point 54, the last of the 55 allocated here.
    std::vector<int> points(W / step + 2);
    for (int& p : points)
        p = rng.range(-amplitude * 16, amplitude * 16);
    std::vector<int> out(W);
    for (int x = 0; x < W; ++x) {
        const int i = x / step;
        const int t = (x % step) * 256 / step;
        // Smoothstep in 256ths, flat at both ends so that neighbouring segments join without a
        // kink: t = 64 gives 40 and t = 128 gives 128.
        const int s = t * t * (768 - 2 * t) / 65536;
        out[x] = points[i] + (points[i + 1] - points[i]) * s / 256;
    }
    return out;
}

struct Light {
    int x, y;
    Rgb tint;
    int intensity, radius;
    int squash; // 1: round; more: a pool flattened this many times, on the water only
};

// The world: shapes every pass below agrees on.
struct Scene {
    std::vector<int> hills; // top of the far hills per column
    std::vector<int> shore; // top of the near shore per column
    int raftLeft = 340, raftRight = 514, waterline = 396;
    int lampX = 458, lampY = 306;
    // Filled by paintMoon, paintMarchers and background(), and read by paintLights. A light pushed
    // after that pass has no effect.
    std::vector<Light> lights;
};

// Smooth 2D value noise, 0..256, on a grid of `cell` pixels.
int cloud(int x, int y, int cell, int seed) {
    const int gx = x / cell, gy = y / cell;
    const int tx = (x % cell) * 256 / cell, ty = (y % cell) * 256 / cell;
    // Each corner is 0..256. The seed moves the lookup 131 cells sideways, so the two layers of
    // haze in paintSky read different parts of the hash.
    auto corner = [&](int i, int j) { return int(hash(gx + i + seed * 131, gy + j) % 257); };
    const int top = corner(0, 0) + (corner(1, 0) - corner(0, 0)) * tx / 256;
    const int bottom = corner(0, 1) + (corner(1, 1) - corner(0, 1)) * tx / 256;
    return top + (bottom - top) * ty / 256;
}

// Distance from the band of the galaxy across the sky, in pixels.
int bandDistance(int x, int y) {
    // The line through (0, 210) and (640, 30); 664 is the length of (640, -180) rounded.
    return std::abs(180 * x + 640 * y - 640 * 210) / 664;
}

void paintSky(Canvas& c, const Scene& s) {
    const Rgb top{2, 3, 12}, low{36, 36, 74};
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // The square keeps the upper sky dark: row 135, halfway to the horizon, has a weight
            // of only 63, and row 270 reaches 256. The cap holds for the rows below, which land
            // and water later cover.
            Rgb col = mix(top, low, std::min(256, y * y / 270 * 256 / 270));
            const int d = bandDistance(x, y);
            const int haze = cloud(x, y, 24, 1) * 2 / 3 + cloud(x, y, 7, 2) / 3;
            // haze is at most 170 + 85 = 255, so the middle of the band gains at most 33 and the
            // noise breaks it into patches.
            const int glow = falloff(34, 34, long(d) * d) * haze / 256;
            col = {col.r + glow * 3 / 4, col.g + glow * 3 / 4, col.b + glow};
            c.set(x, y, col);
        }

    // Both star loops draw from this one sequence, so adding, removing or reordering a draw moves
    // the stars that come after it.
    Rng rng(0x57A125u);
    // Many faint stars crowd the band.
    for (int i = 0; i < 2500; ++i) {
        const int x = rng.below(W), y = rng.below(230);
        const int d = bandDistance(x, y);
        // Keeps a star with a chance that follows the falloff: nearly all on the centre line,
        // about half at 26 pixels from it. Stars must also clear the hilltop by 3 pixels, though
        // land is painted over them later.
        if (rng.below(256) > falloff(256, 26, long(d) * d) || y > s.hills[x] - 3)
            continue;
        c.add(x, y, scale(Rgb{200, 205, 255}, 20 + rng.below(50)));
    }
    const Rgb tints[] = {{255, 255, 255}, {190, 210, 255}, {255, 226, 190}, {220, 230, 255}};
    for (int i = 0; i < 700; ++i) {
        const int x = rng.below(W), y = rng.below(250);
        // The product of two draws favours small values while still reaching 30 + 225 = 255; two
        // middling draws of 112 give only 85.
        int b = 30 + rng.below(226) * rng.below(226) / 225; // mostly faint
        if (y > s.hills[x] - 3)
            continue;
        if (y > 150)
            b = b * (256 - (y - 150) * 2) / 256; // haze near the horizon
        const Rgb tint = tints[rng.below(4)];
        c.add(x, y, scale(tint, b));
        // Stars above 190 gain four arms at a third of their brightness, and those above 235 also
        // get tips at an eighth, so a star of 240 has arms of 80 and tips of 30.
        if (b > 190) {
            const Rgb arm = scale(tint, b / 3);
            c.add(x - 1, y, arm);
            c.add(x + 1, y, arm);
            c.add(x, y - 1, arm);
            c.add(x, y + 1, arm);
        }
        if (b > 235) {
            const Rgb tip = scale(tint, b / 8);
            c.add(x - 2, y, tip);
            c.add(x + 2, y, tip);
            c.add(x, y - 2, tip);
            c.add(x, y + 2, tip);
        }
    }
}

// A thin crescent, smoothed by counting 4x4 samples per pixel.
void paintMoon(Canvas& c, Scene& s) {
    const int mx = 566, my = 98, r = 15;
    for (int y = my - r - 1; y <= my + r + 1; ++y)
        for (int x = mx - r - 1; x <= mx + r + 1; ++x) {
            int lit = 0;
            for (int k = 0; k < 16; ++k) {
                // Samples are in quarter pixels from the moon's centre, so a radius of r becomes
                // 4r and its square 16 * r * r.
                const int sx = (x - mx) * 4 + k % 4 - 2, sy = (y - my) * 4 + k / 4 - 2;
                const int ox = sx - 24, oy = sy + 14; // the shadowed disc, offset
                // A sample is lit inside the moon's disc but outside an equal disc shifted 6
                // pixels right and 3.5 up, which leaves the crescent at the lower left. All 16
                // samples lit give a blend weight of 256, fully opaque.
                if (sx * sx + sy * sy <= 16 * r * r && ox * ox + oy * oy > 16 * r * r)
                    ++lit;
            }
            if (lit)
                c.blend(x, y, Rgb{236, 232, 206}, lit * 16);
        }
    // The glow is centred towards the lit side, not on the middle of the disc.
    s.lights.push_back({mx - 6, my + 4, {120, 130, 190}, 40, 26, 1});
}

void paintLand(Canvas& c, const Scene& s) {
    for (int x = 0; x < W; ++x) {
        for (int y = s.hills[x]; y < s.shore[x]; ++y) {
            // The slope darkens from its crest and reaches the deeper colour after 22 rows, since
            // 22 * 12 passes 256.
            const int depth = std::min(256, (y - s.hills[x]) * 12);
            c.set(x, y, mix(Rgb{17, 19, 38}, Rgb{10, 11, 24}, depth));
        }
        // The bank is six rows deep. paintWater starts at shore + 6 and paintLights uses the same
        // boundary to tell water from land, so the three must change together.
        for (int y = s.shore[x]; y < s.shore[x] + 6 && y < H; ++y)
            c.set(x, y, Rgb{6, 7, 13});
    }
}

void paintWater(Canvas& c, const Scene& s) {
    for (int x = 0; x < W; ++x)
        for (int y = s.shore[x] + 6; y < H; ++y) {
            const int t = std::min(256, (y - 270) * 256 / (H - 270));
            Rgb base = mix(Rgb{18, 22, 48}, Rgb{3, 5, 15}, t);
            // Calm ripples: faint sky-coloured dashes, longer nearer the viewer.
            const int len = 6 + (y - 270) / 5;
            // Pixels that share a quotient share a hash, which makes a dash of len pixels: 6 at
            // row 270, 47 at the bottom. The offset per row keeps dashes in neighbouring rows from
            // lining up.
            const std::uint32_t h = hash((x + int(hash(y, 7) % 97)) / len, y);
            if (h % 7 == 0)
                base = mix(base, Rgb{40, 46, 88}, 70 - t / 5);
            else if (h % 11 == 0)
                base = scale(base, 190);
            c.set(x, y, base);
        }
    // The shore's dark reflection just under it.
    for (int x = 0; x < W; ++x)
        for (int k = 0; k < 12; ++k) {
            const int y = s.shore[x] + 6 + k;
            // Leaves gaps in about a quarter of the 5-pixel runs, and the weight falls from 200 to
            // 35 over the twelve rows so the reflection fades out.
            if (hash(x / 5, y) % 4 != 0)
                c.blend(x, y, Rgb{5, 6, 12}, 200 - k * 15);
        }
}

// Broken horizontal streaks under a light: its reflection on moving water.
void paintGlitter(Canvas& c, int axis, int top, int bottom, int width0, int spread, Rgb tint,
                  int intensity, int seed) {
    for (int y = top; y < bottom && y < H; ++y) {
        const int depth = y - top;
        // The streak widens by spread pixels for each 64 rows: the lamp's, with 4 and 44, reaches
        // 48 either side of the axis at depth 64.
        const int half = width0 + depth * spread / 64;
        const int seg = 2 + depth / 14;
        const int shift = int(hash(y, seed) % 9) - 4;
        // Brightness halves at depth 48, so 230 becomes 115 there.
        const int b = intensity * 48 / (48 + depth);
        for (int x = axis - half; x <= axis + half; ++x) {
            // Adding 1000 keeps the dividend positive near the left edge, where division towards
            // zero would otherwise make one segment too wide.
            const std::uint32_t h = hash((x + shift + 1000) / seg, y * 3 + seed);
            if (h % 5 < 2)
                continue;
            // Strength falls from the shifted axis outwards. The shift can carry one side past the
            // end of the slope, hence the floor at zero below.
            const int edge = 256 - std::abs(x - axis - shift) * 256 / (half + 1);
            const int v = b * std::max(0, edge) / 256 * (h % 5 == 4 ? 256 : 150) / 256;
            c.add(x, y, scale(tint, v));
        }
    }
}

void paintRaft(Canvas& c, const Scene& s) {
    Rng rng(0x2A17u);
    const Rgb wood{96, 64, 38}, dark{34, 22, 14}, endGrain{150, 112, 70};
    // Six logs from the back (top, shorter) to the front (lowest, fattest).
    const int logs = 6;
    int y = s.waterline - 22;
    for (int i = 0; i < logs; ++i) {
        // Gives thicknesses 3, 3, 4, 5, 5 and 6. With a dark gap row under each log the raft takes
        // 32 rows, from 374 to 405, and y ends at 406, where the reflection starts.
        const int thick = 3 + i * 4 / logs;
        const int left = s.raftLeft + 16 - i * 3 + rng.range(-3, 3);
        const int right = s.raftRight - 4 - i * 2 + rng.range(-3, 3);
        for (int row = 0; row < thick; ++row) {
            // The top row is brightened past the base colour and the rest darken downwards, which
            // makes each log look round.
            const int shade = row == 0 ? 300 : 256 - row * 110 / thick;
            for (int x = left; x <= right; ++x) {
                Rgb col = scale(wood, shade);
                // The grain length is 3 to 7 pixels, fixed for each row of each log, and about a
                // sixth of the pieces are darkened.
                if (hash(x / (3 + int(hash(i, row) % 5)), i * 16 + row) % 6 == 0)
                    col = scale(col, 170); // bark grain
                c.set(x, y + row, col);
            }
            // Sawn ends catch the light.
            c.set(left, y + row, endGrain);
            c.set(right, y + row, scale(endGrain, 210));
        }
        for (int x = left; x <= right; ++x)
            c.set(x, y + thick, dark);
        y += thick + 1;
    }
    // Ropes binding the logs.
    for (int rx : {s.raftLeft + 40, s.raftRight - 40})
        for (int yy = s.waterline - 22; yy < y; ++yy)
            c.set(rx, yy, (yy % 2) ? Rgb{130, 110, 70} : Rgb{80, 64, 40});
    // Its reflection: a dark, broken band.
    for (int yy = y; yy < y + 14; ++yy)
        for (int x = s.raftLeft + 4; x < s.raftRight; ++x)
            if (hash(x / 4, yy) % 3 != 0)
                c.blend(x, yy, Rgb{4, 4, 8}, 220 - (yy - y) * 14);

    // Pole, arm and hook.
    const int poleX = s.lampX - 20, poleTop = s.lampY - 24;
    // The foot goes two rows into the raft so no gap shows. The brightest of the three columns is
    // on the right, the side the lamp hangs on.
    for (int yy = poleTop; yy < s.waterline - 20; ++yy) {
        c.set(poleX - 1, yy, Rgb{30, 20, 12});
        c.set(poleX, yy, Rgb{70, 48, 28});
        c.set(poleX + 1, yy, Rgb{120, 84, 50});
    }
    for (int x = poleX - 1; x <= s.lampX + 2; ++x) {
        c.set(x, poleTop, Rgb{110, 78, 46});
        c.set(x, poleTop + 1, Rgb{44, 30, 18});
    }
    // The last hook row, 291, is also the top row of the ring that paintLamp draws, so the two
    // meet.
    for (int yy = poleTop + 2; yy < s.lampY - 14; ++yy)
        c.set(s.lampX, yy, (yy % 2) ? Rgb{120, 110, 96} : Rgb{60, 54, 48});

    // A boatman sitting at the back, hooded, rim-lit from the lamp.
    const char* figure[] = {
        "...XXX...", "..XXXXX..", "..XXXXXO.", "..XXXXXO.", "...XXXO..", "..XXXXXO.",
        ".XXXXXXXO", ".XXXXXXXO", ".XXXXXXXO", "XXXXXXXXO", "XXXXXXXXO", "XXXXXXXXX",
    };
    // Twelve rows of 2-pixel blocks are 24 high, which seats the figure exactly on the raft's top
    // row.
    const int fx = s.raftLeft + 56, fy = s.waterline - 22 - 24;
    for (int row = 0; row < 12; ++row)
        for (int col = 0; col < 9; ++col) {
            const char p = figure[row][col];
            if (p == '.')
                continue;
            const Rgb colour = p == 'O' ? Rgb{120, 84, 44} : Rgb{12, 10, 14};
            c.fill(fx + col * 2, fy + row * 2, 2, 2, colour);
        }
}

// Lantern-bearers walking along the shore to the right.
void paintMarchers(Canvas& c, Scene& s) {
    const char* strideA[] = {
        "..XX..", "..XX..", "...X..", ".XXXX.", "X.XXXX", "X.XXX.",
        "..XXX.", "..XXX.", "..X.X.", ".X...X", ".X...X", "X....X",
    };
    const char* strideB[] = {
        "..XX..", "..XX..", "...X..", ".XXXX.", ".XXXXX", ".XXXX.",
        "..XXX.", "..XXX.", "...X..", "...XX.", "..X.X.", "..X.X.",
    };
    Rng rng(0x3A2C4u);
    const Rgb body{5, 5, 11};
    for (int i = 0; i < 10; ++i) {
        const int x = 14 + i * 30 + rng.range(-3, 3);
        // The ground is read at one column near the middle of the 12-pixel sprite, so the whole
        // figure stands level on a sloping shore.
        const int feet = s.shore[x + 6];
        const int top = feet - 24 + rng.range(-1, 0); // some are a little shorter
        const char** sprite = (i % 2) ? strideA : strideB;
        const bool hooded = i % 3 == 1;
        for (int row = 0; row < 12; ++row)
            for (int col = 0; col < 6; ++col)
                if (sprite[row][col] == 'X')
                    c.fill(x + col * 2, top + row * 2, 2, 2, body);
        if (hooded) { // a pointed hood over the head
            c.fill(x + 4, top - 4, 2, 4, body);
            c.fill(x + 3, top, 6, 4, body);
        }
        // The pole climbs 3 pixels for every 4 across. Its tip lies 8 to 11 pixels past the
        // shoulder, and the pole loop below uses the same slope to end there.
        const int tipX = x + 9 + 8 + rng.below(4), tipY = top + 7 - (tipX - x - 9) * 3 / 4;
        if (i == 9) {
            // The leader holds a staff upright, the lantern high above the line.
            for (int yy = top - 14; yy < feet; ++yy)
                c.set(x + 13, yy, Rgb{20, 16, 14});
            c.fill(x + 13, top - 14, 4, 1, Rgb{20, 16, 14});
        } else {
            // A pole over the shoulder, the lantern hanging from its tip.
            for (int k = 0; k <= tipX - x - 9; ++k)
                c.fill(x + 9 + k, top + 7 - k * 3 / 4, 1, 2, Rgb{20, 16, 14});
        }
        const int hangX = i == 9 ? x + 16 : tipX, hangY = i == 9 ? top - 14 : tipY;
        for (int yy = hangY; yy < hangY + 4; ++yy)
            c.set(hangX, yy, Rgb{30, 26, 22});
        for (int yy = tipY; yy < tipY + 4; ++yy)
            c.set(tipX, yy, Rgb{30, 26, 22});
        const int lx = hangX - 1, ly = hangY + 4;
        c.fill(lx, ly, 3, 1, Rgb{40, 30, 20});
        c.fill(lx, ly + 1, 3, 4, Rgb{255, 214, 120});
        c.set(lx + 1, ly + 2, Rgb{255, 250, 220});
        c.fill(lx, ly + 5, 3, 1, Rgb{40, 30, 20});
        // Each lantern leaves two lights, a tight bright core and a wide dim halo. Nothing glows
        // yet; paintLights applies them later.
        s.lights.push_back({lx + 1, ly + 3, {255, 180, 90}, 150, 4, 1});
        s.lights.push_back({lx + 1, ly + 3, {255, 150, 70}, 34, 22, 1});
        // One row below the first water row, so the reflection stays off the bank. The seed i + 11
        // gives each marcher a different pattern.
        const int below = s.shore[lx + 1] + 7;
        paintGlitter(c, lx + 1, below, below + 60, 1, 10, Rgb{255, 170, 80}, 130, i + 11);
    }
}

// Adds each light to each pixel, whatever is painted there, so dark figures close to a lantern
// pick up its colour too. The cost grows with lights times pixels: 24 lights over 307200 pixels.
void paintLights(Canvas& c, const Scene& s) {
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool water = y > s.shore[x] + 5;
            for (const Light& l : s.lights) {
                if (l.squash > 1 && !water)
                    continue; // a pool of light on the water only
                // On water the vertical distance is multiplied by squash: with 5, a pixel 10 rows
                // away dims as if it were 50 away, which flattens the pool.
                const long dx = x - l.x, dy = long(y - l.y) * (water ? l.squash : 1);
                const int v = falloff(l.intensity, l.radius, dx * dx + dy * dy);
                if (v > 0)
                    c.add(x, y, scale(l.tint, v));
            }
        }
}

void paintLamp(Canvas& c, const Scene& s) {
    const int x0 = s.lampX - 6, y0 = s.lampY - 12;
    const Rgb metal{36, 26, 18}, rim{150, 110, 60};
    // Ring and cap.
    c.fill(x0 + 4, y0 - 3, 4, 1, metal);
    c.set(x0 + 4, y0 - 2, metal);
    c.set(x0 + 7, y0 - 2, metal);
    c.fill(x0 + 2, y0 - 1, 8, 1, metal);
    c.fill(x0 + 1, y0, 10, 2, metal);
    c.fill(x0 + 1, y0, 10, 1, rim);
    // Glass, hottest at the flame.
    for (int y = y0 + 2; y < y0 + 20; ++y)
        for (int x = x0; x < x0 + 12; ++x) {
            // Distances are in half pixels because the lamp is 12 wide and its centre falls
            // between columns 457 and 458; the edge columns come out at -11 and 11.
            const long dx = x * 2 - (s.lampX * 2 - 1), dy = (y - (s.lampY + 1)) * 2;
            const int heat = falloff(256, 7, dx * dx + dy * dy * 2);
            c.set(x, y, mix(Rgb{255, 190, 80}, Rgb{255, 252, 236}, std::min(256, heat * 2)));
        }
    // Frame bars.
    for (int y = y0 + 2; y < y0 + 20; ++y) {
        c.set(x0, y, metal);
        c.set(x0 + 11, y, metal);
        c.blend(x0 + 5, y, Rgb{120, 70, 30}, 90);
    }
    c.fill(x0, y0 + 20, 12, 2, metal);
    c.fill(x0 + 1, y0 + 20, 10, 1, rim);
    c.fill(x0 + 3, y0 + 22, 6, 1, metal);
}

void paintMoths(Canvas& c, const Scene& s) {
    const char* wingsUp[] = {"XX...XX", "XXX.XXX", ".XXBXX.", "..XBX..", "...B..."};
    const char* wingsDown[] = {"...B...", ".XXBXX.", "XXXBXXX", "XX.B.XX", "X..B..X"};
    const char* tiny[] = {"X.X", ".B."};
    Rng rng(0x307Au);
    int placed = 0;
    // Draws again until 17 moths land between 24 and 110 pixels from the lamp, clear of its body.
    // Rejected draws still advance the generator.
    while (placed < 17) {
        const int dx = rng.range(-110, 110), dy = rng.range(-100, 70);
        const int d2 = dx * dx + dy * dy;
        if (d2 < 24 * 24 || d2 > 110 * 110)
            continue;
        const int x = s.lampX + dx, y = s.lampY + dy;
        ++placed;
        // The clamp works at both ends: 262 at 24 pixels is cut to 256, and 46 at 110 pixels is
        // raised to 110 so far moths stay visible.
        const int glow = std::clamp(falloff(340, 44, d2), 110, 256);
        const Rgb wing = scale(Rgb{240, 226, 190}, glow), bodyCol = scale(Rgb{110, 84, 60}, glow);
        const int kind = rng.below(6);
        const int px = d2 < 60 * 60 && kind != 0 ? 2 : 1; // the nearer ones, larger
        // A dotted trail where it just flew.
        const int tx = rng.range(-3, 3), ty = rng.range(-2, 2);
        // The dots start from the middle of the 7 by 5 sprite and fade from weight 112 to 22. They
        // go down before the sprite, which covers any that fall under it.
        for (int k = 1; k <= 6; ++k)
            c.blend(x + 3 * px - tx * k * px, y + 2 * px - ty * k * px, wing, 130 - k * 18);
        const char** sprite = kind == 0 ? tiny : (kind % 2 ? wingsUp : wingsDown);
        const int rows = kind == 0 ? 2 : 5, cols = kind == 0 ? 3 : 7;
        for (int row = 0; row < rows; ++row)
            for (int col = 0; col < cols; ++col) {
                const char p = sprite[row][col];
                if (p != '.')
                    c.fill(x + col * px, y + row * px, px, px, p == 'B' ? bodyCol : wing);
            }
    }
}

// Reeds in the near corners, black against the water; the lamp rims their right edges.
void paintReeds(Canvas& c) {
    Rng rng(0x4EED5u);
    for (int i = 0; i < 44; ++i) {
        const bool left = i < 28;
        const int base = left ? rng.range(-6, 120) : rng.range(566, 646);
        const int height = rng.range(36, left ? 120 : 84);
        const int lean = rng.range(-14, 18);
        const int rim = left ? 18 : 40;
        for (int t = 0; t < height; ++t) {
            // The bend grows with the square of the height, so a reed rises upright and leans most
            // at its tip: with lean 18 and height 100 it has moved 4 pixels halfway up.
            const int x = base + lean * t * t / (height * height);
            const int y = H - 1 - t;
            const int width = t < height / 3 ? 3 : (t < height * 2 / 3 ? 2 : 1);
            c.fill(x, y, width, 1, Rgb{3, 4, 9});
            c.set(x + width, y, Rgb{rim, rim * 2 / 3, rim / 3});
        }
        if (rng.below(3) == 0) { // a cattail head near the top
            // The head hangs nine rows down from the tip, so its column is taken a few rows below
            // the tip to sit on the bent stem.
            const int t = height - 6;
            const int x = base + lean * t * t / (height * height);
            c.fill(x - 1, H - height, 3, 9, Rgb{20, 12, 8});
            c.fill(x + 2, H - height + 1, 1, 7, Rgb{rim + 20, rim, rim / 2});
        }
    }
}

// A 5x7 pixel font for the letters the caption needs.
const char* glyph(char ch) {
    // Each string is 35 characters, seven rows of five, read as row * 5 + col. A character without
    // a case, such as the space, gives null, so a caption using a new letter needs a case here.
    switch (ch) {
    case 'A':
        return ".XXX.X...XX...XXXXXXX...XX...XX...X";
    case 'C':
        return ".XXX.X...XX....X....X....X...X.XXX.";
    case 'E':
        return "XXXXXX....X....XXXX.X....X....XXXXX";
    case 'F':
        return "XXXXXX....X....XXXX.X....X....X....";
    case 'G':
        return ".XXX.X...XX....X.XXXX...XX...X.XXXX";
    case 'H':
        return "X...XX...XX...XXXXXXX...XX...XX...X";
    case 'L':
        return "X....X....X....X....X....X....XXXXX";
    case 'M':
        return "X...XXX.XXX.X.XX.X.XX...XX...XX...X";
    case 'O':
        return ".XXX.X...XX...XX...XX...XX...X.XXX.";
    case 'P':
        return "XXXX.X...XX...XXXXX.X....X....X....";
    case 'R':
        return "XXXX.X...XX...XXXXX.X.X..X..X.X...X";
    case 'S':
        return ".XXXXX....X.....XXX.....X....XXXXX.";
    case 'T':
        return "XXXXX..X....X....X....X....X....X..";
    case 'W':
        return "X...XX...XX...XX.X.XX.X.XXX.XXX...X";
    case '#':
        return ".X.X.XXXXX.X.X..X.X.XXXXX.X.X......";
    case '1':
        return "..X...XX....X....X....X....X...XXX.";
    default:
        return nullptr;
    }
}

void paintCaption(Canvas& c, const char* text, int y0, int scaleBy) {
    int len = 0;
    while (text[len])
        ++len;
    const int advance = 6 * scaleBy;
    // The gap after the last letter is left out of the width. The 24 characters at scale 3 take 24
    // * 18 - 3 = 429 pixels and start at column 105.
    const int x0 = (W - (len * advance - scaleBy)) / 2;
    // All letters are marked here before any are coloured, so the outline can test for ink from
    // neighbouring letters as well.
    std::vector<char> ink(W * H, 0);
    for (int i = 0; i < len; ++i) {
        const char* g = glyph(text[i]);
        if (!g)
            continue;
        // A character with no glyph never gets here but still takes its advance, which is how
        // spaces work.
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col)
                if (g[row * 5 + col] == 'X')
                    for (int k = 0; k < scaleBy * scaleBy; ++k) {
                        const int x = x0 + i * advance + col * scaleBy + k % scaleBy;
                        const int y = y0 + row * scaleBy + k / scaleBy;
                        if (Canvas::inside(x, y))
                            ink[y * W + x] = 1;
                    }
    }
    // Warm haze behind the letters, then a dark outline, then the letters.
    const int hx = W / 2, hy = y0 + 7 * scaleBy / 2;
    for (int y = std::max(0, y0 - 30); y < y0 + 7 * scaleBy + 30; ++y)
        for (int x = x0 - 40; x < W - x0 + 40; ++x) {
            const long dx = (x - hx) / 6, dy = (y - hy);
            c.add(x, y, scale(Rgb{90, 50, 20}, falloff(60, 12, dx * dx + dy * dy)));
        }
    for (int y = 1; y < H - 1; ++y)
        for (int x = 1; x < W - 1; ++x) {
            if (ink[y * W + x])
                continue;
            bool near = false;
            // Looks for ink in the 5 by 5 square around the pixel without its four corners, which
            // rounds the outline. inside() has to come first, as it guards the index into ink.
            for (int dy = -2; dy <= 2 && !near; ++dy)
                for (int dx = -2; dx <= 2 && !near; ++dx)
                    near = Canvas::inside(x + dx, y + dy) && ink[(y + dy) * W + x + dx] &&
                           std::abs(dx) + std::abs(dy) < 4;
            if (near)
                c.set(x, y, Rgb{8, 6, 12});
        }
    // The loop below indexes ink without a bounds check, so the whole caption must fit between the
    // top and bottom of the picture; here it covers rows 22 to 42.
    const int height = 7 * scaleBy;
    for (int y = y0; y < y0 + height; ++y)
        for (int x = 0; x < W; ++x)
            if (ink[y * W + x]) {
                const int t = (y - y0) * 256 / height;
                Rgb col = mix(Rgb{255, 236, 160}, Rgb{232, 120, 40}, t);
                if ((y - y0) % scaleBy == 0)
                    col = mix(col, Rgb{255, 255, 230}, 80); // a lit top edge on each pixel row
                c.set(x, y, col);
            }
}

} // namespace

Picture background() {
    Canvas c;
    Scene s;
    // The five ridges draw from this generator in turn, so changing their order, step or number
    // reshapes the land.
    Rng land(0x1A4Du);
    const std::vector<int> broad = ridge(land, 160, 22), mid = ridge(land, 48, 8),
                           fine = ridge(land, 12, 2);
    const std::vector<int> shoreBend = ridge(land, 80, 3), shoreFine = ridge(land, 10, 1);
    s.hills.resize(W);
    s.shore.resize(W);
    for (int x = 0; x < W; ++x) {
        // The three ridges sum to at most 32 pixels either way, so hills lie in 194..258 and the
        // shore in 262..270. The hills therefore always start above the shore, which paintLand
        // needs in order to draw a slope.
        s.hills[x] = 226 + (broad[x] + mid[x] + fine[x]) / 16;
        s.shore[x] = 266 + (shoreBend[x] + shoreFine[x]) / 16;
    }

    paintSky(c, s);
    paintMoon(c, s);
    paintLand(c, s);
    paintWater(c, s);
    // Both streaks add to the water, so they must follow paintWater, which would overwrite them,
    // and precede the raft, whose logs cover the top rows of the lamp's streak.
    paintGlitter(c, 572, s.shore[572] + 8, H - 40, 2, 16, Rgb{150, 160, 210}, 110, 3);
    paintGlitter(c, s.lampX, s.waterline + 6, H, 4, 44, Rgb{255, 190, 100}, 230, 5);
    paintRaft(c, s);
    paintMarchers(c, s);
    // The lamp gets a small core, a wide halo and a flattened pool that falls on the water only.
    s.lights.push_back({s.lampX, s.lampY, {255, 236, 180}, 255, 9, 1});
    s.lights.push_back({s.lampX, s.lampY, {255, 170, 80}, 130, 70, 1});
    s.lights.push_back({s.lampX, s.waterline + 8, {255, 150, 60}, 50, 120, 5});
    paintLights(c, s);
    // Drawn after the lights so that the metal stays dark and the glass keeps its own colours
    // instead of being swamped by the lamp's glow. The reeds stay black for the same reason.
    paintLamp(c, s);
    paintMoths(c, s);
    paintReeds(c);
    paintCaption(c, "GLOWMARCHERS RAFTLAMP #1", 22, 3);
    return c.picture();
}

} // namespace generators
