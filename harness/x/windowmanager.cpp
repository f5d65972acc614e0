#include "x/windowmanager.h"

#include "x/xclient.h"

#include <csignal>
#include <filesystem>

namespace harness {

WindowManager::~WindowManager() {
    stop();
}

bool WindowManager::start(const std::string& display, milliseconds timeout) {
    name = display;
    XClient x;
    if (!x.open(display)) {
        failure = "cannot connect to " + display;
        return false;
    }
    // A home of its own: no configuration of the user's, nor session state.
    const Environment env{{"DISPLAY", display},
                          {"HOME", home.path().string()},
                          {"XDG_CONFIG_HOME", (home.path() / "config").string()},
                          {"XDG_CACHE_HOME", (home.path() / "cache").string()},
                          {"XDG_DATA_HOME", (home.path() / "data").string()}};
    const auto out = home.path() / "openbox.log";
    // Openbox names itself on the root well before its event loop runs, and
    // a map request that reaches it in between can sit in its own queue
    // until some other event comes (the window then never maps). It runs
    // its startup command once that loop is about to run.
    const auto ready = home.path() / "ready";
    if (!manager.start({"openbox", "--sm-disable", "--startup", "touch '" + ready.string() + "'"},
                       home.path(), env, out, out)) {
        failure = manager.error();
        return false;
    }
    if (!waitUntil([&] { return std::filesystem::exists(ready) || !manager.running(); }, timeout) ||
        !manager.running() || x.windowManager().empty()) {
        failure = "openbox did not take the screen; " + log();
        stop();
        return false;
    }
    return true;
}

void WindowManager::stop() {
    if (!manager.running())
        return;
    manager.signal(SIGTERM);
    manager.wait(milliseconds(5000));
}

bool WindowManager::wmctrl(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{"wmctrl"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, milliseconds(10000), {{"DISPLAY", name}}).end.exited(0);
}

std::string WindowManager::log() const {
    return readText(home.path() / "openbox.log");
}

} // namespace harness
