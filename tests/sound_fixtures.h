// Songs made by our XM writer, and libopenmpt's own rendering of them to
// compare the sound library with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fixture {

using Bytes = std::vector<std::uint8_t>;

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

// Whether libopenmpt opens the bytes as a module at all.
bool libopenmptOpens(const Bytes& song);

// libopenmpt's float rendering with the library's settings: repeat forever,
// everything else at libopenmpt's defaults. Its last bits depend on how the
// frames are split into reads, so `reads` gives the sizes of the reads in
// turn; the second form reads `frames` in pieces of `piece`.
std::vector<float> directRender(const Bytes& song, int rate, const std::vector<std::size_t>& reads);
std::vector<float> directRender(const Bytes& song, int rate, std::size_t frames,
                                std::size_t piece = 1024);

// Scaled by 32768, rounded to nearest, saturated; after a linear gain.
std::vector<std::int16_t> toInt16(const std::vector<float>& mix, float gain = 1.0f);

// What a device was given, as the disk driver writes it: 16-bit stereo.
std::vector<std::int16_t> readRaw(const std::filesystem::path& path);

// The device's buffers in order, split into sound and all-silent ones.
struct Buffers {
    std::vector<std::int16_t> sound;  // the buffers with sound, joined
    std::vector<std::size_t> silence; // indices of the silent ones
    std::size_t count = 0;
};
Buffers splitBuffers(const std::vector<std::int16_t>& out, std::size_t bufferFrames);

// How many whole buffers of silence a device got before `expected` began,
// when the rest of its output is `expected` exactly (frame for frame, to the
// end of the output, and at least one buffer of it); -1 when it is not.
long leadingSilence(const std::vector<std::int16_t>& out, const std::vector<std::int16_t>& expected,
                    std::size_t bufferFrames);

// A fresh directory of its own under the temporary one, removed at the end.
class Scratch {
public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    std::string write(const std::string& name, const Bytes& bytes) const;
    const std::filesystem::path& path() const { return dir; }

private:
    std::filesystem::path dir;
};

} // namespace fixture
