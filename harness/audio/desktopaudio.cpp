#include "audio/desktopaudio.h"

#include <cstdlib>
#include <sstream>
#include <unistd.h>

namespace harness {

namespace fs = std::filesystem;

namespace {

// The system's ALSA configuration without its first hook, which loads every
// file in /etc/alsa/conf.d, /etc/asound.conf and ~/.asoundrc (pulseaudio's
// among them makes "default" PulseAudio): only the definitions appended
// after it decide the route.
std::string systemAlsaConfig(std::string* why) {
    const std::string text = readText("/usr/share/alsa/alsa.conf");
    const std::size_t hook = text.find("\n@hooks [");
    const std::size_t end = hook == std::string::npos ? hook : text.find("\n]\n", hook);
    if (end == std::string::npos) {
        *why = "no @hooks [ ... ] in /usr/share/alsa/alsa.conf";
        return {};
    }
    return text.substr(0, hook + 1) + text.substr(end + 3);
}

} // namespace

std::string describe(SoundRoute route) {
    switch (route) {
    case SoundRoute::pulseaudio:
        return "PulseAudio";
    case SoundRoute::pipewire:
        return "PipeWire";
    case SoundRoute::alsaPipewire:
        return "AlsaPipeWire";
    case SoundRoute::alsaPulseaudio:
        return "AlsaPulseAudio";
    case SoundRoute::none:
        return "NoDevice";
    }
    return "?";
}

fs::path desktopLibs() {
    return RAFTLAMP_DESKTOP_LIBS;
}

bool systemSdlIsCompat() {
    // sdl12-compat reads its settings from SDL12COMPAT_* variables; the
    // classic library names none.
    static const bool compat =
        readText("/usr/lib/" LIBRARY_ARCHITECTURE "/libSDL-1.2.so.0").find("SDL12COMPAT_") !=
        std::string::npos;
    return compat;
}

std::optional<Environment> sdl12Compat(std::string* why, std::string* where) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    Environment env{
        {"ASAN_OPTIONS", std::string(asan ? asan : "") + (asan ? ":" : "") + "detect_leaks=0"}};
    if (systemSdlIsCompat()) {
        if (where)
            *where = "the system's own sdl12-compat";
        return env;
    }
    const fs::path dir =
        desktopLibs() / "libsdl1.2-compat/usr/lib" / LIBRARY_ARCHITECTURE / "sdl12-compat";
    if (!fs::exists(dir / "libSDL-1.2.so.0")) {
        *why = "no sdl12-compat in " + dir.string() + ": tools/unpack-debs.sh unpacks it";
        return std::nullopt;
    }
    if (where)
        *where = "sdl12-compat from " + dir.string();
    env.emplace_back("LD_LIBRARY_PATH", dir.string());
    return env;
}

DesktopAudio::DesktopAudio(SoundRoute route) : which(route) {
    if (route == SoundRoute::pulseaudio || route == SoundRoute::alsaPulseaudio)
        sound = std::make_unique<AudioServer>(AudioServerKind::pulseaudio);
    else if (route != SoundRoute::none)
        sound = std::make_unique<AudioServer>(AudioServerKind::pipewire);
}

bool DesktopAudio::prepare() {
    if (which == SoundRoute::pulseaudio || which == SoundRoute::pipewire)
        return true;
    std::string config = systemAlsaConfig(&failure);
    if (config.empty())
        return false;
    // Where the server puts its sockets: its clients' runtime directory.
    std::string runtime;
    if (sound)
        for (const auto& [name, value] : sound->clientEnvironment())
            if (name == "XDG_RUNTIME_DIR" && value)
                runtime = *value;
    if (which == SoundRoute::alsaPulseaudio) {
        config += "pcm.!default { type pulse server \"unix:" + runtime +
                  "/pulse/native\" }\n"
                  "ctl.!default { type pulse server \"unix:" +
                  runtime + "/pulse/native\" }\n";
    } else if (which == SoundRoute::alsaPipewire) {
        // The package's own definitions, with its plugins where they were
        // unpacked rather than in ALSA's folder.
        const fs::path package = desktopLibs() / "pipewire-alsa";
        const fs::path plugins = package / "usr/lib/x86_64-linux-gnu/alsa-lib";
        if (!fs::exists(plugins / "libasound_module_pcm_pipewire.so")) {
            failure =
                "no pipewire-alsa in " + package.string() + ": tools/unpack-debs.sh unpacks it";
            return false;
        }
        config += "pcm_type.pipewire { lib \"" +
                  (plugins / "libasound_module_pcm_pipewire.so").string() +
                  "\" }\n"
                  "ctl_type.pipewire { lib \"" +
                  (plugins / "libasound_module_ctl_pipewire.so").string() + "\" }\n";
        for (const char* name : {"50-pipewire.conf", "99-pipewire-default.conf"})
            config += readText(package / "usr/share/alsa/alsa.conf.d" / name) + "\n";
    } else {
        // No card: the default device is one that is not there.
        config += "pcm.!default { type hw card 31 }\nctl.!default { type hw card 31 }\n";
    }
    if (dir.write("alsa.conf", asBytes(config)).empty() ||
        dir.write("client.conf", asBytes("autospawn = no\n")).empty()) {
        failure = "cannot write in " + dir.path().string();
        return false;
    }
    return true;
}

Environment DesktopAudio::programEnvironment() const {
    Environment env;
    if (sound)
        env = sound->clientEnvironment();
    if (which == SoundRoute::pulseaudio || which == SoundRoute::pipewire)
        return env;
    // The PulseAudio client library (the sound library's first choice) finds
    // no server and nothing starts one; the ALSA plugins name theirs
    // themselves.
    env.emplace_back("PULSE_SERVER", "unix:" + (dir.path() / "no-server").string());
    env.emplace_back("ALSA_CONFIG_PATH", (dir.path() / "alsa.conf").string());
    if (!sound) {
        env.emplace_back("PULSE_CLIENTCONFIG", (dir.path() / "client.conf").string());
        env.emplace_back("XDG_RUNTIME_DIR", dir.path().string());
    }
    return env;
}

std::string DesktopAudio::alsaPlugin() const {
    if (which == SoundRoute::alsaPipewire)
        return "libasound_module_pcm_pipewire.so";
    if (which == SoundRoute::alsaPulseaudio)
        return "libasound_module_pcm_pulse.so";
    return {};
}

std::string mappedFiles(pid_t pid) {
    return readText("/proc/" + std::to_string(pid) + "/maps");
}

namespace {

// utime + stime from a /proc stat file, in seconds; the command name in
// brackets may hold spaces, so the fields are counted from its end.
double statCpu(const fs::path& file) {
    const std::string text = readText(file);
    const std::size_t name = text.rfind(')');
    if (name == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(name + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14)
            ticks += std::stod(field);
    return ticks / double(sysconf(_SC_CLK_TCK));
}

} // namespace

CpuUse cpuUse(pid_t pid) {
    const fs::path proc = "/proc/" + std::to_string(pid);
    CpuUse use;
    use.process = statCpu(proc / "stat");
    // The whole process's time counts threads that have ended too; the
    // drawing's threads are taken off it, which all live as long as it does.
    use.otherThreads = use.process;
    std::error_code error;
    for (const auto& task : fs::directory_iterator(proc / "task", error)) {
        const std::string tid = task.path().filename().string();
        if (tid == std::to_string(pid) || readText(task.path() / "comm").rfind("llvmpipe", 0) == 0)
            use.otherThreads -= statCpu(task.path() / "stat");
    }
    return use;
}

} // namespace harness
