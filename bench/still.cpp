// What a still picture costs: the program's CPU while it shows the shipped
// picture (data/bg.png) and plays nothing (no song, no sound device), on each SDL 1.2 and
// display: Debian's own SDL on Xvfb; sdl12-compat on SDL2 on Xvfb and on
// weston (whose Wayland only sdl12-compat reaches), each as the program
// leaves it and with the user's SDL12COMPAT_SYNC_TO_VBLANK=0. The settings
// take turns, RUNS rounds of SECONDS each, counted from a second after the
// picture shows; medians of cores (CPU seconds a second) for the whole
// process and for the threads that draw (the main one and Mesa's llvmpipe).
//
//   bench_still PROGRAM [RUNS [SECONDS]]
#include "audio/desktopaudio.h"
#include "process/app.h"
#include "stats.h"
#include "x/weston.h"
#include "x/xserver.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

struct Setting {
    const char* name;
    bool compat;       // on sdl12-compat rather than Debian's SDL 1.2
    bool weston;       // a Wayland desktop rather than Xvfb
    const char* vsync; // the user's SDL12COMPAT_SYNC_TO_VBLANK, or null
};

const Setting settings[] = {
    {"Xvfb, Debian's SDL 1.2", false, false, nullptr},
    {"Xvfb, sdl12-compat", true, false, nullptr},
    {"Xvfb, sdl12-compat, SDL12COMPAT_SYNC_TO_VBLANK=0", true, false, "0"},
    {"weston, sdl12-compat", true, true, nullptr},
    {"weston, sdl12-compat, SDL12COMPAT_SYNC_TO_VBLANK=0", true, true, "0"},
};

struct Cores {
    double process = -1;
    double drawing = -1;
};

// One run: the program until it shows the picture, then its CPU.
Cores measure(const Setting& s, const std::string& program, const harness::Bytes& png,
              const harness::Pixels& picture, int seconds, std::string* why) {
    harness::XServer server;
    harness::XClient x;
    harness::Weston weston;
    harness::DesktopAudio silence(harness::SoundRoute::none);
    harness::App app; // ends before the servers do
    if (!server.start() || !x.open(server.display())) {
        *why = "Xvfb: " + server.error();
        return {};
    }
    if (!silence.prepare()) {
        *why = silence.error();
        return {};
    }
    harness::Environment env = silence.programEnvironment();
    env.emplace_back("SDL_VIDEODRIVER", std::nullopt);
    env.emplace_back("SDL12COMPAT_SYNC_TO_VBLANK",
                     s.vsync ? std::optional<std::string>(s.vsync) : std::nullopt);
    if (s.compat) {
        const auto compat = harness::sdl12Compat(why);
        if (!compat)
            return {};
        env.insert(env.end(), compat->begin(), compat->end());
    }
    if (s.weston) {
        if (!weston.start(server.display(), x)) {
            *why = weston.error();
            return {};
        }
        // Its pointer on the panel, where no window goes.
        x.movePointer(weston.output(), harness::Weston::width - 1, 0);
        const harness::Environment wayland = weston.clientEnvironment();
        env.insert(env.end(), wayland.begin(), wayland.end());
    }
    if (!app.start(program, server.display(), {{"data/bg.png", png}}, env)) {
        *why = app.error();
        return {};
    }
    bool shown = false;
    if (s.weston) {
        shown = harness::waitUntil(
            [&] {
                const auto screen = x.capture(weston.output());
                x.takeErrors();
                return !app.process().running() ||
                       (screen && harness::findPicture(*screen, picture));
            },
            harness::startBound);
        shown = shown && app.process().running();
    } else {
        shown = bool(harness::waitShown(x, app, picture, harness::startBound, why));
    }
    if (!shown) {
        *why = "the picture never showed: " + *why + app.output() + app.errors();
        return {};
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const pid_t pid = app.process().pid();
    const harness::CpuUse before = harness::cpuUse(pid);
    const auto from = harness::Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const harness::CpuUse after = harness::cpuUse(pid);
    const double wall = harness::seconds(harness::Clock::now() - from);
    if (!app.process().running()) {
        *why = "the program ended: " + app.output();
        return {};
    }
    const double process = after.process - before.process;
    const double others = after.otherThreads - before.otherThreads;
    return {process / wall, (process - others) / wall};
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::printf("usage: bench_still PROGRAM [RUNS [SECONDS]]\n");
        return 2;
    }
    const std::string program = argv[1];
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    const int seconds = argc > 3 ? std::atoi(argv[3]) : 10;
    std::string why;
    const harness::Bytes png = harness::readShipped("bg.png", &why).value_or(harness::Bytes{});
    const auto picture = harness::decodePicture(png, &why);
    if (!picture) {
        std::printf("data/bg.png: %s\n", why.c_str());
        return 1;
    }

    constexpr std::size_t count = std::size(settings);
    std::vector<double> process[count], drawing[count];
    bool ok = true;
    for (int run = 0; run < runs; ++run)
        for (std::size_t i = 0; i < count; ++i) {
            why.clear();
            const Cores c = measure(settings[i], program, png, *picture, seconds, &why);
            if (c.process < 0) {
                std::printf("%s, run %d: %s\n", settings[i].name, run + 1, why.c_str());
                ok = false;
                continue;
            }
            process[i].push_back(c.process);
            drawing[i].push_back(c.drawing);
            std::fflush(stdout);
        }

    std::printf("| SDL and display | process, cores (min..max) | drawing threads, cores | runs |\n"
                "|---|---|---|---|\n");
    for (std::size_t i = 0; i < count; ++i)
        std::printf("| %s | %.2f (%.2f..%.2f) | %.2f | %zu x %d s |\n", settings[i].name,
                    harness::median(process[i]), harness::minimum(process[i]),
                    harness::maximum(process[i]), harness::median(drawing[i]), process[i].size(),
                    seconds);
    return ok ? 0 : 1;
}
