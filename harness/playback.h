// What a sound device was given, held against libopenmpt's own rendering of
// the song, and the real program under its own Xvfb with its sound going to
// SDL's disk driver. For the sound tests, the load and leak tests and the
// soak run.
#pragma once

#include "files.h"
#include "reference.h"
#include "stage.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <raftsound.h>
#include <string>
#include <vector>

namespace harness {

// What the sound library asks the device for.
constexpr int deviceRate = RAFTSOUND_RATE;
constexpr std::size_t deviceBufferFrames = RAFTSOUND_BUFFER_FRAMES;
// And how much of a song it reads from libopenmpt at once.
constexpr std::size_t songReadFrames = RAFTSOUND_READ_FRAMES;

// What a device should be given of a song: libopenmpt's rendering, read
// songReadFrames at a time as the library reads it, in 16-bit stereo.
std::vector<std::int16_t> deviceRender(const Bytes& song, std::size_t frames,
                                       int rate = deviceRate);

// The one rule for a device's output: some whole buffers of silence, then
// the song from its top, frame for frame to the end of the output. Silence
// first, since the device runs before a song is played; whole buffers, since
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

// SDL's disk driver writing to `file` (a FIFO, say) at the pace of a real
// device: a buffer's time between writes.
Environment diskAudio(const std::filesystem::path& file);

// The disk driver writing into a file of its own, outside the program's
// working directory.
class DiskOutput {
public:
    Environment environment() const { return diskAudio(file); }
    const std::filesystem::path& path() const { return file; }
    std::size_t framesWritten() const;
    std::vector<std::int16_t> frames() const { return readRaw(file); }

private:
    TempDir dir;
    std::filesystem::path file = dir.path() / "out.raw";
};

// The program with the shipped picture and song in a working directory of
// its own, its sound on the disk driver.
class DiskRun {
public:
    // `command` runs the program: its last word is the program itself, and
    // any words before it a wrapper such as taskset.
    bool start(const std::vector<std::string>& command, std::string* why);

    std::size_t framesWritten() const { return audio.framesWritten(); }
    // Waits until the device has been given `frames`, while the program runs.
    bool waitFrames(std::size_t frames, milliseconds timeout, std::string* why);
    // The close box, and the status the program ends with.
    std::string close(milliseconds timeout);
    std::vector<std::int16_t> output() const { return audio.frames(); }

    const Bytes& song() const { return songBytes; }
    App& app() { return stage.app; }

private:
    DiskOutput audio;
    Stage stage;
    Bytes songBytes;
};

} // namespace harness
