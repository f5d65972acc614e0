// The reference render: libopenmpt's own rendering of a song, as the sound
// library plays it or at libopenmpt's defaults, and how a device's output or
// a recording is held against it.
//
// Three renders, by what they give:
//   deviceFrames  16-bit frames, through the library's device path: what a
//                 device should be given, read as the library reads a song;
//   openmptLooped floats straight from libopenmpt with the library's one
//                 setting (repeat forever), in the reads given;
//   openmptOnce   a Render to measure (levels, pitch): libopenmpt at its
//                 defaults, the song once.
#pragma once

#include "files.h"
#include "tuning.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <raftsound.h>
#include <string>
#include <vector>

namespace openmpt {
class module;
}

namespace harness {

// What the sound library asks the device for; every render runs at this rate.
constexpr int deviceRate = RAFTSOUND_RATE;
constexpr std::size_t deviceBufferFrames = RAFTSOUND_BUFFER_FRAMES;
// And how much of a song it reads from libopenmpt at once.
constexpr std::size_t songReadFrames = RAFTSOUND_READ_FRAMES;

// libopenmpt's float rendering with the sound library's settings: repeat
// forever, everything else at libopenmpt's defaults. Its last bits depend on
// how the frames are split into reads, so `reads` gives the sizes of the
// reads in turn; the second form reads `frames` in pieces of `piece`. A song
// that ends is silence after its end, as the library plays it.
std::vector<float> openmptLooped(const Bytes& song, int rate,
                                 const std::vector<std::size_t>& reads);
std::vector<float> openmptLooped(const Bytes& song, int rate, std::size_t frames,
                                 std::size_t piece = songReadFrames);

// Scaled by 32768, rounded to nearest, saturated; after a linear gain.
std::vector<std::int16_t> toInt16(const std::vector<float>& mix, float gain = 1.0f);

// What a device should be given of a song: libopenmpt's rendering, read
// songReadFrames at a time as the library reads it, in 16-bit stereo.
std::vector<std::int16_t> deviceFrames(const Bytes& song, std::size_t frames,
                                       int rate = deviceRate);

// Whether every sample is 0.
bool silent(const std::vector<std::int16_t>& samples);

// The one rule for a device's output: whole buffers of silence, if any, then
// the song from its top, frame for frame to the end of the output. Silence
// first where the device ran before a song played; whole buffers, since
// the library starts a song at the top of a buffer; then nothing lost,
// repeated or changed, in any buffer, up to the last frame written.
struct Comparison {
    std::size_t frames = 0;              // written by the device
    std::size_t leading = 0;             // frames before the song began
    std::optional<std::size_t> mismatch; // first differing song frame
    std::string kind;                    // what the mismatch looks like
    int rate = deviceRate;

    bool equal() const { return frames > leading && !mismatch; }
    std::string describe() const;
};
Comparison compare(const std::vector<std::int16_t>& out, const Bytes& song, int rate = deviceRate);

// The device's buffers in order, split into sound and all-silent ones.
struct Buffers {
    std::vector<std::int16_t> sound;  // the buffers with sound, joined
    std::vector<std::size_t> silence; // indices of the silent ones
    std::size_t count = 0;
};
Buffers splitBuffers(const std::vector<std::int16_t>& out);

// Where a device's sound (its buffers with sound, joined) begins in
// `expected`, in whole buffers, when it is `expected` from there on; -1 when
// it is not, or when there is no sound. For a device that went and came
// back, whose sound goes on from somewhere in the song.
long soundOffset(const Buffers& device, const std::vector<std::int16_t>& expected);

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

// Interleaved stereo floats at deviceRate, as the program's player hears the
// song, for measuring.
struct Render {
    std::vector<float> samples;
    std::size_t frames() const { return samples.size() / 2; }
    std::size_t at(double seconds) const {
        return std::min(frames(), std::size_t(seconds * deviceRate));
    }
    double rmsDb(double from, double to) const;
    double peak(double from, double to) const;
};

// `seconds` of the song once through, libopenmpt's defaults; shorter when
// the song ends first.
Render openmptOnce(const Bytes& song, double seconds);
// `seconds` more from a module as the caller set it up (its repeat count,
// its position).
Render renderFrom(openmpt::module& mod, double seconds);

double toDb(double amplitude);

// Fundamental between minHz and maxHz, by autocorrelation: the shortest lag that
// scores nearly as well as the best one, so that whole multiples of the period lose.
double pitchHz(const Render& r, double from, double to, double minHz, double maxHz);

} // namespace harness
