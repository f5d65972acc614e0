#include "x/xserver.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace harness {

XServer::~XServer() {
    stop();
}

bool XServer::start(int width, int height, milliseconds timeout) {
    // -displayfd takes the first display without a lock file, but another
    // server starting at the same moment can take its socket first; this one
    // then ends with "server already running" and the next free display is
    // tried afresh.
    for (int attempt = 1;; ++attempt) {
        if (startOnce(width, height, timeout))
            return true;
        if (attempt == 5 || log().find("server already running") == std::string::npos)
            return false;
    }
}

bool XServer::startOnce(int width, int height, milliseconds timeout) {
    // The server writes its display number into this pipe once it listens.
    // The write end is left open across exec on purpose; the read end is not.
    int numberPipe[2];
    if (pipe(numberPipe) != 0 || fcntl(numberPipe[0], F_SETFD, FD_CLOEXEC) != 0) {
        failure = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // -noreset: classic SDL 1.2 closes and reopens its connection, and a
    // server that resets when its last client goes races that reopening.
    const bool started =
        server.start({"Xvfb", "-displayfd", std::to_string(numberPipe[1]), "-noreset", "-nolisten",
                      "tcp", "-screen", "0", screen},
                     logs.path(), {}, logs.path() / "xvfb.log", logs.path() / "xvfb.log");
    close(numberPipe[1]);
    if (!started) {
        failure = server.error();
        close(numberPipe[0]);
        return false;
    }

    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (number.empty() || number.back() != '\n') {
        const auto left =
            std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd fd{numberPipe[0], POLLIN, 0};
        char c;
        if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0 ||
            read(numberPipe[0], &c, 1) != 1)
            break;
        number += c;
    }
    close(numberPipe[0]);
    if (number.empty() || number.back() != '\n') {
        failure = "Xvfb did not report a display; its output:\n" + log();
        stop();
        return false;
    }
    number.pop_back();
    name = ":" + number;
    return true;
}

void XServer::stop() {
    if (!server.running())
        return;
    server.signal(SIGTERM);
    server.wait(milliseconds(5000));
}

std::string XServer::log() const {
    return readText(logs.path() / "xvfb.log");
}

} // namespace harness
