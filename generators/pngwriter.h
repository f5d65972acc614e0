// PNG files from pixels in memory, through libpng: the background picture
// and the test fixtures of every colour type, depth and interlacing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace generators {

// PNG colour types, with their numbers in the file.
enum class Colour : std::uint8_t { Grey = 0, Rgb = 2, Palette = 3, GreyAlpha = 4, Rgba = 6 };

struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Colour colour = Colour::Rgb;
    int bitDepth = 8;        // 1, 2, 4, 8 or 16, as PNG allows for the colour type
    bool interlaced = false; // Adam7
    // Rows top to bottom, no padding. One byte per sample at depths up to 8
    // (values below 2^depth); two bytes, high byte first, at depth 16.
    std::vector<std::uint8_t> pixels;
    // RGB triples, for Colour::Palette only.
    std::vector<std::uint8_t> palette;
};

// Number of samples in one pixel of the given colour type.
int samplesPerPixel(Colour colour);

// The whole file; empty when the picture is not a valid PNG (bad depth for
// the colour type, size zero, buffer size wrong, palette missing or too big).
std::vector<std::uint8_t> encodePng(const Picture& picture);

// Writes the file; false when the picture is invalid or the file cannot be written.
bool writePng(const std::string& path, const Picture& picture);

} // namespace generators
