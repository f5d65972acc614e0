// Runs a command under an X server of its own, with DISPLAY naming it, and
// ends with the command's status: for scripts that need a display.
#include "x/xserver.h"

#include <cstdio>
#include <sys/wait.h>

using namespace harness;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::printf("usage: xrun COMMAND [ARGS...]\n");
        return 2;
    }
    XServer server;
    if (!server.start()) {
        std::printf("xrun: %s\n", server.error().c_str());
        return 1;
    }
    Process command;
    if (!command.start({argv + 1, argv + argc}, ".", {{"DISPLAY", server.display()}}, {}, {})) {
        std::printf("xrun: %s\n", command.error().c_str());
        return 1;
    }
    const Exit end = command.wait(std::chrono::hours(24));
    if (end.timedOut || !WIFEXITED(end.status)) {
        std::printf("xrun: %s ended with %s\n", argv[1], end.describe().c_str());
        return 1;
    }
    return WEXITSTATUS(end.status);
}
