#include "x/weston.h"

#include <csignal>
#include <cstring>

namespace harness {

namespace fs = std::filesystem;

Weston::~Weston() {
    stop();
}

bool Weston::start(const std::string& display, const XClient& x, milliseconds timeout) {
    const fs::path runtime = dir.path() / "run";
    std::error_code error;
    fs::create_directories(runtime, error);
    fs::permissions(runtime, fs::perms::owner_all, error);
    const Environment env{{"DISPLAY", display},
                          {"WAYLAND_DISPLAY", std::nullopt},
                          {"WAYLAND_SOCKET", std::nullopt},
                          {"XDG_RUNTIME_DIR", runtime.string()},
                          {"HOME", dir.path().string()},
                          {"XDG_CONFIG_HOME", (dir.path() / "config").string()}};
    // Pixman draws exactly what clients give it; no screen saver blanks it.
    const std::vector<std::string> argv{"weston",
                                        "--no-config",
                                        "--backend=x11-backend.so",
                                        "--use-pixman",
                                        "--idle-time=0",
                                        "--socket=" + std::string(socket),
                                        "--width=" + std::to_string(width),
                                        "--height=" + std::to_string(height),
                                        "--log=" + (dir.path() / "weston.log").string()};
    const fs::path out = dir.path() / "weston.out";
    if (!compositor.start(argv, dir.path(), env, out, out)) {
        failure = compositor.error();
        return false;
    }
    const bool up = waitUntil(
        [&] {
            if (!compositor.running())
                return true;
            if (!fs::exists(runtime / socket))
                return false;
            for (Window top : x.mappedTopLevels())
                if (const auto g = x.geometry(top); g && g->width == width && g->height == height)
                    window = top;
            return window != 0;
        },
        timeout);
    if (!up || !compositor.running()) {
        failure = "weston did not come up; " + log();
        stop();
        return false;
    }
    return true;
}

void Weston::stop() {
    if (!compositor.running())
        return;
    compositor.signal(SIGTERM);
    compositor.wait(milliseconds(5000));
}

Environment Weston::clientEnvironment() const {
    return {{"DISPLAY", std::nullopt},
            {"WAYLAND_DISPLAY", socket},
            {"XDG_RUNTIME_DIR", (dir.path() / "run").string()}};
}

std::string Weston::log() const {
    return readText(dir.path() / "weston.out") + readText(dir.path() / "weston.log");
}

std::optional<std::pair<int, int>> findPicture(const Pixels& screen, const Pixels& picture) {
    if (picture.width <= 0 || picture.height <= 0 || picture.width > screen.width ||
        picture.height > screen.height)
        return std::nullopt;
    const auto row = [](const Pixels& p, int x, int y) {
        return p.rgb.data() + 3 * (std::size_t(y) * std::size_t(p.width) + std::size_t(x));
    };
    const std::size_t rowBytes = 3 * std::size_t(picture.width);
    for (int y = 0; y + picture.height <= screen.height; ++y)
        for (int x = 0; x + picture.width <= screen.width; ++x) {
            bool all = true;
            for (int line = 0; all && line < picture.height; ++line)
                all = std::memcmp(row(screen, x, y + line), row(picture, 0, line), rowBytes) == 0;
            if (all)
                return std::make_pair(x, y);
        }
    return std::nullopt;
}

} // namespace harness
