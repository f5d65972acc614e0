#include "audio/audioserver.h"

#include "audio/disk.h"

#include <algorithm>
#include <csignal>
#include <raftsound.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace harness {

namespace fs = std::filesystem;

namespace {

// A null sink at the rate the sound library asks for, made the default.
// Anonymous access: a client with another home has another cookie. No
// rewinds: the sink mixes what a late client wrote over what it had already
// played, and its monitor, which stands in for the card, hears both (under
// Wine beside a busy machine, every second of the song overlaid with
// another; correlation 0.3 to 0.8, gain up to 1.8).
std::string pulseScript() {
    return "load-module module-native-protocol-unix auth-anonymous=1\n"
           "load-module module-null-sink sink_name=raftlamp rate=" +
           std::to_string(RAFTSOUND_RATE) +
           " format=s16le channels=2 norewinds=1\n"
           "set-default-sink raftlamp\n";
}

const char* const pipewireSink = R"(context.objects = [
    { factory = adapter
      args = {
          factory.name = support.null-audio-sink
          node.name = raftlamp
          media.class = Audio/Sink
          audio.position = [ FL FR ]
          priority.session = 2000
      }
    }
]
)";

// Only the null sink: no sound card, camera or Bluetooth device of the
// machine's joins in. WirePlumber 0.4 takes that in Lua, 0.5 in its own
// configuration's profiles.
const char* const noDevices = R"(alsa_monitor.enabled = false
v4l2_monitor.enabled = false
libcamera_monitor.enabled = false
)";
const char* const noBluetooth = "bluez_monitor.enabled = false\n";
const char* const noHardware = R"(wireplumber.profiles = {
  main = {
    hardware.audio = disabled
    hardware.bluetooth = disabled
    hardware.video-capture = disabled
  }
}
)";

// Turns off WirePlumber's device monitors in `dir`, its configuration
// folder, in the form the WirePlumber unpacked in `package` reads.
bool noPlumberDevices(TempDir& dir, const fs::path& package) {
    if (fs::exists(package / "main.lua.d"))
        return !dir.write("wireplumber/main.lua.d/60-raftlamp.lua", asBytes(noDevices)).empty() &&
               !dir.write("wireplumber/bluetooth.lua.d/60-raftlamp.lua", asBytes(noBluetooth))
                    .empty();
    return !dir.write("wireplumber/wireplumber.conf.d/60-raftlamp.conf", asBytes(noHardware))
                .empty();
}

// Whether a server listens on the Unix socket at `path`: a socket file can
// be there before its server accepts, or after it died.
bool accepts(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = path.string();
    if (name.size() >= sizeof address.sun_path)
        return false;
    name.copy(address.sun_path, name.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool connected =
        connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

// Where tools/unpack-debs.sh unpacked a package: its root, holding usr/.
fs::path unpacked(const std::string& package) {
    return fs::path(RAFTLAMP_DESKTOP_LIBS) / package;
}

std::vector<std::string> packagesOf(AudioServerKind kind) {
    if (kind == AudioServerKind::pulseaudio)
        return {"pulseaudio"};
    return {"pipewire-pulse", "wireplumber"};
}

// PulseAudio's modules, in a folder named after its version.
fs::path pulseModules() {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(unpacked("pulseaudio") / "usr/lib", error))
        if (entry.path().filename().string().rfind("pulse-", 0) == 0)
            return entry.path() / "modules";
    return {};
}

// `to` made afresh as `from`'s folders, with a link to each of its files.
bool linkTree(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::remove_all(to, error);
    fs::create_directories(to, error);
    if (error)
        return false;
    for (fs::recursive_directory_iterator it(from, error), end; !error && it != end;
         it.increment(error)) {
        const fs::path target = to / fs::relative(it->path(), from);
        if (it->is_directory())
            fs::create_directories(target, error);
        else
            fs::create_symlink(it->path(), target, error);
    }
    return !error;
}

} // namespace

bool AudioServer::available(AudioServerKind kind, std::string* why) {
    for (const std::string& package : packagesOf(kind))
        if (!fs::exists(unpacked(package) / ".unpacked")) {
            if (why)
                *why = describe(kind) + ": " + package + " is not unpacked in " +
                       RAFTLAMP_DESKTOP_LIBS + " (tools/install-deps.sh --test unpacks it)";
            return false;
        }
    return true;
}

std::string describe(AudioServerKind kind) {
    return kind == AudioServerKind::pulseaudio ? "PulseAudio" : "PipeWire";
}

bool prioritiseSound() {
    // PipeWire's own data thread asks for a niceness of -11 besides its
    // real-time class; this is what every process of the chain gets.
    return setpriority(PRIO_PROCESS, 0, -11) == 0;
}

AudioServer::AudioServer(AudioServerKind kind) : serverKind(kind) {}

AudioServer::~AudioServer() {
    stop();
}

int AudioServer::sinkRate() const {
    return serverKind == AudioServerKind::pulseaudio ? RAFTSOUND_RATE : 48000;
}

Environment AudioServer::clientEnvironment() const {
    return {{"XDG_RUNTIME_DIR", (dir.path() / "run").string()},
            {"PULSE_CLIENTCONFIG", (dir.path() / "client.conf").string()},
            {"PULSE_SERVER", std::nullopt},
            {"PULSE_SINK", std::nullopt},
            {"PULSE_LATENCY_MSEC", std::nullopt},
            {"PIPEWIRE_REMOTE", std::nullopt}};
}

bool AudioServer::launch(const std::string& name, const std::vector<std::string>& argv,
                         const Environment& extra) {
    const fs::path& root = dir.path();
    Environment env{{"HOME", (root / "home").string()},
                    {"XDG_CONFIG_HOME", (root / "config").string()},
                    {"XDG_STATE_HOME", (root / "state").string()},
                    {"XDG_DATA_HOME", (root / "data").string()},
                    {"XDG_RUNTIME_DIR", (root / "run").string()},
                    {"DISPLAY", std::nullopt},
                    {"WAYLAND_DISPLAY", std::nullopt},
                    {"PULSE_SERVER", std::nullopt},
                    {"PIPEWIRE_REMOTE", std::nullopt},
                    {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}};
    if (serverKind == AudioServerKind::pipewire)
        env.emplace_back("DBUS_SESSION_BUS_ADDRESS",
                         "unix:path=" + (root / "run" / "bus").string());
    env.insert(env.end(), extra.begin(), extra.end());
    const fs::path out = root / (name + ".log");
    auto process = std::make_unique<Process>();
    if (!process->start(argv, root, env, out, out)) {
        failure = process->error();
        return false;
    }
    if (name == "dbus")
        bus = std::move(process);
    else
        daemons.push_back(std::move(process));
    if (std::find(logs.begin(), logs.end(), name) == logs.end())
        logs.push_back(name);
    return true;
}

bool AudioServer::start(milliseconds timeout) {
    const fs::path& root = dir.path();
    if (!daemons.empty()) {
        failure = "already started";
        return false;
    }
    if (!available(serverKind, &failure))
        return false;
    // The PulseAudio front end's folder made beforehand: a client polling
    // for the server makes it too, and pipewire-pulse fails when it loses
    // that race.
    std::error_code error;
    fs::create_directories(root / "run" / "pulse", error);
    fs::permissions(root / "run", fs::perms::owner_all, error);
    fs::permissions(root / "run" / "pulse", fs::perms::owner_all, error);
    if (dir.write("client.conf", asBytes("autospawn = no\n")).empty()) {
        failure = "cannot write in " + root.string();
        return false;
    }
    if (serverKind == AudioServerKind::pulseaudio) {
        // -n: not the system's script, only ours (no X11 or device modules);
        // an empty daemon.conf of our own stands in for the system's.
        if (dir.write("server.pa", asBytes(pulseScript())).empty() ||
            dir.write("config/pulse/daemon.conf", asBytes("\n")).empty()) {
            failure = "cannot write the server's configuration";
            return false;
        }
        // Its core library and the modules' own beside it, as the
        // package's RUNPATHs name them under /usr.
        const fs::path pulse = unpacked("pulseaudio");
        const fs::path modules = pulseModules();
        const std::string libraries =
            (pulse / "usr/lib" / LIBRARY_ARCHITECTURE / "pulseaudio").string() + ":" +
            modules.string();
        if (!launch("pulseaudio",
                    {(pulse / "usr/bin/pulseaudio").string(), "-n", "-F",
                     (root / "server.pa").string(), "--dl-search-path=" + modules.string(),
                     "--daemonize=no", "--exit-idle-time=-1", "--log-target=stderr"},
                    {{"LD_LIBRARY_PATH", libraries}}))
            return false;
    } else {
        // WirePlumber reads its configuration from one folder when told
        // where: the package's files, linked, and ours beside them.
        const fs::path plumber = unpacked("wireplumber") / "usr/share/wireplumber";
        const fs::path plumberConfig = root / "wireplumber";
        if (!linkTree(plumber, plumberConfig) ||
            dir.write("config/pipewire/pipewire.conf.d/raftlamp-sink.conf", asBytes(pipewireSink))
                .empty() ||
            !noPlumberDevices(dir, plumber)) {
            failure = "cannot write the server's configuration";
            return false;
        }
        const fs::path socket = root / "run" / "bus";
        if (!bus || !bus->running()) {
            if (!launch("dbus", {"dbus-daemon", "--session", "--nofork", "--nopidfile",
                                 "--address=unix:path=" + socket.string()}))
                return false;
            if (!waitUntil([&] { return fs::exists(socket) || !bus->running(); }, timeout) ||
                !bus->running()) {
                failure = "no session bus; " + log();
                return false;
            }
        }
        // A killed server leaves its socket behind, which the new one
        // replaces only once it is up: until then the session manager and
        // the front end would find the old one and give up.
        const fs::path graph = root / "run" / "pipewire-0";
        fs::remove(graph, error);
        fs::remove(graph.string() + ".lock", error);
        if (!launch("pipewire", {"pipewire"}))
            return false;
        if (!waitUntil([&] { return accepts(graph) || !daemons.back()->running(); }, timeout) ||
            !daemons.back()->running()) {
            failure = "pipewire made no socket; " + log();
            stop();
            return false;
        }
        // pipewire-pulse is pipewire under another name, which picks its
        // configuration: named here instead.
        if (!launch("wireplumber", {(unpacked("wireplumber") / "usr/bin/wireplumber").string()},
                    {{"WIREPLUMBER_CONFIG_DIR", plumberConfig.string()},
                     {"WIREPLUMBER_DATA_DIR", plumber.string()}}) ||
            !launch("pipewire-pulse",
                    {"pipewire", "-c",
                     (unpacked("pipewire-pulse") / "usr/share/pipewire/pipewire-pulse.conf")
                         .string()})) {
            stop();
            return false;
        }
    }
    if (!ready(timeout)) {
        stop();
        return false;
    }
    return true;
}

// PipeWire names its default sink before the session manager has set the
// sink up, and a stream made in between fails: ready is when a stream opens
// on the default sink (and plays nothing).
bool AudioServer::ready(milliseconds timeout) {
    std::string last;
    bool up = false;
    waitUntil(
        [&] {
            for (auto& daemon : daemons)
                if (!daemon->running())
                    return true;
            const milliseconds bound(5000);
            const Ran named = run({"pactl", "get-default-sink"}, bound, clientEnvironment());
            last = named.out;
            if (named.end.exited(0) && last == std::string(sink) + "\n") {
                const Ran opened = run({"pacat", "--raw", "/dev/null"}, bound, clientEnvironment());
                last = opened.out;
                up = opened.end.exited(0);
            }
            if (!up)
                std::this_thread::sleep_for(milliseconds(50));
            return up;
        },
        timeout);
    for (auto& daemon : daemons)
        if (!daemon->running()) {
            failure = "the server ended; " + log();
            return false;
        }
    if (!up)
        failure = "nothing plays into " + std::string(sink) + " in time (" + last + "); " + log();
    return up;
}

void AudioServer::stop() {
    resume();
    // Front end first, graph last, as a session ends them.
    for (auto it = daemons.rbegin(); it != daemons.rend(); ++it) {
        (*it)->signal(SIGTERM);
        (*it)->wait(milliseconds(5000));
    }
    daemons.clear();
    if (bus) {
        bus->signal(SIGTERM);
        bus->wait(milliseconds(5000));
        bus.reset();
    }
}

bool AudioServer::stall() {
    bool all = !daemons.empty();
    for (auto& daemon : daemons)
        all = daemon->signal(SIGSTOP) && all;
    return all;
}

bool AudioServer::resume() {
    bool all = !daemons.empty();
    for (auto& daemon : daemons)
        all = daemon->signal(SIGCONT) && all;
    return all;
}

void AudioServer::kill() {
    for (auto& daemon : daemons)
        daemon->signal(SIGKILL);
    for (auto& daemon : daemons)
        daemon->wait(milliseconds(5000));
    daemons.clear();
}

bool AudioServer::running() {
    return !daemons.empty() &&
           std::all_of(daemons.begin(), daemons.end(), [](auto& d) { return d->running(); });
}

std::string AudioServer::log() const {
    std::string text;
    for (const auto& name : logs)
        text += "--- " + name + ":\n" + readText(dir.path() / (name + ".log"));
    return text;
}

bool Recording::start(const AudioServer& server, int rate) {
    // A short fragment: parec hands over what it has every 20 ms rather than
    // every two seconds, so that the file keeps up with the sink.
    const std::vector<std::string> argv{"parec",
                                        "--device=" + std::string(AudioServer::sink) + ".monitor",
                                        "--raw",
                                        "--format=s16le",
                                        "--channels=2",
                                        "--rate=" + std::to_string(rate),
                                        "--latency-msec=20",
                                        "--client-name=recording"};
    if (!parec.start(argv, dir.path(), server.clientEnvironment(), dir.path() / "sink.raw",
                     dir.path() / "parec.log")) {
        failure = parec.error();
        return false;
    }
    return true;
}

std::size_t Recording::frames() const {
    std::error_code error;
    const auto size = fs::file_size(dir.path() / "sink.raw", error);
    return error ? 0 : std::size_t(size) / 4;
}

std::vector<std::int16_t> Recording::samples() const {
    // Whole frames only: parec may be half way through writing one.
    std::vector<std::int16_t> all = readRaw(dir.path() / "sink.raw");
    all.resize(all.size() / 2 * 2);
    return all;
}

std::size_t Recording::soundFrames() const {
    const std::vector<std::int16_t> all = samples();
    const auto first = std::find_if(all.begin(), all.end(), [](std::int16_t v) { return v != 0; });
    return std::size_t(all.end() - first) / 2;
}

std::vector<std::int16_t> Recording::stop() {
    if (parec.running()) {
        parec.signal(SIGINT);
        if (!parec.wait(milliseconds(5000)).exited(0))
            failure = "parec: " + readText(dir.path() / "parec.log");
    } else {
        failure = "parec had ended: " + readText(dir.path() / "parec.log");
    }
    return readRaw(dir.path() / "sink.raw");
}

} // namespace harness
