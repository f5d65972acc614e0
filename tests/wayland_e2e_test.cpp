// The program on a Wayland desktop that runs no X server for it (weston,
// with WAYLAND_DISPLAY and no DISPLAY), on sdl12-compat as such a desktop's
// SDL 1.2: its window shows the picture in the compositor's output, and
// it ends with status 0 when asked to.
#include "audio/desktopaudio.h"
#include "e2e.h"
#include "process/app.h"
#include "x/weston.h"
#include "x/xserver.h"

#include <csignal>
#include <gtest/gtest.h>

namespace {

// The signals only: the close box is the compositor's, which we cannot reach.
class Wayland : public ::testing::TestWithParam<harness::Ending> {
protected:
    void TearDown() override {
        if (HasFailure())
            std::printf("--- program's standard output ---\n%s--- program's standard error ---\n%s"
                        "--- weston ---\n%s",
                        app.output().c_str(), app.errors().c_str(), weston.log().c_str());
    }

    harness::XServer server;
    harness::XClient x;
    harness::Weston weston;
    harness::App app; // ends before the compositor does
};

TEST_P(Wayland, ShowsThePictureAndEndsWithZero) {
    std::string why;
    const auto compat = harness::sdl12Compat(&why);
    ASSERT_TRUE(compat) << why;
    const auto png = harness::readShipped("bg.png", &why);
    ASSERT_TRUE(png) << why;
    const auto picture = harness::decodePicture(*png, &why);
    ASSERT_TRUE(picture) << why;
    const auto song = harness::readShipped("coppermoth.xm", &why);
    ASSERT_TRUE(song) << why;

    ASSERT_TRUE(server.start()) << server.error();
    ASSERT_TRUE(x.open(server.display()));
    ASSERT_TRUE(weston.start(server.display(), x)) << weston.error();
    // Weston draws its pointer into its output: put on the panel at the top
    // right, where no window goes, it cannot cover any part of the picture.
    x.movePointer(weston.output(), harness::Weston::width - 1, 0);
    harness::Environment env = weston.clientEnvironment();
    env.insert(env.end(), compat->begin(), compat->end());
    env.emplace_back("SDL_VIDEODRIVER", std::nullopt);
    ASSERT_TRUE(app.start(harness::testedProgram, server.display(),
                          {{"data/bg.png", *png}, {"data/coppermoth.xm", *song}}, env))
        << app.error();

    // The picture, pixel for pixel, somewhere in what the compositor shows:
    // the program's surface is mapped and holds what it drew.
    std::pair<int, int> at{-1, -1};
    ASSERT_TRUE(harness::waitUntil(
        [&] {
            if (!app.process().running())
                return true;
            const auto screen = x.capture(weston.output());
            x.takeErrors();
            const auto found = screen ? harness::findPicture(*screen, *picture) : std::nullopt;
            at = found.value_or(at);
            return found.has_value();
        },
        harness::startBound));
    ASSERT_TRUE(app.process().running()) << app.process().wait(harness::endBound).describe();
    ASSERT_GE(at.first, 0) << "the picture never showed in weston's output";
    std::printf("the picture shows at %d,%d of weston's output\n", at.first, at.second);
    // Nothing of the program's went to the X server: weston's is its one window.
    EXPECT_EQ(x.mappedTopLevels().size(), 1u);
    EXPECT_EQ(app.output(), "");

    GetParam().ask(x, app.process());
    EXPECT_EQ(app.process().wait(harness::endBound).describe(), "exit 0");
}

INSTANTIATE_TEST_SUITE_P(Endings, Wayland, ::testing::Values(harness::sigterm, harness::sigint),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
