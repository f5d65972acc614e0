#include "files.h"
#include "process/process.h"

#include <SDL.h>
#include <SDL_image.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

const std::string committed = SOURCE_DIR "/data/bg.png";

TEST(Picture, CommittedFileIs640x480RgbWithoutAlpha) {
    const auto bytes = harness::readFile(committed);
    ASSERT_TRUE(bytes);
    ASSERT_GE(bytes->size(), 33u);
    // IHDR: width, height, depth 8, colour type 2 (RGB), no interlace.
    const unsigned char ihdr[] = {'I', 'H', 'D', 'R', 0, 0, 2, 128, 0, 0, 1, 224, 8, 2};
    EXPECT_EQ(std::memcmp(bytes->data() + 12, ihdr, sizeof ihdr), 0);

    SDL_Surface* s = IMG_Load(committed.c_str());
    ASSERT_NE(s, nullptr) << SDL_GetError();
    EXPECT_EQ(s->w, 640);
    EXPECT_EQ(s->h, 480);
    EXPECT_EQ(s->format->BitsPerPixel, 24);
    EXPECT_EQ(s->format->Amask, 0u);
    SDL_FreeSurface(s);
}

TEST(Picture, GeneratorRepaintsTheCommittedPixels) {
    const harness::TempDir scratch;
    const std::string path = scratch.path() / "bg.png";
    ASSERT_EQ(harness::run({BGGEN_EXE, path}).end.describe(), "exit 0");
    SDL_Surface* fresh = IMG_Load(path.c_str());
    SDL_Surface* shipped = IMG_Load(committed.c_str());
    ASSERT_NE(fresh, nullptr) << SDL_GetError();
    ASSERT_NE(shipped, nullptr) << SDL_GetError();
    ASSERT_EQ(fresh->w, shipped->w);
    ASSERT_EQ(fresh->h, shipped->h);
    ASSERT_EQ(fresh->format->BitsPerPixel, shipped->format->BitsPerPixel);
    ASSERT_EQ(fresh->format->Rmask, shipped->format->Rmask);
    int differing = 0, firstX = -1, firstY = -1;
    const int rowBytes = fresh->w * fresh->format->BytesPerPixel;
    for (int y = 0; y < fresh->h; ++y) {
        const auto* a = static_cast<const Uint8*>(fresh->pixels) + y * fresh->pitch;
        const auto* b = static_cast<const Uint8*>(shipped->pixels) + y * shipped->pitch;
        for (int i = 0; i < rowBytes; ++i)
            if (a[i] != b[i] && differing++ == 0) {
                firstX = i / fresh->format->BytesPerPixel;
                firstY = y;
            }
    }
    EXPECT_EQ(differing, 0) << "first difference at " << firstX << "," << firstY
                            << "; regenerate with: bggen data/bg.png";
    SDL_FreeSurface(fresh);
    SDL_FreeSurface(shipped);
}

TEST(Picture, GeneratorFailsWithoutAWritablePath) {
    EXPECT_EQ(harness::run({BGGEN_EXE}).end.describe(), "exit 2");
    EXPECT_EQ(harness::run({BGGEN_EXE, "/nonexistent-dir/bg.png"}).end.describe(), "exit 1");
}

} // namespace
