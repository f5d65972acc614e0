#include "process/process.h"
#include "video.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace {

// Each case runs in a child: SDL's video state is process-wide.

TEST(VideoCreateWindow, OpensTheAskedSizeAt24BitsWithTheCaption) {
    const struct { int w, h; } sizes[] = {{320, 200}, {640, 480}, {317, 211}, {1, 1}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.w << "x" << size.h);
        const harness::ChildResult result = harness::runInChild([&] {
            SDL_Surface* screen =
                Video::createWindow(size.w, size.h, 24, false, "GLOWMARCHERS RAFTLAMP #1");
            if (!screen)
                _exit(10);
            char* title = nullptr;
            char* icon = nullptr;
            SDL_WM_GetCaption(&title, &icon);
            std::printf("%dx%d@%d title=%s icon=%s timer=%d audio=%d\n", screen->w, screen->h,
                        screen->format->BitsPerPixel, title ? title : "(null)",
                        icon ? icon : "(null)", SDL_WasInit(SDL_INIT_TIMER) != 0,
                        SDL_WasInit(SDL_INIT_AUDIO) != 0);
        });
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out,
                  std::to_string(size.w) + "x" + std::to_string(size.h) +
                      "@24 title=GLOWMARCHERS RAFTLAMP #1 icon=(null) timer=1 audio=0\n");
    }
}

TEST(VideoCreateWindow, ReportsBothFailuresWhenVideoCannotStart) {
    setenv("SDL_VIDEODRIVER", "no-such-driver", 1);

    // SDL's own words for the two failures, asked for the same way.
    const harness::ChildResult expected = harness::runInChild([] {
        if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE) < 0)
            std::printf("%s\n", SDL_GetError());
        if (!SDL_SetVideoMode(320, 200, 24, SDL_DOUBLEBUF | SDL_HWSURFACE))
            std::printf("%s\n", SDL_GetError());
    });
    const size_t split = expected.out.find('\n');
    ASSERT_NE(split, std::string::npos);
    ASSERT_EQ(expected.out.find('\n', split + 1), expected.out.size() - 1)
        << "both calls must fail: " << expected.out;
    const std::string initReason = expected.out.substr(0, split);
    const std::string modeReason = expected.out.substr(split + 1, expected.out.size() - split - 2);

    const harness::ChildResult result = harness::runInChild([] {
        SDL_Surface* screen = Video::createWindow(320, 200, 24, false, "GLOWMARCHERS RAFTLAMP #1");
        _exit(screen ? 10 : 0);
    });
    unsetenv("SDL_VIDEODRIVER");
    EXPECT_EQ(result.status, 0) << "a null surface is returned";
    EXPECT_EQ(result.out, "Failed to init SDL: " + initReason +
                              "\nUnable to set 320x200 video: " + modeReason + "\n");
}

} // namespace
