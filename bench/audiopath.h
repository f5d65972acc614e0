// Where a benchmarked program's sound goes, set up for it: the environment
// its sound needs, and whether its samples come out of our pipe.
//
//   alsa      ALSA, no server to find, its default device our recorder
//             (harness/alsa_recorder.c) writing into `fifo` at a real device's pace
//   none      no device at all: no server to find, no card; every back end is tried
//   pulse     a PulseAudio server of our own, found as on a desktop
//   pipewire  a PipeWire server of our own (its PulseAudio front end)
#pragma once

#include "audio/audioserver.h"
#include "files.h"
#include "process/process.h"

#include <filesystem>
#include <memory>
#include <raftsound.h>
#include <string>

namespace bench {

struct AudioPath {
    harness::Environment env;
    bool hearsAudio = false; // its first sound can be timed in the pipe
    std::unique_ptr<harness::AudioServer> server;

    // False, with the reason, for an unknown setting or a server that did not start.
    bool start(const std::string& setting, const harness::TempDir& dir, const std::string& fifo,
               std::string* why) {
        const std::filesystem::path& scratch = dir.path();
        // A runtime directory of nobody's, no server named.
        const auto runtime = scratch / "runtime";
        const harness::Environment noServer = {{"XDG_RUNTIME_DIR", runtime.string()},
                                               {"PULSE_SERVER", std::nullopt}};
        if (setting == "alsa") {
            std::filesystem::create_directories(runtime);
            const auto config = dir.write(
                "asound.conf", harness::asBytes(std::string("pcm_type.raftlamp_recorder { lib \"") +
                                                BENCH_ALSA_RECORDER + "\" }\npcm.!default { type " +
                                                "raftlamp_recorder file \"" + fifo + "\" rate " +
                                                std::to_string(RAFTSOUND_RATE) + " }\n"));
            if (config.empty()) {
                *why = "cannot write " + (scratch / "asound.conf").string();
                return false;
            }
            env = noServer;
            env.emplace_back("ALSA_CONFIG_PATH", config.string());
            env.emplace_back("SDL_AUDIODRIVER", "alsa"); // M1's SDL, which would try pulse first
            hearsAudio = true;
            return true;
        }
        if (setting == "none") {
            std::filesystem::create_directories(runtime);
            env = noServer;
            env.emplace_back("SDL_AUDIODRIVER", std::nullopt);
            return true;
        }
        harness::AudioServerKind kind;
        if (setting == "pulse")
            kind = harness::AudioServerKind::pulseaudio;
        else if (setting == "pipewire")
            kind = harness::AudioServerKind::pipewire;
        else {
            *why = "unknown setting " + setting + ": alsa, none, pulse or pipewire";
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
