// The real program's sound on the desktops people run, as one table: each
// row an SDL 1.2 (Debian's own, or sdl12-compat on SDL2) and a way to the
// sound server (PulseAudio; PipeWire through pipewire-pulse; ALSA to
// PipeWire; ALSA to PulseAudio; no device at all), each case something a
// server does to the program: plays it, stalls as the program is closed,
// crashes and comes back, stays away, or comes only after the program.
#include "audio/audioserver.h"
#include "audio/desktopaudio.h"
#include "audio/sink.h"
#include "e2e.h"
#include "media/render.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <thread>

using harness::milliseconds;
using harness::SoundRoute;
using std::chrono::steady_clock;

namespace {

enum class Sdl { debian, compat };

struct Row {
    Sdl sdl;
    SoundRoute route;
};

enum class Trial {
    heard,     // the sink has the song as libopenmpt renders it
    stalled,   // the server stalled, then the program asked to end
    restarted, // killed and started again: the song goes on where it was
    gone,      // away for 3 s: what the program spends on it
    late,      // not there at the start, started later
};

struct Case {
    Row row;
    Trial trial;
    const harness::Ending* ending = nullptr; // for Trial::stalled
};

std::string caseName(const Case& c) {
    static const char* const trials[] = {"heard", "stalled", "restarted", "gone", "late"};
    std::string name = std::string(c.row.sdl == Sdl::debian ? "Sdl12" : "Sdl12Compat") +
                       harness::describe(c.row.route) + "_";
    // Without a server nothing stalls: the endings alone.
    if (c.trial != Trial::stalled || c.row.route != SoundRoute::none)
        name += trials[int(c.trial)];
    if (c.ending)
        name += std::string(c.row.route != SoundRoute::none ? "_" : "") + c.ending->name;
    return name;
}

void PrintTo(const Case& c, std::ostream* os) {
    *os << caseName(c);
}

// Debian's SDL 1.2 on every route; sdl12-compat, whose audio is SDL2's, on
// the two servers it talks to itself. Without a device only the endings and
// the cost of having none apply.
std::vector<Case> table() {
    const Row rows[] = {
        {Sdl::debian, SoundRoute::pulseaudio},   {Sdl::debian, SoundRoute::pipewire},
        {Sdl::debian, SoundRoute::alsaPipewire}, {Sdl::debian, SoundRoute::alsaPulseaudio},
        {Sdl::debian, SoundRoute::none},         {Sdl::compat, SoundRoute::pulseaudio},
        {Sdl::compat, SoundRoute::pipewire},
    };
    std::vector<Case> all;
    for (const Row& row : rows) {
        const bool server = row.route != SoundRoute::none;
        if (server)
            all.push_back({row, Trial::heard});
        for (const harness::Ending& ending : harness::endings)
            all.push_back({row, Trial::stalled, &ending});
        if (server)
            all.push_back({row, Trial::restarted});
        all.push_back({row, Trial::gone});
        if (server)
            all.push_back({row, Trial::late});
    }
    return all;
}

milliseconds since(steady_clock::time_point from) {
    return std::chrono::duration_cast<milliseconds>(steady_clock::now() - from);
}

std::size_t lineCount(const std::string& text) {
    return harness::lines(text).size();
}

class DesktopSound : public harness::ProgramTest, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override {
        std::string why;
        song = harness::readShipped("coppermoth.xm", &why).value_or(harness::Bytes{});
        ASSERT_FALSE(song.empty()) << why;
        const auto png = harness::readShipped("bg.png", &why);
        ASSERT_TRUE(png) << why;
        picture = png.value_or(harness::Bytes{});
        ASSERT_TRUE(harness::decodePicture(picture));
        if (GetParam().row.sdl == Sdl::debian && harness::systemSdlIsCompat())
            GTEST_SKIP() << "no classic SDL 1.2 here: the system's own is sdl12-compat, which the "
                            "Sdl12Compat rows run on";
        ASSERT_TRUE(audio.prepare()) << audio.error();
        if (GetParam().row.sdl == Sdl::compat) {
            std::string where;
            compat = harness::sdl12Compat(&why, &where);
            ASSERT_TRUE(compat) << why;
            std::printf("SDL 1.2: %s\n", where.c_str());
        }
    }

    void TearDown() override {
        ProgramTest::TearDown();
        if (HasFailure() && audio.hasServer())
            std::printf("--- sound server ---\n%s", audio.server().log().c_str());
        // The program goes before its server does.
        app.process().wait(milliseconds(0));
        if (audio.hasServer())
            audio.server().resume();
    }

    bool server() const { return audio.hasServer(); }

    void startServer() { ASSERT_TRUE(audio.server().start()) << audio.server().error(); }

    // The display, and the program until its window shows the picture.
    void startProgram() {
        ProgramTest::SetUp();
        if (HasFatalFailure())
            return;
        harness::Environment env = audio.programEnvironment();
        // The audio driver SDL picks for itself, as for a user.
        env.emplace_back("SDL_AUDIODRIVER", std::nullopt);
        if (compat)
            env.insert(env.end(), compat->begin(), compat->end());
        start({{"data/bg.png", picture}, {"data/coppermoth.xm", song}}, env);
        if (HasFatalFailure())
            return;
        std::string why;
        ASSERT_TRUE(harness::waitShown(x, app, *harness::decodePicture(picture),
                                       harness::soundServerStartBound, &why))
            << why;
        // The row is the one it says: the SDL it names is the one loaded.
        const std::string maps = harness::mappedFiles(app.process().pid());
        EXPECT_EQ(maps.find("libSDL2-2.0.so") != std::string::npos,
                  GetParam().row.sdl == Sdl::compat);
    }

    // Until the sink has had sound from the program.
    void waitHeard(harness::Recording& recording) {
        ASSERT_TRUE(harness::waitUntil([&] { return recording.soundFrames() > 0; },
                                       harness::soundServerStartBound))
            << "the song was never heard";
        checkRoute();
    }

    // The sound went the row's way: through the route's ALSA plugin where
    // the route goes through ALSA.
    void checkRoute() {
        const std::string plugin = audio.alsaPlugin();
        if (!plugin.empty()) {
            EXPECT_NE(harness::mappedFiles(app.process().pid()).find(plugin), std::string::npos)
                << "the sound did not go through " << plugin;
        }
    }

    void comeBack(harness::Recording& recording, steady_clock::time_point from);
    harness::Alignment lastSecond(harness::Recording& recording, std::size_t after);
    void heard();
    void stalledThen(const harness::Ending& ending);
    void restarted();
    void gone();
    void late();

    harness::DesktopAudio audio{GetParam().row.route};
    harness::Bytes song;
    harness::Bytes picture;
    std::optional<harness::Environment> compat; // for the sdl12-compat rows
    harness::Recording recording;
};

// Where the sink runs at the library's rate nothing on the way resamples,
// and the samples are libopenmpt's own.
void DesktopSound::heard() {
    const harness::Stretches stretches =
        harness::songStretches(audio.server().sinkRate() == harness::deviceRate);
    std::string why;
    const harness::Alignment found =
        harness::heardSong(recording, app.process(), song, stretches, &why);
    ASSERT_EQ(why, "");
    recording.stop();
    EXPECT_EQ(recording.error(), "");
    EXPECT_TRUE(harness::isHeard(found, stretches.frames, stretches.exact)) << found.describe();
    EXPECT_EQ(closeWindow(), "exit 0");
}

// However the user ends it, the program ends with status 0 though its
// server answers nothing: the server stays stopped until the program is
// gone, so one that waited on it would never end. Without a server, the
// same endings while the library finds no device.
void DesktopSound::stalledThen(const harness::Ending& ending) {
    if (server()) {
        ASSERT_TRUE(audio.server().stall());
        // Long enough for everything the device had in flight.
        std::this_thread::sleep_for(milliseconds(500));
    } else {
        // Long enough for the library to have tried and failed a few times.
        std::this_thread::sleep_for(milliseconds(1000));
    }
    const harness::Ended end = endAfter(ending);
    std::printf("RESULT %s: ended %lld ms after the request: %s\n", caseName(GetParam()).c_str(),
                (long long)end.took.count(), end.how.c_str());
    EXPECT_EQ(end.how, "exit 0");
    EXPECT_EQ(output(), "");
}

// When after `from` the program's stream is back on the server, which must
// be within comeBackBound, and when the sink has its sound. PulseAudio's
// null sink, idle until then, has rendered up to its longest latency (2 s)
// ahead, and a new stream is heard only after that: what the sink adds is
// allowed for on top.
constexpr milliseconds nullSinkAhead(2000);

void DesktopSound::comeBack(harness::Recording& recording, steady_clock::time_point from) {
    std::optional<milliseconds> streaming;
    std::optional<milliseconds> heard;
    harness::waitUntil(
        [&] {
            if (!streaming) {
                const harness::Ran ran =
                    harness::run({"pactl", "list", "short", "sink-inputs"}, harness::commandBound,
                                 audio.server().clientEnvironment());
                if (ran.end.exited(0) && !ran.out.empty()) // parec is no sink input
                    streaming = since(from);
            }
            if (!heard && recording.soundFrames() > 0)
                heard = since(from);
            return streaming && heard;
        },
        harness::comeBackBound + nullSinkAhead + milliseconds(10000));
    const auto ms = [](const std::optional<milliseconds>& t) {
        return t ? (long long)t->count() : -1LL;
    };
    std::printf("RESULT %s: the program's stream back after %lld ms, heard after %lld ms\n",
                caseName(GetParam()).c_str(), ms(streaming), ms(heard));
    ASSERT_TRUE(streaming) << "the program never came back to the server";
    ASSERT_TRUE(heard) << "nothing heard from the program";
    EXPECT_LE(*streaming, harness::comeBackBound);
    const bool pulse = audio.server().kind() == harness::AudioServerKind::pulseaudio;
    EXPECT_LE(*heard, harness::comeBackBound + (pulse ? nullSinkAhead : milliseconds(0)));
}

// The last second of the recording held against the song, once it has
// `after` frames of sound, and again a second later up to three times while
// it is not the song: a busy machine leaves a gap now and then.
harness::Alignment DesktopSound::lastSecond(harness::Recording& recording, std::size_t after) {
    harness::Stretches stretches;
    stretches.frames = harness::deviceRate;
    stretches.settle = after - harness::deviceRate;
    stretches.ahead = 30 * harness::deviceRate;
    std::string why;
    const harness::Alignment found =
        harness::heardSong(recording, app.process(), song, stretches, &why);
    EXPECT_EQ(why, "");
    return found;
}

// Played for a while, then lost with the program's stream, and back 1 s
// later: within comeBackBound of its return the sink has the song again,
// from about where it was lost rather than from its top.
void DesktopSound::restarted() {
    std::this_thread::sleep_for(milliseconds(2000));
    audio.server().kill();
    recording.stop();
    std::this_thread::sleep_for(milliseconds(1000));
    startServer();
    if (HasFatalFailure())
        return;
    const auto back = steady_clock::now();
    harness::Recording again;
    ASSERT_TRUE(again.start(audio.server(), harness::deviceRate)) << again.error();
    comeBack(again, back);
    if (HasFatalFailure())
        return;
    checkRoute();
    // Some 2 s played before the loss, so 2 s into the sound that came back
    // the song is beyond 3 s, where a start from the top would be at 2 s.
    const harness::Alignment found = lastSecond(again, 3 * harness::deviceRate);
    again.stop();
    EXPECT_EQ(closeWindow(), "exit 0");
    ASSERT_TRUE(harness::isHeard(found, harness::deviceRate, false)) << found.describe();
    // Window frame t holds song frame t - offset.
    EXPECT_GT(-found.offset, long(3 * harness::deviceRate))
        << "the song started again: " << found.describe();
}

// What the program spends while its server is away: no more than a quarter
// of a core above what it spent playing (or, with no server at all, a
// quarter core in the library's threads), and a few lines of standard
// error in all rather than one per try.
void DesktopSound::gone() {
    const pid_t pid = app.process().pid();
    const auto measure = [&](milliseconds span) {
        const harness::CpuUse before = harness::cpuUse(pid);
        const auto from = steady_clock::now();
        std::this_thread::sleep_for(span);
        const harness::CpuUse after = harness::cpuUse(pid);
        const double wall = std::chrono::duration<double>(steady_clock::now() - from).count();
        return harness::CpuUse{(after.process - before.process) / wall,
                               (after.otherThreads - before.otherThreads) / wall};
    };
    harness::CpuUse playing{};
    if (server()) {
        playing = measure(milliseconds(2000));
        audio.server().kill();
        recording.stop();
    }
    const harness::CpuUse away = measure(milliseconds(3000));
    const std::string errors = app.errors();
    std::printf("RESULT %s: CPU playing %.3f core (threads %.3f), away %.3f core (threads %.3f); "
                "%zu lines of standard error\n",
                caseName(GetParam()).c_str(), playing.process, playing.otherThreads, away.process,
                away.otherThreads, lineCount(errors));
    // The program's loop draws at full speed on its own thread, which the
    // server's absence does not change; the library's threads are the rest.
    EXPECT_LE(away.otherThreads, playing.otherThreads + 0.25);
    EXPECT_LE(lineCount(errors), 5u) << errors;
    EXPECT_EQ(output(), "");
    EXPECT_EQ(closeWindow(), "exit 0");
}

// The server starts only after the program has found none: within
// comeBackBound of its arrival the sink has the song.
void DesktopSound::late() {
    // Long enough for the library to have tried and failed a few times.
    std::this_thread::sleep_for(milliseconds(1500));
    startServer();
    if (HasFatalFailure())
        return;
    const auto arrived = steady_clock::now();
    ASSERT_TRUE(recording.start(audio.server(), harness::deviceRate)) << recording.error();
    comeBack(recording, arrived);
    if (HasFatalFailure())
        return;
    checkRoute();
    const harness::Alignment found = lastSecond(recording, 2 * harness::deviceRate);
    recording.stop();
    EXPECT_EQ(closeWindow(), "exit 0");
    EXPECT_TRUE(harness::isHeard(found, harness::deviceRate, false)) << found.describe();
}

TEST_P(DesktopSound, Plays) {
    const Trial trial = GetParam().trial;
    if (server() && trial != Trial::late) {
        startServer();
        if (HasFatalFailure())
            return;
    }
    startProgram();
    if (HasFatalFailure())
        return;
    if (server() && trial != Trial::late) {
        ASSERT_TRUE(recording.start(audio.server(), harness::deviceRate)) << recording.error();
        waitHeard(recording);
        if (HasFatalFailure())
            return;
    }
    switch (trial) {
    case Trial::heard:
        heard();
        break;
    case Trial::stalled:
        stalledThen(*GetParam().ending);
        break;
    case Trial::restarted:
        restarted();
        break;
    case Trial::gone:
        gone();
        break;
    case Trial::late:
        late();
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Desktops, DesktopSound, ::testing::ValuesIn(table()),
                         [](const auto& info) { return caseName(info.param); });

} // namespace
