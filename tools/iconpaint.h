// The program's icon, drawn in code.
#pragma once

#include <cstdint>
#include <vector>

// A whole .ico file: one 32x32 image, 24 bits per pixel, with its AND mask.
std::vector<std::uint8_t> paintIcon();
