// The real program in Xvfb with SDL's disk audio driver: the soundtrack
// plays behind the picture, and its absence changes nothing else.
#include "app.h"
#include "pngwriter.h"
#include "songs.h"
#include "tested.h"
#include "xserver.h"

#include <gtest/gtest.h>
#include <raftsound.h>
#include <string>

using harness::milliseconds;
using harness::Pixels;
using harness::Window;

namespace {

const milliseconds startTimeout(15000);
constexpr std::size_t bufferFrames = RAFTSOUND_BUFFER_FRAMES;
constexpr int rate = RAFTSOUND_RATE;

harness::Bytes picturePng() {
    generators::Picture picture{160, 120, generators::Colour::Rgb, 8, false, {}, {}};
    for (std::uint32_t y = 0; y < picture.height; ++y)
        for (std::uint32_t x = 0; x < picture.width; ++x)
            picture.pixels.insert(picture.pixels.end(),
                                  {std::uint8_t(x), std::uint8_t(y * 2), std::uint8_t(x ^ y)});
    return generators::encodePng(picture);
}

harness::Bytes shippedSong() {
    return harness::readShipped("coppermoth.xm").value();
}

class Soundtrack : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.start()) << server.error();
        ASSERT_TRUE(x.open(server.display())) << "cannot connect to " << server.display();
        x.watchRoot();
        auto decoded = harness::decodePicture(png);
        ASSERT_TRUE(decoded);
        picture = *decoded;
    }

    void TearDown() override {
        if (HasFailure())
            std::printf("--- standard output ---\n%s--- standard error ---\n%s",
                        app.output().c_str(), app.errors().c_str());
    }

    // Starts the program with the picture, the song file if given, and the
    // disk driver writing outside its working directory.
    void start(const std::optional<harness::Bytes>& song, harness::Environment env = {}) {
        harness::Files files{{"data/bg.png", png}};
        if (song)
            files.emplace_back("data/coppermoth.xm", *song);
        env.insert(env.begin(), {{"SDL_AUDIODRIVER", "disk"},
                                 {"SDL_DISKAUDIOFILE", audio.string()},
                                 {"SDL_DISKAUDIODELAY", std::to_string(RAFTSOUND_BUFFER_MS)}});
        ASSERT_TRUE(app.start(harness::testedProgram, server.display(), files, env)) << app.error();
    }

    Window shown() {
        std::string why;
        const auto area = harness::waitShown(x, app, picture, startTimeout, &why);
        EXPECT_TRUE(area) << why;
        return area.value_or(0);
    }

    std::size_t framesWritten() const {
        std::error_code error;
        const auto size = std::filesystem::file_size(audio, error);
        return error ? 0 : std::size_t(size / 4);
    }

    void closeAndExpectStatusZero() {
        x.close(x.mappedTopLevels().at(0));
        EXPECT_EQ(app.process().wait(harness::endBound).describe(), "exit 0");
        EXPECT_EQ(app.output(), "");
    }

    harness::Bytes png = picturePng();
    Pixels picture;
    harness::TempDir outside;
    std::filesystem::path audio = outside.path() / "audio.raw";
    harness::XServer server;
    harness::XClient x;
    harness::App app;
};

struct Song {
    const char* name;
    harness::Bytes (*make)();
};

void PrintTo(const Song& c, std::ostream* os) {
    *os << c.name;
}

class SoundtrackPlays : public Soundtrack, public ::testing::WithParamInterface<Song> {};

TEST_P(SoundtrackPlays, WhileThePictureShows) {
    const harness::Bytes song = GetParam().make();
    start(song);
    const Window area = shown();
    ASSERT_NE(area, 0u);
    // The audio keeps coming while the window is up and still repainting.
    const std::size_t atShow = framesWritten();
    ASSERT_TRUE(
        harness::waitUntil([&] { return framesWritten() >= atShow + rate; }, milliseconds(10000)))
        << "audio stalled at " << framesWritten() << " frames";
    EXPECT_TRUE(harness::repainted(x, app, area, picture, startTimeout));
    closeAndExpectStatusZero();

    const std::vector<std::int16_t> out = harness::readRaw(audio);
    const auto expected = harness::toInt16(
        harness::directRender(song, rate, out.size() / 2 + bufferFrames, bufferFrames));
    const long before = harness::leadingSilence(out, expected, bufferFrames);
    EXPECT_GE(before, 0) << "the output is not the song after leading silence";
    EXPECT_LT(before, 40) << "the song started late";
    // A second of audio came after the picture showed: most of it is song.
    EXPECT_GE(out.size() / 2 - std::size_t(std::max(before, 0L)) * bufferFrames,
              std::size_t(rate) / 2);
}

INSTANTIATE_TEST_SUITE_P(Songs, SoundtrackPlays,
                         ::testing::Values(Song{"fixture", harness::tune},
                                           Song{"shipped", shippedSong}),
                         [](const auto& info) { return std::string(info.param.name); });

struct Silent {
    const char* name;
    std::optional<harness::Bytes> song;
    harness::Environment env;
    bool device; // whether a device (the disk file) opens at all
};

void PrintTo(const Silent& c, std::ostream* os) {
    *os << c.name;
}

class SoundtrackSilent : public Soundtrack, public ::testing::WithParamInterface<Silent> {};

TEST_P(SoundtrackSilent, RunsAsBeforeAndEndsWithZero) {
    start(GetParam().song, GetParam().env);
    const Window area = shown();
    ASSERT_NE(area, 0u);
    EXPECT_TRUE(harness::repainted(x, app, area, picture, startTimeout));
    if (GetParam().device) {
        ASSERT_TRUE(harness::waitUntil([&] { return framesWritten() >= 10 * bufferFrames; },
                                       milliseconds(10000)));
    }
    closeAndExpectStatusZero();

    const std::vector<std::int16_t> out = harness::readRaw(audio);
    if (GetParam().device) {
        EXPECT_GT(out.size(), 0u);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::int16_t v) { return v == 0; }));
    } else {
        EXPECT_FALSE(std::filesystem::exists(audio));
    }
}

// Cut inside its song header: libopenmpt refuses it. (Cut later, it would
// load and play what is left.)
harness::Bytes truncatedTune() {
    harness::Bytes b = harness::tune();
    b.resize(70);
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SoundtrackSilent,
    ::testing::Values(
        Silent{"missing", std::nullopt, {}, true}, Silent{"truncated", truncatedTune(), {}, true},
        Silent{"empty", harness::Bytes{}, {}, true}, Silent{"picture", picturePng(), {}, true},
        Silent{"noDevice", harness::tune(), {{"SDL_AUDIODRIVER", "no-such-driver"}}, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
