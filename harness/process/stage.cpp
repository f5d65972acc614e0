#include "process/stage.h"

namespace harness {

bool Stage::open(std::string* why) {
    if (!server.start()) {
        *why = server.error();
        return false;
    }
    if (!x.open(server.display())) {
        *why = "cannot connect to " + server.display();
        return false;
    }
    x.watchRoot();
    return true;
}

bool Stage::start(const std::string& exe, const Files& files, const Environment& env,
                  const std::vector<std::string>& args, std::string* why) {
    if (app.start(exe, server.display(), files, env, args))
        return true;
    *why = app.error();
    return false;
}

std::string Stage::logs() const {
    return "--- program's standard output ---\n" + app.output() +
           "--- program's standard error ---\n" + app.errors() + "--- Xvfb " + server.display() +
           " ---\n" + server.log();
}

} // namespace harness
