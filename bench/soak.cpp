// Soak run, outside the test suite (tools/soak.sh): the real program in Xvfb
// for many minutes with its sound on the disk driver. Samples the resident
// set every second, then closes the window and holds the whole recording,
// across every repeat of the song, against libopenmpt's rendering.
#include "audio/sink.h"
#include "files.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace {

// VmRSS of a process in kB, or -1.
long residentKb(pid_t pid) {
    std::istringstream status(harness::readText("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 600;
    // Growth allowed after the warm-up: a few pages of allocator noise.
    const long toleranceKb = 256;
    const int warmup = 10;

    harness::SinkRun run;
    std::string why;
    if (!run.start({RAFTLAMP_EXE}, &why)) {
        std::printf("cannot start: %s\n", why.c_str());
        return 1;
    }
    const pid_t pid = run.app().process().pid();
    std::vector<long> rss;
    for (int s = 0; s < seconds && run.app().process().running(); ++s) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        rss.push_back(residentKb(pid));
        if (s % 60 == 59)
            std::printf("%4d s: RSS %ld kB, %zu frames heard\n", s + 1, rss.back(),
                        run.framesHeard());
        std::fflush(stdout);
    }
    const std::string end = run.close(harness::milliseconds(5000));
    std::printf("close: %s\n", end.c_str());

    bool ok = end == "exit 0" && int(rss.size()) == seconds;
    if (int(rss.size()) > warmup) {
        const long base = rss[warmup - 1];
        long low = base, high = base;
        for (std::size_t i = warmup; i < rss.size(); ++i) {
            low = std::min(low, rss[i]);
            high = std::max(high, rss[i]);
        }
        std::printf("RSS: %ld kB at 1 s, %ld kB at %d s, %ld..%ld kB after, %ld kB at the end "
                    "(growth %+ld kB)\n",
                    rss.front(), base, warmup, low, high, rss.back(), rss.back() - base);
        ok = ok && high - base <= toleranceKb;
    }

    const harness::Heard heard = harness::heardAsRendered(run.output(), run.song());
    std::printf("audio: %s; %.1f s of song compared\n", heard.describe().c_str(),
                double(heard.frames) / harness::deviceRate);
    ok = ok && heard.equal();
    std::printf("%s\n", ok ? "soak passed" : "soak FAILED");
    return ok ? 0 : 1;
}
