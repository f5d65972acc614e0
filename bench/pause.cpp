// How soon a pause, a resume and a volume change are heard: the sound
// library plays the shipped song into a sound server of our own, parec
// records the sink's monitor with a short fragment, and each change is
// timed from the call to the first recorded chunk that shows it (silence
// after a pause or a volume of 0, sound after a resume). The server's and
// the recording's own latency are in the figure, so it bounds the library's.
//
//   bench_pause SONG [CHANGES [pulse|pipewire]]
#include "audio/audioserver.h"
#include "stats.h"

#include <SDL.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <raftsound.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The recording as it arrives: each chunk's arrival time and whether it held sound.
struct Listener {
    std::mutex lock;
    std::vector<std::pair<Clock::time_point, bool>> chunks;
    std::atomic<bool> quit{false};

    void run(std::FILE* in) {
        std::vector<std::int16_t> buffer(256 * 2); // 5.8 ms of frames
        for (;;) {
            const std::size_t n = std::fread(buffer.data(), 2, buffer.size(), in);
            if (n == 0 || quit)
                return;
            const bool sound = std::any_of(buffer.begin(), buffer.begin() + long(n),
                                           [](std::int16_t v) { return v != 0; });
            const std::lock_guard<std::mutex> hold(lock);
            chunks.emplace_back(Clock::now(), sound);
        }
    }

    // Ms from `since` to the first chunk after it whose state is `sound` and
    // stays so for the next few chunks; -1 when none came within `within`.
    double firstAfter(Clock::time_point since, bool sound, double within) {
        const auto deadline = since + std::chrono::milliseconds(long(within));
        while (Clock::now() < deadline) {
            {
                const std::lock_guard<std::mutex> hold(lock);
                for (std::size_t i = 0; i + 4 < chunks.size(); ++i) {
                    if (chunks[i].first < since || chunks[i].second != sound)
                        continue;
                    bool steady = true;
                    for (std::size_t k = 1; k <= 4; ++k)
                        steady = steady && chunks[i + k].second == sound;
                    if (steady)
                        return std::chrono::duration<double, std::milli>(chunks[i].first - since)
                            .count();
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return -1;
    }
};

std::string shellEnvironment(const harness::Environment& env) {
    std::string unset, set;
    for (const auto& [name, value] : env)
        if (value)
            set += " " + name + "='" + *value + "'";
        else
            unset += " -u " + name;
    return "env" + unset + set;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::printf("usage: bench_pause SONG [CHANGES [pulse|pipewire]]\n");
        return 2;
    }
    const int changes = argc > 2 ? std::atoi(argv[2]) : 10;
    const std::string kind = argc > 3 ? argv[3] : "pulse";
    harness::AudioServer server(kind == "pipewire" ? harness::AudioServerKind::pipewire
                                                   : harness::AudioServerKind::pulseaudio);
    if (!server.start()) {
        std::printf("cannot start the server: %s\n", server.error().c_str());
        return 1;
    }
    const harness::Environment env = server.clientEnvironment();
    for (const auto& [name, value] : env)
        value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());

    const std::string command =
        shellEnvironment(env) + " parec --device=" + harness::AudioServer::sink +
        ".monitor --raw --format=s16le --channels=2 --rate=" + std::to_string(RAFTSOUND_RATE) +
        " --latency-msec=5 2>/dev/null";
    std::FILE* recording = popen(command.c_str(), "r");
    if (!recording) {
        std::printf("cannot start parec\n");
        return 1;
    }
    Listener listener;
    std::thread reader([&] { listener.run(recording); });

    if (FSOUND_Init(RAFTSOUND_RATE, 32, 0) != 1) {
        std::printf("no device: %s\n", SDL_GetError());
        return 1;
    }
    FMUSIC_SONG* song = FMUSIC_LoadSong(argv[1]);
    if (!song || !FMUSIC_PlaySong(song)) {
        std::printf("cannot play %s\n", argv[1]);
        return 1;
    }
    if (listener.firstAfter(Clock::now() - std::chrono::seconds(1), true, 10000) < 0) {
        std::printf("never heard the song\n");
        return 1;
    }
    std::map<std::string, std::vector<double>> heard;
    int missed = 0;
    for (int i = 0; i < changes; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(400 + 37 * i));
        auto at = Clock::now();
        FMUSIC_SetPaused(song, 1);
        const double paused = listener.firstAfter(at, false, 2000);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        at = Clock::now();
        FMUSIC_SetPaused(song, 0);
        const double resumed = listener.firstAfter(at, true, 2000);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        at = Clock::now();
        FMUSIC_SetMasterVolume(song, 0);
        const double muted = listener.firstAfter(at, false, 2000);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        FMUSIC_SetMasterVolume(song, 256);
        if (paused < 0 || resumed < 0 || muted < 0) {
            ++missed;
            continue;
        }
        heard["pause_heard_ms"].push_back(paused);
        heard["resume_heard_ms"].push_back(resumed);
        heard["volume_0_heard_ms"].push_back(muted);
    }
    std::printf("# %s, %d changes of each, %d not heard within 2 s\n", kind.c_str(), changes,
                missed);
    for (const auto& [name, v] : heard)
        std::printf("%s\t%.1f\t%.1f\t%.1f\n", name.c_str(), harness::median(v), harness::minimum(v),
                    harness::maximum(v));
    std::fflush(stdout);
    // The reader and parec go with the process.
    std::_Exit(missed == 0 ? 0 : 1);
}
