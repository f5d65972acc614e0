// The output's policy on made-up streams: what the watchdog makes of each
// look, when a stream counts healthy, the pauses between tries, and the
// device thread's loop of open, watch and pause played on a clock of the
// test's own.
#include "device.h"
#include "output_policy.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace raftsound::device;

// Any steady clock's reading: nothing in the policy may take 0 for the open.
constexpr std::int64_t openedAt = 5'000'000;

// The first look at or after `ms` from the open, and the first after it: the
// device thread looks every watchMs.
std::int64_t lookAtOrAfter(std::int64_t ms) {
    return (ms + watchMs - 1) / watchMs * watchMs;
}
std::int64_t lookAfter(std::int64_t ms) {
    return lookAtOrAfter(ms + 1);
}

// A stream as the device thread sees it, from its open (times in ms from
// then).
struct Stream {
    int rate = 48000;
    int latencyMs = 70;
    bool watchSpin = true;     // a back end's own thread runs its callback
    std::uint64_t prefill = 0; // frames asked for at once as it starts
    double speed = 1.0;        // then asked for at this many times real time
    std::int64_t stopsAsking = -1;
    std::int64_t failsAt = -1;
    double cpuShare = 0.0;         // of a core, spent by the callback's thread
    std::int64_t cpuKnownFrom = 0; // -1: its CPU clock is never known

    Look at(std::int64_t t) const {
        const std::int64_t asking = stopsAsking >= 0 && t > stopsAsking ? stopsAsking : t;
        Look seen;
        seen.now = openedAt + t;
        seen.frames = prefill + std::uint64_t(speed * double(rate) * double(asking) / 1000.0 + 0.5);
        seen.lastFill = openedAt + (speed > 0 || prefill > 0 ? asking : 0);
        seen.failed = failsAt >= 0 && t >= failsAt;
        seen.cpuMs =
            cpuKnownFrom >= 0 && t >= cpuKnownFrom ? std::int64_t(cpuShare * double(t)) : -1;
        return seen;
    }
};

const char* name(Verdict v) {
    switch (v) {
    case Verdict::playing:
        return "playing";
    case Verdict::failed:
        return "failed";
    case Verdict::silent:
        return "silent";
    case Verdict::fast:
        return "fast";
    case Verdict::spinning:
        return "spinning";
    }
    return "?";
}

struct Watched {
    Verdict verdict = Verdict::playing;
    std::int64_t at = -1; // ms from the open of the look that ended it
    bool healthy = false;
};

// Looks every watchMs for `forMs`, or until the watchdog ends the stream.
Watched watch(const Stream& stream, std::int64_t forMs = 10000) {
    Watchdog watchdog(openedAt, stream.prefill, stream.rate, stream.latencyMs, stream.watchSpin);
    Watched result;
    for (std::int64_t t = watchMs; t <= forMs; t += watchMs) {
        const Verdict v = watchdog.look(stream.at(t));
        if (v != Verdict::playing) {
            result.verdict = v;
            result.at = t;
            break;
        }
    }
    result.healthy = watchdog.healthy();
    return result;
}

struct WatchCase {
    std::string what;
    Stream stream;
    Verdict verdict; // how it ends within 10 s
    std::int64_t at; // at which look; -1 when it plays on
    bool healthy;
};

std::vector<WatchCase> watchCases() {
    std::vector<WatchCase> cases;
    const auto add = [&](std::string what, Stream s, Verdict v, std::int64_t at, bool healthy) {
        cases.push_back({std::move(what), s, v, at, healthy});
    };
    Stream s;
    add("plays at real time", s, Verdict::playing, -1, true);
    for (int rate : {8000, 11025, 44100, 192000}) {
        s = Stream{};
        s.rate = rate;
        s.cpuShare = 0.5; // a heavy song's rendering: it asks for real time all the same
        add("plays at real time at " + std::to_string(rate) + " Hz, rendering half a core", s,
            Verdict::playing, -1, true);
    }

    // Errors, and when a stream counts healthy: only a look healthyMs after
    // the open that found it playing makes it so.
    for (std::int64_t fails : {std::int64_t(watchMs), std::int64_t(500), std::int64_t(1900),
                               std::int64_t(healthyMs - 1), std::int64_t(healthyMs + 100)}) {
        s = Stream{};
        s.failsAt = fails;
        add("fails at " + std::to_string(fails) + " ms", s, Verdict::failed, lookAtOrAfter(fails),
            lookAtOrAfter(fails) > healthyMs);
    }

    // Silence: no request for silentMs more than the stream's latency.
    for (int latency : {0, 70, 2000}) {
        s = Stream{};
        s.latencyMs = latency;
        s.stopsAsking = 1000;
        add("stops asking at 1 s, latency " + std::to_string(latency) + " ms", s, Verdict::silent,
            lookAfter(1000 + silentMs + latency), true);
    }
    s = Stream{};
    s.speed = 0;
    s.latencyMs = 70;
    add("never asks", s, Verdict::silent, lookAfter(silentMs + 70), true);

    // Fills faster than real time, from the second second on.
    s = Stream{};
    s.prefill = 5 * 48000;
    add("asks five seconds at once as it starts, then real time", s, Verdict::playing, -1, true);
    s = Stream{};
    s.rate = 8000;
    s.prefill = 3 * 8000;
    s.speed = 2.0;
    add("8 kHz: a three-second prefill, then twice real time", s, Verdict::playing, -1, true);
    s = Stream{};
    s.speed = fastFactor;
    add("asks fastFactor times real time", s, Verdict::playing, -1, true);
    for (int rate : {8000, 48000, 192000}) {
        s = Stream{};
        s.rate = rate;
        s.speed = fastFactor + 0.5;
        add("asks more than fastFactor times real time at " + std::to_string(rate) + " Hz", s,
            Verdict::fast, lookAtOrAfter(lookAtOrAfter(1000) + 1000), false);
    }

    // The spin check: CPU spent, little asked, on a back end's own thread.
    s = Stream{};
    s.speed = 0;
    s.cpuShare = 0.5;
    add("spins without asking", s, Verdict::spinning,
        lookAtOrAfter(lookAtOrAfter(watchMs) + spinWindowMs), false);
    s.cpuKnownFrom = 1000;
    add("spins, its clock known from 1 s", s, Verdict::spinning, lookAtOrAfter(1000 + spinWindowMs),
        false);
    s.cpuKnownFrom = -1;
    add("spins, its clock never known", s, Verdict::silent, lookAfter(silentMs + 70), true);
    s.cpuKnownFrom = 0;
    s.watchSpin = false;
    add("spends a core where the device thread writes the stream itself", s, Verdict::silent,
        lookAfter(silentMs + 70), true);
    s = Stream{};
    s.speed = 0.4;
    s.cpuShare = 0.5;
    add("asks less than half of real time on half a core", s, Verdict::spinning,
        lookAtOrAfter(lookAtOrAfter(watchMs) + spinWindowMs), false);
    s.speed = 0.5;
    add("asks half of real time on half a core", s, Verdict::playing, -1, true);
    s = Stream{};
    s.speed = 0;
    s.cpuShare = 1.0 / spinShare;
    add("waits on its server, a quarter core", s, Verdict::silent, lookAfter(silentMs + 70), true);
    s = Stream{};
    s.rate = 192000;
    s.speed = 44100.0 / 192000.0;
    s.cpuShare = 0.5;
    add("192 kHz asking 44100 frames a second on half a core", s, Verdict::spinning,
        lookAtOrAfter(lookAtOrAfter(watchMs) + spinWindowMs), false);
    return cases;
}

TEST(OutputPolicy, TheWatchdogJudgesEachStreamByItsOwnRateAndLatency) {
    for (const WatchCase& c : watchCases()) {
        SCOPED_TRACE(c.what);
        const Watched w = watch(c.stream);
        EXPECT_EQ(name(w.verdict), std::string(name(c.verdict)));
        EXPECT_EQ(w.at, c.at) << "ms after the open";
        EXPECT_EQ(w.healthy, c.healthy);
    }
}

TEST(OutputPolicy, PausesDoubleUpToTheLastAndStartAfreshAfterAHealthyStream) {
    struct Try {
        std::int64_t lived; // -1: it did not open
        bool healthy;
        int pause;
    };
    struct Case {
        const char* what;
        std::vector<Try> tries;
    };
    const Try none{-1, false, 0};
    const auto failing = [&](std::vector<int> pauses) {
        std::vector<Try> tries;
        for (int p : pauses)
            tries.push_back({none.lived, false, p});
        return tries;
    };
    std::vector<Case> cases{
        {"never opens", failing({50, 100, 200, 400, 800, 800, 800})},
        {"each stream dies at once",
         {{0, false, 50},
          {0, false, 100},
          {0, false, 200},
          {0, false, 400},
          {0, false, 1000},
          {0, false, 1000}}},
        {"each stream dies after 300 ms",
         {{300, false, 50},
          {300, false, 100},
          {300, false, 200},
          {300, false, 400},
          {300, false, 800},
          {300, false, 800}}},
        {"each stream dies after 100 ms",
         {{100, false, 50},
          {100, false, 100},
          {100, false, 200},
          {100, false, 400},
          {100, false, 900}}},
    };
    Case reset{"a healthy stream between failures", failing({50, 100, 200, 400, 800, 800})};
    reset.tries.push_back({5000, true, 50});
    for (int p : {50, 100, 200})
        reset.tries.push_back({none.lived, false, p});
    reset.tries.push_back({3000, true, 50});
    reset.tries.push_back({0, false, 50});
    cases.push_back(reset);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Retries retries;
        for (std::size_t i = 0; i < c.tries.size(); ++i)
            EXPECT_EQ(retries.next(c.tries[i].lived, c.tries[i].healthy), c.tries[i].pause)
                << "try " << i;
    }
}

// The device thread's loop (device.cpp's run) on the test's clock: open,
// look every watchMs until the watchdog ends the stream, pause, open again.
// A stream `lives` ms from each open, then fails. The opens' times.
std::vector<std::int64_t> opens(std::int64_t lives, std::int64_t forMs) {
    std::vector<std::int64_t> times;
    Retries retries;
    std::int64_t t = 0;
    while (t < forMs) {
        times.push_back(t);
        Stream s;
        s.failsAt = lives;
        const Watched w = watch(s, forMs);
        t += w.at + retries.next(w.at, w.healthy);
    }
    return times;
}

TEST(OutputPolicy, AStreamThatDiesSoonAfterEachOpenIsOpenedAtMostOnceASecond) {
    for (std::int64_t lives : {0, 100, 500, 1500, 1999}) {
        SCOPED_TRACE("lives " + std::to_string(lives) + " ms");
        const std::vector<std::int64_t> times = opens(lives, 60000);
        ASSERT_GE(times.size(), 10u) << "the tries stopped";
        // The pauses reach the last by the fifth try.
        for (std::size_t i = 5; i < times.size(); ++i)
            EXPECT_GE(times[i] - times[i - 1], reopenMs) << "opens " << i - 1 << " and " << i;
    }
    // One that played healthyMs is opened again after the first pause.
    const std::vector<std::int64_t> healthy = opens(healthyMs + 500, 60000);
    ASSERT_GE(healthy.size(), 10u);
    for (std::size_t i = 1; i < healthy.size(); ++i)
        EXPECT_EQ(healthy[i] - healthy[i - 1], lookAtOrAfter(healthyMs + 500) + firstRetryMs)
            << "opens " << i - 1 << " and " << i;
}

TEST(OutputPolicy, TheDeviceThreadLooksOftenEnoughForTheExitToFindTheDeviceClosed) {
    // On the ALSA route the device thread writes for a whole look and sees
    // the quit only then; the exit waits closeWaitMs for it to stop and close
    // the device, and the close itself needs the rest.
    EXPECT_LE(2 * watchMs, closeWaitMs)
        << "a quit may be seen only " << watchMs << " ms late; the exit waits " << closeWaitMs;
}

} // namespace
