// The real program when the sound server under it misbehaves, on each
// server a desktop runs: stalled (SIGSTOP, as a hung server or a frozen
// Bluetooth sink) while the song plays or just as the program closes, and
// killed and started again (a crash, an update). SDL picks its audio driver
// itself, as for a user.
#include "audio/audioserver.h"
#include "audio/disk.h"
#include "e2e.h"
#include "media/render.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <thread>

using harness::AudioServer;
using harness::AudioServerKind;
using harness::milliseconds;
using std::chrono::steady_clock;

namespace {

using harness::comeBackBound;

milliseconds since(steady_clock::time_point from) {
    return std::chrono::duration_cast<milliseconds>(steady_clock::now() - from);
}

// The display starts once the sound server runs: the server has its time to
// settle before anything records from it.
class ServerFault : public harness::ProgramTest {
protected:
    void SetUp() override { harness::prioritiseSound(); }

    void TearDown() override {
        ProgramTest::TearDown();
        if (HasFailure() && sound)
            std::printf("--- sound server ---\n%s", sound->log().c_str());
        // The program goes before its server does.
        app.process().wait(milliseconds(0));
    }

    // The sound server and the program, until the song is heard.
    void startPlaying(AudioServerKind kind) {
        sound = std::make_unique<AudioServer>(kind);
        std::string why;
        song = harness::readShipped("coppermoth.xm", &why).value_or(harness::Bytes{});
        const auto png = harness::readShipped("bg.png", &why);
        ASSERT_FALSE(song.empty()) << why;
        ASSERT_TRUE(png) << why;
        const auto picture = harness::decodePicture(*png);
        ASSERT_TRUE(picture);
        ASSERT_TRUE(sound->start()) << sound->error();
        ProgramTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(recording.start(*sound, harness::deviceRate)) << recording.error();
        harness::Environment env = sound->clientEnvironment();
        env.emplace_back("SDL_AUDIODRIVER", std::nullopt);
        start({{"data/bg.png", *png}, {"data/coppermoth.xm", song}}, env);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(harness::waitShown(x, app, *picture, harness::soundServerStartBound, &why))
            << why;
        ASSERT_TRUE(harness::waitUntil([&] { return recording.soundFrames() > 0; },
                                       harness::soundServerStartBound))
            << "the song was never heard";
    }

    std::unique_ptr<AudioServer> sound;
    harness::Bytes song;
    harness::Recording recording;
};

// --- a quit that the server cannot hold up ---

struct QuitCase {
    AudioServerKind server;
    bool atQuit; // stalled just as the quit comes (the close blocks), or well before
    harness::Ending ending;
};

std::string quitName(const QuitCase& c) {
    return harness::describe(c.server) + (c.atQuit ? "AtQuit" : "WhilePlaying") + "_" +
           c.ending.name;
}

void PrintTo(const QuitCase& c, std::ostream* os) {
    *os << quitName(c);
}

std::vector<QuitCase> quitCases() {
    std::vector<QuitCase> all;
    for (AudioServerKind kind : {AudioServerKind::pulseaudio, AudioServerKind::pipewire})
        for (bool atQuit : {false, true})
            for (const harness::Ending& ending : harness::endings)
                all.push_back({kind, atQuit, ending});
    return all;
}

class StalledServer : public ServerFault, public ::testing::WithParamInterface<QuitCase> {
protected:
    void TearDown() override {
        ServerFault::TearDown();
        if (sound)
            sound->resume();
    }
};

// The server stays stopped until the program has ended (it resumes in
// TearDown): one that waited on it would never end.
TEST_P(StalledServer, QuitEndsWithZeroWhileTheServerStalls) {
    const QuitCase& c = GetParam();
    // Under Wine the process's own exit waits on Wine's audio driver, which
    // waits on the stalled server; no code of the program's runs by then.
    SKIP_UNDER_WINE("Wine's exit waits on a stalled server itself");
    SKIP_WITHOUT_SERVER(c.server);
    startPlaying(c.server);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(sound->stall());
    if (!c.atQuit) // long enough for everything the device had in flight
        std::this_thread::sleep_for(milliseconds(500));
    const harness::Ended end = endAfter(c.ending);
    EXPECT_EQ(end.how, "exit 0");
    std::printf("ended %lld ms after the request\n", (long long)end.took.count());
    EXPECT_EQ(app.output(), "");
}

INSTANTIATE_TEST_SUITE_P(Servers, StalledServer, ::testing::ValuesIn(quitCases()),
                         [](const auto& info) { return quitName(info.param); });

// --- a lost server comes back ---

class RestartedServer : public ServerFault,
                        public ::testing::WithParamInterface<AudioServerKind> {};

TEST_P(RestartedServer, SoundResumesWhereTheSongWas) {
    // SDL 1.2's Windows drivers (DirectSound, waveOut) never mark their
    // device stopped, whatever fails: the library cannot tell it went.
    SKIP_UNDER_WINE("SDL's Windows audio drivers never report a lost device");
    SKIP_WITHOUT_SERVER(GetParam());
    startPlaying(GetParam());
    if (HasFatalFailure())
        return;
    // Played for a while, then lost, with the program's stream.
    std::this_thread::sleep_for(milliseconds(2000));
    const auto kill = steady_clock::now();
    sound->kill();
    recording.stop();
    std::this_thread::sleep_for(milliseconds(1000));

    ASSERT_TRUE(sound->start()) << sound->error();
    const auto back = steady_clock::now();
    harness::Recording again;
    ASSERT_TRUE(again.start(*sound, harness::deviceRate)) << again.error();
    // The program's stream is back on the server (it plays at once) ...
    const auto streaming = [&] {
        const harness::Ran ran = harness::run({"pactl", "list", "short", "sink-inputs"},
                                              milliseconds(5000), sound->clientEnvironment());
        return ran.end.exited(0) && !ran.out.empty(); // parec is no sink input
    };
    ASSERT_TRUE(harness::waitUntil(streaming, comeBackBound + milliseconds(5000)))
        << "the program never came back to the server";
    const milliseconds reconnected = since(back);
    EXPECT_LT(reconnected, comeBackBound);
    // ... and heard through the sink, with the sink's own latency on top.
    ASSERT_TRUE(
        harness::waitUntil([&] { return again.soundFrames() > 0; }, harness::soundServerStartBound))
        << "nothing heard after the server came back";
    const milliseconds heard = since(back);
    std::printf("%s: down for %lld ms; the program back %lld ms after the server, heard %lld ms "
                "after it\n",
                harness::describe(GetParam()).c_str(),
                (long long)std::chrono::duration_cast<milliseconds>(back - kill).count(),
                (long long)reconnected.count(), (long long)heard.count());

    // The song goes on from about where it was lost, not from its top.
    // Where the song is 2 s after the sound came back: some 2 s played
    // before the loss (more by the sink's latency), so beyond 3 s into the
    // song, where a start from the top would be at 2 s. The second after
    // those 2 s is compared, past the drop-outs a new stream may start with.
    // The sound goes out in real time, and on a busy machine a second now
    // and then holds a gap (the server ran dry): the seconds after it are
    // tried in turn, up to three. A song that started again, or a wrong
    // sound, spoils every one.
    const std::size_t rate = harness::deviceRate;
    const auto reference = harness::toInt16(harness::openmptLooped(
        song, harness::deviceRate, 30 * rate, harness::deviceBufferFrames / 2));
    // A start from the top would put a later second that much later too.
    long beyond = 0;
    const auto good = [&](const harness::Alignment& found) {
        return found.shared >= rate * 9 / 10 && found.correlation >= 0.99 && -found.offset > beyond;
    };
    harness::Alignment found;
    for (std::size_t second = 0; second < 3 && !good(found); ++second) {
        beyond = long((3 + second) * rate);
        ASSERT_TRUE(harness::waitUntil([&] { return again.soundFrames() >= (3 + second) * rate; },
                                       milliseconds(20000)));
        const std::vector<std::int16_t> after = again.samples();
        const auto first =
            std::find_if(after.begin(), after.end(), [](std::int16_t v) { return v; });
        const std::size_t from =
            std::size_t(first - after.begin()) / 2 * 2 + 2 * 2 * rate + second * 2 * rate;
        ASSERT_GE(after.size(), from + 2 * rate);
        const std::vector<std::int16_t> window(after.begin() + long(from),
                                               after.begin() + long(from + 2 * rate));
        found = harness::align(window, reference, rate * 9 / 10);
        std::printf("%zu s after the sound came back: %s\n", 2 + second, found.describe().c_str());
    }
    again.stop();
    x.close(x.mappedTopLevels().at(0));
    EXPECT_EQ(app.process().wait(harness::endBound).describe(), "exit 0");
    ASSERT_GE(found.shared, rate * 9 / 10) << found.describe();
    EXPECT_GE(found.correlation, 0.99) << found.describe();
    // Window frame t holds song frame t - offset.
    EXPECT_GT(-found.offset, beyond) << "the song started again: " << found.describe();
}

INSTANTIATE_TEST_SUITE_P(Servers, RestartedServer,
                         ::testing::Values(AudioServerKind::pulseaudio, AudioServerKind::pipewire),
                         [](const auto& info) { return harness::describe(info.param); });

} // namespace
