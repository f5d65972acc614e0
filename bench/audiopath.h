// Where a benchmarked program's sound goes, set up for it: the environment
// its sound needs, and whether its samples come out of our pipe (none does
// now: the program's output is cubeb's, and SDL's disk driver would time M1
// alone).
//
//   alsa      ALSA, through its pulse plugin, into a PulseAudio server of our own
//             that a client looking for a server does not find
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
    bool start(const std::string& setting, const harness::TempDir& dir, std::string* why) {
        const std::filesystem::path& scratch = dir.path();
        // A runtime directory of nobody's, no server named.
        const auto runtime = scratch / "runtime";
        const harness::Environment noServer = {{"XDG_RUNTIME_DIR", runtime.string()},
                                               {"PULSE_SERVER", std::nullopt}};
        if (setting == "alsa") {
            // ALSA's pulse plugin into a PulseAudio server of our own, as a
            // desktop routes ALSA, with no server where a client looks first.
            server = std::make_unique<harness::AudioServer>(harness::AudioServerKind::pulseaudio);
            if (!server->start()) {
                *why = "cannot start PulseAudio: " + server->error();
                return false;
            }
            std::string native;
            for (const auto& [name, value] : server->clientEnvironment())
                if (name == "XDG_RUNTIME_DIR" && value)
                    native = "unix:" + *value + "/pulse/native";
            const auto config = dir.write(
                "asound.conf",
                harness::asBytes("pcm.!default { type pulse server \"" + native +
                                 "\" }\nctl.!default { type pulse server \"" + native + "\" }\n"));
            if (native.empty() || config.empty()) {
                *why = "cannot route ALSA to the server";
                return false;
            }
            for (const auto& entry : server->clientEnvironment())
                if (entry.first != "PULSE_SERVER")
                    env.push_back(entry);
            env.emplace_back("PULSE_SERVER", "unix:/nonexistent/server");
            env.emplace_back("ALSA_CONFIG_PATH", config.string());
            env.emplace_back("SDL_AUDIODRIVER", "alsa"); // M1's SDL, which would try pulse first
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
