// The C interface of the shared library, as the program sees it.
#include "media/songs.h"
#include "module.h"
#include "noise.h"
#include "pngwriter.h"
#include "process/process.h"

#include <SDL.h>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <raftsound.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Encodes a 16 by 8 picture of one even grey, three bytes a pixel, so 384 bytes of 0x7f. The
// result is a well-formed file of another kind, not damaged data.
harness::Bytes picture() {
    generators::Picture p;
    p.width = 16;
    p.height = 8;
    p.pixels.assign(16 * 8 * 3, 0x7f);
    return generators::encodePng(p);
}

TEST(SoundLoad, RefusesBrokenFilesWithoutCrashing) {
    // Files cut short or with sizes that do not add up are libopenmpt's to
    // judge (imperfect_song_test); these it refuses too.
    const harness::Bytes tune = harness::tune();
    // The inputs run from nothing at all to 100000 zero bytes. The head of 17 bytes is exactly the
    // text "Extended Module: " that an XM file begins with, so 50 bytes reach a little way into
    // the header that follows it.
    const struct {
        const char* name;
        harness::Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"one byte", {'E'}},
        {"magic only", harness::head(tune, 17)},
        {"truncated fixed header", harness::head(tune, 50)},
        {"random bytes", generators::Noise(1).bytes(4096)},
        {"random bytes after the magic",
         [&] {
             // The start is genuine and everything after it is noise, 2017 bytes in all, so a
             // check of the opening text alone would take this for a song.
             harness::Bytes b = harness::head(tune, 17);
             const harness::Bytes rest = generators::Noise(2).bytes(2000);
             b.insert(b.end(), rest.begin(), rest.end());
             return b;
         }()},
        {"a picture", picture()},
        {"zeros", harness::Bytes(100000, 0)},
    };
    harness::TempDir dir;
    // Each case is written under the same name, ending in .xm, so nothing but the contents can
    // decide the outcome.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FMUSIC_LoadSong(dir.write("song.xm", c.bytes).c_str()), nullptr);
    }
    EXPECT_EQ(FMUSIC_LoadSong((dir.path() / "missing.xm").c_str()), nullptr);
    EXPECT_EQ(FMUSIC_LoadSong(dir.path().c_str()), nullptr) << "a directory";
    // A directory named like a song, so the refusal has to come from what the path is rather than
    // from how it ends.
    std::filesystem::create_directory(dir.path() / "dir.xm");
    EXPECT_EQ(FMUSIC_LoadSong((dir.path() / "dir.xm").c_str()), nullptr);
    EXPECT_EQ(FMUSIC_LoadSong(""), nullptr);
    EXPECT_EQ(FMUSIC_LoadSong(nullptr), nullptr);
}

// FSOUND_Init is not called here, yet each control call has to report 1: a song takes its orders
// whether or not a device is there to play it.
TEST(SoundLoad, LoadsSongsWithoutAnAudioDevice) {
    const harness::Bytes tune = harness::tune();
    harness::Bytes trailing = tune;
    trailing.insert(trailing.end(), 300, 0xAA);                         // appended junk is harmless
    const harness::Bytes short1 = harness::head(tune, tune.size() - 1); // as libopenmpt opens it
    harness::TempDir dir;
    for (const harness::Bytes& bytes : {tune, harness::loud(), trailing, short1}) {
        FMUSIC_SONG* song = FMUSIC_LoadSong(dir.write("song.xm", bytes).c_str());
        // An assertion, not an expectation, because the calls below would otherwise go on with a
        // null song.
        ASSERT_NE(song, nullptr);
        EXPECT_EQ(FMUSIC_PlaySong(song), 1);
        EXPECT_EQ(FMUSIC_SetPaused(song, 1), 1);
        EXPECT_EQ(FMUSIC_SetPaused(song, 0), 1);
        EXPECT_EQ(FMUSIC_SetMasterVolume(song, 128), 1);
        // 128 is half volume, so 999 is far above full. The call must still succeed; the level
        // that results is not looked at here.
        EXPECT_EQ(FMUSIC_SetMasterVolume(song, 999), 1);
        EXPECT_EQ(FMUSIC_StopSong(song), 1);
    }
}

TEST(SoundLoad, AHugeFileIsJudgedByItsFirstBytes) {
    // A sparse 4 GiB file of zeros is refused from its first bytes, with
    // no more memory than before; a song with megabytes after it still
    // loads whole. In a child, whose peak memory is its own.
    harness::TempDir dir;
    const std::filesystem::path huge = dir.write("huge.xm", {});
    std::filesystem::resize_file(huge, std::uintmax_t(4) << 30);
    harness::Bytes padded = harness::tune();
    padded.insert(padded.end(), std::size_t(8) << 20, 0x55);
    const std::string big = dir.write("big.xm", padded).string();
    const harness::ChildResult child = harness::runInChild([&] {
        const auto peakKiB = [] {
            rusage usage{};
            getrusage(RUSAGE_SELF, &usage);
            return usage.ru_maxrss;
        };
        const long before = peakKiB();
        SDL_SetError("stale");
        const bool refused = FMUSIC_LoadSong(huge.c_str()) == nullptr;
        const std::string reason = SDL_GetError();
        const long grown = peakKiB() - before;
        FMUSIC_SONG* song = FMUSIC_LoadSong(big.c_str());
        std::printf("refused=%d grown=%s big=%d\n%s", refused,
                    grown < 32 * 1024 ? "little" : "much", song && FMUSIC_PlaySong(song) == 1,
                    reason.c_str());
        std::exit(0);
    });
    EXPECT_EQ(child.status, 0);
    EXPECT_EQ(child.out, "refused=1 grown=little big=1\nraftsound: cannot open " + huge.string() +
                             ": not a module libopenmpt reads");
}

TEST(SoundInit, ADeviceThreadThatCannotStartSaysWhy) {
    // No thread may be made: FSOUND_Init fails with the system's own words,
    // carried from the exception to SDL_GetError.
    const harness::ChildResult child = harness::runInChild([&] {
        // Root may make threads past any limit; nobody may not.
        if (geteuid() == 0 && setuid(65534) != 0)
            _exit(10);
        const rlimit none{0, 0};
        if (setrlimit(RLIMIT_NPROC, &none) != 0)
            _exit(11);
        SDL_SetError("stale");
        const int init = FSOUND_Init(RAFTSOUND_RATE, 32, 0);
        std::printf("init=%d %s", init, SDL_GetError());
        // No exit handlers: LeakSanitizer's would need a thread too.
        std::fflush(stdout);
        _exit(0);
    });
    EXPECT_EQ(child.status, 0);
    EXPECT_EQ(child.out, std::string("init=0 raftsound: ") + std::strerror(EAGAIN));
}

TEST(SoundInit, TriesOnlyTheBackEndsItShouldAndSaysWhyNoneOpened) {
    // In a process of its own: no PulseAudio server and an ALSA with no
    // device, as every unit test has. ALSA is tried, never JACK or sndio; a
    // libcubeb that cannot be loaded is a try that fails with its reason,
    // and songs load all the same.
    harness::TempDir dir;
    const std::string song = dir.write("tune.xm", harness::tune()).string();
    const std::string ours = "init: 0 raftsound: cannot open the audio device: ";
    const char* asan = std::getenv("ASAN_OPTIONS");
    const struct {
        const char* what;
        const char* hidden;
        std::string reason;
    } cases[] = {
        {"no output", nullptr, "ALSA's default device does not open: "},
        {"no libcubeb", CUBEB_SONAME, std::string("cannot load ") + CUBEB_SONAME},
    };
    for (const auto& c : cases) {
        const auto tries = dir.path() / (std::string(c.what) + ".tries");
        const harness::Ran ran =
            harness::run({SOUND_LOAD_RUN, "--init", song}, harness::commandBound,
                         {{"LD_PRELOAD", BACKEND_WATCH},
                          {"RAFTLAMP_BACKEND_LOG", tries.string()},
                          {"RAFTLAMP_HIDE_LIBRARY",
                           c.hidden ? std::optional<std::string>(c.hidden) : std::nullopt},
                          // The watch comes before a sanitizer's runtime.
                          {"ASAN_OPTIONS", std::string(asan ? asan : "") + (asan ? ":" : "") +
                                               "verify_asan_link_order=0"}});
        ASSERT_TRUE(ran.end.exited(0)) << c.what << ": " << ran.end.describe() << "\n" << ran.out;
        const std::string init = ran.out.substr(0, ran.out.find('\n'));
        EXPECT_EQ(init.substr(0, ours.size() + c.reason.size()), ours + c.reason) << c.what;
        EXPECT_NE(ran.out.find(song + ": loaded\n"), std::string::npos) << c.what << "\n"
                                                                        << ran.out;
        EXPECT_EQ(std::filesystem::exists(tries) ? harness::readText(tries) : "", "") << c.what;
    }
}

TEST(SoundLoad, NullSongCallsDoNothingAndFail) {
    EXPECT_EQ(FMUSIC_PlaySong(nullptr), 0);
    EXPECT_EQ(FMUSIC_StopSong(nullptr), 0);
    EXPECT_EQ(FMUSIC_SetMasterVolume(nullptr, 128), 0);
    // Pausing and resuming are both tried, as the flag must not change the answer for a null song.
    EXPECT_EQ(FMUSIC_SetPaused(nullptr, 1), 0);
    EXPECT_EQ(FMUSIC_SetPaused(nullptr, 0), 0);
}

TEST(SoundInit, RefusesRatesItCannotRender) {
    // 7999 and 192001 lie one step outside the range of 8000 to 192000, so a limit that is off by
    // one shows up. Zero and a negative rate must fail as well.
    for (int rate : {0, -44100, 7999, 192001})
        EXPECT_EQ(FSOUND_Init(rate, 32, 0), 0) << rate;
}

// What SDL_GetError() says after a call that fails; a stale reason from
// before the call would show as it is.
std::string reasonAfter(const std::function<bool()>& failingCall) {
    // SDL keeps its error text until something replaces it, so this known text tells a call that
    // set no reason from one that did.
    SDL_SetError("stale");
    // The callable answers true when the library call failed. If it succeeded, the text returned
    // here matches no expected reason, and the comparison fails with a clear message.
    if (!failingCall())
        return "(the call succeeded)";
    // The return type is std::string, so SDL's text is copied before the next case overwrites it.
    return SDL_GetError();
}

TEST(SoundErrors, EachFailureLeavesItsReason) {
    harness::TempDir dir;
    const std::string junk = dir.write("junk.xm", generators::Noise(3).bytes(4096)).string();
    const std::string missing = (dir.path() / "missing.xm").string();
    const std::string folder = dir.path().string();
    const std::string empty = dir.write("empty.xm", {}).string();
    const std::string pipe = (dir.path() / "pipe.xm").string();
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // Songs with a good header and a body no module has, read no further
    // (sparse: they take no room).
    const auto huge = [&](const char* name, std::uintmax_t size) {
        const std::string path = dir.write(name, harness::tune()).string();
        std::filesystem::resize_file(path, size);
        return path;
    };
    const std::string over = huge("over.xm", raftsound::songLimit + 1);
    const std::string fourGiB = huge("4gib.xm", std::uintmax_t(4) << 30);
    const std::string tooLarge = ": larger than any module (over 128 MiB)";
    auto loadFails = [](const char* path) { return [path] { return !FMUSIC_LoadSong(path); }; };
    const struct {
        const char* what;
        std::function<bool()> call;
        std::string reason;
    } cases[] = {
        {"missing file", loadFails(missing.c_str()),
         "raftsound: cannot open " + missing + ": No such file or directory"},
        {"directory", loadFails(folder.c_str()),
         "raftsound: cannot open " + folder + ": not a regular file"},
        {"junk", loadFails(junk.c_str()),
         "raftsound: cannot open " + junk + ": not a module libopenmpt reads"},
        {"empty file", loadFails(empty.c_str()),
         "raftsound: cannot open " + empty + ": not a module libopenmpt reads"},
        {"named pipe", loadFails(pipe.c_str()),
         "raftsound: cannot open " + pipe + ": not a regular file"},
        {"just too large", loadFails(over.c_str()), "raftsound: cannot open " + over + tooLarge},
        {"4 GiB", loadFails(fourGiB.c_str()), "raftsound: cannot open " + fourGiB + tooLarge},
        {"null path", loadFails(nullptr), "raftsound: null path"},
        {"play", [] { return !FMUSIC_PlaySong(nullptr); }, "raftsound: null song"},
        {"stop", [] { return !FMUSIC_StopSong(nullptr); }, "raftsound: null song"},
        {"volume", [] { return !FMUSIC_SetMasterVolume(nullptr, 1); }, "raftsound: null song"},
        {"pause", [] { return !FMUSIC_SetPaused(nullptr, 1); }, "raftsound: null song"},
        {"low rate", [] { return !FSOUND_Init(7999, 32, 0); },
         "raftsound: rate 7999 Hz is outside 8000 to 192000"},
        {"high rate", [] { return !FSOUND_Init(192001, 32, 0); },
         "raftsound: rate 192001 Hz is outside 8000 to 192000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reasonAfter(c.call), c.reason) << c.what;
}

TEST(SoundStart, AHostThatBlocksSIGTERMTakesItWithSigwait) {
    // The library's thread starts before main; a host that blocks SIGTERM
    // first thing and sends itself one at once must find it pending for its
    // sigwait, never taken by a thread of the library's (killing it).
    for (int run = 0; run < 20; ++run) {
        const harness::Ran ran = harness::run({SOUND_START_RUN, "signals"});
        ASSERT_TRUE(ran.end.exited(0)) << ran.end.describe() << " in run " << run << "\n"
                                       << ran.out;
        EXPECT_EQ(ran.out, "took SIGTERM\n") << run;
    }
}

TEST(SoundStart, ClosedStandardStreamsAreNeverTheLibrarysDescriptors) {
    // Started with standard streams closed, the host finds each of them
    // /dev/null at main's first instruction, before anything of the
    // library's could land there; those open stay as they were.
    harness::TempDir dir;
    const std::string ours = std::filesystem::read_symlink("/proc/self/fd/1").string();
    for (const std::vector<int>& closed : {std::vector<int>{0, 1, 2}, {0}, {1}, {2}, {1, 2}}) {
        for (int run = 0; run < 10; ++run) {
            const std::filesystem::path out = dir.path() / "found";
            std::filesystem::remove(out);
            std::fflush(nullptr);
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                for (int fd : closed)
                    close(fd);
                execl(SOUND_START_RUN, SOUND_START_RUN, "descriptors", out.c_str(), nullptr);
                _exit(127);
            }
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            std::string expected;
            for (int fd = 0; fd <= 2; ++fd) {
                const bool wasClosed = std::find(closed.begin(), closed.end(), fd) != closed.end();
                expected +=
                    (wasClosed
                         ? std::string("/dev/null")
                         : std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd))
                               .string()) +
                    "\n";
            }
            EXPECT_EQ(harness::readText(out), expected)
                << "closed: " << closed.size() << " run " << run << " (ours: " << ours << ")";
        }
    }
}

TEST(SoundStart, TheFirstLoadWaitsForTheStartUpThread) {
    // In a fresh process the first load comes while the library's thread is
    // still preparing (libcubeb, some milliseconds, then libopenmpt's
    // tables); a missing file is refused at once, so only the wait can have
    // let that thread load libcubeb by then.
    harness::TempDir dir;
    for (int run = 0; run < 5; ++run) {
        const harness::Ran ran = harness::run({SOUND_LOAD_RUN, (dir.path() / "none.xm").string()});
        ASSERT_TRUE(ran.end.exited(0)) << ran.end.describe() << "\n" << ran.out;
        EXPECT_EQ(ran.out.substr(0, ran.out.find('\n')), "libcubeb: loaded") << run;
    }
}

TEST(SoundStart, AChildForkedWhileTheLibraryPreparesLoadsAndPlays) {
    // A host that forks while the library's thread builds libopenmpt's
    // tables: the child inherits nothing half done (its first module would
    // wait for good on a set-up that no thread of its own finishes), and
    // loads and plays a song.
    harness::TempDir dir;
    const std::string song = dir.write("tune.xm", harness::tune()).string();
    for (int run = 0; run < 10; ++run) {
        const harness::Ran ran = harness::run({SOUND_START_RUN, "fork", song}, harness::endBound);
        ASSERT_TRUE(ran.end.exited(0)) << ran.end.describe() << " in run " << run << "\n"
                                       << ran.out;
        // (A sanitizer's exit may add lines of its own.)
        EXPECT_EQ(ran.out.substr(0, ran.out.find('\n') + 1), "child: played\n") << run;
    }
}

TEST(SoundLoad, ASongTurnedIntoAPipeWhileItLoadsNeverHoldsTheLoad) {
    // The path is, turn by turn, the song and a pipe that nobody writes
    // (each put in its place at once): each load gives the song or a
    // reason, and none waits for a writer.
    harness::TempDir dir;
    const std::filesystem::path path = dir.path() / "song.xm", real = dir.path() / "real.xm";
    dir.write("real.xm", harness::tune());
    std::vector<std::string> command{SOUND_LOAD_RUN};
    constexpr int loads = 300;
    for (int i = 0; i < loads; ++i)
        command.push_back(path.string());
    const harness::Ran ran = [&] {
        const harness::FlippingPath flipping(path, real);
        return harness::run(command, harness::milliseconds(60000));
    }();
    ASSERT_TRUE(ran.end.exited(0)) << ran.end.describe();
    std::istringstream lines(ran.out);
    std::string line;
    int answers = 0;
    while (std::getline(lines, line))
        answers += line.rfind(path.string() + ": ", 0) == 0;
    EXPECT_EQ(answers, loads) << ran.out;
    // And with the song left in its place, it loads.
    std::filesystem::remove(path);
    std::filesystem::create_hard_link(real, path);
    const harness::Ran last = harness::run({SOUND_LOAD_RUN, path.string()});
    EXPECT_NE(last.out.find(path.string() + ": loaded\n"), std::string::npos) << last.out;
}

TEST(SoundLoad, ShortJunkReadsNoUninitialisedMemory) {
    // libopenmpt's loaders read uninitialised memory on some short junk;
    // its header probe keeps them away from it.
    if (SANITIZED)
        GTEST_SKIP() << "built with a sanitizer: valgrind cannot run it";
    const harness::Ran version = harness::run({"valgrind", "--version"});
    // rfind from position 0 can match at the very start only, so this asks whether the output
    // begins with "valgrind-".
    if (!version.end.exited(0) || version.out.rfind("valgrind-", 0) != 0)
        GTEST_SKIP() << "valgrind is not installed";
    harness::TempDir dir;
    // An error found by memcheck turns the exit status into 99, which the check for 0 below
    // catches. Its report goes to a log file, leaving the program's own output free for the search
    // at the end. These five entries come before the song paths.
    std::vector<std::string> command{"valgrind", "--tool=memcheck", "--error-exitcode=99",
                                     "--log-file=" + (dir.path() / "memcheck.log").string(),
                                     SOUND_LOAD_RUN};
    generators::Noise noise(7);
    // Each size gives two files, one of bare noise and one with the XM text before the same noise:
    // size 1 makes files of 1 and 18 bytes, size 600 of 600 and 617.
    for (std::size_t size : {1, 4, 17, 64, 600}) {
        harness::Bytes junk = noise.bytes(size);
        command.push_back(dir.write("noise-" + std::to_string(size), junk).string());
        const std::string magic = "Extended Module: ";
        junk.insert(junk.begin(), magic.begin(), magic.end());
        command.push_back(dir.write("xm-" + std::to_string(size), junk).string());
    }
    // Memcheck slows a program down many times over, hence the limit of two minutes.
    const harness::Ran ran = harness::run(command, harness::milliseconds(120000));
    const std::string log = harness::readText(dir.path() / "memcheck.log");
    EXPECT_TRUE(ran.end.exited(0)) << ran.end.describe() << "\n" << log;
    EXPECT_NE(log.find("ERROR SUMMARY: 0 errors"), std::string::npos) << log;
    // Index 5 is the first song path, after the five fixed entries. Finding each path with its
    // refusal shows that the program got through all ten files, as a clean log alone would not.
    for (std::size_t i = 5; i < command.size(); ++i)
        EXPECT_NE(ran.out.find(command[i] + ": raftsound: cannot open"), std::string::npos)
            << command[i] << " was not refused:\n"
            << ran.out;
}

} // namespace
