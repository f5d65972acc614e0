// Other programs started and watched from outside: a child process with an
// environment of its own, and a piece of our own code in a forked child.
#pragma once

#include "bounds.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <utility>
#include <vector>

namespace harness {

using std::chrono::milliseconds;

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

// One child process. Its standard output and error are appended to files
// (an empty path leaves it ours); SIGINT and every other signal start at
// their default action and unblocked, whatever the parent had. Killed and
// reaped when the object goes, if still running.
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

// Runs a piece of code in a forked child and hands back what it printed on
// standard output and how it ended: for code that exits the process or needs
// SDL's global state to itself.
struct ChildResult {
    int status = -1; // exit status, or -1 when the child did not exit normally
    std::string out;
};
// `meanwhile`, when given, runs here as soon as the child is forked: any
// thread it needs starts there, since a thread running at the fork could
// leave the child a lock it never frees.
ChildResult runInChild(const std::function<void()>& body,
                       const std::function<void()>& meanwhile = {});

// A command run to its end, from an empty directory of its own, with `env`
// on top of ours: how it ended, and its standard output followed by its
// standard error. The bound is against a hang: installing, validating,
// packing take seconds.
struct Ran {
    Exit end;
    std::string out;
};
Ran run(const std::vector<std::string>& argv, milliseconds timeout = commandBound,
        const Environment& env = {});

} // namespace harness
