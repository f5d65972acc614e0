// The real program when the sound server under it misbehaves, on each
// server a desktop runs: stalled (SIGSTOP, as a hung server or a frozen
// Bluetooth sink) while the song plays or just as the program closes, gone,
// never answering, and killed and started again (a crash, an update), also
// with PipeWire reached through ALSA. The sound library picks its output
// itself, as for a user.
#include "audio/audioserver.h"
#include "audio/desktopaudio.h"
#include "audio/sink.h"
#include "e2e.h"
#include "media/render.h"
#include "x/windowmanager.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using harness::AudioServer;
using harness::AudioServerKind;
using harness::milliseconds;
using std::chrono::steady_clock;

namespace {

using harness::comeBackBound;

milliseconds since(steady_clock::time_point from) {
    return std::chrono::duration_cast<milliseconds>(steady_clock::now() - from);
}

// The cores a process's threads but the drawing ones used over `span`: the
// sound library's, whatever the SDL's drawing costs (sdl12-compat's Mesa
// threads take two cores or more and vary by more than a spin would add).
double coresOver(pid_t pid, milliseconds span) {
    const double before = harness::cpuUse(pid).otherThreads;
    const auto from = steady_clock::now();
    std::this_thread::sleep_for(span);
    return (harness::cpuUse(pid).otherThreads - before) / (double(since(from).count()) / 1000.0);
}

// The lines the program wrote, less LeakSanitizer's list of the
// suppressions it used, which a sanitized build prints as it exits.
std::size_t lineCount(const std::string& text) {
    const std::size_t sanitizer = text.find("Suppressions used:");
    const std::string own = text.substr(
        0, sanitizer == std::string::npos ? text.size() : text.rfind("-----", sanitizer));
    return std::size_t(std::count(own.begin(), own.end(), '\n'));
}

// What the program may use over what it used while playing, while its
// server is gone; and what it may write on standard error in all.
constexpr double extraCores = 0.25;
constexpr std::size_t errorLines = 5;

// The display starts once the sound server runs: the server has its time to
// settle before anything records from it.
class ServerFault : public harness::ProgramTest {
protected:
    void SetUp() override { harness::prioritiseSound(); }

    void TearDown() override {
        ProgramTest::TearDown();
        if (HasFailure() && sound)
            std::printf("--- sound server ---\n%s", sound->log().c_str());
        if (HasFailure() && managed)
            std::printf("--- openbox ---\n%s", manager.log().c_str());
        // The program goes before its server does.
        app.process().wait(milliseconds(0));
    }

    // The sound server and the program, until the song is heard; `extra`
    // on top of the server's client environment; `managed`: under a window
    // manager, with `client` the program's window.
    void startPlaying(AudioServerKind kind, const harness::Environment& extra = {},
                      bool managed = false) {
        if (!sound)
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
        this->managed = managed;
        if (managed) {
            ASSERT_TRUE(manager.start(server.display())) << manager.error();
        }
        ASSERT_TRUE(recording.start(*sound, harness::deviceRate)) << recording.error();
        harness::Environment env = sound->clientEnvironment();
        env.insert(env.end(), extra.begin(), extra.end());
        start({{"data/bg.png", *png}, {"data/coppermoth.xm", song}}, env);
        if (HasFatalFailure())
            return;
        if (managed) {
            const bool found = harness::waitUntil(
                [&] {
                    for (harness::Window w : x.clients())
                        if (x.title(w) == harness::caption)
                            client = w;
                    return client != 0 || !app.process().running();
                },
                harness::soundServerStartBound);
            ASSERT_TRUE(found && client != 0) << "no managed window titled " << harness::caption;
        } else {
            ASSERT_TRUE(harness::waitShown(x, app, *picture, harness::soundServerStartBound, &why))
                << why;
        }
        ASSERT_TRUE(harness::waitUntil([&] { return recording.soundFrames() > 0; },
                                       harness::soundServerStartBound))
            << "the song was never heard";
    }

    std::unique_ptr<AudioServer> sound;
    harness::Bytes song;
    harness::Recording recording;
    bool managed = false;
    harness::WindowManager manager;
    harness::Window client = 0;
};

// --- a quit that the server cannot hold up ---

enum class Fault { stalledWhilePlaying, stalledAtQuit, gone };

struct QuitCase {
    AudioServerKind server;
    Fault fault; // stalled well before the quit, just as it comes (the close blocks), or killed
    harness::Ending ending;
};

std::string quitName(const QuitCase& c) {
    const char* fault = c.fault == Fault::stalledWhilePlaying ? "WhilePlaying"
                        : c.fault == Fault::stalledAtQuit     ? "AtQuit"
                                                              : "Gone";
    return harness::describe(c.server) + fault + "_" + c.ending.name;
}

void PrintTo(const QuitCase& c, std::ostream* os) {
    *os << quitName(c);
}

std::vector<QuitCase> quitCases() {
    std::vector<QuitCase> all;
    for (AudioServerKind kind : {AudioServerKind::pulseaudio, AudioServerKind::pipewire})
        for (Fault fault : {Fault::stalledWhilePlaying, Fault::stalledAtQuit, Fault::gone})
            for (const harness::Ending& ending : harness::endings)
                all.push_back({kind, fault, ending});
    return all;
}

class FaultyServer : public ServerFault, public ::testing::WithParamInterface<QuitCase> {
protected:
    void TearDown() override {
        ServerFault::TearDown();
        if (sound)
            sound->resume();
    }
};

// The server stays stalled (or gone) until the program has ended; it
// resumes in TearDown: a program that waited on it would never end.
TEST_P(FaultyServer, QuitEndsWithZeroWhileTheServerFails) {
    const QuitCase& c = GetParam();
    if (harness::underWine && c.ending.notUnderWine)
        GTEST_SKIP() << "under Wine: " << c.ending.notUnderWine;
    SKIP_WITHOUT_SERVER(c.server);
    // Under Wine, as on a desktop, a window manager: Wine's X11 driver waits
    // 2 s for a closing window to be withdrawn, which only a manager does.
    startPlaying(c.server, {}, harness::underWine);
    if (HasFatalFailure())
        return;
    if (c.fault == Fault::gone)
        sound->kill();
    else
        ASSERT_TRUE(sound->stall());
    if (c.fault != Fault::stalledAtQuit) // long enough for everything in flight, and retries
        std::this_thread::sleep_for(milliseconds(500));
    const harness::Ended end = managed ? endAfter([&] { x.close(client); }) : endAfter(c.ending);
    EXPECT_EQ(end.how, "exit 0");
    std::printf("ended %lld ms after the request\n", (long long)end.took.count());
    EXPECT_EQ(app.output(), "");
}

INSTANTIATE_TEST_SUITE_P(Servers, FaultyServer, ::testing::ValuesIn(quitCases()),
                         [](const auto& info) { return quitName(info.param); });

// A server that takes the connection and never says a word: the output is
// still opening when the quit comes.
class SilentServer : public harness::ProgramTest,
                     public ::testing::WithParamInterface<harness::Ending> {};

TEST_P(SilentServer, QuitEndsWithZeroWithinASecond) {
    SKIP_UNDER_WINE("Wine's driver opens its server on a thread of Wine's own");
    harness::TempDir dir;
    const std::string path = (dir.path() / "native").string();
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 8), 0);
    const harness::Bytes png = harness::readShipped("bg.png").value_or(harness::Bytes{});
    const auto picture = harness::decodePicture(png);
    ASSERT_TRUE(picture);
    start({{"data/bg.png", png},
           {"data/coppermoth.xm", harness::readShipped("coppermoth.xm").value()}},
          {{"PULSE_SERVER", "unix:" + path}});
    ASSERT_NE(shown(*picture), 0u);
    const harness::Ended end = endAfter(GetParam());
    close(listener);
    EXPECT_EQ(end.how, "exit 0");
    std::printf("ended %lld ms after the request\n", (long long)end.took.count());
    EXPECT_EQ(output(), "");
}

INSTANTIATE_TEST_SUITE_P(Endings, SilentServer, ::testing::ValuesIn(harness::endings),
                         [](const auto& info) { return std::string(info.param.name); });

// --- a lost server comes back ---

class RestartedServer : public ServerFault,
                        public ::testing::WithParamInterface<AudioServerKind> {};

TEST_P(RestartedServer, SoundResumesWhereTheSongWas) {
    SKIP_WITHOUT_SERVER(GetParam());
    startPlaying(GetParam());
    if (HasFatalFailure())
        return;
    // Played for a while, then lost, with the program's stream, for long
    // enough that the pauses between tries reach their longest. Meanwhile
    // the program uses little more CPU than while it played.
    const pid_t pid = app.process().pid();
    const double playing = coresOver(pid, milliseconds(2000));
    const auto kill = steady_clock::now();
    sound->kill();
    recording.stop();
    // 3.7 s in all: pauses doubling past their cap would come at 3.2 and
    // 6.4 s, and miss the server's return by more than the bound.
    std::this_thread::sleep_for(milliseconds(500));
    const double gone = coresOver(pid, milliseconds(3200));
    std::printf("%s: %.3f cores while playing, %.3f while the server was gone\n",
                harness::describe(GetParam()).c_str(), playing, gone);
    EXPECT_LE(gone, playing + extraCores);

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
    const auto reference = harness::toInt16(
        harness::openmptLooped(song, harness::deviceRate, 30 * rate, harness::songReadFrames));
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
    // A few lines on standard error at most, not one a try.
    EXPECT_LE(lineCount(app.errors()), errorLines) << app.errors();
}

INSTANTIATE_TEST_SUITE_P(Servers, RestartedServer,
                         ::testing::Values(AudioServerKind::pulseaudio, AudioServerKind::pipewire),
                         [](const auto& info) { return harness::describe(info.param); });

// --- PipeWire through ALSA ---

// The library's ALSA output, to PipeWire's PulseAudio front end through
// ALSA's pulse plugin, as a desktop routes ALSA: restarted under it, the
// stream in error is noticed and opened again, with no spinning meanwhile
// (SDL's ALSA driver took a whole core and wrote snd_pcm_recover's message
// 35,000 times a second there) and sound back within 2 s.
class AlsaRoute : public ServerFault {};

TEST_F(AlsaRoute, ARestartedPipeWireIsPlayedAgainWithoutSpinning) {
    SKIP_UNDER_WINE("ALSA is Linux's");
    SKIP_WITHOUT_SERVER(AudioServerKind::pipewire);
    sound = std::make_unique<AudioServer>(AudioServerKind::pipewire);
    harness::TempDir dir;
    const std::string server = "unix:" + sound->socketPath().string();
    const std::string config =
        dir.write("asound.conf", harness::asBytes("pcm.!default { type pulse server \"" + server +
                                                  "\" }\n"
                                                  "ctl.!default { type pulse server \"" +
                                                  server + "\" }\n"))
            .string();
    // No PulseAudio server where the library looks first: ALSA it is.
    startPlaying(AudioServerKind::pipewire,
                 {{"PULSE_SERVER", "unix:/nonexistent/server"}, {"ALSA_CONFIG_PATH", config}});
    if (HasFatalFailure())
        return;
    const pid_t pid = app.process().pid();
    const double playing = coresOver(pid, milliseconds(2000));
    sound->kill();
    recording.stop();
    std::this_thread::sleep_for(milliseconds(500));
    const double gone = coresOver(pid, milliseconds(1500));
    ASSERT_TRUE(sound->start()) << sound->error();
    const auto back = steady_clock::now();
    harness::Recording again;
    ASSERT_TRUE(again.start(*sound, harness::deviceRate)) << again.error();
    ASSERT_TRUE(
        harness::waitUntil([&] { return again.soundFrames() > 0; }, harness::soundServerStartBound))
        << "nothing heard after the server came back";
    const milliseconds heard = since(back);
    const double after = coresOver(pid, milliseconds(2000));
    std::printf("%.3f cores while playing, %.3f while PipeWire was gone, %.3f once back; heard "
                "%lld ms after it\n",
                playing, gone, after, (long long)heard.count());
    EXPECT_LT(heard, comeBackBound + milliseconds(1000)) << "with the sink's first latency";
    EXPECT_LE(gone, playing + extraCores);
    EXPECT_LE(after, playing + extraCores);
    EXPECT_LE(lineCount(app.errors()), errorLines) << app.errors();
    EXPECT_EQ(closeWindow(), "exit 0");
}

} // namespace
