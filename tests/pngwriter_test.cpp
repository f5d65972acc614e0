/*
 * Pictures filled with seeded noise go through the encoder and back through SDL_image, and the
 * decoded pixels are compared with values worked out from the source samples. The round trip runs
 * over the whole format table, plain and interlaced, at four sizes: the picture is built, encoded,
 * decoded to a surface, compared and freed. The other tests compare header bytes, go through a
 * file on disk, cut a stream in half, and hand over broken pictures, for which the encoder must
 * return nothing and leave no file behind.
 */
#include "files.h"
#include "noise.h"
#include "pngwriter.h"

#include <SDL.h>
#include <SDL_image.h>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace {

// Fills every sample with deterministic noise in its allowed range.
generators::Picture noise(generators::Colour colour, int depth, std::uint32_t w, std::uint32_t h,
                          bool adam7) {
    generators::Picture p;
    p.width = w;
    p.height = h;
    p.colour = colour;
    p.bitDepth = depth;
    p.interlaced = adam7;
    // Samples are stored unpacked, one byte each below 16 bits and two at 16, so a 37x23 grey1
    // picture holds 851 bytes here although its PNG rows are bit-packed.
    const std::size_t samples = std::size_t(w) * h * generators::samplesPerPixel(colour);
    // The seed depends only on size and depth, so a failing case gives the same picture on each
    // run.
    generators::Noise noise(12345u + w * 7 + h * 13 + depth);
    auto next = [&noise] { return noise.next() >> 8; };
    // The palette is filled to the full range of the depth, 16 entries or 48 bytes at depth 4, so
    // whatever index the noise yields has an entry.
    const unsigned entries = 1u << (depth < 8 ? depth : 8);
    if (colour == generators::Colour::Palette)
        for (unsigned i = 0; i < entries * 3; ++i)
            p.palette.push_back(std::uint8_t(next()));
    for (std::size_t i = 0; i < samples; ++i) {
        const std::uint32_t v = next();
        if (depth == 16) {
            // The high byte goes first, as in PNG; expectedRgba relies on this when it takes the
            // first byte of each pair.
            p.pixels.push_back(std::uint8_t(v >> 8));
            p.pixels.push_back(std::uint8_t(v));
        } else {
            // The modulo keeps a sample within its depth: at depth 4 it is 0 to 15, and a larger
            // value would make the encoder refuse the picture.
            p.pixels.push_back(std::uint8_t(v % (depth == 8 ? 256 : 1u << depth)));
        }
    }
    return p;
}

// What a decoder that works in 8 bits per sample should see at (x, y).
SDL_Color expectedRgba(const generators::Picture& p, std::uint32_t x, std::uint32_t y) {
    const int spp = generators::samplesPerPixel(p.colour);
    const int step = p.bitDepth == 16 ? 2 : 1; // the high byte of 16-bit samples
    // Byte offset of the pixel's first sample. For rgb16 in a picture 3 wide, pixel (1, 1) is at
    // (1 * 3 + 1) * 3 * 2 = 24.
    const std::size_t at = (std::size_t(y) * p.width + x) * spp * step;
    auto sample = [&](int i) { return p.pixels[at + i * step]; };
    // Low depths are stretched to 0..255: at depth 4, sample 5 becomes 5 * 255 / 15 = 85. The
    // division is exact, since 1, 3 and 15 all divide 255.
    const int maxSample = p.bitDepth < 8 ? (1 << p.bitDepth) - 1 : 255;
    switch (p.colour) {
    case generators::Colour::Grey: {
        const std::uint8_t g = std::uint8_t(sample(0) * 255 / maxSample);
        return {g, g, g, 255};
    }
    case generators::Colour::GreyAlpha:
        return {sample(0), sample(0), sample(0), sample(1)};
    case generators::Colour::Rgb:
        return {sample(0), sample(1), sample(2), 255};
    case generators::Colour::Rgba:
        return {sample(0), sample(1), sample(2), sample(3)};
    case generators::Colour::Palette: {
        // An index is used as it is, never scaled like a grey level: index 5 reads palette bytes
        // 15 to 17.
        const std::size_t i = sample(0) * 3u;
        return {p.palette[i], p.palette[i + 1], p.palette[i + 2], 255};
    }
    }
    return {};
}

// Compares every decoded pixel with the picture; reports the first mismatch.
void expectSamePixels(SDL_Surface* s, const generators::Picture& p) {
    // A failed ASSERT leaves only this helper, so the caller still reaches its SDL_FreeSurface,
    // which accepts null.
    ASSERT_NE(s, nullptr) << SDL_GetError();
    ASSERT_EQ(s->w, int(p.width));
    ASSERT_EQ(s->h, int(p.height));
    SDL_LockSurface(s);
    const int bpp = s->format->BytesPerPixel;
    // A surface without an alpha mask has no alpha to compare, so only its colours count.
    const bool hasAlpha = s->format->Amask != 0;
    for (std::uint32_t y = 0; y < p.height; ++y)
        for (std::uint32_t x = 0; x < p.width; ++x) {
            // Rows are stepped by pitch, because SDL may pad them beyond w * bpp bytes.
            const auto* px = static_cast<const Uint8*>(s->pixels) + y * s->pitch + x * bpp;
            // The pixel is put together bytewise because it may be 1 to 4 bytes wide. On a
            // little-endian host the three bytes 10 20 30 (hex) become 0x302010; with one byte the
            // value is an index that SDL_GetRGBA looks up in the surface's palette.
            Uint32 value = 0;
            for (int i = 0; i < bpp; ++i) // SDL_image stores pixels in host order
                value |= Uint32(px[i])
                         << (SDL_BYTEORDER == SDL_LIL_ENDIAN ? 8 * i : 8 * (bpp - 1 - i));
            Uint8 r, g, b, a;
            SDL_GetRGBA(value, s->format, &r, &g, &b, &a);
            const SDL_Color want = expectedRgba(p, x, y);
            // SDL 1.2's SDL_Color has no alpha member, so expectedRgba carries alpha in the fourth
            // one, named unused.
            const Uint8 wantAlpha = want.unused;
            if (r != want.r || g != want.g || b != want.b || (hasAlpha && a != wantAlpha)) {
                // FAIL returns from the function, so the surface has to be unlocked before it.
                SDL_UnlockSurface(s);
                FAIL() << "pixel " << x << "," << y << ": got " << int(r) << " " << int(g) << " "
                       << int(b) << " " << int(a) << ", want " << int(want.r) << " " << int(want.g)
                       << " " << int(want.b) << " " << int(wantAlpha);
            }
        }
    SDL_UnlockSurface(s);
}

SDL_Surface* decode(const std::vector<std::uint8_t>& bytes) {
    // The stream reads the vector's memory in place, so bytes must live through the call. The 1
    // makes SDL_image close the stream, on failure too. The caller owns the surface, which is null
    // if decoding failed.
    return IMG_Load_RW(SDL_RWFromConstMem(bytes.data(), int(bytes.size())), 1);
}

struct Format {
    const char* name;
    generators::Colour colour;
    int depth;
};

void PrintTo(const Format& f, std::ostream* os) {
    *os << f.name;
}

// These are the fifteen pairs of colour type and depth that PNG permits. The names become part of
// the test names, so they must be unique and use only letters, digits and underscores.
const Format formats[] = {
    {"grey1", generators::Colour::Grey, 1},
    {"grey2", generators::Colour::Grey, 2},
    {"grey4", generators::Colour::Grey, 4},
    {"grey8", generators::Colour::Grey, 8},
    {"grey16", generators::Colour::Grey, 16},
    {"palette1", generators::Colour::Palette, 1},
    {"palette2", generators::Colour::Palette, 2},
    {"palette4", generators::Colour::Palette, 4},
    {"palette8", generators::Colour::Palette, 8},
    {"greyalpha8", generators::Colour::GreyAlpha, 8},
    {"greyalpha16", generators::Colour::GreyAlpha, 16},
    {"rgb8", generators::Colour::Rgb, 8},
    {"rgb16", generators::Colour::Rgb, 16},
    {"rgba8", generators::Colour::Rgba, 8},
    {"rgba16", generators::Colour::Rgba, 16},
};

class RoundTrip : public ::testing::TestWithParam<std::tuple<Format, bool>> {};

// Odd sizes leave partial bytes at row ends and make some Adam7 passes narrow;
// 1x1 and 3x2 leave some passes empty, which must then have no scanlines.
TEST_P(RoundTrip, DecodesToTheSamePixels) {
    const auto& [format, adam7] = GetParam();
    for (auto [w, h] : {std::pair{1u, 1u}, {3u, 2u}, {37u, 23u}, {317u, 211u}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const generators::Picture p = noise(format.colour, format.depth, w, h, adam7);
        const std::vector<std::uint8_t> bytes = generators::encodePng(p);
        // An empty result is the encoder's refusal, so there would be nothing to decode.
        ASSERT_FALSE(bytes.empty());
        SDL_Surface* s = decode(bytes);
        expectSamePixels(s, p);
        SDL_FreeSurface(s);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, RoundTrip,
                         ::testing::Combine(::testing::ValuesIn(formats), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_adam7" : "");
                         });

TEST(PngWriter, HeaderDescribesThePicture) {
    // Both sizes need two bytes, which exposes a wrong byte order: 300 is 1 * 256 + 44 and 260 is
    // 1 * 256 + 4.
    const generators::Picture p = noise(generators::Colour::Palette, 4, 300, 260, true);
    const std::vector<std::uint8_t> bytes = generators::encodePng(p);
    // Signature 8, chunk length 4, chunk type 4, header data 13 and checksum 4 make 33 bytes; the
    // comparison takes the first 29 and so leaves out the checksum.
    ASSERT_GE(bytes.size(), 33u);
    const std::vector<std::uint8_t> head(bytes.begin(), bytes.begin() + 29);
    const std::vector<std::uint8_t> want = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0,
                                            0,    13,  'I', 'H', 'D',  'R',  0,    0,    1, 44,
                                            0,    0,   1,   4,   4,    3,    0,    0,    1};
    EXPECT_EQ(head, want);
}

TEST(PngWriter, WritesTheFileItEncodes) {
    const generators::Picture p = noise(generators::Colour::Rgb, 8, 64, 48, false);
    const harness::TempDir scratch;
    const std::string path = scratch.path() / "picture.png";
    ASSERT_TRUE(generators::writePng(path, p));
    SDL_Surface* s = IMG_Load(path.c_str());
    expectSamePixels(s, p);
    SDL_FreeSurface(s);

    EXPECT_FALSE(generators::writePng("/nonexistent-dir/x.png", p));
}

TEST(PngWriter, TruncatedFileIsRejectedByTheDecoder) {
    const std::vector<std::uint8_t> bytes =
        generators::encodePng(noise(generators::Colour::Rgb, 8, 40, 40, 0));
    // Noise hardly compresses, so half of the file ends inside the image data, well after an
    // intact header.
    const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + bytes.size() / 2);
    SDL_Surface* s = decode(cut);
    EXPECT_EQ(s, nullptr);
    SDL_FreeSurface(s);
}

TEST(PngWriter, RefusesInvalidPictures) {
    // Each case starts from a valid 5x4 picture with 20 samples and 16 palette entries, then
    // changes it. The rgb case resizes to 60 bytes, which is right for 5 * 4 * 3, so that the
    // length is not what gets it refused.
    auto with = [](auto change) {
        generators::Picture p = noise(generators::Colour::Palette, 4, 5, 4, false);
        change(p);
        return p;
    };
    const std::pair<const char*, generators::Picture> cases[] = {
        {"palette at depth 16", with([](auto& p) { p.bitDepth = 16; })},
        {"rgb at depth 4",
         with([](auto& p) { p.colour = generators::Colour::Rgb, p.pixels.resize(60); })},
        {"depth 3", with([](auto& p) { p.bitDepth = 3; })},
        {"zero width", with([](auto& p) { p.width = 0, p.pixels.clear(); })},
        {"buffer too short", with([](auto& p) { p.pixels.pop_back(); })},
        {"buffer too long", with([](auto& p) { p.pixels.push_back(0); })},
        {"sample above the depth", with([](auto& p) { p.pixels[3] = 16; })},
        {"no palette", with([](auto& p) { p.palette.clear(); })},
        {"palette bigger than the depth", with([](auto& p) { p.palette.resize(17 * 3); })},
        {"palette not in triples", with([](auto& p) { p.palette.pop_back(); })},
        {"index beyond the palette", with([](auto& p) {
             // Two entries allow indices 0 and 1. The single 2 still fits depth 4, so only a check
             // against the palette's real size can find it.
             p.palette.resize(2 * 3);
             p.pixels.assign(20, 1);
             p.pixels[7] = 2;
         })},
    };
    const harness::TempDir scratch;
    // All cases share this path, so one check after the loop shows whether any of them created the
    // file.
    const std::string never = scratch.path() / "never.png";
    for (const auto& [name, picture] : cases) {
        EXPECT_TRUE(generators::encodePng(picture).empty()) << name;
        EXPECT_FALSE(generators::writePng(never, picture)) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(never));
}

} // namespace
