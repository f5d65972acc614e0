// When a program's first sound reaches a server's sink, by the server's own
// clock: a record stream of ours on the sink's monitor, read in chunks of
// 128 frames (2.9 ms). Each chunk's frames are dated from the stream's
// latency as the server reports it (the time from capture at the monitor
// to our read), so the figure is when the sink mixed the sound, not when we
// happened to read it. PipeWire answers through its PulseAudio front end.
#pragma once

#include "audio/audioserver.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <string>
#include <thread>
#include <vector>

namespace bench {

class SinkTap {
public:
    ~SinkTap() {
        done = true;
        if (reader.joinable())
            reader.join();
        if (stream)
            pa_simple_free(stream);
    }

    bool start(const harness::AudioServer& server, std::string* why) {
        const pa_sample_spec format{PA_SAMPLE_S16LE, rate, 2};
        pa_buffer_attr attr{};
        attr.maxlength = std::uint32_t(-1);
        attr.fragsize = chunkFrames * 4;
        const std::string address = "unix:" + server.socketPath().string();
        const std::string monitor = std::string(harness::AudioServer::sink) + ".monitor";
        int error = 0;
        stream = pa_simple_new(address.c_str(), "bench-sinktap", PA_STREAM_RECORD, monitor.c_str(),
                               "first sound", &format, nullptr, &attr, &error);
        if (!stream) {
            *why = "cannot record " + monitor + ": " + pa_strerror(error);
            return false;
        }
        reader = std::thread([this] { run(); });
        return true;
    }

    // From now on, the first sound captured at `sinceNs` (CLOCK_MONOTONIC) or later.
    void arm(long long sinceNs) {
        const std::lock_guard<std::mutex> hold(lock);
        since = sinceNs;
        heard = -1;
    }
    // When it came (CLOCK_MONOTONIC ns), or -1 while none has.
    long long firstSound() {
        const std::lock_guard<std::mutex> hold(lock);
        return heard;
    }
    // False once reading failed: no figure after that is true.
    bool reading() const { return !failed; }

private:
    static constexpr std::uint32_t rate = 44100;
    static constexpr std::size_t chunkFrames = 128;

    static long long nowNs() {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
    }

    void run() {
        std::vector<std::int16_t> chunk(chunkFrames * 2);
        while (!done) {
            int error = 0;
            if (pa_simple_read(stream, chunk.data(), chunk.size() * 2, &error) < 0) {
                failed = true;
                return;
            }
            const long long now = nowNs();
            std::size_t first = 0;
            while (first < chunk.size() && chunk[first] == 0)
                ++first;
            if (first == chunk.size())
                continue;
            // The chunk's last frame was captured `latency` before now.
            const pa_usec_t latency = pa_simple_get_latency(stream, &error);
            const long long at = now - (long long)latency * 1000 -
                                 (long long)(chunkFrames - 1 - first / 2) * 1000000000LL / rate;
            const std::lock_guard<std::mutex> hold(lock);
            if (heard < 0 && since >= 0 && at >= since)
                heard = at;
        }
    }

    pa_simple* stream = nullptr;
    std::thread reader;
    std::atomic<bool> done{false}, failed{false};
    std::mutex lock;
    long long since = -1, heard = -1;
};

} // namespace bench
