// A sound server of our own, as a desktop runs one: PulseAudio, or PipeWire
// with its PulseAudio front end, playing into one null sink, in a runtime
// directory of its own; and that sink's monitor recorded with parec.
#pragma once

#include "bounds.h"
#include "files.h"
#include "process/process.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace harness {

enum class AudioServerKind { pulseaudio, pipewire };

std::string describe(AudioServerKind kind); // "PulseAudio", "PipeWire"

// Sound that must reach a sink in real time, as a desktop has it: there the
// session gives the sound server and its players priority over the rest
// (rtkit), and a machine busy on every core does not starve them. From this
// call on, this process and whatever it starts (the server, the recorder,
// the program) run at a raised priority. False, with nothing changed, when
// the system refuses.
bool prioritiseSound();

// Nothing of the user's session or configuration reaches it, and no client
// of it starts a server of its own. Stopped when the object goes. A test can
// stall it, kill it as a crash would, and start it again in the same place,
// where its clients look for it.
//
// The servers themselves run from the Debian packages tools/unpack-debs.sh
// unpacked (pulseaudio; pipewire-pulse and wireplumber), never installed:
// installed, each would start for every user at the next login, and change
// which server a desktop runs. The libraries and tools they use are
// installed (tools/install-deps.sh --test).
class AudioServer {
public:
    explicit AudioServer(AudioServerKind kind);
    // Whether the server's packages are unpacked; if not, why not.
    static bool available(AudioServerKind kind, std::string* why);
    ~AudioServer();
    AudioServer(const AudioServer&) = delete;
    AudioServer& operator=(const AudioServer&) = delete;

    // Returns once clients can play into the sink: it is the default one.
    bool start(milliseconds timeout = serverStartBound);
    void stop();
    // SIGSTOP to every process of the server, and SIGCONT.
    bool stall();
    bool resume();
    // SIGKILL to every process of the server, reaped.
    void kill();
    bool running();

    // What a client needs to find it: add to the client's environment.
    Environment clientEnvironment() const;
    // Where its PulseAudio protocol listens (PipeWire's front end's too).
    std::filesystem::path socketPath() const { return dir.path() / "run" / "pulse" / "native"; }

    AudioServerKind kind() const { return serverKind; }
    static constexpr const char* sink = "raftlamp";
    // The rate the sink runs at: PipeWire's own clock, whatever a stream asks.
    int sinkRate() const;
    const std::string& error() const { return failure; }
    std::string log() const; // what the server's processes wrote

private:
    bool launch(const std::string& name, const std::vector<std::string>& argv,
                const Environment& extra = {});
    bool ready(milliseconds timeout);

    AudioServerKind serverKind;
    TempDir dir;
    std::unique_ptr<Process> bus;                  // PipeWire's session manager wants D-Bus
    std::vector<std::unique_ptr<Process>> daemons; // in the order started
    std::vector<std::string> logs;
    std::string failure;
};

// In a test (with GoogleTest): skips it, saying why, when the server's
// packages are not unpacked.
#define SKIP_WITHOUT_SERVER(kind)                                                                  \
    do {                                                                                           \
        std::string whyNot;                                                                        \
        if (!harness::AudioServer::available((kind), &whyNot))                                     \
            GTEST_SKIP() << whyNot;                                                                \
    } while (false)

// The sink's monitor as raw signed 16-bit stereo at `rate`, from the moment
// parec gets its first data, which is not the moment it starts.
class Recording {
public:
    bool start(const AudioServer& server, int rate);
    std::size_t frames() const;
    // Frames from the first that is not silent on; 0 while all is silence.
    std::size_t soundFrames() const;
    // What it holds so far, interleaved, in whole frames.
    std::vector<std::int16_t> samples() const;
    // Ends parec: the samples recorded, interleaved.
    std::vector<std::int16_t> stop();
    bool running() { return parec.running(); }
    const std::string& error() const { return failure; }

private:
    TempDir dir;
    Process parec;
    std::string failure;
};

} // namespace harness
