#include "iconpaint.h"

#include <algorithm>
#include <cmath>

namespace generators {

namespace {

constexpr int size = 32;

struct Rgb {
    int r, g, b;
};

Rgb mix(Rgb a, Rgb b, int t256) {
    return {a.r + (b.r - a.r) * t256 / 256, a.g + (b.g - a.g) * t256 / 256,
            a.b + (b.b - a.b) * t256 / 256};
}

constexpr Rgb brass{184, 132, 64}, dark{48, 32, 20};
constexpr Rgb flameEdge{255, 248, 214}, flameHeart{255, 255, 255};
constexpr Rgb glassFar{255, 178, 64}, glassNear{255, 236, 170};
constexpr Rgb nightTop{8, 10, 30}, nightBottom{26, 28, 66}, glowColour{255, 150, 50};

// A lantern: m brass, k dark metal, g glass, f flame, F the flame's core.
const char* const lamp[] = {
    ".....mmmm.....", "....m....m....", "....m....m....", ".....mmmm.....", "......kk......",
    "....kmmmmk....", "...kmmmmmmk...", "..kkkkkkkkkk..", "..kggggggggk..", "..kggggggggk..",
    "..kgggffgggk..", "..kggfFFfggk..", "..kggfFFfggk..", "..kggfFFfggk..", "..kgggffgggk..",
    "..kggggggggk..", "..kggggggggk..", "..kkkkkkkkkk..", "...kmmmmmmk...", "....kkkkkk....",
};
constexpr int lampX = 9, lampY = 6, lampRows = 20;
constexpr int flameX = 16, flameY = 18; // the flame's centre, in icon pixels

bool insideDisc(int x, int y) {
    const int dx = 2 * x - 31, dy = 2 * y - 31;
    return dx * dx + dy * dy <= 31 * 31;
}

// The pixel at (x, y), top row first; false where the icon is transparent.
bool pixel(int x, int y, Rgb& out) {
    const int lx = x - lampX, ly = y - lampY;
    const char p = lx >= 0 && lx < 14 && ly >= 0 && ly < lampRows ? lamp[ly][lx] : '.';
    const int d2 = (x - flameX) * (x - flameX) + (y - flameY) * (y - flameY);
    switch (p) {
    case 'm':
        out = brass;
        return true;
    case 'k':
        out = dark;
        return true;
    case 'F':
        out = flameHeart;
        return true;
    case 'f':
        out = flameEdge;
        return true;
    case 'g':
        out = mix(glassFar, glassNear, std::max(0, 256 - d2 * 9));
        return true;
    }
    if (!insideDisc(x, y))
        return false;
    // Night sky behind, warmed by the lamp's glow.
    const Rgb night = mix(nightTop, nightBottom, y * 8);
    const int glow = 230 * 40 / (40 + d2);
    out = mix(night, glowColour, glow);
    return true;
}

// The same lantern as shapes, at a point (x, y) of the 32-unit grid that the
// pixel art is drawn on, for painting at other sizes. The shapes follow the
// pixel art's cells; the glow and the glass use its colours and falloffs.
constexpr double glowX = 16, glowY = 18.5; // where the light comes from

// Inside a trapezoid with horizontal top and bottom, spanning [l0, r0] at y0
// and [l1, r1] at y1; `rim` tells whether the point is within `w` of its
// slanted sides or its bottom.
bool trapezoid(double x, double y, double y0, double l0, double r0, double y1, double l1, double r1,
               double w, bool& rim) {
    if (y < y0 || y > y1)
        return false;
    const double t = (y - y0) / (y1 - y0);
    const double l = l0 + (l1 - l0) * t, r = r0 + (r1 - r0) * t;
    if (x < l || x > r)
        return false;
    rim = x < l + w || x > r - w || y > y1 - w;
    return true;
}

// Inside a box with rounded corners.
bool roundedBox(double x, double y, double x0, double y0, double x1, double y1, double radius) {
    if (x < x0 || x > x1 || y < y0 || y > y1)
        return false;
    const double cx = std::clamp(x, x0 + radius, x1 - radius);
    const double cy = std::clamp(y, y0 + radius, y1 - radius);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
}

// How far (x, y) lies into the flame: below 1 inside, the heart nearer 0.
// An ellipse around a focus low in it, so the flame reaches further up.
double flameDepth(double x, double y) {
    const double fx = (x - 16) / 1.9, fy = (y - 19) / 2.2;
    return std::sqrt(fx * fx + fy * fy) + 0.3 * fy;
}

// Brass lit from the flame's side, as on a round lantern.
Rgb shinyBrass(double x) {
    const double lit = std::max(0.0, 1 - std::abs(x - 16) / 5);
    return mix(brass, Rgb{236, 190, 110}, int(lit * 120));
}

bool painted(double x, double y, Rgb& out) {
    const double dx = x - 16, dy = y - 16;
    if (dx * dx + dy * dy > 15.5 * 15.5)
        return false;
    const double fx = x - glowX, fy = y - glowY;
    const double d2 = fx * fx + fy * fy;
    bool rim = false;
    if (roundedBox(x, y, 13, 6, 19, 10, 2) && !roundedBox(x, y, 14, 7, 18, 9, 1))
        out = shinyBrass(x);
    else if (x >= 15 && x <= 17 && y >= 10 && y <= 11.5)
        out = dark;
    else if (trapezoid(x, y, 11, 13, 19, 13, 12, 20, 0.9, rim))
        out = rim ? dark : shinyBrass(x);
    else if (roundedBox(x, y, 11, 13, 21, 24, 0.7)) {
        if (!roundedBox(x, y, 12, 14, 20, 23, 0.3))
            out = dark;
        else if (const double depth = flameDepth(x, y); depth <= 1) {
            // The flame, white at its heart.
            const double heat = std::clamp((1 - depth) * 2.2, 0.0, 1.0);
            out = mix(flameEdge, flameHeart, int(heat * 256));
        } else
            out = mix(glassFar, glassNear, std::max(0, 256 - int(d2 * 9)));
    } else if (trapezoid(x, y, 24, 12, 20, 26, 13, 19, 0.9, rim))
        out = rim ? dark : shinyBrass(x);
    else {
        const Rgb night = mix(nightTop, nightBottom, int((y - 0.5) * 8));
        out = mix(night, glowColour, int(230 * 40 / (40 + d2)));
    }
    return true;
}

std::uint8_t byte(int v) {
    return std::uint8_t(std::clamp(v, 0, 255));
}

void put16(std::vector<std::uint8_t>& out, int v) {
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, int(v & 0xffff));
    put16(out, int(v >> 16));
}

} // namespace

Picture icon(int size) {
    Picture out{std::uint32_t(size), std::uint32_t(size), Colour::Rgba, 8, false, {}, {}};
    // Samples per pixel along each axis at painted sizes: enough for smooth
    // edges at 48, and fine detail at 256.
    constexpr int grid = 8;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            Rgb c{0, 0, 0};
            if (size == 32) {
                const bool opaque = pixel(x, y, c);
                out.pixels.insert(out.pixels.end(), {byte(c.r), byte(c.g), byte(c.b),
                                                     std::uint8_t(opaque ? 255 : 0)});
                continue;
            }
            // Colour averaged over the samples that hit the icon; alpha the share of them.
            int r = 0, g = 0, b = 0, hits = 0;
            for (int sy = 0; sy < grid; ++sy)
                for (int sx = 0; sx < grid; ++sx) {
                    const double u = (x + (sx + 0.5) / grid) * 32 / size;
                    const double v = (y + (sy + 0.5) / grid) * 32 / size;
                    if (!painted(u, v, c))
                        continue;
                    r += std::clamp(c.r, 0, 255);
                    g += std::clamp(c.g, 0, 255);
                    b += std::clamp(c.b, 0, 255);
                    ++hits;
                }
            if (hits == 0)
                out.pixels.insert(out.pixels.end(), {0, 0, 0, 0});
            else
                out.pixels.insert(out.pixels.end(),
                                  {byte((r + hits / 2) / hits), byte((g + hits / 2) / hits),
                                   byte((b + hits / 2) / hits),
                                   byte((hits * 255 + grid * grid / 2) / (grid * grid))});
        }
    return out;
}

std::vector<std::uint8_t> icoFile() {
    constexpr std::uint32_t xorBytes = size * size * 3; // rows of 96 bytes need no padding
    constexpr std::uint32_t andBytes = size * 4;        // 1 bit per pixel, rows of 4 bytes
    constexpr std::uint32_t imageBytes = 40 + xorBytes + andBytes;
    std::vector<std::uint8_t> out;
    // ICONDIR and its one entry.
    put16(out, 0);
    put16(out, 1); // icon, not cursor
    put16(out, 1);
    out.insert(out.end(), {size, size, 0, 0});
    put16(out, 1);  // planes
    put16(out, 24); // bits per pixel
    put32(out, imageBytes);
    put32(out, 22); // the image follows the 6 + 16 byte directory
    // BITMAPINFOHEADER; its height counts the colour bitmap and the mask.
    put32(out, 40);
    put32(out, size);
    put32(out, size * 2);
    put16(out, 1);
    put16(out, 24);
    put32(out, 0); // BI_RGB
    put32(out, xorBytes + andBytes);
    for (int i = 0; i < 4; ++i)
        put32(out, 0);
    // Colour bitmap, bottom row first, blue green red.
    std::vector<std::uint8_t> mask;
    for (int y = size - 1; y >= 0; --y) {
        std::uint32_t bits = 0;
        for (int x = 0; x < size; ++x) {
            Rgb c{0, 0, 0};
            if (!pixel(x, y, c))
                bits |= 0x80000000u >> x; // transparent
            out.insert(out.end(), {byte(c.b), byte(c.g), byte(c.r)});
        }
        for (int shift = 24; shift >= 0; shift -= 8)
            mask.push_back(std::uint8_t(bits >> shift));
    }
    out.insert(out.end(), mask.begin(), mask.end());
    return out;
}

} // namespace generators
