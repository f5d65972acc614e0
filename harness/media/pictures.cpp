#include "media/pictures.h"

#include "pngwriter.h"

namespace harness {

Bytes gradientPng(std::uint32_t width, std::uint32_t height) {
    generators::Picture picture{width, height, generators::Colour::Rgb, 8, false, {}, {}};
    for (std::uint32_t y = 0; y < picture.height; ++y)
        for (std::uint32_t x = 0; x < picture.width; ++x)
            picture.pixels.insert(picture.pixels.end(),
                                  {std::uint8_t(x * 3), std::uint8_t(y * 2), std::uint8_t(x ^ y)});
    return generators::encodePng(picture);
}

} // namespace harness
