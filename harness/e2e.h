// The one fixture of the end-to-end tests: each case gets a stage of its own
// (Xvfb, a client watching its root window, the program), and a failing case
// shows the program's output and the server's log. Beside it, the program
// they drive, as tests/CMakeLists.txt names it (the one built here, or a
// Windows build of it under Wine), and the ways to ask it to end.
#pragma once

#include "bounds.h"
#include "process/stage.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace harness {

inline const char* const testedProgram = RAFTLAMP_EXE;
inline constexpr bool underWine = RAFTLAMP_WINE;

inline const char* const caption = "GLOWMARCHERS RAFTLAMP #1";
// What makes a window the program's, for harness::waitEnd: under Wine its
// caption, since Wine maps 1x1 helper windows of its own even for a program
// that opens none; elsewhere (empty) any window at all.
inline const char* const windowTitle = underWine ? caption : "";

// What the program printed, with its platform's line ending made "\n": a
// Windows program ends lines with "\r\n". Any other ending there stays in
// sight, marked, so that no comparison accepts it.
inline std::string printed(const std::string& text) {
    if (!underWine)
        return text;
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            plain += "<LF without CR>";
        if (text[i] == '\r')
            plain += "<CR without LF>";
        else
            plain += text[i];
    }
    return plain;
}

// How a running program is asked to end: the close box of its one window,
// or a signal.
struct Ending {
    const char* name;
    void (*ask)(XClient& x, Process& program);
    const char* notUnderWine; // why it cannot apply to a Windows program; null when it can
};

inline constexpr const char* posixSignals = "POSIX signals: Windows has none to send";
inline constexpr Ending closeBox{
    "closeBox", [](XClient& x, Process&) { x.close(x.mappedTopLevels().at(0)); }, nullptr};
inline constexpr Ending sigint{"sigint", [](XClient&, Process& p) { p.signal(SIGINT); },
                               posixSignals};
inline constexpr Ending sigterm{"sigterm", [](XClient&, Process& p) { p.signal(SIGTERM); },
                                posixSignals};
inline constexpr Ending endings[] = {closeBox, sigint, sigterm};

// How the program ended after an ending was asked for, and how long that took.
struct Ended {
    std::chrono::milliseconds took{};
    std::string how; // "exit 0", or "still running after 20000 ms"
};

class ProgramTest : public ::testing::Test, protected Stage {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(open(&why)) << why;
    }

    void TearDown() override {
        if (HasFailure())
            std::printf("%s", logs().c_str());
    }

    // The program under test, with `files` in its working directory.
    void start(const Files& files, const Environment& env = {},
               const std::vector<std::string>& args = {}) {
        std::string why;
        ASSERT_TRUE(Stage::start(testedProgram, files, env, args, &why)) << why;
    }

    // The pixels of a picture file, with a failure recorded when it has none.
    Pixels decode(const Bytes& bytes) {
        std::string why;
        auto pixels = decodePicture(bytes, &why);
        EXPECT_TRUE(pixels) << why;
        return pixels.value_or(Pixels{});
    }

    // The drawing area once it shows `picture`, or 0 with a failure recorded.
    Window shown(const Pixels& picture) {
        std::string why;
        const auto area = waitShown(x, app, picture, startBound, &why);
        EXPECT_TRUE(area) << why;
        return area.value_or(0);
    }

    bool repainted(Window area, const Pixels& picture) {
        return harness::repainted(x, app, area, picture, startBound);
    }

    // The program's end without being asked, and whether a window of its
    // showed before it.
    Exit ended(bool* window) { return waitEnd(x, app, startBound, windowTitle, window); }

    // The close box of its one window, and how it ended ("exit 0").
    std::string closeWindow() {
        x.close(x.mappedTopLevels().at(0));
        return app.process().wait(endBound).describe();
    }

    // The end after `ask`, and how long it took. A caller that tests a quit
    // against a fault (a stalled device or server) holds the fault until this
    // returns: a program that waits on it then never ends, whatever the
    // machine's load, so the end itself is waited for, up to endBound
    // against a hang. How long the quit took is the caller's to report: on a
    // busy machine it measures the load as much as the program.
    Ended endAfter(const std::function<void()>& ask) {
        const auto asked = std::chrono::steady_clock::now();
        ask();
        const auto end = app.process().poll(endBound);
        Ended e;
        e.took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - asked);
        e.how = end ? end->describe()
                    : "still running after " + std::to_string(endBound.count()) + " ms";
        return e;
    }
    Ended endAfter(const Ending& ending) {
        return endAfter([&] { ending.ask(x, app.process()); });
    }

    // What it printed, with its platform's line ends made "\n".
    std::string output() const { return printed(app.output()); }
};

} // namespace harness

// For a case that cannot apply to a Windows program, with the reason.
#define SKIP_UNDER_WINE(reason)                                                                    \
    do {                                                                                           \
        if (harness::underWine)                                                                    \
            GTEST_SKIP() << "under Wine: " << (reason);                                            \
    } while (false)
