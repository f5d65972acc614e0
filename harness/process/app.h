// The program under test, in a working directory of its own, and waiting on
// what its window shows.
#pragma once

#include "files.h"
#include "process/process.h"
#include "x/xclient.h"

namespace harness {

// Paths relative to the working directory, with their contents.
using Files = std::vector<std::pair<std::string, Bytes>>;

// A program started in a fresh working directory that holds just the files
// a case needs, on a given display, with the rest of the environment kept.
// Its standard output and error go to files outside that directory.
class App {
public:
    bool start(const std::string& exe, const std::string& display, const Files& files,
               const Environment& env = {}, const std::vector<std::string>& args = {});

    Process& process() { return child; }
    const std::filesystem::path& workdir() const { return work.path(); }
    std::string output() const { return readText(logs.path() / "stdout"); }
    std::string errors() const { return readText(logs.path() / "stderr"); }
    const std::string& error() const { return failure; }

private:
    TempDir logs;
    TempDir work;
    Process child; // declared last: killed before its directories go
    std::string failure;
};

// Polls until the display's one mapped top-level window shows `picture`.
// Returns its drawing area, or nothing with the reason in `why`.
std::optional<Window> waitShown(const XClient& x, App& app, const Pixels& picture,
                                milliseconds timeout, std::string* why);
// The same for a program that is not our child, such as one a launcher
// started and left: only the display is watched.
std::optional<Window> waitShown(const XClient& x, const Pixels& picture, milliseconds timeout,
                                std::string* why);

// Waits for the program's end, watching the display meanwhile (watchRoot
// first). `window` tells whether a window of its showed before it ended:
// any top-level one created or mapped, or, with a `title`, only one with
// that title, looked for while the program runs.
Exit waitEnd(const XClient& x, App& app, milliseconds timeout, const std::string& title,
             bool* window);

// Paints one pixel of `area` over and waits for the program to paint it
// back: proof that it ran a whole frame after this call began.
bool repainted(const XClient& x, App& app, Window area, const Pixels& picture,
               milliseconds timeout);

} // namespace harness
