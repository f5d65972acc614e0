// Hostile and unusual background pictures against the real program: each
// either shows exactly what SDL_image decodes, or gives one "Error: " line
// and status 1 without ever opening a window. Never a crash, never a hang.
#include "e2e.h"
#include "noise.h"
#include "pngwriter.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <zlib.h>

using harness::Pixels;
using harness::Window;

namespace {

// Odd sizes, so that padding or rounding of rows shows.
constexpr std::uint32_t width = 37, height = 23;

// Every sample differs from its neighbours, and covers the depth's range.
generators::Picture pattern(generators::Colour colour, int depth, bool interlaced = false) {
    generators::Picture p{width, height, colour, depth, interlaced, {}, {}};
    const int samples = generators::samplesPerPixel(colour);
    const std::uint32_t top = depth == 16 ? 65535u : (1u << depth) - 1;
    generators::Noise noise(99);
    for (std::uint32_t i = 0; i < width * height * std::uint32_t(samples); ++i) {
        const std::uint32_t value = (noise.next() >> 8) % (top + 1);
        if (depth == 16)
            p.pixels.insert(p.pixels.end(), {std::uint8_t(value >> 8), std::uint8_t(value)});
        else
            p.pixels.push_back(std::uint8_t(value));
    }
    if (colour == generators::Colour::Palette)
        for (std::uint32_t i = 0; i <= top; ++i)
            p.palette.insert(p.palette.end(), {std::uint8_t(i * 37), std::uint8_t(255 - i * 11),
                                               std::uint8_t(i * 101)});
    return p;
}

// Alpha only fully on or fully off, in stripes: an off pixel is never drawn,
// so the window keeps the black the video mode started with there. (A pixel
// partly on is blended over itself every frame and only tends to its colour.)
generators::Picture withStripedAlpha(generators::Colour colour, int depth) {
    generators::Picture p = pattern(colour, depth);
    const std::size_t bytes = depth / 8, pixel = bytes * generators::samplesPerPixel(colour);
    for (std::size_t i = 0; i < width * height; ++i)
        for (std::size_t b = 0; b < bytes; ++b)
            p.pixels[(i + 1) * pixel - 1 - b] = (i % width) % 3 == 0 ? 0 : 255;
    return p;
}

// What the window shows of such a picture; 16-bit samples keep their high byte.
Pixels overBlack(const generators::Picture& p) {
    Pixels out{int(p.width), int(p.height), {}};
    const bool grey = p.colour == generators::Colour::GreyAlpha;
    const std::size_t bytes = std::size_t(p.bitDepth / 8);
    const std::size_t pixel = bytes * (grey ? 2 : 4);
    for (std::size_t i = 0; i < std::size_t(p.width) * p.height; ++i) {
        const std::uint8_t* px = &p.pixels[i * pixel];
        const bool on = px[pixel - 1] == 255;
        for (std::size_t c = 0; c < 3; ++c)
            out.rgb.push_back(on ? px[(grey ? 0 : c) * bytes] : 0);
    }
    return out;
}

void put32(harness::Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + std::size_t(i)] = std::uint8_t(value >> (24 - 8 * i));
}

// The header chunk's width and height replaced, its checksum made right
// again, so that only the sizes are wrong. The pixel data stays small.
harness::Bytes withSize(std::uint32_t w, std::uint32_t h) {
    harness::Bytes bytes = generators::encodePng(pattern(generators::Colour::Rgb, 8));
    put32(bytes, 16, w);
    put32(bytes, 20, h);
    put32(bytes, 29, std::uint32_t(crc32(0, bytes.data() + 12, 17)));
    return bytes;
}

harness::Bytes noise() {
    return generators::encodePng(pattern(generators::Colour::Rgb, 8));
}

harness::Bytes cut(std::size_t keep) {
    const harness::Bytes bytes = noise();
    return harness::Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(keep));
}

harness::Bytes cutFromEnd(std::size_t drop) {
    const harness::Bytes bytes = noise();
    return harness::Bytes(bytes.begin(), bytes.end() - std::ptrdiff_t(drop));
}

struct Case {
    const char* name;
    harness::Bytes bytes;
    bool shown;                     // else one error line and status 1
    std::optional<Pixels> expected; // when not simply what SDL_image decodes
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

std::vector<Case> cases() {
    harness::Bytes badMagic = noise();
    badMagic[1] = 'Q';
    harness::Bytes badCrc = noise();
    badCrc[30] ^= 0x55;
    const generators::Picture rgba = withStripedAlpha(generators::Colour::Rgba, 8);
    const generators::Picture rgba16 = withStripedAlpha(generators::Colour::Rgba, 16);
    const generators::Picture greyAlpha = withStripedAlpha(generators::Colour::GreyAlpha, 8);
    return {
        {"signatureOnly", cut(8), false, {}},
        {"cutInHeader", cut(20), false, {}},
        {"cutAfterHeader", cut(33), false, {}},
        {"cutInData", cut(noise().size() / 2), false, {}},
        // SDL_image stops reading after the pixel rows.
        {"noEnd", cutFromEnd(12), true, {}},
        {"endCutShort", cutFromEnd(1), true, {}},
        {"wrongMagic", badMagic, false, {}},
        {"headerChecksumWrong", badCrc, false, {}},
        {"size100000x100000", withSize(100000, 100000), false, {}},
        {"width2pow31minus1", withSize(0x7fffffff, 1), false, {}},
        {"height2pow31minus1", withSize(1, 0x7fffffff), false, {}},
        {"width65536", withSize(65536, 1), false, {}},
        // Rows times pitch past 2^31 in SDL's own size sum, and just under it.
        {"size16383x65535", withSize(16383, 65535), false, {}},
        {"size16383x43000", withSize(16383, 43000), false, {}},
        {"zeroWidth", withSize(0, height), false, {}},
        {"rgb8", noise(), true, {}},
        {"rgb16", generators::encodePng(pattern(generators::Colour::Rgb, 16)), true, {}},
        {"grey1", generators::encodePng(pattern(generators::Colour::Grey, 1)), true, {}},
        {"grey8", generators::encodePng(pattern(generators::Colour::Grey, 8)), true, {}},
        {"grey16", generators::encodePng(pattern(generators::Colour::Grey, 16)), true, {}},
        {"palette4", generators::encodePng(pattern(generators::Colour::Palette, 4)), true, {}},
        {"palette8", generators::encodePng(pattern(generators::Colour::Palette, 8)), true, {}},
        {"rgbaStriped", generators::encodePng(rgba), true, overBlack(rgba)},
        {"greyAlphaStriped", generators::encodePng(greyAlpha), true, overBlack(greyAlpha)},
        {"rgba16Striped", generators::encodePng(rgba16), true, overBlack(rgba16)},
        {"interlacedRgb8",
         generators::encodePng(pattern(generators::Colour::Rgb, 8, true)),
         true,
         {}},
        {"interlacedGrey16",
         generators::encodePng(pattern(generators::Colour::Grey, 16, true)),
         true,
         {}},
        {"interlacedPalette2",
         generators::encodePng(pattern(generators::Colour::Palette, 2, true)),
         true,
         {}},
    };
}

class E2eHostilePicture : public harness::ProgramTest, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        if (HasFatalFailure())
            return;
        // SDL's own size sum overflows for some headers and asks for an
        // impossible size; the C library says no and SDL_image reports it.
        // AddressSanitizer would abort instead unless told to say no too.
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string options =
            std::string(asan ? asan : "") + (asan ? ":" : "") + "allocator_may_return_null=1";
        start({{"data/bg.png", GetParam().bytes}}, {{"ASAN_OPTIONS", options}});
    }
};

TEST_P(E2eHostilePicture, ShowsItExactlyOrFailsCleanly) {
    const Case& c = GetParam();
    harness::Process& program = app.process();
    if (!c.shown) {
        bool window = false;
        EXPECT_EQ(ended(&window).describe(), "exit 1");
        EXPECT_FALSE(window);
        const std::string text = harness::printed(app.output());
        RecordProperty("output", text);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.rfind("Error: ", 0), 0u) << text;
        EXPECT_GT(text.size(), std::strlen("Error: \n")) << "no reason given";
        EXPECT_EQ(text.find('\n'), text.size() - 1) << "not exactly one line: " << text;
        return;
    }

    std::string why;
    const auto decoded = harness::decodePicture(c.bytes, &why);
    ASSERT_TRUE(decoded) << why;
    const Pixels expected = c.expected.value_or(*decoded);
    ASSERT_EQ(expected.width, decoded->width);
    ASSERT_EQ(expected.height, decoded->height);

    const auto area = harness::waitShown(x, app, expected, harness::startBound, &why);
    ASSERT_TRUE(area) << why;
    const auto where = x.geometry(*area);
    ASSERT_TRUE(where);
    EXPECT_EQ(std::pair(where->width, where->height), std::pair(expected.width, expected.height));
    // Drawn again and again over itself, it stays the same picture.
    for (int frame = 0; frame < 3; ++frame)
        ASSERT_TRUE(repainted(*area, expected)) << "stopped drawing";
    const auto seen = x.capture(*area);
    ASSERT_TRUE(seen);
    EXPECT_EQ(harness::difference(expected, *seen), "");
    EXPECT_EQ(app.output(), "");
    EXPECT_TRUE(program.running());
}

INSTANTIATE_TEST_SUITE_P(Pictures, E2eHostilePicture, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
