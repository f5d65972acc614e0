#include "audio/sink.h"

#include "bounds.h"
#include "media/picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

namespace harness {

namespace {

bool silentFrame(const Samples& s, std::size_t f) {
    return s[2 * f] == 0 && s[2 * f + 1] == 0;
}

} // namespace

std::size_t firstSound(const Samples& s, std::size_t from) {
    for (std::size_t i = 2 * from; i < s.size(); ++i)
        if (s[i])
            return i / 2;
    return s.size() / 2;
}

std::pair<std::size_t, std::size_t> longestSilence(const Samples& s, std::size_t from) {
    std::pair<std::size_t, std::size_t> best{0, 0};
    std::size_t start = from, run = 0;
    for (std::size_t f = from; f < s.size() / 2; ++f) {
        if (silentFrame(s, f)) {
            if (run++ == 0)
                start = f;
            if (run > best.second)
                best = {start, run};
        } else {
            run = 0;
        }
    }
    return best;
}

Samples slice(const Samples& s, std::size_t from, std::size_t frames) {
    from = std::min(from, s.size() / 2);
    frames = std::min(frames, s.size() / 2 - from);
    return Samples(s.begin() + long(2 * from), s.begin() + long(2 * (from + frames)));
}

Alignment alignAt(const Samples& recording, std::size_t from, std::size_t frames,
                  const Samples& reference) {
    Alignment found = align(slice(recording, from, frames), reference, frames * 9 / 10);
    found.offset += long(from);
    return found;
}

bool exact(const Alignment& a, std::size_t frames) {
    return a.shared >= frames * 9 / 10 && a.correlation >= 0.99 && std::abs(a.gain - 1.0) <= 0.01 &&
           a.differing == 0;
}

bool isTheSong(const Alignment& a, std::size_t frames) {
    return isHeard(a, frames * 9 / 10, false);
}

Alignment songStretch(const Samples& recording, const Bytes& song, std::size_t frames,
                      std::size_t tries, std::size_t from, int rate) {
    const std::size_t start = firstSound(recording), total = recording.size() / 2;
    Alignment found;
    if (start == total)
        return found;
    const Samples reference = deviceFrames(song, total - start + std::size_t(rate), rate);
    const long slip = long(start) - long(firstSound(reference));
    for (std::size_t k = 0; k < tries && start + from + (k + 1) * frames <= total; ++k) {
        // Against the song within a second of where it would be: a looped
        // song is the same a whole loop away.
        const long at = long(start + from + k * frames);
        const long low = std::max(0L, at - slip - rate);
        found = align(slice(recording, std::size_t(at), frames),
                      slice(reference, std::size_t(low), frames + 2 * std::size_t(rate)),
                      frames * 9 / 10);
        found.offset += at - low - slip;
        if (isTheSong(found, frames))
            break;
    }
    return found;
}

bool isHeard(const Alignment& a, std::size_t frames, bool exact) {
    return a.shared >= frames && a.correlation >= 0.99 && std::abs(a.gain - 1.0) <= 0.02 &&
           (!exact || a.differing == 0);
}

Stretches songStretches(bool exact) {
    Stretches stretches;
    stretches.exact = exact;
    if (!exact) {
        stretches.frames = deviceRate;
        stretches.tries = 9;
    }
    return stretches;
}

Alignment heardSong(const Recording& recording, Process& program, const Bytes& song,
                    const Stretches& stretches, std::string* why) {
    const std::size_t frames = stretches.frames;
    Alignment found;
    for (std::size_t k = 1; k <= stretches.tries && !isHeard(found, frames, stretches.exact); ++k) {
        const std::size_t wanted = stretches.settle + k * frames;
        waitUntil(
            [&] {
                std::this_thread::sleep_for(milliseconds(50));
                return recording.soundFrames() >= wanted || !program.running();
            },
            soundServerStartBound);
        if (recording.soundFrames() < wanted) {
            *why = program.running() ? "only " + std::to_string(recording.soundFrames()) +
                                           " frames of sound in time"
                                     : "the program ended early";
            return found;
        }
        const Samples recorded = recording.samples();
        const std::size_t total = recorded.size() / 2;
        // Where in the song that is comes from the sound alone: against the
        // song from its top to past the whole recording.
        found = align(slice(recorded, total - frames, frames),
                      deviceFrames(song, total + frames + stretches.ahead), frames);
        std::printf("stretch %zu at %zu frames of sound: %s\n", k, wanted,
                    found.describe().c_str());
    }
    return found;
}

std::string Heard::describe() const {
    return std::to_string(frames) + " frames of sound, " + std::to_string(gaps) + " drop-outs (" +
           std::to_string(lost) + " frames lost to them)" +
           (mismatch ? ", the first differing at " + std::to_string(*mismatch)
                     : std::string(frames ? ", all the song's" : ""));
}

Heard heardAsRendered(const Samples& recording, const Bytes& song, int rate) {
    constexpr std::size_t shortest = 64; // a drop-out's least length
    const std::size_t start = firstSound(recording), frames = recording.size() / 2;
    Heard result;
    if (start == frames)
        return result;
    // Enough of the song for all that was heard.
    const Samples reference = deviceFrames(song, frames - start + std::size_t(rate), rate);
    const std::size_t refStart = firstSound(reference), refFrames = reference.size() / 2;
    const auto same = [&](std::size_t at, std::size_t ref, std::size_t n) {
        for (std::size_t k = 0; k < n; ++k)
            if (at + k >= frames || ref + k >= refFrames ||
                recording[2 * (at + k)] != reference[2 * (ref + k)] ||
                recording[2 * (at + k) + 1] != reference[2 * (ref + k) + 1])
                return false;
        return true;
    };
    std::size_t ref = refStart;
    for (std::size_t at = start; at < frames;) {
        if (same(at, ref, 1)) {
            ++at;
            ++ref;
            ++result.frames;
            continue;
        }
        // A drop-out: silence the sink put in, after which the song goes on
        // where it was, or where it would have been (the frames it played
        // over are lost).
        std::size_t end = at;
        while (end < frames && silentFrame(recording, end))
            ++end;
        const std::size_t length = end - at, check = std::min<std::size_t>(shortest, frames - end);
        if (length >= shortest && end < frames && same(end, ref, check)) {
            ++result.gaps;
        } else if (length >= shortest && end < frames && same(end, ref + length, check)) {
            ++result.gaps;
            result.lost += length;
            ref += length;
        } else if (end == frames) {
            break; // silence to the end: the program stopped
        } else {
            result.mismatch = result.frames;
            break;
        }
        at = end;
    }
    return result;
}

bool SinkOutput::start(std::string* why) {
    if (!server.start()) {
        *why = server.error();
        return false;
    }
    if (!recording.start(server, deviceRate)) {
        *why = recording.error();
        return false;
    }
    if (!waitUntil([&] { return recording.frames() > 0; }, serverStartBound)) {
        *why = "the sink's monitor gives nothing";
        return false;
    }
    return true;
}

bool SinkOutput::streaming() const {
    const Ran ran =
        run({"pactl", "list", "short", "sink-inputs"}, commandBound, server.clientEnvironment());
    return ran.end.exited(0) && !ran.out.empty(); // parec is no sink input
}

bool SinkRun::start(const std::vector<std::string>& command, std::string* why) {
    if (!audio.start(why) || !stage.open(why))
        return false;
    const auto song = readShipped("coppermoth.xm", why), picture = readShipped("bg.png", why);
    if (!song || !picture)
        return false;
    songBytes = *song;
    const std::vector<std::string> args(command.begin() + 1, command.end());
    if (!stage.start(command.front(),
                     {{"data/bg.png", *picture}, {"data/coppermoth.xm", songBytes}},
                     audio.environment(), args, why))
        return false;
    const auto pixels = decodePicture(*picture, why);
    if (!pixels)
        return false;
    // Slow under valgrind: the window comes long after a plain start.
    return waitShown(stage.x, stage.app, *pixels, valgrindStartBound, why).has_value();
}

bool SinkRun::waitFrames(std::size_t frames, milliseconds timeout, std::string* why) {
    Process& program = stage.app.process();
    const bool done =
        waitUntil([&] { return framesHeard() >= frames || !program.running(); }, timeout);
    if (auto end = program.poll(milliseconds(0))) {
        *why = "the program ended: " + end->describe();
        return false;
    }
    if (!done)
        *why = "only " + std::to_string(framesHeard()) + " frames heard in time";
    return done;
}

std::string SinkRun::close(milliseconds timeout) {
    const std::vector<Window> tops = stage.x.mappedTopLevels();
    if (tops.size() != 1)
        return std::to_string(tops.size()) + " windows";
    stage.x.close(tops[0]);
    return stage.app.process().wait(timeout).describe();
}

} // namespace harness
