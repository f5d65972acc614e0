// Start-up: from exec to the first frame whose window shows the picture, and
// to the first sound reaching the server's sink (bench/sinktap.h), for the
// real program against M0 (the same SDL calls, window and loop, no sound)
// and M1 (the same playing the song through SDL_mixer). The three take
// turns, in an order that rotates. The programs carry a preloaded stamp
// library; sound goes where SETTING says (bench/audiopath.h).
//
//   bench_startup STAMPS.so PROGRAM M0 M1 WORKDIR [RUNS [LOG [SETTING]]]
//
// The video driver comes from the environment (DISPLAY, or SDL_VIDEODRIVER).
#include "audiopath.h"
#include "files.h"
#include "process/process.h"
#include "sinktap.h"
#include "stats.h"
#include "x/observer.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <raftsound.h>
#include <sstream>
#include <string>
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
    std::map<std::string, double> cpu;   // the program's thread so far, on a CPU, ms
    std::map<std::string, double> wait;  // and waiting for one, ms
    std::map<std::string, double> marks; // every stamp, ms after exec
    double picture = 0;                  // the stamp of the first flip that shows it
    double observed = -1;                // when a watcher outside first saw the picture on screen
    double audio = -1;                   // when the first sound reached the sink
};

// Runs `program` in `dir` (where its data/ is) until it shows the picture and,
// with a `tap`, until its first sound reaches the sink.
Run runOnce(const std::string& program, const std::string& dir, const std::string& stamps,
            const std::string& marks, const std::string& log, const harness::Observer& observer,
            const harness::Environment& audioEnv, bench::SinkTap* tap) {
    std::filesystem::remove(marks);
    harness::Environment env{{"LD_PRELOAD", stamps}, {"BENCH_MARKS", marks}};
    env.insert(env.end(), audioEnv.begin(), audioEnv.end());

    Run run;
    harness::Process child;
    const long long start = nowNs();
    if (tap)
        tap->arm(start);
    if (!child.start({program}, dir, env, log, log)) {
        std::printf("cannot start %s: %s\n", program.c_str(), child.error().c_str());
        std::exit(1);
    }
    long long audioAt = -1, observedAt = -1;
    while (double(nowNs() - start) * 1e-9 < timeoutSeconds && child.running()) {
        usleep(1000);
        if (tap && audioAt < 0)
            audioAt = tap->firstSound();
        if (observedAt < 0 && observer.showsPicture())
            observedAt = nowNs();
        const auto m = readMarks(marks);
        if (m.count("picture") && observedAt >= 0 && (!tap || audioAt >= 0)) {
            run.ok = true;
            for (const auto& [name, at] : m) {
                const auto dot = name.find('.');
                if (dot == std::string::npos) {
                    if (name != "threads_before_sound") // a thread id, not a time
                        run.marks[name] = double(at - start) * 1e-6;
                } else if (name.substr(dot) == ".cpu") {
                    run.cpu[name.substr(0, dot)] = double(at) * 1e-6;
                } else {
                    run.wait[name.substr(0, dot)] = double(at) * 1e-6;
                }
            }
            run.picture = run.marks["picture"];
            run.observed = double(observedAt - start) * 1e-6;
            if (audioAt >= 0)
                run.audio = double(audioAt - start) * 1e-6;
            break;
        }
    }
    child.signal(SIGKILL);
    child.wait(harness::milliseconds(5000));
    // Give the X server a moment to drop the old client before the next one.
    usleep(100000);
    return run;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::printf(
            "usage: bench_startup STAMPS.so PROGRAM M0 M1 WORKDIR [RUNS [LOG [SETTING]]]\n");
        return 2;
    }
    const std::string stamps = std::filesystem::absolute(argv[1]);
    const std::string programPath = std::filesystem::absolute(argv[2]);
    const std::string m0Path = std::filesystem::absolute(argv[3]);
    const std::string m1Path = std::filesystem::absolute(argv[4]);
    const int runs = argc > 6 ? std::atoi(argv[6]) : 20;
    // What the programs print, kept for a look when a run fails.
    const std::string log =
        argc > 7 ? std::string(std::filesystem::absolute(argv[7])) : "/dev/null";
    if (chdir(argv[5]) != 0) {
        std::printf("cannot enter %s\n", argv[5]);
        return 1;
    }
    const harness::TempDir scratch;
    const std::string marks = scratch.path() / "marks";
    const std::string workdir = std::filesystem::current_path();

    // Where the sound goes, and where it is heard: at the server's sink.
    const std::string setting = argc > 8 ? argv[8] : "pulse";
    bench::AudioPath path;
    std::string why;
    if (!path.start(setting, &why)) {
        std::printf("%s\n", why.c_str());
        return 2;
    }
    bench::SinkTap sink;
    bench::SinkTap* tap = nullptr;
    if (path.hasSink()) {
        if (!sink.start(path.route->server(), &why)) {
            std::printf("%s\n", why.c_str());
            return 2;
        }
        tap = &sink;
    }
    std::printf("# setting %s\n", setting.c_str());

    harness::Observer observer;
    if (!observer.open("data/bg.png")) {
        std::printf("cannot watch the X server for data/bg.png\n");
        return 1;
    }

    const auto runProgram = [&] {
        return runOnce(programPath, workdir, stamps, marks, log, observer, path.env, tap);
    };
    const auto runM0 = [&] {
        return runOnce(m0Path, workdir, stamps, marks, log, observer, path.env, nullptr);
    };
    const auto runM1 = [&] {
        return runOnce(m1Path, workdir, stamps, marks, log, observer, path.env, tap);
    };

    // One of each first, not counted: the page cache and the X server warm up.
    // A program that shows nothing here will not in the rounds either.
    for (const auto& [name, first] : {std::pair{"the program", runProgram()},
                                      std::pair{"M0", runM0()}, std::pair{"M1", runM1()}})
        if (!first.ok) {
            std::printf("# %s showed no picture%s on this path\n", name,
                        tap ? " or played no sound" : "");
            return 1;
        }

    std::map<std::string, std::vector<double>> program, m0, m1, perRound;
    int failed = 0;
    // A round with a run that never showed its picture is retried, and counted.
    for (int i = 0; int(perRound["seen_ratio_m0"].size()) < runs && i < 2 * runs; ++i) {
        Run a, b, c; // program, M0, M1
        switch (i % 3) {
        case 0:
            a = runProgram(), b = runM0(), c = runM1();
            break;
        case 1:
            b = runM0(), c = runM1(), a = runProgram();
            break;
        default:
            c = runM1(), a = runProgram(), b = runM0();
        }
        if (!a.ok || !b.ok || !c.ok || (tap && !tap->reading())) {
            ++failed;
            std::printf("# round %d failed:%s%s%s%s\n", i, a.ok ? "" : " the program",
                        b.ok ? "" : " M0", c.ok ? "" : " M1",
                        tap && !tap->reading() ? " the sink's recording" : "");
            if (tap && !tap->reading())
                break;
            continue;
        }
        if (tap)
            std::printf("# round %d: program seen %.1f ms, sound at the sink %.1f ms; M0 seen "
                        "%.1f ms; M1 seen %.1f ms, sound at the sink %.1f ms\n",
                        i, a.observed, a.audio, b.observed, c.observed, c.audio);
        else
            std::printf("# round %d: program seen %.1f ms; M0 seen %.1f ms; M1 seen %.1f ms\n", i,
                        a.observed, b.observed, c.observed);
        for (const auto& [name, at] : a.marks)
            program[name].push_back(at);
        for (const auto& [name, at] : b.marks)
            m0[name].push_back(at);
        for (const auto& [name, at] : c.marks)
            m1[name].push_back(at);
        program["seen"].push_back(a.observed);
        m0["seen"].push_back(b.observed);
        m1["seen"].push_back(c.observed);
        perRound["seen_ratio_m0"].push_back(a.observed / b.observed);
        perRound["seen_ratio_m1"].push_back(a.observed / c.observed);
        perRound["picture_ratio_m0"].push_back(a.picture / b.picture);
        perRound["picture_ratio_m1"].push_back(a.picture / c.picture);
        // Where the program's time goes, step by step, against M0's same
        // steps in the same round; the sound's steps against M1's.
        const auto step = [](Run& r, const char* from, const char* to) {
            return r.marks[to] - r.marks[from];
        };
        perRound["step_libraries_ms"].push_back(a.marks["main"] - b.marks["main"]);
        perRound["step_picture_load_ms"].push_back(step(a, "main", "loaded") -
                                                   step(b, "main", "loaded"));
        perRound["step_sdl_init_ms"].push_back(step(a, "loaded", "sdl_init") -
                                               step(b, "loaded", "sdl_init"));
        // The same steps split: the thread's own CPU time, its time waiting
        // for a CPU, and the rest, asleep (on the X server, a lock, a thread).
        const auto split = [&](const char* what, const char* from, const char* to) {
            const auto parts = [&](Run& r) {
                const double wall = step(r, from, to), cpu = r.cpu[to] - r.cpu[from],
                             queued = r.wait[to] - r.wait[from];
                return std::array<double, 3>{cpu, queued, wall - cpu - queued};
            };
            const auto p = parts(a), q = parts(b);
            const std::string name = std::string("split_") + what;
            perRound[name + "_cpu_ms"].push_back(p[0] - q[0]);
            perRound[name + "_runqueue_ms"].push_back(p[1] - q[1]);
            perRound[name + "_asleep_ms"].push_back(p[2] - q[2]);
        };
        split("picture_load", "main", "loaded");
        split("sdl_init", "loaded", "sdl_init");
        perRound["step_window_ms"].push_back(step(a, "sdl_init", "window") -
                                             step(b, "sdl_init", "window"));
        perRound["step_first_frame_ms"].push_back((a.picture - a.marks["playing"]) -
                                                  (b.picture - b.marks["window"]));
        // The sound's own steps, where a program took them: M1 with no
        // device loads no song.
        const auto own = [&](Run& r, const char* who, const char* what, const char* from,
                             const char* to) {
            if (r.marks.count(from) && r.marks.count(to))
                perRound[std::string("step_") + who + "_" + what + "_ms"].push_back(
                    step(r, from, to));
        };
        own(a, "program", "sound_open", "sound_start", "sound_open");
        own(a, "program", "song_load", "sound_open", "song_loaded");
        own(c, "m1", "sound_open", "sound_start", "sound_open");
        own(c, "m1", "song_load", "sound_open", "song_loaded");
        perRound["seen_after_stamp_ms"].push_back(a.observed - a.picture);
        if (tap) {
            perRound["sound_program_ms"].push_back(a.audio);
            perRound["sound_m1_ms"].push_back(c.audio);
            perRound["sound_ratio_m1"].push_back(a.audio / c.audio);
            perRound["sound_after_seen_ms"].push_back(a.audio - a.observed);
            perRound["m1_sound_after_seen_ms"].push_back(c.audio - c.observed);
        }
    }

    // figure, median, minimum, maximum (milliseconds, or a plain ratio)
    auto row = [](const std::string& name, const std::vector<double>& v) {
        std::printf("%s\t%.3f\t%.3f\t%.3f\n", name.c_str(), harness::median(v), harness::minimum(v),
                    harness::maximum(v));
    };
    const std::size_t counted = perRound["seen_ratio_m0"].size();
    std::printf("# %zu rounds counted, %d failed and retried\n", counted, failed);
    // Every stamp, in the order the programs reach them; "main" is where
    // the program's own code begins, after loading and linking.
    for (const char* name : {"main", "loaded", "sdl_init", "window", "sound_start", "sound_open",
                             "song_loaded", "playing", "picture", "seen"}) {
        if (program.count(name))
            row("program_" + std::string(name) + "_ms", program[name]);
        if (m0.count(name))
            row("m0_" + std::string(name) + "_ms", m0[name]);
        if (m1.count(name))
            row("m1_" + std::string(name) + "_ms", m1[name]);
    }
    for (const auto& [name, v] : perRound)
        row(name, v);
    return int(counted) == runs ? 0 : 1;
}
