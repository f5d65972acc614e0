// An X server of our own: Xvfb on a display it picks itself.
#pragma once

#include "bounds.h"
#include "files.h"
#include "process/process.h"

#include <string>

namespace harness {

// One screen of the given size. Stopped when the object goes.
class XServer {
public:
    XServer() = default;
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool start(int width = 4096, int height = 2400, milliseconds timeout = xServerStartBound);
    void stop();

    const std::string& display() const { return name; } // ":N"
    const std::string& error() const { return failure; }
    std::string log() const; // the server's own output

private:
    bool startOnce(int width, int height, milliseconds timeout);

    Process server;
    TempDir logs;
    std::string name;
    std::string failure;
};

} // namespace harness
