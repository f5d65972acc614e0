// Pictures as plain pixels: decoded from a file's bytes as the program
// decodes them, and compared.
#pragma once

#include "files.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace harness {

// 8-bit RGB triples, rows top to bottom, no padding.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

// Decodes with SDL_image, as the program does; empty with `error` set when
// it cannot.
std::optional<Pixels> decodePicture(const Bytes& bytes, std::string* error = nullptr);
// Empty when equal; otherwise what differs, for a failure message.
std::string difference(const Pixels& expected, const Pixels& actual);

} // namespace harness
