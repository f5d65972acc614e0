// The real program heard through a real sound server, as on a desktop:
// PulseAudio, and PipeWire with its PulseAudio front end, each playing into
// a null sink whose monitor we record. Under Wine, raftlamp.exe goes through
// Wine's own audio driver to the same server. And the harness's control of
// such a server, which the tests of a stalled or restarted server rely on.
#include "audio/audioserver.h"
#include "audio/disk.h"
#include "audio/sink.h"
#include "e2e.h"
#include "media/render.h"

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace fs = std::filesystem;
using harness::AudioServer;
using harness::AudioServerKind;
using harness::milliseconds;

namespace {

struct Song {
    const char* name;
    const char* path;
};

// The shipped song, and one from songs other people wrote when the machine
// has them beside the checkout.
const Song songs[] = {
    {"Shipped", SOURCE_DIR "/data/coppermoth.xm"},
    {"Corpus", SOURCE_DIR "/../shared/corpus/xm/GhildaPop.xm"},
};

struct Case {
    AudioServerKind server;
    Song song;
};

std::vector<Case> cases() {
    std::vector<Case> all;
    for (AudioServerKind kind : {AudioServerKind::pulseaudio, AudioServerKind::pipewire})
        for (const Song& song : songs)
            all.push_back({kind, song});
    return all;
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    return harness::describe(info.param.server) + info.param.song.name;
}

// The display starts once the sound server runs: the server has its time to
// settle before anything records from it.
class Heard : public harness::ProgramTest, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override { harness::prioritiseSound(); }

    void TearDown() override {
        ProgramTest::TearDown();
        if (HasFailure())
            std::printf("--- sound server ---\n%s", sound.log().c_str());
    }

    AudioServer sound{GetParam().server};
};

TEST_P(Heard, AsLibopenmptRendersIt) {
    const Case& c = GetParam();
    SKIP_WITHOUT_SERVER(c.server);
    if (!fs::exists(c.song.path))
        GTEST_SKIP() << c.song.path << " is not on this machine";
    std::string why;
    const auto song = harness::readFile(c.song.path, &why);
    ASSERT_TRUE(song) << why;
    const auto png = harness::readShipped("bg.png", &why);
    ASSERT_TRUE(png) << why;
    const auto picture = harness::decodePicture(*png);
    ASSERT_TRUE(picture);

    ASSERT_TRUE(sound.start()) << sound.error();
    ProgramTest::SetUp();
    if (HasFatalFailure())
        return;
    harness::Recording recording;
    ASSERT_TRUE(recording.start(sound, harness::deviceRate)) << recording.error();
    // The output the sound library picks for itself, as for a user.
    harness::Environment env = sound.clientEnvironment();
    start({{"data/bg.png", *png}, {"data/coppermoth.xm", *song}}, env);
    const auto area = harness::waitShown(x, app, *picture, harness::soundServerStartBound, &why);
    ASSERT_TRUE(area) << why;

    // A server at the library's own rate passes the samples on untouched;
    // PipeWire's clock runs at its own rate, and resamples. Under Wine, on a
    // quiet machine the sink had the samples exactly for 9 s, but a busy one
    // loses a few frames now and then (2 to 4 a half second at a load of 20).
    const harness::Stretches stretches =
        harness::songStretches(sound.sinkRate() == harness::deviceRate && !harness::underWine);
    const harness::Alignment found =
        harness::heardSong(recording, app.process(), *song, stretches, &why);
    ASSERT_EQ(why, "");
    recording.stop();
    EXPECT_EQ(recording.error(), "");
    // At the level libopenmpt renders it: the sink and the stream at 100 %.
    EXPECT_TRUE(harness::isHeard(found, stretches.frames, stretches.exact)) << found.describe();

    // The program still runs, and ends as usual.
    ASSERT_EQ(x.mappedTopLevels().size(), 1u);
    EXPECT_EQ(closeWindow(), "exit 0");
}

INSTANTIATE_TEST_SUITE_P(Servers, Heard, ::testing::ValuesIn(cases()), caseName);

// What the tests of a stalled or lost server do to it, with pacat playing a
// song into the sink and parec recording its monitor.
class Control : public ::testing::TestWithParam<AudioServerKind> {
protected:
    void SetUp() override {
        SKIP_WITHOUT_SERVER(GetParam());
        harness::prioritiseSound();
        std::string why;
        const auto song = harness::readShipped("coppermoth.xm", &why);
        ASSERT_TRUE(song) << why;
        const auto samples = harness::toInt16(
            harness::openmptLooped(*song, harness::deviceRate, 30 * harness::deviceRate));
        harness::Bytes raw(2 * samples.size());
        std::memcpy(raw.data(), samples.data(), raw.size());
        sound = scratch.write("song.raw", raw);
        ASSERT_FALSE(sound.empty());
    }

    void TearDown() override {
        if (HasFailure())
            std::printf("--- server ---\n%s", server.log().c_str());
    }

    void play(harness::Process& player) {
        ASSERT_TRUE(player.start({"pacat", "--raw", "--format=s16le", "--channels=2",
                                  "--rate=" + std::to_string(harness::deviceRate),
                                  "--latency-msec=50", sound.string()},
                                 scratch.path(), server.clientEnvironment(), {}, {}))
            << player.error();
    }

    // Whether the recording grows by a tenth of a second within `timeout`.
    static bool grows(const harness::Recording& recording, milliseconds timeout) {
        const std::size_t before = recording.frames();
        return harness::waitUntil(
            [&] { return recording.frames() >= before + harness::deviceRate / 10; }, timeout);
    }

    AudioServer server{GetParam()};
    harness::TempDir scratch;
    fs::path sound;
};

TEST_P(Control, StallsResumesAndComesBackAfterAKill) {
    ASSERT_TRUE(server.start()) << server.error();
    harness::Recording recording;
    ASSERT_TRUE(recording.start(server, harness::deviceRate)) << recording.error();
    harness::Process player;
    play(player);
    ASSERT_TRUE(harness::waitUntil([&] { return recording.soundFrames() > 0; },
                                   harness::soundServerStartBound));

    // Stalled, it hands out nothing, and nobody notices it went.
    ASSERT_TRUE(server.stall());
    std::this_thread::sleep_for(milliseconds(200)); // what was in flight
    EXPECT_FALSE(grows(recording, milliseconds(1000)));
    EXPECT_TRUE(player.running());
    EXPECT_TRUE(recording.running());
    ASSERT_TRUE(server.resume());
    EXPECT_TRUE(grows(recording, milliseconds(5000)));

    // Killed, its clients lose it.
    server.kill();
    EXPECT_FALSE(server.running());
    EXPECT_TRUE(player.poll(milliseconds(5000)));
    EXPECT_TRUE(harness::waitUntil([&] { return !recording.running(); }, milliseconds(5000)));

    // Started again, in the same place: new clients find it and are heard.
    ASSERT_TRUE(server.start()) << server.error();
    EXPECT_TRUE(server.running());
    harness::Recording again;
    ASSERT_TRUE(again.start(server, harness::deviceRate)) << again.error();
    harness::Process second;
    play(second);
    EXPECT_TRUE(harness::waitUntil([&] { return again.soundFrames() > 0; },
                                   harness::soundServerStartBound));
    again.stop();
    EXPECT_EQ(again.error(), "");
}

INSTANTIATE_TEST_SUITE_P(Servers, Control,
                         ::testing::Values(AudioServerKind::pulseaudio, AudioServerKind::pipewire),
                         [](const auto& info) { return harness::describe(info.param); });

} // namespace
