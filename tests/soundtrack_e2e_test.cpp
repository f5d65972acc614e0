// The real program in Xvfb, heard through a PulseAudio server of the test's
// own: the soundtrack plays behind the picture, and its absence changes
// nothing else.
#include "audio/sink.h"
#include "e2e.h"
#include "media/pictures.h"
#include "media/songs.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

using harness::milliseconds;
using harness::Pixels;
using harness::Window;

namespace {

constexpr int rate = harness::deviceRate;

harness::Bytes shippedSong() {
    return harness::readShipped("coppermoth.xm").value();
}

class Soundtrack : public harness::ProgramTest {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(audio.start(&why)) << why;
        ProgramTest::SetUp();
        auto decoded = harness::decodePicture(png);
        ASSERT_TRUE(decoded);
        picture = *decoded;
    }

    // Starts the program with the picture, the song file if given, and the
    // sound server.
    void start(const std::optional<harness::Bytes>& song, const harness::Environment& env = {}) {
        harness::Files files{{"data/bg.png", png}};
        if (song)
            files.emplace_back("data/coppermoth.xm", *song);
        harness::Environment all = audio.environment();
        all.insert(all.end(), env.begin(), env.end());
        ProgramTest::start(files, all);
    }

    Window shown() { return ProgramTest::shown(picture); }

    std::size_t framesHeard() const { return audio.framesHeard(); }

    void closeAndExpectStatusZero() {
        EXPECT_EQ(closeWindow(), "exit 0");
        EXPECT_EQ(app.output(), "");
    }

    harness::Bytes png = harness::gradientPng(160, 120);
    Pixels picture;
    harness::SinkOutput audio;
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
    const std::size_t atShow = framesHeard();
    ASSERT_TRUE(
        harness::waitUntil([&] { return framesHeard() >= atShow + rate; }, milliseconds(10000)))
        << "audio stalled at " << framesHeard() << " frames";
    EXPECT_TRUE(repainted(area, picture));
    closeAndExpectStatusZero();

    // Under Wine its driver is not exact (it loses a few frames now and
    // then, and its first half second may skip): a stretch of half a second,
    // of the first three, is the song from its top, at its own level.
    if (harness::underWine) {
        const std::size_t half = std::size_t(rate) / 2;
        const harness::Alignment found = harness::songStretch(audio.frames(), song, half, 3);
        EXPECT_TRUE(harness::isTheSong(found, half)) << found.describe();
        EXPECT_LE(std::labs(found.offset), long(rate) / 10) << found.describe();
        return;
    }
    // From the song's top, frame for frame to the end of what was heard.
    const harness::Heard heard = harness::heardAsRendered(audio.frames(), song);
    EXPECT_TRUE(heard.equal()) << "the sound is not the song: " << heard.describe();
    // A second of audio came after the picture showed: most of it is song.
    EXPECT_GE(heard.frames, std::size_t(rate) / 2);
}

INSTANTIATE_TEST_SUITE_P(Songs, SoundtrackPlays,
                         ::testing::Values(Song{"fixture", harness::tune},
                                           Song{"shipped", shippedSong}),
                         [](const auto& info) { return std::string(info.param.name); });

struct Silent {
    const char* name;
    std::optional<harness::Bytes> song;
    harness::Environment env;
    bool device; // whether an output (the server) opens at all
};

void PrintTo(const Silent& c, std::ostream* os) {
    *os << c.name;
}

class SoundtrackSilent : public Soundtrack, public ::testing::WithParamInterface<Silent> {};

TEST_P(SoundtrackSilent, RunsAsBeforeAndEndsWithZero) {
    start(GetParam().song, GetParam().env);
    const Window area = shown();
    ASSERT_NE(area, 0u);
    EXPECT_TRUE(repainted(area, picture));
    // The program's stream plays, or there is none; a second goes by.
    const std::size_t before = audio.frames().size();
    if (GetParam().device) {
        EXPECT_TRUE(harness::waitUntil([&] { return audio.streaming(); }, milliseconds(10000)));
    }
    EXPECT_TRUE(harness::waitUntil([&] { return audio.frames().size() >= before + 2 * rate; },
                                   milliseconds(10000)));
    EXPECT_EQ(audio.streaming(), GetParam().device);
    closeAndExpectStatusZero();

    const std::vector<std::int16_t> out = audio.frames();
    EXPECT_GT(out.size(), 0u);
    EXPECT_TRUE(harness::silent(out)) << "the sink heard sound";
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
        Silent{"empty", harness::Bytes{}, {}, true},
        Silent{"picture", harness::gradientPng(160, 120), {}, true},
        Silent{"noDevice", harness::tune(), {{"PULSE_SERVER", "unix:/nonexistent/server"}}, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
