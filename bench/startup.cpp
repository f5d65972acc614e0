// Start-up: from exec to the first frame whose window shows the picture, and
// to the first non-silent audio frame, for the real program against a
// minimal one that only loads the same PNG and opens the same window, and
// against the real program without its song (what the song costs the first
// frame). The three take turns, in an order that rotates. The programs carry
// a preloaded stamp library; sound goes where SETTING says.
//
//   bench_startup STAMPS.so PROGRAM MINIMAL WORKDIR [RUNS [LOG [SETTING]]]
//
// SETTING is where the sound goes: disk (SDL's disk driver into our pipe,
// the default), none (no audio device at all: SDL tries every driver) or
// pulse (a PulseAudio server of our own, which SDL finds by itself).
//
// The video driver comes from the environment (DISPLAY, or SDL_VIDEODRIVER).
#include "audio/audioserver.h"
#include "audio/disk.h"
#include "files.h"
#include "process/process.h"
#include "stats.h"
#include "x/observer.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <poll.h>
#include <raftsound.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr double timeoutSeconds = 10;

long long nowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

std::map<std::string, long long> readMarks(const std::string& path) {
    std::map<std::string, long long> marks;
    std::istringstream in(harness::readText(path));
    std::string name;
    long long at;
    while (in >> name >> at)
        marks.emplace(name, at);
    return marks;
}

struct Run {
    bool ok = false;
    std::map<std::string, double> marks; // every stamp, ms after exec
    double picture = 0;                  // the stamp of the first flip that shows it
    double observed = -1;                // when a watcher outside first saw the picture on screen
    double audio = -1;                   // when the first non-silent frame came out of the pipe
    double audioInStream = -1;           // ms of audio before the first sound, in the stream
};

// Runs `program` in `dir` (where its data/ is) until it shows the picture and,
// when `wantAudio`, plays its first sound.
Run runOnce(const std::string& program, const std::string& dir, const std::string& stamps,
            const std::string& marks, const std::string& fifo, const std::string& log,
            const harness::Observer& observer, const harness::Environment& audioEnv,
            bool wantAudio) {
    std::filesystem::remove(marks);
    harness::Environment env{{"LD_PRELOAD", stamps}, {"BENCH_MARKS", marks}};
    env.insert(env.end(), audioEnv.begin(), audioEnv.end());

    // Open before the child does, so its open for writing never blocks.
    const int audio = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    Run run;
    harness::Process child;
    const long long start = nowNs();
    if (!child.start({program}, dir, env, log, log)) {
        std::printf("cannot start %s: %s\n", program.c_str(), child.error().c_str());
        std::exit(1);
    }
    long long audioAt = -1, observedAt = -1;
    long long bytes = 0;
    std::vector<std::int16_t> chunk(16384);
    while (double(nowNs() - start) * 1e-9 < timeoutSeconds) {
        pollfd p{audio, POLLIN, 0};
        poll(&p, 1, 1);
        ssize_t n;
        while ((n = read(audio, chunk.data(), chunk.size() * 2)) > 0) {
            const long long t = nowNs();
            for (ssize_t i = 0; audioAt < 0 && i < n / 2; ++i)
                if (chunk[i] != 0) {
                    audioAt = t;
                    run.audioInStream = double(bytes / 2 + i) / 2 / 44.1;
                }
            bytes += n;
        }
        if (observedAt < 0 && observer.showsPicture())
            observedAt = nowNs();
        const auto m = readMarks(marks);
        if (m.count("picture") && observedAt >= 0 && (!wantAudio || audioAt >= 0)) {
            run.ok = true;
            for (const auto& [name, at] : m)
                run.marks[name] = double(at - start) * 1e-6;
            run.picture = run.marks["picture"];
            run.observed = double(observedAt - start) * 1e-6;
            if (audioAt >= 0)
                run.audio = double(audioAt - start) * 1e-6;
            break;
        }
    }
    child.signal(SIGKILL);
    child.wait(harness::milliseconds(5000));
    close(audio);
    // Give the X server a moment to drop the old client before the next one.
    usleep(100000);
    return run;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::printf(
            "usage: bench_startup STAMPS.so PROGRAM MINIMAL WORKDIR [RUNS [LOG [SETTING]]]\n");
        return 2;
    }
    const std::string stamps = std::filesystem::absolute(argv[1]);
    const std::string programPath = std::filesystem::absolute(argv[2]);
    const std::string minimalPath = std::filesystem::absolute(argv[3]);
    const int runs = argc > 5 ? std::atoi(argv[5]) : 20;
    if (chdir(argv[4]) != 0) {
        std::printf("cannot enter %s\n", argv[4]);
        return 1;
    }
    const harness::TempDir scratch;
    const std::string fifo = scratch.path() / "audio";
    const std::string marks = scratch.path() / "marks";
    // What the programs print, kept for a look when a run fails.
    const std::string log = argc > 6 ? argv[6] : "/dev/null";
    if (mkfifo(fifo.c_str(), 0600) != 0) {
        std::printf("cannot make %s: %s\n", fifo.c_str(), std::strerror(errno));
        return 1;
    }

    // The same program and picture without the song: the window, the
    // picture and silence.
    const std::string workdir = std::filesystem::current_path();
    const std::string songless = scratch.path() / "songless";
    std::filesystem::create_directories(songless + "/data");
    std::filesystem::create_symlink(workdir + "/data/bg.png", songless + "/data/bg.png");

    // Where the sound goes. The first non-silent audio is timed only where
    // it comes out of our pipe.
    const std::string setting = argc > 7 ? argv[7] : "disk";
    harness::Environment audioEnv;
    bool hearsAudio = false;
    std::unique_ptr<harness::AudioServer> server;
    const std::string noRuntime = scratch.path() / "runtime";
    if (setting == "disk") {
        audioEnv = harness::diskAudio(fifo);
        hearsAudio = true;
    } else if (setting == "none") {
        // SDL left to try every driver, with no server to find and no card:
        // a runtime directory of nobody's, no server named.
        std::filesystem::create_directories(noRuntime);
        audioEnv = {{"SDL_AUDIODRIVER", std::nullopt},
                    {"XDG_RUNTIME_DIR", noRuntime},
                    {"PULSE_SERVER", std::nullopt}};
    } else if (setting == "pulse") {
        // A PulseAudio server of our own with a null sink, and SDL left to
        // find it as it would on a desktop.
        server = std::make_unique<harness::AudioServer>(harness::AudioServerKind::pulseaudio);
        if (!server->start()) {
            std::printf("cannot start PulseAudio: %s\n", server->error().c_str());
            return 1;
        }
        audioEnv = server->clientEnvironment();
        audioEnv.emplace_back("SDL_AUDIODRIVER", std::nullopt);
    } else {
        std::printf("unknown setting %s: disk, none or pulse\n", setting.c_str());
        return 2;
    }
    std::printf("# setting %s\n", setting.c_str());

    harness::Observer observer;
    if (!observer.open("data/bg.png")) {
        std::printf("cannot watch the X server for data/bg.png\n");
        return 1;
    }

    const auto runProgram = [&] {
        return runOnce(programPath, workdir, stamps, marks, fifo, log, observer, audioEnv,
                       hearsAudio);
    };
    const auto runMinimal = [&] {
        return runOnce(minimalPath, workdir, stamps, marks, fifo, log, observer, audioEnv, false);
    };
    const auto runSongless = [&] {
        return runOnce(programPath, songless, stamps, marks, fifo, log, observer, audioEnv, false);
    };

    // One of each first, not counted: the page cache and the X server warm up.
    runProgram();
    runMinimal();
    runSongless();

    std::map<std::string, std::vector<double>> program, minimal, nosong, perRound;
    int failed = 0;
    // A round with a run that never showed its picture is retried, and counted.
    for (int i = 0; int(perRound["picture_ratio"].size()) < runs && i < 2 * runs; ++i) {
        Run a, b, c; // program, minimal, program without the song
        switch (i % 3) {
        case 0:
            a = runProgram(), b = runMinimal(), c = runSongless();
            break;
        case 1:
            b = runMinimal(), c = runSongless(), a = runProgram();
            break;
        default:
            c = runSongless(), a = runProgram(), b = runMinimal();
        }
        if (!a.ok || !b.ok || !c.ok) {
            ++failed;
            continue;
        }
        std::printf("# round %d: program picture %.1f ms, seen %.1f ms, sound %.1f ms; "
                    "minimal picture %.1f ms, seen %.1f ms; without the song picture %.1f ms\n",
                    i, a.picture, a.observed, a.audio, b.picture, b.observed, c.picture);
        for (const auto& [name, at] : a.marks)
            program[name].push_back(at);
        for (const auto& [name, at] : b.marks)
            minimal[name].push_back(at);
        for (const auto& [name, at] : c.marks)
            nosong[name].push_back(at);
        program["seen"].push_back(a.observed);
        minimal["seen"].push_back(b.observed);
        nosong["seen"].push_back(c.observed);
        perRound["picture_ratio"].push_back(a.picture / b.picture);
        perRound["seen_ratio"].push_back(a.observed / b.observed);
        perRound["song_delays_picture_ms"].push_back(a.picture - c.picture);
        perRound["song_load_ms"].push_back(a.marks["song_loaded"] - a.marks["sound_open"]);
        // Where the program's extra time goes, step by step, against the
        // minimal program's same steps in the same round.
        perRound["step_libraries_ms"].push_back(a.marks["main"] - b.marks["main"]);
        perRound["step_picture_load_ms"].push_back((a.marks["loaded"] - a.marks["main"]) -
                                                   (b.marks["loaded"] - b.marks["main"]));
        perRound["step_sdl_init_ms"].push_back((a.marks["sdl_init"] - a.marks["loaded"]) -
                                               (b.marks["sdl_init"] - b.marks["loaded"]));
        perRound["step_window_ms"].push_back((a.marks["window"] - a.marks["sdl_init"]) -
                                             (b.marks["window"] - b.marks["sdl_init"]));
        perRound["step_fsound_init_ms"].push_back(a.marks["sound_open"] - a.marks["sound_start"]);
        perRound["step_first_frame_ms"].push_back((a.picture - a.marks["playing"]) -
                                                  (b.picture - b.marks["window"]));
        perRound["seen_after_stamp_ms"].push_back(a.observed - a.picture);
        if (a.audio >= 0) { // heard only where it comes out of our pipe
            perRound["sound_ms"].push_back(a.audio);
            perRound["sound_after_picture_ms"].push_back(a.audio - a.picture);
            perRound["sound_after_seen_ms"].push_back(a.audio - a.observed);
            perRound["silence_in_stream_ms"].push_back(a.audioInStream);
        }
    }

    // figure, median, minimum, maximum (milliseconds, or a plain ratio)
    auto row = [](const char* name, const std::vector<double>& v) {
        std::printf("%s\t%.2f\t%.2f\t%.2f\n", name, harness::median(v), harness::minimum(v),
                    harness::maximum(v));
    };
    const std::size_t counted = perRound["picture_ratio"].size();
    std::printf("# %zu rounds counted, %d failed and retried\n", counted, failed);
    // Every stamp, in the order the program reaches them; "main" is where
    // the program's own code begins, after loading and linking.
    for (const char* name : {"main", "loaded", "sdl_init", "window", "sound_start", "sound_open",
                             "song_loaded", "playing", "picture", "seen"}) {
        if (program.count(name))
            row(("program_" + std::string(name) + "_ms").c_str(), program[name]);
        if (minimal.count(name))
            row(("minimal_" + std::string(name) + "_ms").c_str(), minimal[name]);
        if (nosong.count(name))
            row(("nosong_" + std::string(name) + "_ms").c_str(), nosong[name]);
    }
    for (const auto& [name, v] : perRound)
        row(name.c_str(), v);
    return int(counted) == runs ? 0 : 1;
}
