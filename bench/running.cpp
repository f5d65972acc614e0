// While playing: the CPU of the threads that make the sound, and the peak
// resident size, of the real program against M1 (SDL_mixer playing the same
// song) and M0 (no sound). The three run side by side in the same X server
// on the same sound path, so that the machine's load falls on all alike; a
// run lasts SECONDS after a first second left out, counted second by second.
//
//   bench_running STAMPS.so PROGRAM M0 M1 WORKDIR [RUNS [SECONDS [SETTING]]]
//
// The sound's threads are those made after the window opened (the stamps'
// threads_before_sound mark): SDL's timer and the program's own thread are
// left out, as both programs have them alike. SETTING as for bench_startup.
// On the ALSA routes M1 also runs on sdl12-compat (m1compat, SDL2's ALSA
// driver; its video the dummy driver, which draws nothing), the other SDL
// 1.2 a desktop may have: a yardstick for when SDL 1.2's own ALSA driver
// spins.
#include "audiopath.h"
#include "files.h"
#include "process/process.h"
#include "stats.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Thread {
    std::string name;
    double cpuMs = 0;  // on a CPU so far
    long switches = 0; // voluntary switches so far: its wake-ups
};

std::string firstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Every thread of `pid` above `after`, by thread id.
std::map<long, Thread> soundThreads(pid_t pid, long after) {
    std::map<long, Thread> threads;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(dir, error)) {
        const long tid = std::atol(task.path().filename().c_str());
        if (tid <= after)
            continue;
        Thread t;
        t.name = firstLine(task.path() / "comm");
        if (t.name.rfind("llvmpipe", 0) == 0) // Mesa's rasteriser draws, it plays nothing
            continue;
        for (char& ch : t.name)
            if (ch == ' ' || ch == '\t')
                ch = '_';
        std::istringstream sched(firstLine(task.path() / "schedstat"));
        long long ns = 0;
        sched >> ns;
        t.cpuMs = double(ns) * 1e-6;
        std::ifstream status(task.path() / "status");
        std::string key;
        while (status >> key)
            if (key == "voluntary_ctxt_switches:")
                status >> t.switches;
        threads[tid] = t;
    }
    return threads;
}

double total(const std::map<long, Thread>& threads) {
    double sum = 0;
    for (const auto& [tid, t] : threads)
        sum += t.cpuMs;
    return sum;
}

long statusKib(pid_t pid, const char* field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    long value = -1;
    while (status >> key)
        if (key == field)
            status >> value;
    return value;
}

long markValue(const std::string& marks, const std::string& name) {
    std::istringstream in(harness::readText(marks));
    std::string key;
    long long value;
    while (in >> key >> value)
        if (key == name)
            return long(value);
    return -1;
}

long flipsSoFar(const std::string& path) {
    return std::atol(firstLine(path).c_str());
}

struct Running {
    std::string label;
    std::string program;
    harness::Environment env; // beside the path's
    std::string marks;
    std::string flips;
    harness::Process process;
    long before = -1; // highest thread id before the sound
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::printf("usage: bench_running STAMPS.so PROGRAM M0 M1 WORKDIR [RUNS [SECONDS "
                    "[SETTING]]]\n");
        return 2;
    }
    const std::string stamps = std::filesystem::absolute(argv[1]);
    std::vector<std::string> programs = {std::filesystem::absolute(argv[2]),
                                         std::filesystem::absolute(argv[3]),
                                         std::filesystem::absolute(argv[4])};
    const int runs = argc > 6 ? std::atoi(argv[6]) : 3;
    const int seconds = argc > 7 ? std::atoi(argv[7]) : 20;
    const std::string setting = argc > 8 ? argv[8] : "pulse";
    if (chdir(argv[5]) != 0) {
        std::printf("cannot enter %s\n", argv[5]);
        return 1;
    }
    const std::string workdir = std::filesystem::current_path();
    const harness::TempDir scratch;
    bench::AudioPath path;
    std::string why;
    if (!path.start(setting, &why)) {
        std::printf("%s\n", why.c_str());
        return 2;
    }
    std::optional<harness::Environment> compat;
    if (path.throughAlsa()) {
        compat = harness::sdl12Compat(&why);
        if (!compat)
            std::printf("# no M1 on sdl12-compat: %s\n", why.c_str());
        else
            compat->emplace_back("SDL_VIDEODRIVER", "dummy");
    }
    std::printf("# setting %s, %d runs of %d s\n", setting.c_str(), runs, seconds);

    std::map<std::string, std::vector<double>> rows;
    std::map<std::string, std::map<std::string, std::vector<double>>> perThread;
    int counted = 0;
    const int n = compat ? 4 : 3;
    for (int run = 0; run < runs; ++run) {
        Running rs[4];
        const char* labels[4] = {"program", "m0", "m1", "m1compat"};
        for (int i = 0; i < n; ++i) {
            rs[i].label = labels[i];
            rs[i].program = programs[i == 3 ? 2 : i];
        }
        if (compat)
            rs[3].env = *compat;
        // The order of starting rotates too.
        for (int k = 0; k < n; ++k) {
            Running& r = rs[(k + run) % n];
            r.marks = scratch.path() / (r.label + "_marks");
            r.flips = scratch.path() / (r.label + "_flips");
            std::filesystem::remove(r.marks);
            std::filesystem::remove(r.flips);
            harness::Environment env{
                {"LD_PRELOAD", stamps}, {"BENCH_MARKS", r.marks}, {"BENCH_FLIPS", r.flips}};
            env.insert(env.end(), path.env.begin(), path.env.end());
            env.insert(env.end(), r.env.begin(), r.env.end());
            if (!r.process.start({r.program}, workdir, env, "/dev/null", "/dev/null")) {
                std::printf("cannot start %s: %s\n", r.program.c_str(), r.process.error().c_str());
                return 1;
            }
        }
        bool ok = harness::waitUntil(
            [&] {
                for (int i = 0; i < n; ++i)
                    if ((rs[i].before = markValue(rs[i].marks, "threads_before_sound")) < 0 ||
                        markValue(rs[i].marks, "picture") < 0)
                        return false;
                return true;
            },
            harness::milliseconds(20000));
        if (!ok) {
            std::printf("# run %d failed: a program never showed its picture\n", run);
            for (int i = 0; i < n; ++i)
                rs[i].process.signal(SIGKILL), rs[i].process.wait(harness::milliseconds(5000));
            continue;
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        // M0 (1) plays nothing.
        std::vector<std::map<long, Thread>> last(4);
        for (int i = 0; i < n; ++i)
            if (i != 1)
                last[i] = soundThreads(rs[i].process.pid(), rs[i].before);
        const auto first = last;
        long flips0[3];
        for (int i = 0; i < 3; ++i)
            flips0[i] = flipsSoFar(rs[i].flips);
        auto next = std::chrono::steady_clock::now();
        for (int s = 0; s < seconds; ++s) {
            next += std::chrono::seconds(1);
            std::this_thread::sleep_until(next);
            for (int i = 0; i < n; ++i)
                if (i != 1) {
                    const auto now = soundThreads(rs[i].process.pid(), rs[i].before);
                    rows["slice_" + rs[i].label + "_sound_cpu_ms"].push_back(total(now) -
                                                                             total(last[i]));
                    last[i] = now;
                }
            const double pa = rows["slice_program_sound_cpu_ms"].back(),
                         pc = rows["slice_m1_sound_cpu_ms"].back();
            if (pc > 0)
                rows["slice_sound_cpu_ratio_m1"].push_back(pa / pc);
        }
        // Over the whole run, thread by thread.
        for (int i = 0; i < n; ++i) {
            if (i == 1)
                continue;
            const auto& end = last[i];
            double cpu = 0;
            long wakeups = 0;
            int k = 0; // the threads in the order they were made
            for (const auto& [tid, t] : end) {
                const std::string name = "sound" + std::to_string(++k) + "_" + t.name;
                const auto was = first[i].find(tid);
                const double used = t.cpuMs - (was == first[i].end() ? 0 : was->second.cpuMs);
                const long woke = t.switches - (was == first[i].end() ? 0 : was->second.switches);
                cpu += used;
                wakeups += woke;
                perThread[rs[i].label][name + "_cpu_percent"].push_back(used / seconds / 10);
                perThread[rs[i].label][name + "_wakeups_per_s"].push_back(double(woke) / seconds);
            }
            rows[rs[i].label + "_sound_cpu_percent"].push_back(cpu / seconds / 10);
            rows[rs[i].label + "_sound_wakeups_per_s"].push_back(double(wakeups) / seconds);
        }
        // The frame loop: frames a second, and the time a frame takes
        // against M0's, side by side in the same X server.
        double fps[3];
        for (int i = 0; i < 3; ++i) {
            fps[i] = double(flipsSoFar(rs[i].flips) - flips0[i]) / seconds;
            rows[rs[i].label + "_frames_per_s"].push_back(fps[i]);
        }
        if (fps[0] > 0)
            rows["frame_time_ratio_m0"].push_back(fps[1] / fps[0]);
        long peak[3];
        for (int i = 0; i < 3; ++i) {
            peak[i] = statusKib(rs[i].process.pid(), "VmHWM:");
            rows[rs[i].label + "_peak_rss_kib"].push_back(double(peak[i]));
        }
        // Without a device neither plays: no ratio.
        for (int i = 2; i < n; ++i)
            if (rows[rs[i].label + "_sound_cpu_percent"].back() > 0)
                rows["sound_cpu_ratio_" + rs[i].label].push_back(
                    rows["program_sound_cpu_percent"].back() /
                    rows[rs[i].label + "_sound_cpu_percent"].back());
        ++counted;
        rows["peak_rss_ratio_m0"].push_back(double(peak[0]) / double(peak[1]));
        rows["peak_rss_ratio_m1"].push_back(double(peak[0]) / double(peak[2]));
        std::printf("# run %d: sound CPU program %.2f %%, M1 %.2f %%", run,
                    rows["program_sound_cpu_percent"].back(), rows["m1_sound_cpu_percent"].back());
        if (compat)
            std::printf(", M1 on sdl12-compat %.2f %%", rows["m1compat_sound_cpu_percent"].back());
        std::printf("; peak RSS program %ld, M0 %ld, M1 %ld KiB\n", peak[0], peak[1], peak[2]);
        for (int i = 0; i < n; ++i) {
            rs[i].process.signal(SIGKILL);
            rs[i].process.wait(harness::milliseconds(5000));
        }
    }
    std::printf("# %d runs counted, %d failed\n", counted, runs - counted);
    // figure, median, minimum, maximum
    const auto row = [](const std::string& name, const std::vector<double>& v) {
        std::printf("%s\t%.3f\t%.3f\t%.3f\n", name.c_str(), harness::median(v), harness::minimum(v),
                    harness::maximum(v));
    };
    for (const auto& [name, v] : rows)
        row(name, v);
    for (const auto& [label, threads] : perThread)
        for (const auto& [name, v] : threads)
            row(label + "_" + name, v);
    return counted == runs ? 0 : 1;
}
