// Where a benchmarked program's sound goes: one of a desktop's routes
// (harness/audio/desktopaudio.h), each with a server and null sink of our
// own, or no device at all, and the environment a program needs for it.
//
//   none           no device at all: no server to find, no card
//   pulse          a PulseAudio server, found as on a desktop
//   pipewire       a PipeWire server (its PulseAudio front end)
//   alsa-pipewire  ALSA's default device into PipeWire (pipewire-alsa)
//   alsa-pulse     ALSA's default device into PulseAudio (ALSA's pulse plugin)
//
// On the ALSA routes the server's own protocol is out of reach, so M1's SDL
// goes through ALSA as the program does.
#pragma once

#include "audio/desktopaudio.h"
#include "process/process.h"

#include <map>
#include <memory>
#include <string>

namespace bench {

constexpr const char* audioPaths = "none pulse pipewire alsa-pipewire alsa-pulse";

struct AudioPath {
    harness::Environment env;
    std::unique_ptr<harness::DesktopAudio> route;

    // Whether a server's sink hears the sound on this path.
    bool hasSink() const { return route && route->hasServer(); }
    bool throughAlsa() const { return route && !route->alsaPlugin().empty(); }

    // False, with the reason, for an unknown setting or a server that did not start.
    bool start(const std::string& setting, std::string* why) {
        const std::map<std::string, harness::SoundRoute> routes = {
            {"none", harness::SoundRoute::none},
            {"pulse", harness::SoundRoute::pulseaudio},
            {"pipewire", harness::SoundRoute::pipewire},
            {"alsa-pipewire", harness::SoundRoute::alsaPipewire},
            {"alsa-pulse", harness::SoundRoute::alsaPulseaudio}};
        const auto found = routes.find(setting);
        if (found == routes.end()) {
            *why = "unknown setting " + setting + ": " + audioPaths;
            return false;
        }
        route = std::make_unique<harness::DesktopAudio>(found->second);
        if (route->hasServer() && !route->server().start()) {
            *why = "cannot start the server: " + route->server().error();
            return false;
        }
        if (!route->prepare()) {
            *why = route->error();
            return false;
        }
        env = route->programEnvironment();
        env.emplace_back("SDL_AUDIODRIVER",
                         throughAlsa() ? std::optional<std::string>("alsa") : std::nullopt);
        return true;
    }
};

} // namespace bench
