// The ways a desktop's sound reaches its server, each set up for one program:
// straight to PulseAudio or to PipeWire's PulseAudio front end; through ALSA
// to PipeWire (pipewire-alsa) or to PulseAudio (the pulse plugin), with the
// server's own client protocol out of the program's reach; or no device at
// all. And the other SDL 1.2 a desktop may have: sdl12-compat on SDL2.
#pragma once

#include "audio/audioserver.h"
#include "files.h"
#include "process/process.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace harness {

enum class SoundRoute { pulseaudio, pipewire, alsaPipewire, alsaPulseaudio, none };

std::string describe(SoundRoute route); // "PulseAudio", "AlsaPipeWire", "NoDevice", ...

// Where tools/unpack-debs.sh unpacked the packages the tests use without
// installing them, as CMake passes it in.
std::filesystem::path desktopLibs();
// Whether the system's own SDL 1.2 is sdl12-compat on SDL2 (Debian 13's)
// rather than the classic one (Debian 12's).
bool systemSdlIsCompat();
// What runs a program on sdl12-compat: nothing more where the system's SDL
// 1.2 is sdl12-compat, else the folder tools/unpack-debs.sh unpacks it into
// first in LD_LIBRARY_PATH; `where` says which. Under AddressSanitizer also
// no leak check at exit, as SDL2 and the libraries it loads and unloads
// again (Mesa, libwayland, libdecor) leave allocations that a suppression
// cannot name once their modules are gone. Nothing, with the reason in
// `why`, when there is no sdl12-compat.
std::optional<Environment> sdl12Compat(std::string* why, std::string* where = nullptr);

// The route with its server, for one program. Its server (none for
// SoundRoute::none) is stalled, killed and started again through server().
class DesktopAudio {
public:
    explicit DesktopAudio(SoundRoute route);

    SoundRoute route() const { return which; }
    bool hasServer() const { return bool(sound); }
    AudioServer& server() { return *sound; }
    // Writes the route's ALSA configuration; false with error().
    bool prepare();
    // What the program's environment needs for the route: the server's
    // client environment, and for the ALSA routes and none, a PulseAudio
    // server that is not there and an ALSA configuration of our own.
    Environment programEnvironment() const;
    // The ALSA plugin the program must have loaded for the route (empty for
    // the others), as it appears in /proc/PID/maps.
    std::string alsaPlugin() const;
    const std::string& error() const { return failure; }

private:
    SoundRoute which;
    std::unique_ptr<AudioServer> sound;
    TempDir dir;
    std::string failure;
};

// The shared objects a running process has mapped, from /proc/PID/maps.
std::string mappedFiles(pid_t pid);

// CPU time used so far, in seconds: by the whole process, and by its threads
// other than the ones that draw: the first, which runs the program's loop, and
// Mesa's software rasteriser's (llvmpipe-N, under sdl12-compat's OpenGL).
struct CpuUse {
    double process = 0;
    double otherThreads = 0;
};
CpuUse cpuUse(pid_t pid);

} // namespace harness
