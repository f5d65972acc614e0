// SDL's disk audio driver as the program's sound device: what it wrote, and
// the real program under its own Xvfb with its sound going there. For the
// sound tests, the load and leak tests and the soak run.
#pragma once

#include "files.h"
#include "media/render.h"
#include "process/stage.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <raftsound.h>
#include <string>
#include <vector>

namespace harness {

// What a device was given, as SDL's disk driver writes it: 16-bit stereo;
// nothing when the driver wrote no file.
std::vector<std::int16_t> readRaw(const std::filesystem::path& path);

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
