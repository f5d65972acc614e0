// The real program under its own Xvfb with its sound going to SDL's disk
// driver, and the file that driver writes held against libopenmpt's own
// rendering of the same song. For the load and leak tests and the soak run.
#pragma once

#include "harness_app.h"
#include "sound_fixtures.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace playback {

constexpr int rate = 44100;
constexpr std::size_t bufferFrames = 1024; // what the library asks the device for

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

Comparison compare(const std::vector<std::int16_t>& out, const fixture::Bytes& song);

// The shipped picture and song, in a working directory of the program's own.
class DiskRun {
public:
    // `command` runs the program: its last word is the program itself, and
    // any words before it a wrapper such as taskset.
    bool start(const std::vector<std::string>& command, std::string* why);

    std::size_t framesWritten() const;
    // Waits until the device has been given `frames`, while the program runs.
    bool waitFrames(std::size_t frames, harness::milliseconds timeout, std::string* why);
    // The close box, and the status the program ends with.
    std::string close(harness::milliseconds timeout);
    std::vector<std::int16_t> output() const;

    const fixture::Bytes& song() const { return songBytes; }
    harness::App& app() { return program; }

private:
    harness::XServer server;
    harness::XClient x;
    harness::TempDir audio;
    harness::App program;
    fixture::Bytes songBytes;
};

} // namespace playback
