// The background picture, painted in code.
#pragma once

#include "pngwriter.h"

namespace generators {

// A night scene, 640x480, 8-bit RGB. Integer arithmetic and a fixed-seed
// generator only, so every machine paints the same pixels.
Picture background();

} // namespace generators
