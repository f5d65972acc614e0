// The library in child processes, playing into a PulseAudio server of the
// test's own whose null sink runs at the library's rate and passes the
// samples on untouched: what the sink is given, and how the process ends,
// when the server is there, missing, lost, refusing, or never answering.
#include "audio/audioserver.h"
#include "audio/desktopaudio.h"
#include "audio/disk.h"
#include "audio/sink.h"
#include "bounds.h"
#include "device.h"
#include "media/render.h"
#include "media/songs.h"
#include "process/process.h"

#include <SDL.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <raftsound.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using harness::AudioServer;
using harness::AudioServerKind;
using harness::milliseconds;
using Clock = std::chrono::steady_clock;
using harness::alignAt;
using harness::exact;
using harness::firstSound;
using harness::longestSilence;
using harness::Samples;
using harness::slice;

constexpr int rate = harness::deviceRate;
constexpr std::size_t bufferFrames = harness::deviceBufferFrames;
using harness::comeBackBound;
// Against a hang only: a busy machine may be slow, never this slow.
constexpr milliseconds hangBound(20000);

milliseconds since(Clock::time_point from) {
    return std::chrono::duration_cast<milliseconds>(Clock::now() - from);
}

// The child's environment, as a program started with it would have it.
void useEnvironment(const harness::Environment& env) {
    for (const auto& [name, value] : env) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
}

// The sound from the first frame that is not silent is the song from its
// top, sample for sample. A stream that joins a sink already running may
// lose its first block (20 ms here) from the sink's monitor, which cannot be
// rewound as the sink is: the first sound may be up to 2048 frames in.
::testing::AssertionResult fromTheTop(const Samples& recording, std::size_t from,
                                      const Samples& reference) {
    const std::size_t at = firstSound(recording, from);
    const harness::Alignment found = alignAt(recording, at, rate / 4, reference);
    const long songFrame = long(at) - found.offset;
    if (exact(found, rate / 4) && songFrame >= 0 && songFrame <= 2048)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the sound from frame " << at
                                         << " is not the song from its top: " << found.describe();
}

// The frames the sink has played of a song, in real time.
bool waitForSound(const harness::Recording& r, std::size_t frames, milliseconds timeout) {
    return harness::waitUntil([&] { return r.soundFrames() >= frames; }, timeout);
}

// Ours and cubeb's threads, all but the one calling.
std::vector<pid_t> otherThreads() {
    std::vector<pid_t> tids;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.' && pid_t(std::atoi(entry->d_name)) != gettid())
                tids.push_back(pid_t(std::atoi(entry->d_name)));
        closedir(dir);
    }
    return tids;
}

// A thread's blocked signals, from /proc.
unsigned long long blockedSignals(pid_t tid) {
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("SigBlk:", 0) == 0)
            return std::stoull(line.substr(7), nullptr, 16);
    return 0;
}

bool blocks(unsigned long long mask, int sig) {
    return (mask >> (sig - 1)) & 1;
}

// A socket where a PulseAudio server should be that takes connections and
// never says a word; -1 when it cannot be made.
int silentServer(const fs::path& at) {
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, at.c_str(), sizeof address.sun_path - 1);
    if (listener >= 0 &&
        (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
         listen(listener, 8) != 0)) {
        close(listener);
        return -1;
    }
    return listener;
}

class SoundDevice : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(songPath.empty());
        std::string why;
        shipped = harness::readShipped("coppermoth.xm", &why).value_or(harness::Bytes{});
        ASSERT_FALSE(shipped.empty()) << why;
        shippedPath = dir.write("coppermoth.xm", shipped);
    }

    void TearDown() override {
        if (HasFailure() && started)
            std::printf("--- sound server ---\n%s", server.log().c_str());
    }

    // The server, and the sink's monitor recorded from then on.
    void startServer() { startServer(recording); }
    void startServer(harness::Recording& into) {
        ASSERT_TRUE(server.start()) << server.error();
        started = true;
        ASSERT_TRUE(into.start(server, rate)) << into.error();
        // Recording keeps the sink at its shortest latency: a stream that
        // came before would wait up to 2 s for the sink's first request.
        ASSERT_TRUE(harness::waitUntil([&] { return into.frames() > 0; }, hangBound))
            << "the sink's monitor gives nothing";
    }

    Samples reference(const harness::Bytes& song, std::size_t seconds, float gain = 1.0f) {
        return harness::toInt16(harness::openmptLooped(song, rate, seconds * std::size_t(rate),
                                                       harness::songReadFrames),
                                gain);
    }

    harness::Bytes tuneBytes = harness::tune();
    harness::TempDir dir;
    std::string songPath = dir.write("tune.xm", tuneBytes);
    harness::Bytes shipped;
    std::string shippedPath;
    AudioServer server{AudioServerKind::pulseaudio};
    bool started = false;
    harness::Recording recording;
};

// --- what the sink is given ---

TEST_F(SoundDevice, PlaysTheSongAsRenderedAndEndsCleanlyAfterQuit) {
    startServer();
    const harness::ChildResult child = harness::runInChild([&] {
        useEnvironment(server.clientEnvironment());
        if (FSOUND_Init(rate, 32, 0) != 1 || FSOUND_Init(rate, 32, 0) != 1)
            _exit(10);
        FMUSIC_SONG* s = FMUSIC_LoadSong(shippedPath.c_str());
        if (!s || FMUSIC_PlaySong(s) != 1)
            _exit(11);
        SDL_Delay(3000);
        // As the program's quit path does: SDL_Quit, then the exit, which
        // closes the device, with everything of ours still allocated.
        SDL_Quit();
        std::exit(0);
    });
    ASSERT_EQ(child.status, 0);
    const Samples out = recording.stop();
    const Samples ref = reference(shipped, 6);
    EXPECT_TRUE(fromTheTop(out, 0, ref));
    // A second of it, a second in, sample for sample.
    const harness::Alignment found = alignAt(out, firstSound(out) + rate, rate, ref);
    EXPECT_TRUE(exact(found, rate)) << found.describe() << " in " << out.size() / 2
                                    << " frames, sound from " << firstSound(out);
}

TEST_F(SoundDevice, PauseHoldsThePlaceAndStopStartsAfresh) {
    startServer();
    const struct {
        const char* what;
        void (*hold)(FMUSIC_SONG*);
        void (*release)(FMUSIC_SONG*);
        bool fromTop;
    } cases[] = {
        {"pause", [](FMUSIC_SONG* s) { FMUSIC_SetPaused(s, 1); },
         [](FMUSIC_SONG* s) { FMUSIC_SetPaused(s, 0); }, false},
        // A stopped song stays stopped when unpaused, and plays from its top.
        {"stop",
         [](FMUSIC_SONG* s) {
             FMUSIC_StopSong(s);
             FMUSIC_SetPaused(s, 0);
         },
         [](FMUSIC_SONG* s) { FMUSIC_PlaySong(s); }, true},
    };
    const Samples ref = reference(shipped, 8);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = recording.frames();
        const harness::ChildResult child = harness::runInChild([&] {
            useEnvironment(server.clientEnvironment());
            FSOUND_Init(rate, 32, 0);
            FMUSIC_SONG* s = FMUSIC_LoadSong(shippedPath.c_str());
            FMUSIC_PlaySong(s);
            SDL_Delay(2000);
            c.hold(s);
            SDL_Delay(600);
            c.release(s);
            SDL_Delay(2000);
            std::exit(0);
        });
        ASSERT_EQ(child.status, 0);
        const Samples out = recording.samples();
        const std::size_t start = firstSound(out, before);
        const auto [gap, length] = longestSilence(out, start + rate);
        ASSERT_GE(length, 10 * bufferFrames) << "no silence in the sound";
        const harness::Alignment held = alignAt(out, gap - rate / 2, rate / 2, ref);
        ASSERT_TRUE(exact(held, rate / 2)) << "before: " << held.describe();
        if (c.fromTop) {
            EXPECT_TRUE(fromTheTop(out, gap + length, ref));
        } else {
            const harness::Alignment resumed = alignAt(out, gap + length, rate / 2, ref);
            ASSERT_TRUE(exact(resumed, rate / 2)) << "after: " << resumed.describe();
            // Nothing lost or repeated: the song is later by the silence.
            EXPECT_EQ(resumed.offset - held.offset, long(length));
        }
    }
}

TEST_F(SoundDevice, OpensTheRateItIsAsked) {
    // The stream the server gets is at the rate asked, whatever the sink's.
    startServer();
    for (int asked : {8000, 22050, 48000, 192000}) {
        SCOPED_TRACE(asked);
        std::string streamFormat;
        const harness::ChildResult child = harness::runInChild(
            [&] {
                useEnvironment(server.clientEnvironment());
                const int init = FSOUND_Init(asked, 32, 0);
                FMUSIC_PlaySong(FMUSIC_LoadSong(songPath.c_str()));
                // Until the test has seen the stream.
                harness::waitUntil([&] { return fs::exists(dir.path() / "seen"); }, hangBound);
                std::printf("%d", init);
                std::exit(0);
            },
            [&] {
                harness::waitUntil(
                    [&] {
                        streamFormat = harness::run({"pactl", "list", "short", "sink-inputs"},
                                                    milliseconds(5000), server.clientEnvironment())
                                           .out;
                        return !streamFormat.empty();
                    },
                    hangBound);
                dir.write("seen", {});
            });
        fs::remove(dir.path() / "seen");
        EXPECT_EQ(child.out, "1");
        EXPECT_NE(streamFormat.find("s16le 2ch " + std::to_string(asked) + "Hz"), std::string::npos)
            << streamFormat;
    }
}

TEST_F(SoundDevice, PlaysOnAtWhateverRateTheDeviceGives) {
    // Through ALSA, with no PulseAudio server, to a device that takes one
    // rate only and records what it gets: whatever rate is asked, the song
    // renders at the device's, in one stream that is never reopened, with
    // nothing lost. Several seconds each, so that a watchdog measuring the
    // stream against the rate asked would have closed it. Each case in a
    // child of its own, one after another: a device of 192 kHz renders four
    // times the frames, and a dozen at once on a busy machine would starve.
    constexpr int seconds = 4;
    struct Case {
        int asked, device;
        fs::path out, streams;
        pid_t pid = -1;
    };
    std::vector<Case> cases;
    for (int device : {192000, 48000, 8000})
        for (int asked : {8000, rate, 48000, 192000})
            cases.push_back({asked, device, {}, {}});
    for (Case& c : cases) {
        const std::string name = std::to_string(c.asked) + "-" + std::to_string(c.device);
        c.out = dir.path() / (name + ".raw");
        c.streams = dir.path() / (name + ".streams");
        const fs::path config = dir.write(
            name + ".conf", harness::asBytes("pcm_type.raftlamp_recorder { lib \"" ALSA_RECORDER
                                             "\" }\npcm.!default { type raftlamp_recorder file \"" +
                                             c.out.string() + "\" streams \"" + c.streams.string() +
                                             "\" rate " + std::to_string(c.device) + " }\n"));
        std::fflush(nullptr);
        c.pid = fork();
        ASSERT_GE(c.pid, 0);
        if (c.pid == 0) {
            setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
            if (FSOUND_Init(c.asked, 32, 0) != 1)
                _exit(10);
            FMUSIC_PlaySong(FMUSIC_LoadSong(songPath.c_str()));
            // Until the device has had the seconds of the song.
            const std::uintmax_t wanted = 4 * (std::uintmax_t(c.device) * seconds);
            const bool played = harness::waitUntil(
                [&] {
                    std::error_code error;
                    return fs::file_size(c.out, error) >= wanted;
                },
                hangBound * 2);
            SDL_Quit();
            std::exit(played ? 0 : 11);
        }
        SCOPED_TRACE(std::to_string(c.asked) + " Hz asked, " + std::to_string(c.device) + " given");
        int status = 0;
        ASSERT_EQ(waitpid(c.pid, &status, 0), c.pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        EXPECT_EQ(harness::readText(c.streams), "stream\n") << "the stream was opened again";
        const harness::Heard heard =
            harness::heardAsRendered(harness::readRaw(c.out), tuneBytes, c.device);
        EXPECT_TRUE(heard.equal()) << "not the song at the device's rate: " << heard.describe();
        EXPECT_EQ(heard.lost, 0u) << heard.describe();
        EXPECT_GE(heard.frames, std::size_t(c.device) * (seconds - 1)) << heard.describe();
    }
}

TEST_F(SoundDevice, TheStreamStartsWithTheFirstSong) {
    // FSOUND_Init opens the output and leaves it unstarted: nothing is
    // queued ahead of a song, so the song's first frame is the stream's
    // first. Through PulseAudio the stream waits corked, however long, and
    // is never taken for a lost one; through ALSA, to a device that
    // records, nothing is written before the song plays.
    startServer();
    {
        SCOPED_TRACE("PulseAudio");
        std::string before, later;
        const harness::ChildResult child = harness::runInChild(
            [&] {
                useEnvironment(server.clientEnvironment());
                if (FSOUND_Init(rate, 32, 0) != 1)
                    _exit(10);
                FMUSIC_SONG* s = FMUSIC_LoadSong(shippedPath.c_str());
                harness::waitUntil([&] { return fs::exists(dir.path() / "seen"); }, hangBound);
                FMUSIC_PlaySong(s);
                harness::waitUntil([&] { return fs::exists(dir.path() / "heard"); }, hangBound);
                std::exit(0);
            },
            [&] {
                const auto streams = [&] {
                    return harness::run({"pactl", "list", "sink-inputs"}, milliseconds(5000),
                                        server.clientEnvironment())
                        .out;
                };
                harness::waitUntil(
                    [&] {
                        before = streams();
                        return before.find("Corked:") != std::string::npos;
                    },
                    hangBound);
                // Longer than the watchdog lets a started stream stay silent:
                // one not started is not judged, and stays as it is.
                std::this_thread::sleep_for(milliseconds(raftsound::device::silentMs + 1000));
                later = streams();
                dir.write("seen", {});
                waitForSound(recording, rate, hangBound);
                dir.write("heard", {});
            });
        EXPECT_EQ(child.status, 0);
        EXPECT_NE(before.find("Corked: yes"), std::string::npos) << before;
        EXPECT_EQ(later.substr(0, later.find('\n')), before.substr(0, before.find('\n')))
            << "the stream was opened again:\n"
            << later;
        EXPECT_NE(later.find("Corked: yes"), std::string::npos) << later;
        EXPECT_TRUE(fromTheTop(recording.stop(), 0, reference(shipped, 3)));
    }
    {
        SCOPED_TRACE("ALSA");
        const fs::path out = dir.path() / "first.raw", streams = dir.path() / "first.streams";
        const fs::path config = dir.write(
            "first.conf", harness::asBytes("pcm_type.raftlamp_recorder { lib \"" ALSA_RECORDER
                                           "\" }\npcm.!default { type raftlamp_recorder file \"" +
                                           out.string() + "\" streams \"" + streams.string() +
                                           "\" rate " + std::to_string(rate) + " }\n"));
        const harness::ChildResult child = harness::runInChild([&] {
            setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
            // The device is open once this returns: a stream started then
            // would be written to at once, while the song loads.
            if (FSOUND_Init(rate, 32, 0) != 1)
                _exit(10);
            FMUSIC_PlaySong(FMUSIC_LoadSong(songPath.c_str()));
            const bool played = harness::waitUntil(
                [&] {
                    std::error_code error;
                    return fs::file_size(out, error) >= 4 * std::uintmax_t(rate);
                },
                hangBound);
            std::exit(played ? 0 : 12);
        });
        EXPECT_EQ(child.status, 0);
        const harness::Comparison heard = harness::compare(harness::readRaw(out), tuneBytes, rate);
        EXPECT_TRUE(heard.equal()) << heard.describe();
        EXPECT_EQ(heard.leading, 0u) << "frames of silence ahead of the song";
        EXPECT_EQ(harness::readText(streams), "stream\n");
    }
}

TEST_F(SoundDevice, ThroughAlsaToPipeWireTheOutputSleepsWhilePlaying) {
    // PipeWire reached through its ALSA plugin, the server's own client
    // protocol out of reach: while the song plays, the library's threads and
    // the output's use a small share of a core. CPU time is counted, not
    // wall time, over a stretch measured in sound the sink has heard: a busy
    // machine gives a spinning thread less time, but never a sleeping one
    // more, so the bound holds there as here; a spinning output took a
    // quarter of a core and more.
    harness::DesktopAudio audio(harness::SoundRoute::alsaPipewire);
    ASSERT_TRUE(audio.server().start()) << audio.server().error();
    ASSERT_TRUE(audio.prepare()) << audio.error();
    harness::Recording heard;
    ASSERT_TRUE(heard.start(audio.server(), rate)) << heard.error();
    ASSERT_TRUE(harness::waitUntil([&] { return heard.frames() > 0; }, hangBound));
    constexpr std::size_t seconds = 4;
    const fs::path begin = dir.path() / "begin", end = dir.path() / "end";
    const harness::ChildResult child = harness::runInChild(
        [&] {
            useEnvironment(audio.programEnvironment());
            if (FSOUND_Init(rate, 32, 0) != 1)
                _exit(10);
            FMUSIC_PlaySong(FMUSIC_LoadSong(shippedPath.c_str()));
            if (!harness::waitUntil([&] { return fs::exists(begin); }, hangBound))
                _exit(11);
            const double before = harness::cpuUse(getpid()).otherThreads;
            if (!harness::waitUntil([&] { return fs::exists(end); }, hangBound))
                _exit(12);
            const double used = harness::cpuUse(getpid()).otherThreads - before;
            std::printf("%.4f", used / double(seconds));
            std::exit(0);
        },
        [&] {
            // The first second settles the stream.
            waitForSound(heard, std::size_t(rate), hangBound);
            const std::size_t from = heard.soundFrames();
            dir.write("begin", {});
            waitForSound(heard, from + seconds * std::size_t(rate), hangBound);
            dir.write("end", {});
        });
    ASSERT_EQ(child.status, 0) << child.out;
    const double share = std::atof(child.out.c_str());
    std::printf("the sound's threads used %.1f %% of a core\n", 100 * share);
    EXPECT_LE(share, 0.05) << "of a core, per second of sound heard";
}

// --- how the process ends ---

TEST_F(SoundDevice, ExitWhileStillPlayingIsClean) {
    // The callback still runs as the process tears down; the library must
    // stay out of its way.
    startServer();
    for (int delay : {0, 50, 200}) {
        const harness::ChildResult child = harness::runInChild([&] {
            useEnvironment(server.clientEnvironment());
            FSOUND_Init(rate, 32, 0);
            FMUSIC_PlaySong(FMUSIC_LoadSong(songPath.c_str()));
            SDL_Delay(Uint32(delay));
            std::exit(0);
        });
        EXPECT_EQ(child.status, 0) << delay;
    }
}

TEST_F(SoundDevice, TheExitClosesTheDevice) {
    if (RAFTLAMP_TSAN_BUILD)
        GTEST_SKIP() << "ThreadSanitizer has a thread of its own, with every signal blocked";
    // An exit handler of the child's own, registered first and so run last,
    // sees the library's threads gone: the exit closed the stream, playing
    // or not yet started, and the device thread ended itself.
    startServer();
    for (bool playing : {true, false}) {
        SCOPED_TRACE(playing ? "playing" : "no song played");
        const harness::ChildResult child = harness::runInChild([&] {
            useEnvironment(server.clientEnvironment());
            std::atexit([] {
                const bool gone =
                    harness::waitUntil([] { return otherThreads().empty(); }, milliseconds(5000));
                std::printf("%zu threads left\n", gone ? 0 : otherThreads().size());
                std::fflush(stdout);
            });
            FSOUND_Init(rate, 32, 0);
            FMUSIC_SONG* s = FMUSIC_LoadSong(songPath.c_str());
            if (playing)
                FMUSIC_PlaySong(s);
            SDL_Delay(500);
            std::exit(0);
        });
        EXPECT_EQ(child.status, 0);
        EXPECT_EQ(child.out, "0 threads left\n");
    }
}

TEST_F(SoundDevice, AfterTheExitTheCallbackRendersOnlySilence) {
    // A stalled server can hold the device thread in a stop past the exit's
    // wait, while the output's thread still asks for sound as static
    // destructors tear libopenmpt down: from the library's exit handler on,
    // the callback renders silence and never touches a song. The host's
    // output renders only when the host asks, and its stop never returns;
    // the socket where the server should be sends the library to cubeb.
    const fs::path socketPath = dir.path() / "server";
    const int listener = silentServer(socketPath);
    ASSERT_GE(listener, 0);
    const harness::Ran ran = harness::run({SOUND_EXIT_RUN, shippedPath}, hangBound,
                                          {{"PULSE_SERVER", "unix:" + socketPath.string()}});
    close(listener);
    EXPECT_TRUE(ran.end.exited(0)) << ran.end.describe();
    EXPECT_EQ(ran.out, "heard\nafter the exit: silence\n");
}

TEST_F(SoundDevice, ForkedChildrenExitAtOnce) {
    // A child forked while the callback runs must not inherit the mix lock
    // held, nor wait on a device that stayed in its parent. Many songs at a
    // high rate keep the callback busy, and the lock held, most of the time.
    startServer();
    const harness::ChildResult child = harness::runInChild([&] {
        useEnvironment(server.clientEnvironment());
        FSOUND_Init(192000, 32, 0);
        for (int i = 0; i < 16; ++i)
            FMUSIC_PlaySong(FMUSIC_LoadSong(shippedPath.c_str()));
        SDL_Delay(300);
        int hung = 0;
        for (int i = 0; i < 20; ++i) {
            const pid_t pid = fork();
            if (pid == 0)
                std::exit(0);
            int status = 0;
            const bool ended = harness::waitUntil(
                [&] { return waitpid(pid, &status, WNOHANG) == pid; }, hangBound / 4);
            if (!ended) {
                ++hung;
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
            } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                ++hung;
            }
        }
        std::printf("%d hung", hung);
        std::exit(0);
    });
    EXPECT_EQ(child.status, 0);
    EXPECT_EQ(child.out, "0 hung");
}

TEST_F(SoundDevice, AForkedChildOpensADeviceOfItsOwn) {
    // The device stayed in the parent; a child that asks for one gets its
    // own and plays into it: through ALSA, to a device that records, as
    // libpulse refuses to work in a child once its parent used it.
    startServer();
    const fs::path out = dir.path() / "child.raw";
    const fs::path config = dir.write(
        "asound.conf", harness::asBytes("pcm_type.raftlamp_recorder { lib \"" ALSA_RECORDER
                                        "\" }\npcm.!default { type raftlamp_recorder file \"" +
                                        out.string() + "\" rate " + std::to_string(rate) + " }\n"));
    const harness::ChildResult child = harness::runInChild([&] {
        useEnvironment(server.clientEnvironment());
        if (FSOUND_Init(rate, 32, 0) != 1)
            _exit(10);
        std::fflush(stdout);
        const pid_t pid = fork();
        if (pid == 0) {
            setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
            const int init = FSOUND_Init(rate, 32, 0);
            FMUSIC_SONG* s = FMUSIC_LoadSong(songPath.c_str());
            std::printf("child init=%d play=%d%s\n", init, FMUSIC_PlaySong(s),
                        init ? "" : SDL_GetError());
            std::fflush(stdout);
            const bool heard = harness::waitUntil(
                [&] {
                    std::error_code error;
                    return fs::file_size(out, error) >= 4 * std::uintmax_t(rate);
                },
                hangBound);
            std::exit(heard ? 0 : 11);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        std::exit(WIFEXITED(status) ? WEXITSTATUS(status) : 20);
    });
    EXPECT_EQ(child.status, 0);
    EXPECT_EQ(child.out, "child init=1 play=1\n");
    const harness::Heard heard = harness::heardAsRendered(harness::readRaw(out), tuneBytes, rate);
    EXPECT_TRUE(heard.equal()) << heard.describe();
}

TEST_F(SoundDevice, OnlyTheProgramsThreadTakesItsSignals) {
    if (RAFTLAMP_TSAN_BUILD)
        GTEST_SKIP() << "ThreadSanitizer has a thread of its own, with every signal blocked";
    // Every thread of the library's and cubeb's blocks the signals that are
    // the program's to take, and none blocks those a crash raises there.
    startServer();
    const harness::ChildResult child = harness::runInChild([&] {
        useEnvironment(server.clientEnvironment());
        FSOUND_Init(rate, 32, 0);
        FMUSIC_PlaySong(FMUSIC_LoadSong(songPath.c_str()));
        SDL_Delay(300);
        const std::vector<pid_t> threads = otherThreads();
        std::printf("%zu threads\n", threads.size());
        for (pid_t tid : threads) {
            const unsigned long long mask = blockedSignals(tid);
            for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGPIPE})
                if (!blocks(mask, sig))
                    std::printf("%s reaches a thread\n", strsignal(sig));
            for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS})
                if (blocks(mask, sig))
                    std::printf("%s is blocked on a thread\n", strsignal(sig));
        }
        std::exit(0);
    });
    EXPECT_EQ(child.status, 0);
    const std::string first = child.out.substr(0, child.out.find('\n') + 1);
    EXPECT_NE(first, "0 threads\n") << "no thread to look at";
    EXPECT_EQ(child.out.substr(first.size()), "");
}

// --- no server, a lost one, one that refuses ---

TEST_F(SoundDevice, InitFailsWithItsReasonWhenNoDeviceOpens) {
    // No server, and an ALSA with no device: the reason is the library's,
    // with cubeb's word on the try after it; songs load and play all the
    // same, and the reason a later call leaves is that call's own, never
    // one of the device thread's tries behind it.
    const harness::ChildResult child = harness::runInChild([&] {
        SDL_SetError("stale");
        const int init = FSOUND_Init(rate, 32, 0);
        const std::string reason = SDL_GetError();
        FMUSIC_SONG* s = FMUSIC_LoadSong(songPath.c_str());
        const int play = FMUSIC_PlaySong(s);
        SDL_SetError("mine");
        SDL_Delay(1500); // tries go on behind
        std::printf("init=%d audio=%d song=%d play=%d %s\n%s\n", init,
                    SDL_WasInit(SDL_INIT_AUDIO) != 0, s != nullptr, play, SDL_GetError(),
                    reason.c_str());
        std::fflush(stdout);
        SDL_Quit();
        std::exit(0);
    });
    EXPECT_EQ(child.status, 0);
    const std::string line = child.out.substr(0, child.out.find('\n') + 1);
    EXPECT_EQ(line, "init=0 audio=0 song=1 play=1 mine\n");
    const std::string reason = child.out.substr(line.size());
    const std::string ours = "raftsound: cannot open the audio device: ";
    EXPECT_EQ(reason.substr(0, ours.size()), ours) << reason;
    EXPECT_GT(reason.size(), ours.size() + 1) << reason;
}

TEST_F(SoundDevice, AServerThatNeverAnswersLeavesInitSucceeding) {
    // A socket where the server should be that takes the connection and
    // never says a word: the open is still pending when FSOUND_Init stops
    // waiting, which counts as open; and the exit does not wait for it.
    const fs::path socketPath = dir.path() / "silent";
    const int listener = silentServer(socketPath);
    ASSERT_GE(listener, 0);
    const auto forked = Clock::now();
    const harness::ChildResult child = harness::runInChild([&] {
        close(listener);
        setenv("PULSE_SERVER", ("unix:" + socketPath.string()).c_str(), 1);
        SDL_SetError("stale");
        const int init = FSOUND_Init(rate, 32, 0);
        std::printf("init=%d %s", init, SDL_GetError());
        std::exit(0);
    });
    close(listener);
    EXPECT_EQ(child.status, 0);
    EXPECT_EQ(child.out, "init=1 stale");
    EXPECT_LT(since(forked), hangBound);
}

TEST_F(SoundDevice, AServerMissingAtStartIsPlayedOnceItArrives) {
    // FSOUND_Init fails and says so, and the library keeps trying: the song
    // is heard from its top soon after the server comes.
    // The library finds the server only through a link made once the
    // recording runs, so that none of the song plays before it does.
    const fs::path link = dir.path() / "server";
    Clock::time_point ready;
    milliseconds took{};
    bool heard = false;
    const harness::ChildResult child = harness::runInChild(
        [&] {
            useEnvironment(server.clientEnvironment());
            setenv("PULSE_SERVER", ("unix:" + link.string()).c_str(), 1);
            const int init = FSOUND_Init(rate, 32, 0);
            FMUSIC_PlaySong(FMUSIC_LoadSong(shippedPath.c_str()));
            harness::waitUntil([&] { return fs::exists(dir.path() / "heard"); }, hangBound);
            std::printf("init=%d", init);
            std::exit(0);
        },
        [&] {
            std::this_thread::sleep_for(milliseconds(1500)); // some tries fail first
            startServer();
            fs::create_symlink(server.socketPath(), link);
            ready = Clock::now();
            heard = waitForSound(recording, 1, hangBound);
            took = since(ready);
            waitForSound(recording, rate / 2, hangBound);
            dir.write("heard", {});
        });
    EXPECT_EQ(child.status, 0);
    EXPECT_EQ(child.out, "init=0");
    ASSERT_TRUE(heard) << "nothing heard after the server came";
    std::printf("heard %lld ms after the server was ready\n", (long long)took.count());
    EXPECT_LT(took, comeBackBound + milliseconds(1000)) << "including the sink's first latency";
    const Samples out = recording.stop();
    EXPECT_TRUE(fromTheTop(out, 0, reference(shipped, 4)));
}

TEST_F(SoundDevice, ALostServerComesBackWithEachSongAsItWas) {
    // What a song was doing when its server went, and what is done to it
    // once the server is back.
    const struct {
        const char* what;
        void (*before)(FMUSIC_SONG* s); // before the server goes
        void (*after)(FMUSIC_SONG* s);  // once it is back
        float gain;                     // the level the song comes back at (exactly)
        bool fromTop;                   // whether it comes back from its top
        bool held;                      // whether it was held while away
    } cases[] = {
        {"playing", nullptr, nullptr, 1.0f, false, false},
        {"paused", [](FMUSIC_SONG* s) { FMUSIC_SetPaused(s, 1); },
         [](FMUSIC_SONG* s) { FMUSIC_SetPaused(s, 0); }, 1.0f, false, true},
        {"stopped", [](FMUSIC_SONG* s) { FMUSIC_StopSong(s); },
         [](FMUSIC_SONG* s) { FMUSIC_PlaySong(s); }, 1.0f, true, true},
        {"half volume", [](FMUSIC_SONG* s) { FMUSIC_SetMasterVolume(s, 128); }, nullptr, 0.5f,
         false, false},
    };
    ASSERT_TRUE(server.start()) << server.error();
    started = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path back = dir.path() / "back", done = dir.path() / "done";
        fs::remove(back);
        fs::remove(done);
        harness::Recording firstRecording, secondRecording;
        ASSERT_TRUE(firstRecording.start(server, rate)) << firstRecording.error();
        ASSERT_TRUE(harness::waitUntil([&] { return firstRecording.frames() > 0; }, hangBound));
        Samples first, second;
        const harness::ChildResult child = harness::runInChild(
            [&] {
                useEnvironment(server.clientEnvironment());
                if (FSOUND_Init(rate, 32, 0) != 1)
                    _exit(10);
                FMUSIC_SONG* s = FMUSIC_LoadSong(shippedPath.c_str());
                FMUSIC_PlaySong(s);
                harness::waitUntil([&] { return fs::exists(dir.path() / "playing"); }, hangBound);
                if (c.before)
                    c.before(s);
                dir.write("changed", {});
                harness::waitUntil([&] { return fs::exists(back); }, hangBound);
                if (c.after)
                    c.after(s);
                harness::waitUntil([&] { return fs::exists(done); }, hangBound);
                std::exit(0);
            },
            [&] {
                // 2 s of song, then the change, then 1 s more.
                waitForSound(firstRecording, 2 * rate, hangBound);
                dir.write("playing", {});
                harness::waitUntil([&] { return fs::exists(dir.path() / "changed"); }, hangBound);
                std::this_thread::sleep_for(milliseconds(1000));
                server.kill();
                first = firstRecording.stop();
                std::this_thread::sleep_for(milliseconds(500));
                startServer(secondRecording);
                // Heard again, then 0.3 s more before the change back.
                if (!c.after)
                    waitForSound(secondRecording, 1, hangBound);
                else
                    std::this_thread::sleep_for(milliseconds(comeBackBound));
                std::this_thread::sleep_for(milliseconds(300));
                dir.write("back", {});
                waitForSound(secondRecording, 2 * rate, hangBound);
                second = secondRecording.stop();
                dir.write("done", {});
            });
        EXPECT_EQ(child.status, 0);
        fs::remove(dir.path() / "playing");
        fs::remove(dir.path() / "changed");
        const Samples ref = reference(shipped, 10, c.gain);
        const Samples full = reference(shipped, 10);
        ASSERT_TRUE(fromTheTop(first, 0, full)) << "not the song before the server went";
        // Where the song was when the sound stopped in the first server.
        const std::size_t end = [&] {
            std::size_t last = 0;
            for (std::size_t f = 0; f < first.size() / 2; ++f)
                if (first[2 * f] || first[2 * f + 1])
                    last = f + 1;
            return last;
        }();
        // (The last moments before a kill may not all reach the recording.)
        const harness::Alignment lost = alignAt(first, end - rate * 7 / 10, rate / 2, ref);
        ASSERT_TRUE(exact(lost, rate / 2))
            << lost.describe() << "; sound to frame " << end << " of " << first.size() / 2;
        const long lostAt = long(end) - lost.offset;
        // And where it went on in the second.
        const std::size_t resumed = firstSound(second);
        ASSERT_LT(resumed, second.size() / 2) << "no sound after the server came back";
        if (c.fromTop) {
            EXPECT_TRUE(fromTheTop(second, 0, full));
            continue;
        }
        // A new stream may start with a drop-out on a busy machine.
        const harness::Alignment then = alignAt(second, resumed + rate / 2, rate / 2, ref);
        ASSERT_TRUE(exact(then, rate / 2)) << then.describe();
        const long resumedAt = long(resumed) - then.offset;
        const auto gap = longestSilence(second, resumed + rate / 2);
        EXPECT_LT(gap.second, 64u) << "a gap in the song at frame " << gap.first;
        if (c.held) {
            // Held while the server went and came back: nothing was lost.
            EXPECT_EQ(resumedAt, lostAt);
        } else {
            // At most what was on its way to the server is gone.
            EXPECT_GE(resumedAt, lostAt);
            EXPECT_LE(resumedAt, lostAt + rate / 2);
        }
    }
}

TEST_F(SoundDevice, AStreamThatDiesSoonAfterOpeningIsRetriedAtMostOnceASecond) {
    // The server takes every stream and drops it, at once or once it has
    // played a while (but less than a healthy stream's time): after the
    // first few tries, no more than one a second, and the tries never stop.
    startServer();
    const harness::Environment env = server.clientEnvironment();
    ASSERT_TRUE(
        harness::run({"pactl", "load-module", "module-cli-protocol-unix"}, milliseconds(5000), env)
            .end.exited(0));
    for (const milliseconds lived : {milliseconds(0), milliseconds(500)}) {
        SCOPED_TRACE("dropped after " + std::to_string(lived.count()) + " ms");
        fs::remove(dir.path() / "done");
        std::vector<std::pair<Clock::time_point, long>> streams;
        const harness::ChildResult child = harness::runInChild(
            [&] {
                useEnvironment(env);
                FSOUND_Init(rate, 32, 0);
                FMUSIC_PlaySong(FMUSIC_LoadSong(songPath.c_str()));
                harness::waitUntil([&] { return fs::exists(dir.path() / "done"); }, hangBound * 2);
                std::exit(0);
            },
            [&] {
                const auto start = Clock::now();
                while (since(start) < milliseconds(10000)) {
                    std::istringstream list(harness::run({"pactl", "list", "short", "sink-inputs"},
                                                         milliseconds(5000), env)
                                                .out);
                    std::string line;
                    while (std::getline(list, line)) {
                        const long index = std::atol(line.c_str());
                        if (streams.empty() || streams.back().second < index)
                            streams.emplace_back(Clock::now(), index);
                        const auto seen =
                            std::find_if(streams.begin(), streams.end(),
                                         [&](const auto& s) { return s.second == index; });
                        if (seen != streams.end() && Clock::now() - seen->first >= lived)
                            harness::run({"pacmd", "kill-sink-input", std::to_string(index)},
                                         milliseconds(5000), env);
                    }
                    std::this_thread::sleep_for(milliseconds(10));
                }
                dir.write("done", {});
            });
        EXPECT_EQ(child.status, 0);
        ASSERT_GE(streams.size(), 5u) << "the library gave up";
        // From the fifth on, 4 s or more apart in all over the next 4.
        for (std::size_t i = 4; i + 4 < streams.size(); i += 4) {
            const auto apart =
                std::chrono::duration_cast<milliseconds>(streams[i + 4].first - streams[i].first);
            EXPECT_GE(apart.count(), 4 * 900) << "streams " << i << " to " << i + 4;
        }
    }
}

TEST_F(SoundDevice, AStreamNoLongerAskedForSoundIsOpenedAgain) {
    // The program's stream moved to a suspended sink: no error, and no
    // request for sound ever again. The watchdog opens the output again,
    // on the default sink, where the song goes on.
    startServer();
    const harness::Environment env = server.clientEnvironment();
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"pactl", "load-module", "module-null-sink", "sink_name=parked"},
          std::vector<std::string>{"pactl", "suspend-sink", "parked", "1"}})
        ASSERT_TRUE(harness::run(command, milliseconds(5000), env).end.exited(0));
    milliseconds took{};
    bool again = false;
    const harness::ChildResult child = harness::runInChild(
        [&] {
            useEnvironment(env);
            FSOUND_Init(rate, 32, 0);
            FMUSIC_PlaySong(FMUSIC_LoadSong(shippedPath.c_str()));
            harness::waitUntil([&] { return fs::exists(dir.path() / "done"); }, hangBound);
            std::exit(0);
        },
        [&] {
            waitForSound(recording, rate, hangBound);
            const std::string stream =
                harness::run({"pactl", "list", "short", "sink-inputs"}, milliseconds(5000), env)
                    .out;
            harness::run(
                {"pactl", "move-sink-input", std::to_string(std::atol(stream.c_str())), "parked"},
                milliseconds(5000), env);
            const auto moved = Clock::now();
            // Some silence first, then sound again.
            const std::size_t from = recording.frames() + rate / 2;
            again = harness::waitUntil(
                [&] {
                    const Samples now = recording.samples();
                    return now.size() / 2 > from && firstSound(now, from) < now.size() / 2;
                },
                hangBound);
            took = since(moved);
            dir.write("done", {});
        });
    EXPECT_EQ(child.status, 0);
    ASSERT_TRUE(again) << "never heard again";
    std::printf("heard again %lld ms after the stream was parked\n", (long long)took.count());
    EXPECT_LT(took, milliseconds(raftsound::device::silentMs) + comeBackBound);
}

} // namespace
