#include "files.h"
#include "image.h"
#include "process/process.h"

#include <SDL_image.h>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int srcW = 5, srcH = 4, dstW = 8, dstH = 6;
constexpr Uint32 background = 0x010203;

SDL_Surface* rgbSurface(int w, int h) {
    return SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 24, 0xff0000, 0x00ff00, 0x0000ff, 0);
}

Uint32 pixelAt(SDL_Surface* s, int x, int y) {
    const Uint8* p = static_cast<Uint8*>(s->pixels) + y * s->pitch + x * 3;
    const Uint32 v = p[0] | p[1] << 8 | p[2] << 16; // little-endian 24-bit
    return v;
}

Uint32 sourceColour(int x, int y) {
    return 0x100000 * (x + 1) + 0x001000 * (y + 1) + 0x80;
}

SDL_Surface* patternSurface() {
    SDL_Surface* s = rgbSurface(srcW, srcH);
    for (int y = 0; y < srcH; ++y)
        for (int x = 0; x < srcW; ++x) {
            SDL_Rect r{static_cast<Sint16>(x), static_cast<Sint16>(y), 1, 1};
            SDL_FillRect(s, &r, sourceColour(x, y));
        }
    return s;
}

struct ShowCase {
    int x, y;     // as passed to show()
    int atX, atY; // where the picture lands once cut to 16 bits
};

TEST(ImageShow, DrawsTheVisiblePartAtTheWrappedPosition) {
    const ShowCase cases[] = {
        {0, 0, 0, 0},         {2, 1, 2, 1},          {3, 2, 3, 2},          {-2, -1, -2, -1},
        {-5, 0, -5, 0},       {8, 0, 8, 0},          {0, 6, 0, 6},          {100, 100, 100, 100},
        {65536 + 2, 1, 2, 1}, {2, -65536 + 1, 2, 1}, {32768, 0, -32768, 0}, {-32769, 0, 32767, 0},
        {131071, 3, -1, 3},   {-65536 * 3, 0, 0, 0},
    };
    for (const ShowCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "show at " << c.x << "," << c.y);
        Image image;
        image.surface = patternSurface();
        SDL_Surface* target = rgbSurface(dstW, dstH);
        SDL_FillRect(target, nullptr, background);

        image.show(target, c.x, c.y);

        for (int ty = 0; ty < dstH; ++ty)
            for (int tx = 0; tx < dstW; ++tx) {
                const int sx = tx - c.atX, sy = ty - c.atY;
                const bool inside = sx >= 0 && sx < srcW && sy >= 0 && sy < srcH;
                ASSERT_EQ(pixelAt(target, tx, ty), inside ? sourceColour(sx, sy) : background)
                    << "at " << tx << "," << ty;
            }

        const int left = std::max(c.atX, 0), top = std::max(c.atY, 0);
        const int w = std::min(c.atX + srcW, dstW) - left, h = std::min(c.atY + srcH, dstH) - top;
        if (w > 0 && h > 0) {
            EXPECT_EQ(image.rect.x, left);
            EXPECT_EQ(image.rect.y, top);
            EXPECT_EQ(image.rect.w, w);
            EXPECT_EQ(image.rect.h, h);
        } else {
            EXPECT_EQ(image.rect.w, 0);
            EXPECT_EQ(image.rect.h, 0);
        }
        SDL_FreeSurface(target);
        SDL_FreeSurface(image.surface);
    }
}

class ImageLoad : public testing::Test {
protected:
    harness::TempDir scratch;
    std::string dir = scratch.path().string() + "/";
};

TEST_F(ImageLoad, KeepsThePictureUnconverted) {
    const std::string path = dir + "image_load.bmp";
    SDL_Surface* original = patternSurface();
    ASSERT_EQ(SDL_SaveBMP(original, path.c_str()), 0);

    Image image;
    image.load(path.c_str());
    EXPECT_EQ(image.width(), srcW);
    EXPECT_EQ(image.height(), srcH);
    EXPECT_EQ(image.surface->format->BitsPerPixel, 24);
    for (int y = 0; y < srcH; ++y)
        for (int x = 0; x < srcW; ++x) {
            const Uint32 c = sourceColour(x, y);
            const auto r = Uint8(c >> 16), g = Uint8(c >> 8), b = Uint8(c);
            EXPECT_EQ(SDL_MapRGB(image.surface->format, r, g, b),
                      SDL_MapRGB(original->format, r, g, b));
        }
    SDL_FreeSurface(original);
    SDL_FreeSurface(image.surface); // the program never frees it; a test should
}

TEST_F(ImageLoad, UnreadablePictureEndsWithOneErrorLine) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::optional<std::string> bytes; // none: no file at all
        bool videoStarted;
    };
    const Case cases[] = {
        {"missing", std::nullopt, false},
        {"missing", std::nullopt, true},
        {"empty", "", false},
        {"not a picture", "hello, raft\n", false},
        {"not a picture", "hello, raft\n", true},
        {"truncated png", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0"s, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << (c.videoStarted ? ", video started" : ""));
        const std::string path = dir + "image_bad.png";
        std::remove(path.c_str());
        if (c.bytes) {
            ASSERT_FALSE(scratch.write("image_bad.png", harness::asBytes(*c.bytes)).empty());
        }
        // What the loader itself says about this file, to compare the line against.
        std::string reason;
        if (SDL_Surface* s = IMG_Load(path.c_str()))
            SDL_FreeSurface(s);
        else
            reason = SDL_GetError();
        ASSERT_FALSE(reason.empty());

        const harness::ChildResult result = harness::runInChild([&] {
            if (c.videoStarted && SDL_Init(SDL_INIT_VIDEO) < 0)
                _exit(3);
            Image image;
            image.load(path.c_str());
            _exit(4);
        });
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "Error: " + reason + "\n");
    }
}

TEST_F(ImageLoad, APictureTurnedIntoAPipeWhileItLoadsNeverHoldsTheLoad) {
    // The path is, turn by turn, the picture and a pipe that nobody writes
    // (each put in its place at once): each load shows the picture or ends
    // with its line, and none waits for a writer.
    const std::string path = dir + "bg.bmp", real = dir + "real.bmp";
    SDL_Surface* original = patternSurface();
    ASSERT_EQ(SDL_SaveBMP(original, real.c_str()), 0);
    SDL_FreeSurface(original);
    int hung = 0, loaded = 0, refused = 0;
    {
        const harness::FlippingPath flipping(path, real);
        for (int run = 0; run < 100; ++run) {
            const pid_t pid = fork();
            if (pid == 0) {
                Image image;
                image.load(path.c_str());
                _exit(0);
            }
            int status = 0;
            if (!harness::waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; },
                                    harness::milliseconds(10000))) {
                ++hung;
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
            } else if (WIFEXITED(status)) {
                loaded += WEXITSTATUS(status) == 0;
                refused += WEXITSTATUS(status) == 1;
            }
        }
    }
    EXPECT_EQ(hung, 0);
    EXPECT_EQ(loaded + refused, 100 - hung);
    // And with the picture left in its place, it loads.
    std::remove(path.c_str());
    ASSERT_EQ(link(real.c_str(), path.c_str()), 0);
    const harness::ChildResult last = harness::runInChild([&] {
        Image image;
        image.load(path.c_str());
        _exit(0);
    });
    EXPECT_EQ(last.status, 0) << last.out;
}

} // namespace
