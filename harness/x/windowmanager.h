// A window manager of a light desktop on one of our X servers: Debian's
// openbox with its stock configuration, none of the user's.
#pragma once

#include "bounds.h"
#include "files.h"
#include "process/process.h"

#include <string>

namespace harness {

class WindowManager {
public:
    WindowManager() = default;
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // Returns once the manager has taken the screen and handles its events.
    bool start(const std::string& display, milliseconds timeout = serverStartBound);
    void stop();
    // Runs wmctrl against the display with `args`: true when it says 0.
    bool wmctrl(const std::vector<std::string>& args) const;

    const std::string& error() const { return failure; }
    std::string log() const;

private:
    std::string name;
    TempDir home;
    Process manager;
    std::string failure;
};

} // namespace harness
