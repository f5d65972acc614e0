#include "iconpaint.h"

#include <algorithm>

namespace {

constexpr int size = 32;

struct Rgb {
    int r, g, b;
};

Rgb mix(Rgb a, Rgb b, int t256) {
    return {a.r + (b.r - a.r) * t256 / 256, a.g + (b.g - a.g) * t256 / 256,
            a.b + (b.b - a.b) * t256 / 256};
}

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
        out = {184, 132, 64};
        return true;
    case 'k':
        out = {48, 32, 20};
        return true;
    case 'F':
        out = {255, 255, 255};
        return true;
    case 'f':
        out = {255, 248, 214};
        return true;
    case 'g':
        out = mix(Rgb{255, 178, 64}, Rgb{255, 236, 170}, std::max(0, 256 - d2 * 9));
        return true;
    }
    if (!insideDisc(x, y))
        return false;
    // Night sky behind, warmed by the lamp's glow.
    const Rgb night = mix(Rgb{8, 10, 30}, Rgb{26, 28, 66}, y * 8);
    const int glow = 230 * 40 / (40 + d2);
    out = mix(night, Rgb{255, 150, 50}, glow);
    return true;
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

std::vector<std::uint8_t> paintIcon() {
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
            out.insert(out.end(), {std::uint8_t(std::clamp(c.b, 0, 255)),
                                   std::uint8_t(std::clamp(c.g, 0, 255)),
                                   std::uint8_t(std::clamp(c.r, 0, 255))});
        }
        for (int shift = 24; shift >= 0; shift -= 8)
            mask.push_back(std::uint8_t(bits >> shift));
    }
    out.insert(out.end(), mask.begin(), mask.end());
    return out;
}
