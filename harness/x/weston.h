// A Wayland desktop without X for the program: Debian's weston, its output
// a window on one of our X servers (the x11 back end, which gives it the
// seat that SDL2's Wayland driver needs; the headless one has none), with
// no configuration of the user's.
#pragma once

#include "files.h"
#include "media/picture.h"
#include "process/process.h"
#include "x/xclient.h"

#include <optional>
#include <string>

namespace harness {

class Weston {
public:
    Weston() = default;
    ~Weston();
    Weston(const Weston&) = delete;
    Weston& operator=(const Weston&) = delete;

    // Returns once its socket is there and its output window is mapped on
    // `display`, which `x` is connected to.
    bool start(const std::string& display, const XClient& x,
               milliseconds timeout = milliseconds(20000));
    void stop();

    // What a Wayland client needs to find it, and no X display.
    Environment clientEnvironment() const;
    // The X window that shows its output.
    Window output() const { return window; }
    const std::string& error() const { return failure; }
    std::string log() const;

    static constexpr int width = 1024;
    static constexpr int height = 768;
    static constexpr const char* socket = "raftlamp-wayland";

private:
    TempDir dir;
    Process compositor;
    Window window = 0;
    std::string failure;
};

// Where `picture` shows, pixel for pixel, inside `screen`: its top left
// corner; nothing when it shows nowhere.
std::optional<std::pair<int, int>> findPicture(const Pixels& screen, const Pixels& picture);

} // namespace harness
