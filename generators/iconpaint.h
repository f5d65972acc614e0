// The program's icon, drawn in code.
#pragma once

#include "pngwriter.h"

#include <cstdint>
#include <vector>

namespace generators {

// The sizes, in pixels, installed for the Linux desktop.
inline constexpr int iconSizes[] = {32, 48, 64, 128, 256};

// The web page's: its tab (32), a phone's home screen (180) and what a
// browser asks of an installable page (192, 512).
inline constexpr int webIconSizes[] = {32, 180, 192, 512};

// The icon `size` pixels square, 8-bit RGBA. At 32 it is the pixel-art
// original of the Windows icon, alpha only fully on or off; at other sizes
// the same lantern is painted afresh from its shapes, with smooth edges.
Picture icon(int size);

// A whole .ico file: one 32x32 image, 24 bits per pixel, with its AND mask.
std::vector<std::uint8_t> icoFile();

} // namespace generators
