// Where a benchmarked program's sound goes, set up for it: the environment
// its sound needs, and whether its samples come out of our pipe.
//
//   disk      SDL's disk driver into `fifo`, at a real device's pace
//   none      no device at all: no server to find, no card, SDL tries every driver
//   pulse     a PulseAudio server of our own, found as on a desktop
//   pipewire  a PipeWire server of our own (its PulseAudio front end)
#pragma once

#include "audioserver.h"
#include "playback.h"
#include "process.h"

#include <filesystem>
#include <memory>
#include <string>

namespace bench {

struct AudioPath {
    harness::Environment env;
    bool hearsAudio = false; // its first sound can be timed in the pipe
    std::unique_ptr<harness::AudioServer> server;

    // False, with the reason, for an unknown setting or a server that did not start.
    bool start(const std::string& setting, const std::filesystem::path& scratch,
               const std::string& fifo, std::string* why) {
        if (setting == "disk") {
            env = harness::diskAudio(fifo);
            hearsAudio = true;
            return true;
        }
        if (setting == "none") {
            // A runtime directory of nobody's, no server named.
            const auto runtime = scratch / "runtime";
            std::filesystem::create_directories(runtime);
            env = {{"SDL_AUDIODRIVER", std::nullopt},
                   {"XDG_RUNTIME_DIR", runtime.string()},
                   {"PULSE_SERVER", std::nullopt}};
            return true;
        }
        harness::AudioServerKind kind;
        if (setting == "pulse")
            kind = harness::AudioServerKind::pulseaudio;
        else if (setting == "pipewire")
            kind = harness::AudioServerKind::pipewire;
        else {
            *why = "unknown setting " + setting + ": disk, none, pulse or pipewire";
            return false;
        }
        server = std::make_unique<harness::AudioServer>(kind);
        if (!server->start()) {
            *why = "cannot start " + harness::describe(kind) + ": " + server->error();
            return false;
        }
        env = server->clientEnvironment();
        env.emplace_back("SDL_AUDIODRIVER", std::nullopt);
        return true;
    }
};

} // namespace bench
