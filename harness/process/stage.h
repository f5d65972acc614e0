// Where a program under test runs: an X server of our own, a client on it
// that has watched the root window since before the program started (so no
// window of the program's goes unseen), and the program itself.
#pragma once

#include "process/app.h"
#include "x/xserver.h"

#include <string>
#include <vector>

namespace harness {

class Stage {
public:
    // The server and the client; false with the reason in `why`.
    bool open(std::string* why);
    // The program `exe`, with `files` in a working directory of its own.
    bool start(const std::string& exe, const Files& files, const Environment& env,
               const std::vector<std::string>& args, std::string* why);
    // The program's standard output and error and the server's log, for a
    // failure report.
    std::string logs() const;

    // Declared in this order so that the program ends before its server.
    XServer server;
    XClient x;
    App app;
};

} // namespace harness
