// The library through SDL's disk audio driver, in child processes: what the
// device is given, and how the process ends.
#include "audio/disk.h"
#include "audio/fifo.h"
#include "media/songs.h"
#include "process/process.h"

#include <SDL.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <raftsound.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using Frames = std::vector<std::int16_t>;

constexpr std::size_t bufferFrames = harness::deviceBufferFrames;

std::string outputFile() {
    const char* path = std::getenv("SDL_DISKAUDIOFILE");
    return path ? path : "";
}

Frames readOutput() {
    return harness::readRaw(outputFile());
}

// The output in runs of sound between silent buffers, in order.
std::vector<Frames> soundRuns(const Frames& out) {
    std::vector<Frames> runs;
    bool inRun = false;
    for (std::size_t at = 0; at + 2 * bufferFrames <= out.size(); at += 2 * bufferFrames) {
        const auto from = out.begin() + std::ptrdiff_t(at);
        const auto to = from + std::ptrdiff_t(2 * bufferFrames);
        const bool silent = std::all_of(from, to, [](std::int16_t v) { return v == 0; });
        if (!silent && !inRun)
            runs.emplace_back();
        if (!silent)
            runs.back().insert(runs.back().end(), from, to);
        inRun = !silent;
    }
    return runs;
}

class DiskAudio : public testing::Test {
protected:
    void SetUp() override {
        // Each case writes a file of its own, so cases can run side by side.
        setenv("SDL_DISKAUDIOFILE", (dir.path() / "out.raw").c_str(), 1);
        song = dir.write("tune.xm", tuneBytes);
        ASSERT_FALSE(song.empty());
    }

    harness::Bytes tuneBytes = harness::tune();
    harness::TempDir dir;
    std::string song;
};

TEST_F(DiskAudio, WritesTheSongAsRenderedAndEndsCleanlyAfterQuit) {
    const harness::ChildResult child = harness::runInChild([&] {
        if (FSOUND_Init(RAFTSOUND_RATE, 32, 0) != 1 || FSOUND_Init(RAFTSOUND_RATE, 32, 0) != 1)
            _exit(10);
        FMUSIC_SONG* s = FMUSIC_LoadSong(song.c_str());
        if (!s || FMUSIC_PlaySong(s) != 1)
            _exit(11);
        SDL_Delay(800);
        // As the program's quit path does: SDL_Quit, then the exit, which
        // closes the device, with everything of ours still allocated.
        SDL_Quit();
        std::exit(0);
    });
    ASSERT_EQ(child.status, 0);

    const Frames out = readOutput();
    // Silence only before the song starts: no gap, nothing lost or repeated.
    // How soon it starts depends on the machine's load, so only enough song
    // to show that is asked for.
    const harness::Comparison c = harness::compare(out, tuneBytes);
    ASSERT_TRUE(c.equal()) << "not the song after leading silence: " << c.describe();
    EXPECT_GE(c.frames, c.leading + 8 * bufferFrames) << "too little song";
}

TEST_F(DiskAudio, PauseWritesSilenceAndResumesOnTheNextFrame) {
    const harness::ChildResult child = harness::runInChild([&] {
        FSOUND_Init(RAFTSOUND_RATE, 32, 0);
        FMUSIC_SONG* s = FMUSIC_LoadSong(song.c_str());
        FMUSIC_PlaySong(s);
        SDL_Delay(300);
        FMUSIC_SetPaused(s, 1);
        SDL_Delay(300);
        FMUSIC_SetPaused(s, 0);
        SDL_Delay(300);
        SDL_Quit();
        std::exit(0);
    });
    ASSERT_EQ(child.status, 0);

    const harness::Buffers out = harness::splitBuffers(readOutput());
    const std::size_t leading = std::size_t(
        std::find_if(out.silence.begin(), out.silence.end(),
                     [i = std::size_t(0)](std::size_t at) mutable { return at != i++; }) -
        out.silence.begin());
    EXPECT_GE(out.silence.size() - leading, 5u) << "no pause in the output";
    EXPECT_TRUE(out.sound == harness::deviceFrames(tuneBytes, out.sound.size() / 2));
}

TEST_F(DiskAudio, StopHoldsUntilTheNextPlay) {
    const harness::ChildResult child = harness::runInChild([&] {
        FSOUND_Init(RAFTSOUND_RATE, 32, 0);
        FMUSIC_SONG* s = FMUSIC_LoadSong(song.c_str());
        FMUSIC_PlaySong(s);
        SDL_Delay(300);
        FMUSIC_StopSong(s);
        FMUSIC_SetPaused(s, 0); // a stopped song stays stopped
        SDL_Delay(300);
        FMUSIC_PlaySong(s);
        SDL_Delay(300);
        SDL_Quit();
        std::exit(0);
    });
    ASSERT_EQ(child.status, 0);

    const Frames out = readOutput();
    const std::vector<Frames> runs = soundRuns(out);
    ASSERT_EQ(runs.size(), 2u) << "the song, silence, the song again";
    for (const Frames& run : runs)
        EXPECT_TRUE(run == harness::deviceFrames(tuneBytes, run.size() / 2)) << "each from the top";
    const std::size_t silent =
        out.size() / (2 * bufferFrames) - (runs[0].size() + runs[1].size()) / (2 * bufferFrames);
    EXPECT_GE(silent, 5u) << "buffers of silence in all";
}

TEST_F(DiskAudio, OpensTheRateItIsAsked) {
    for (int rate : {22050, 48000}) {
        SCOPED_TRACE(rate);
        const harness::ChildResult child = harness::runInChild([&] {
            if (FSOUND_Init(rate, 32, 0) != 1)
                _exit(10);
            FMUSIC_PlaySong(FMUSIC_LoadSong(song.c_str()));
            SDL_Delay(300);
            SDL_Quit();
            std::exit(0);
        });
        ASSERT_EQ(child.status, 0);
        const Frames out = readOutput();
        const harness::Comparison c = harness::compare(out, tuneBytes, rate);
        EXPECT_TRUE(c.equal()) << "not the song at " << rate << " Hz: " << c.describe();
    }
}

TEST_F(DiskAudio, RendersAtTheRateTheDeviceGives) {
    // Through SDL's ALSA driver to a device that takes one rate only, and
    // records what it gets.
    const struct { int asked, device; } cases[] = {{RAFTSOUND_RATE, 48000}, {48000, 32000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.asked) + " Hz asked, " + std::to_string(c.device) + " given");
        const std::filesystem::path out = dir.path() / "alsa.raw";
        std::filesystem::remove(out);
        const std::filesystem::path config = dir.write(
            "asound.conf",
            harness::asBytes("pcm_type.raftlamp_recorder { lib \"" ALSA_RECORDER
                             "\" }\npcm.!default { type raftlamp_recorder file \"" +
                             out.string() + "\" rate " + std::to_string(c.device) + " }\n"));
        const harness::ChildResult child = harness::runInChild([&] {
            setenv("SDL_AUDIODRIVER", "alsa", 1);
            setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
            if (FSOUND_Init(c.asked, 32, 0) != 1)
                _exit(10);
            FMUSIC_PlaySong(FMUSIC_LoadSong(song.c_str()));
            SDL_Delay(400);
            SDL_Quit();
            std::exit(0);
        });
        ASSERT_EQ(child.status, 0);
        const harness::Comparison heard =
            harness::compare(harness::readRaw(out), tuneBytes, c.device);
        EXPECT_TRUE(heard.equal()) << "not the song at the device's rate: " << heard.describe();
    }
}

TEST_F(DiskAudio, AsksTheDeviceForItsBufferSize) {
    // The disk driver writes one buffer, of the size the library asked for,
    // per write delay, and never sooner: over a run it can have written no
    // more than one buffer per delay gone by, and one more.
    constexpr int delayMs = 100;
    const harness::ChildResult child = harness::runInChild([&] {
        setenv("SDL_DISKAUDIODELAY", std::to_string(delayMs).c_str(), 1);
        const auto start = std::chrono::steady_clock::now();
        FSOUND_Init(RAFTSOUND_RATE, 32, 0);
        FMUSIC_PlaySong(FMUSIC_LoadSong(song.c_str()));
        SDL_Delay(550);
        SDL_Quit();
        const auto elapsed = std::chrono::steady_clock::now() - start;
        std::printf("%lld\n",
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
        std::exit(0);
    });
    ASSERT_EQ(child.status, 0);
    const std::size_t elapsedMs = std::stoul(child.out);
    const std::size_t frames = readOutput().size() / 2;
    EXPECT_EQ(frames % bufferFrames, 0u) << frames;
    EXPECT_GE(frames, bufferFrames);
    EXPECT_LE(frames, bufferFrames * (elapsedMs / delayMs + 1)) << "in " << elapsedMs << " ms";
}

TEST_F(DiskAudio, ExitWhileStillPlayingIsClean) {
    // Without SDL_Quit the audio thread is still running while the process
    // tears down; the library must stay out of its way. With no write delay
    // the callback runs back to back, so any overlap with the teardown shows.
    for (int delay : {0, 50, 200}) {
        const harness::ChildResult child = harness::runInChild([&] {
            setenv("SDL_DISKAUDIODELAY", "0", 1);
            FSOUND_Init(RAFTSOUND_RATE, 32, 0);
            FMUSIC_PlaySong(FMUSIC_LoadSong(song.c_str()));
            SDL_Delay(Uint32(delay));
            std::exit(0);
        });
        EXPECT_EQ(child.status, 0) << delay;
    }
}

TEST_F(DiskAudio, InitFailsWhenNoDeviceOpensAndSongsStillLoad) {
    const struct {
        const char* what;
        const char* driver;
        const char* file;
        bool takenFirst;    // the process opened SDL's one device itself
        const char* reason; // what SDL_GetError() says then, up to SDL's own words
    } cases[] = {
        {"unknown driver", "no-such-driver", nullptr, false,
         "raftsound: cannot open the audio device: "},
        {"unwritable output", "disk", "/nonexistent-dir/out.raw", false,
         "raftsound: cannot open the audio device: "},
        {"device already taken", "disk", nullptr, true,
         "raftsound: the audio device is already open elsewhere"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const harness::ChildResult child = harness::runInChild([&] {
            setenv("SDL_AUDIODRIVER", c.driver, 1);
            if (c.file)
                setenv("SDL_DISKAUDIOFILE", c.file, 1);
            if (c.takenFirst) {
                SDL_AudioSpec other{};
                other.freq = 22050;
                other.format = AUDIO_S16SYS;
                other.channels = 2;
                other.samples = 512;
                other.callback = [](void*, Uint8* stream, int len) { SDL_memset(stream, 0, len); };
                if (SDL_Init(SDL_INIT_AUDIO) < 0 || SDL_OpenAudio(&other, nullptr) < 0)
                    _exit(10);
            }
            SDL_SetError("stale");
            const int init = FSOUND_Init(RAFTSOUND_RATE, 32, 0);
            const std::string reason = SDL_GetError();
            FMUSIC_SONG* s = FMUSIC_LoadSong(song.c_str());
            std::printf("init=%d audio=%d song=%d play=%d\n%s\n", init,
                        SDL_WasInit(SDL_INIT_AUDIO) != 0, s != nullptr, FMUSIC_PlaySong(s),
                        reason.c_str());
            std::fflush(stdout);
            SDL_Quit();
            std::exit(0);
        });
        EXPECT_EQ(child.status, 0);
        const std::string line = child.out.substr(0, child.out.find('\n') + 1);
        EXPECT_EQ(line,
                  std::string("init=0 audio=") + (c.takenFirst ? "1" : "0") + " song=1 play=1\n");
        // Ours first; SDL's own reason after it, where SDL gave one.
        const std::string reason = child.out.substr(line.size());
        EXPECT_EQ(reason.substr(0, std::strlen(c.reason)), c.reason);
        if (!c.takenFirst) {
            EXPECT_GT(reason.size(), std::strlen(c.reason) + 1) << reason;
        }
    }
}

TEST_F(DiskAudio, ADeviceThatNeverOpenedIsNotTriedAgain) {
    // The output's folder appears only after FSOUND_Init failed on it.
    const std::filesystem::path later = dir.path() / "later";
    const harness::ChildResult child = harness::runInChild([&] {
        setenv("SDL_DISKAUDIOFILE", (later / "out.raw").c_str(), 1);
        const int init = FSOUND_Init(RAFTSOUND_RATE, 32, 0);
        FMUSIC_PlaySong(FMUSIC_LoadSong(song.c_str()));
        std::filesystem::create_directory(later);
        SDL_Delay(1500);
        std::printf("init=%d\n", init);
        std::exit(0);
    });
    EXPECT_EQ(child.status, 0);
    EXPECT_EQ(child.out, "init=0\n");
    EXPECT_FALSE(std::filesystem::exists(later / "out.raw")) << "opened after all";
}

// What a song was doing when its device went, and what is done to it once
// the device is back.
struct Kept {
    const char* what;
    void (*before)(FMUSIC_SONG* s); // before the device goes
    void (*after)(FMUSIC_SONG* s);  // a while after it is back
    float gain;                     // the level the song comes back at
    bool fromTop;                   // whether it comes back from its top
};

TEST_F(DiskAudio, ALostDeviceComesBackWithEachSongAsItWas) {
    if (RAFTLAMP_TSAN_BUILD)
        GTEST_SKIP() << "ThreadSanitizer cannot follow threads in a child forked from a parent "
                        "with threads (this one's FIFO readers)";
    const Kept cases[] = {
        {"playing", nullptr, nullptr, 1.0f, false},
        {"paused", [](FMUSIC_SONG* s) { FMUSIC_SetPaused(s, 1); },
         [](FMUSIC_SONG* s) { FMUSIC_SetPaused(s, 0); }, 1.0f, false},
        {"stopped", [](FMUSIC_SONG* s) { FMUSIC_StopSong(s); },
         [](FMUSIC_SONG* s) { FMUSIC_PlaySong(s); }, 1.0f, true},
        {"half volume", [](FMUSIC_SONG* s) { FMUSIC_SetMasterVolume(s, 128); }, nullptr, 0.5f,
         false},
    };
    const std::filesystem::path fifo = dir.path() / "device";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    setenv("SDL_DISKAUDIOFILE", fifo.c_str(), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Open before the fork, so the child's open for writing finds it;
        // read only after, as no thread may run at the fork.
        harness::FifoReader first(fifo);
        ASSERT_TRUE(first.opened());
        std::optional<harness::FifoReader> second;
        // The first reader goes 0.8 s in: the device's next write fails. A
        // second one comes 0.3 s later.
        std::thread swap;
        const auto meanwhile = [&] {
            first.start();
            swap = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(800));
                first.close();
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                second.emplace(fifo);
                second->start();
            });
        };
        const int inherited = first.descriptor();
        const harness::ChildResult child = harness::runInChild(
            [&] {
                close(inherited);
                if (FSOUND_Init(RAFTSOUND_RATE, 32, 0) != 1)
                    _exit(10);
                FMUSIC_SONG* s = FMUSIC_LoadSong(song.c_str());
                if (FMUSIC_PlaySong(s) != 1)
                    _exit(11);
                SDL_Delay(400);
                if (c.before)
                    c.before(s);
                SDL_Delay(1400);
                if (c.after)
                    c.after(s);
                SDL_Delay(800);
                std::exit(0);
            },
            meanwhile);
        swap.join();
        EXPECT_EQ(child.status, 0);
        ASSERT_TRUE(second && second->opened());
        second->close();

        const harness::Buffers before = harness::splitBuffers(first.samples());
        const harness::Buffers after = harness::splitBuffers(second->samples());
        const auto expected = harness::toInt16(
            harness::openmptLooped(tuneBytes, RAFTSOUND_RATE, 4 * RAFTSOUND_RATE, bufferFrames),
            c.gain);
        // Its first 10 buffers (0.23 s) come before anything is done to it.
        harness::Buffers start = before;
        start.sound.resize(std::min(start.sound.size(), 10 * 2 * bufferFrames));
        ASSERT_EQ(harness::soundOffset(start, harness::deviceFrames(tuneBytes, RAFTSOUND_RATE)), 0)
            << "not the song before the device went";
        ASSERT_FALSE(after.sound.empty()) << "no sound after the device came back";
        const long heard = long(before.sound.size() / (2 * bufferFrames));
        const long at = harness::soundOffset(after, expected);
        if (c.fromTop) {
            EXPECT_EQ(at, 0);
        } else if (c.after) {
            // Held while the device went and came back: nothing was lost.
            EXPECT_EQ(at, heard);
        } else {
            // At most what was still in the pipe (16 buffers) and the buffer
            // whose write failed are gone.
            EXPECT_GE(at, heard);
            EXPECT_LE(at, heard + 17);
        }
        // Paused or stopped, it stayed silent until told otherwise.
        if (c.after)
            EXPECT_GE(after.silence.size(), 10u);
        else
            EXPECT_LE(after.silence.size(), 1u);
    }
}

} // namespace
