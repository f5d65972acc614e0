// libopenmpt's own rendering of a song, and what a sound device was given,
// for holding the one against the other.
#pragma once

#include "files.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <raftsound.h>
#include <string>
#include <vector>

namespace harness {

// libopenmpt's float rendering with the sound library's settings: repeat
// forever, everything else at libopenmpt's defaults. Its last bits depend on
// how the frames are split into reads, so `reads` gives the sizes of the
// reads in turn; the second form reads `frames` in pieces of `piece`.
std::vector<float> directRender(const Bytes& song, int rate, const std::vector<std::size_t>& reads);
std::vector<float> directRender(const Bytes& song, int rate, std::size_t frames,
                                std::size_t piece = RAFTSOUND_READ_FRAMES);

// Scaled by 32768, rounded to nearest, saturated; after a linear gain.
std::vector<std::int16_t> toInt16(const std::vector<float>& mix, float gain = 1.0f);

// What a device was given, as SDL's disk driver writes it: 16-bit stereo;
// nothing when the driver wrote no file.
std::vector<std::int16_t> readRaw(const std::filesystem::path& path);

// Where a recording that began at an unknown moment holds the reference:
// the offset at which the two, over the frames they share, correlate best
// (normalised cross-correlation of both channels: 1 for the same wave at any
// gain). Recording frame t holds reference frame t - offset. Only offsets at
// which they share at least `minShared` frames count.
struct Alignment {
    long offset = 0;
    std::size_t shared = 0;    // frames compared; 0 when no offset counted
    double correlation = 0;    // at that offset
    double gain = 0;           // the recording's level against the reference's there
    std::size_t differing = 0; // samples not the same there
    std::string describe() const;
};
Alignment align(const std::vector<std::int16_t>& recording,
                const std::vector<std::int16_t>& reference, std::size_t minShared);

} // namespace harness
