// The one fixture of the end-to-end tests: each case gets a stage of its own
// (Xvfb, a client watching its root window, the program), and a failing case
// shows the program's output and the server's log.
#pragma once

#include "stage.h"
#include "tested.h"

#include <cstdio>
#include <gtest/gtest.h>

namespace harness {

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

    // What it printed, with its platform's line ends made "\n".
    std::string output() const { return printed(app.output()); }
};

} // namespace harness
