// Processes for end-to-end tests: a scratch working directory, a child
// process with its own environment, and an X server of our own.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <utility>
#include <vector>

namespace harness {

using std::chrono::milliseconds;

// A fresh directory under the system's temporary one, removed with all it
// holds when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return dir; }
    // Writes a file at a path relative to the directory, making its parents.
    bool write(const std::string& relative, const std::string& bytes) const;

private:
    std::filesystem::path dir;
};

// Variables to set (value given) or to remove (no value) on top of the
// current environment.
using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;

// How a child ended, from its wait status.
struct Exit {
    bool timedOut = false;
    int status = 0; // raw wait status, when not timed out

    bool exited(int code) const;
    std::string describe() const; // "exit 0", "signal 15", "timed out"
};

// One child process. Its standard output and error go to files; SIGINT and
// every other signal start at their default action and unblocked, whatever
// the parent had. Killed and reaped when the object goes, if still running.
class Process {
public:
    Process() = default;
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // argv[0] is the program: a path (relative to our directory) or a name
    // looked up in PATH. False (with error()) when it cannot start.
    bool start(const std::vector<std::string>& argv, const std::filesystem::path& workdir,
               const Environment& env, const std::filesystem::path& stdoutFile,
               const std::filesystem::path& stderrFile);

    pid_t pid() const { return child; }
    bool running();
    bool signal(int sig) const;
    // Waits for the end; on timeout the child is killed and reaped.
    Exit wait(milliseconds timeout);
    // Same, but leaves a child that outlives the timeout running.
    std::optional<Exit> poll(milliseconds timeout);

    const std::string& error() const { return failure; }

private:
    pid_t child = -1;
    std::optional<Exit> ended;
    std::string failure;
};

// Xvfb on a display it picks itself, with one screen of the given size.
// Stopped when the object goes.
class XServer {
public:
    XServer() = default;
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool start(int width = 4096, int height = 2400, milliseconds timeout = milliseconds(10000));
    void stop();

    const std::string& display() const { return name; } // ":N"
    const std::string& error() const { return failure; }
    std::string log() const; // the server's own output

private:
    Process server;
    TempDir logs;
    std::string name;
    std::string failure;
};

std::string readFile(const std::filesystem::path& path);

// Polls `done` every few milliseconds until it holds or the time is up.
template <typename Predicate> bool waitUntil(Predicate done, milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(milliseconds(5));
    }
}

} // namespace harness
