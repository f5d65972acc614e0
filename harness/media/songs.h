// Songs made by our XM writer for the sound tests.
#pragma once

#include "files.h"
#include "media/render.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace harness {

// Two patterns of 8 rows at 0.06 s a row, orders {0, 1}, restart at order 1.
// Each pattern starts new notes on both channels, at different pitches.
Bytes tune();
constexpr double tuneSeconds = 0.96;
constexpr double tunePatternSeconds = 0.48;

// Eight channels of a full-scale sine in unison: well past full scale mixed.
Bytes loud();

// Two channels, each with its own instrument: a 16-bit sine, then an 8-bit
// one, stored as ModPlug ADPCM when `packed`. One pattern of 16 rows at
// 0.06 s a row, a new note every four.
Bytes duet(bool packed = false);

// Two channels panned hard apart, one pattern of 8 rows at 0.06 s a row: a
// note on the left alone for the first half, then one on the right alone.
Bytes panned();
constexpr double pannedHalfSeconds = 0.24;

// Whether libopenmpt opens the bytes as a module at all.
bool libopenmptOpens(const Bytes& song);

// The first `n` bytes, or all of them when there are fewer.
Bytes head(const Bytes& bytes, std::size_t n);

} // namespace harness
