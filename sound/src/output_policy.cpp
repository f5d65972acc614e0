#include "output_policy.h"

#include <algorithm>

namespace raftsound::device {

namespace {

// Frames a stream at `rate` plays in `ms`.
std::uint64_t realTime(int rate, std::int64_t ms) {
    return std::uint64_t(rate) * std::uint64_t(ms) / 1000;
}

} // namespace

Watchdog::Watchdog(std::int64_t opened, std::uint64_t frames, int rate, int latencyMs,
                   bool watchSpin)
    : opened_(opened), rate_(rate), silentBound_(std::int64_t(silentMs) + latencyMs),
      watchSpin_(watchSpin), windowStart_(opened), windowFrames_(frames) {}

Verdict Watchdog::look(const Look& seen) {
    if (seen.failed)
        return Verdict::failed;
    if (seen.now - seen.lastFill > silentBound_)
        return Verdict::silent;
    if (seen.now - windowStart_ >= 1000) {
        const std::uint64_t asked = seen.frames - windowFrames_;
        // The first second may hold the stream's prefill.
        if (windowStart_ != opened_ &&
            asked > std::uint64_t(fastFactor) * realTime(rate_, seen.now - windowStart_))
            return Verdict::fast;
        windowStart_ = seen.now;
        windowFrames_ = seen.frames;
    }
    if (watchSpin_ && spinning(seen))
        return Verdict::spinning;
    healthy_ = healthy_ || seen.now - opened_ >= healthyMs;
    return Verdict::playing;
}

// One window of spinWindowMs after another, from the first look that knows
// the callback's CPU clock: a thread that spins is never called, so only
// its clock shows it.
bool Watchdog::spinning(const Look& seen) {
    if (seen.cpuMs < 0)
        return false;
    if (spinStart_ >= 0 && seen.now - spinStart_ < spinWindowMs)
        return false;
    bool spun = false;
    if (spinStart_ >= 0) {
        const std::int64_t wall = seen.now - spinStart_;
        const std::uint64_t asked = seen.frames - spinFrames_;
        spun = (seen.cpuMs - spinCpu_) * spinShare > wall && 2 * asked < realTime(rate_, wall);
    }
    spinStart_ = seen.now;
    spinCpu_ = seen.cpuMs;
    spinFrames_ = seen.frames;
    return spun;
}

int Retries::next(std::int64_t livedMs, bool healthy) {
    if (healthy) {
        pause_ = firstRetryMs;
        return pause_;
    }
    int wait = pause_;
    // A stream that fails soon after opening counts as a try that failed:
    // opened no more often than the pauses allow.
    if (livedMs >= 0 && pause_ == lastRetryMs)
        wait = int(std::max<std::int64_t>(pause_, reopenMs - livedMs));
    pause_ = std::min(2 * pause_, lastRetryMs);
    return wait;
}

} // namespace raftsound::device
