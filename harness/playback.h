// The real program under its own Xvfb with its sound going to SDL's disk
// driver, and the file that driver writes held against libopenmpt's own
// rendering of the same song. For the load and leak tests and the soak run.
#pragma once

#include "app.h"
#include "files.h"
#include "xserver.h"

#include <cstdint>
#include <optional>
#include <raftsound.h>
#include <string>
#include <vector>

namespace harness {

// What the sound library asks the device for.
constexpr int deviceRate = RAFTSOUND_RATE;
constexpr std::size_t deviceBufferFrames = RAFTSOUND_BUFFER_FRAMES;

// The device's output against the reference: the output must be silence up
// to the song's first sound and the reference exactly from there on.
struct Comparison {
    std::size_t frames = 0;              // written by the device
    std::size_t leading = 0;             // frames before the song began
    std::optional<std::size_t> mismatch; // first differing frame after `leading`
    std::string kind;                    // what the mismatch looks like

    bool equal() const { return frames > leading && !mismatch; }
    std::string describe() const;
};

Comparison compare(const std::vector<std::int16_t>& out, const Bytes& song);

// The shipped picture and song, in a working directory of the program's own.
class DiskRun {
public:
    // `command` runs the program: its last word is the program itself, and
    // any words before it a wrapper such as taskset.
    bool start(const std::vector<std::string>& command, std::string* why);

    std::size_t framesWritten() const;
    // Waits until the device has been given `frames`, while the program runs.
    bool waitFrames(std::size_t frames, milliseconds timeout, std::string* why);
    // The close box, and the status the program ends with.
    std::string close(milliseconds timeout);
    std::vector<std::int16_t> output() const;

    const Bytes& song() const { return songBytes; }
    App& app() { return program; }

private:
    XServer server;
    XClient x;
    TempDir audio;
    App program;
    Bytes songBytes;
};

} // namespace harness
