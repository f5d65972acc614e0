// The output's policy: when a started stream counts as lost, when it has
// played long enough to count as healthy, how long the device thread waits
// before its next try, and how often it looks. Pure: the device thread hands
// it the clock and the stream's counts (device.cpp), always measured against
// the stream as it opened (its rate and latency), never the rate asked.
// Internal.
#pragma once

#include <cstdint>

namespace raftsound::device {

// How often the device thread looks at the stream it runs; on the ALSA route
// also how long it writes between looks. Each look wakes it: at 50 ms its
// wake-ups were a sixth of the sound threads' CPU. A quit wakes it at once on
// cubeb's routes; on ALSA it is seen at the end of the look's write, which
// must leave the exit's wait (closeWaitMs) the time to close the device.
constexpr int watchMs = 100;
// Pauses between tries to open a device: the first, doubling up to the last,
// so that sound resumes within about a second of a server's return. The
// pause starts afresh only once a device has played healthyMs.
constexpr int firstRetryMs = 50;
constexpr int lastRetryMs = 800;
constexpr int healthyMs = 2000;
// A device that fails again before it played healthyMs is opened again, once
// the pauses reach the last, no sooner than reopenMs after it opened.
constexpr int reopenMs = 1000;
// The watchdog: a started stream whose callback has not run for silentMs
// more than its latency, or that asked for more than fastFactor times real
// time over a second after its first (which may hold its prefill), is closed
// and opened again (a stream spinning on a server it lost). A new stream on
// an idle sink may wait up to the sink's longest latency (2 s on
// PulseAudio's null sink) for its first request.
constexpr int silentMs = 3000;
constexpr int fastFactor = 4;
// Also closed and opened again: a stream whose callback's thread spent more
// than 1/spinShare of a core over spinWindowMs while asking for less than
// half of real time (a back end's thread recovering a stream round after
// round from a server that is gone). A stream that plays asks for real
// time; one that waits on its server sleeps. A quarter core: on a machine
// busy twice over, a spinning thread gets less than half of one.
constexpr int spinWindowMs = 500;
constexpr int spinShare = 4;

// What one look sees of a started stream. Times in milliseconds of one
// steady clock.
struct Look {
    std::int64_t now = 0;
    std::uint64_t frames = 0;  // the stream asked for so far
    std::int64_t lastFill = 0; // when it last asked
    bool failed = false;       // it reported an error
    std::int64_t cpuMs = -1;   // its callback's thread's CPU time; -1 while unknown
};

enum class Verdict { playing, failed, silent, fast, spinning };

// Judges one started stream, look after look.
class Watchdog {
public:
    // A stream that started at `opened`, when it had asked for `frames`,
    // playing at `rate` Hz and holding `latencyMs`. `watchSpin` where a back
    // end's own thread runs its callback: where the device thread writes the
    // stream itself, that thread's CPU is the song's rendering.
    Watchdog(std::int64_t opened, std::uint64_t frames, int rate, int latencyMs, bool watchSpin);
    Verdict look(const Look& seen);
    // Some look after healthyMs found it playing.
    bool healthy() const { return healthy_; }

private:
    bool spinning(const Look& seen);

    std::int64_t opened_;
    int rate_;
    std::int64_t silentBound_;
    bool watchSpin_;
    bool healthy_ = false;
    std::int64_t windowStart_;
    std::uint64_t windowFrames_;
    std::int64_t spinStart_ = -1;
    std::int64_t spinCpu_ = 0;
    std::uint64_t spinFrames_ = 0;
};

// The pauses between tries.
class Retries {
public:
    // The pause before the next try, after one that did not open
    // (`livedMs` < 0) or a stream that was closed `livedMs` after it opened,
    // healthy or not.
    int next(std::int64_t livedMs, bool healthy);

private:
    int pause_ = firstRetryMs;
};

} // namespace raftsound::device
