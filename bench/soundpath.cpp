// Runs a command with its sound going where a setting of bench/audiopath.h
// says (a route into a server of our own with a null sink, or no device at
// all), and ends
// with the command's status: for the scripts that run the program for a
// while (tools/bench-memory.sh, tools/bench-allocs.sh).
//
//   bench_soundpath SETTING COMMAND [ARGS...]
#include "audiopath.h"

#include <cstdio>
#include <sys/wait.h>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::printf("usage: bench_soundpath SETTING COMMAND [ARGS...] (SETTING: %s)\n",
                    bench::audioPaths);
        return 2;
    }
    bench::AudioPath path;
    std::string why;
    if (!path.start(argv[1], &why)) {
        std::printf("bench_soundpath: %s\n", why.c_str());
        return 1;
    }
    harness::Process command;
    if (!command.start({argv + 2, argv + argc}, ".", path.env, {}, {})) {
        std::printf("bench_soundpath: %s\n", command.error().c_str());
        return 1;
    }
    const harness::Exit end = command.wait(std::chrono::hours(24));
    if (end.timedOut || !WIFEXITED(end.status))
        return 1;
    return WEXITSTATUS(end.status);
}
