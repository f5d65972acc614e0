#include "media/songs.h"
#include "mixer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <mutex>
#include <string>
#include <thread>

namespace {

using harness::silent;
using raftsound::Mixer;
using Frames = std::vector<std::int16_t>;

constexpr int rate = RAFTSOUND_RATE;

std::size_t frames(double seconds, int r = rate) {
    return std::size_t(seconds * r);
}

// The reads a song gets from the mixer: each render call in passes of at
// most chunkFrames.
using Reads = std::vector<std::size_t>;

// Renders n frames in calls of the given sizes (repeated), as a device would
// ask, and adds the reads that makes to `reads`.
Frames render(Mixer& mixer, std::size_t n, Reads& reads,
              std::initializer_list<std::size_t> pieces = {RAFTSOUND_BUFFER_FRAMES}) {
    Frames out(2 * n, 12345); // stale data the mixer must overwrite
    std::size_t done = 0;
    // The list of pieces starts over until n frames are out: {1024, 999} for 10001 frames gives
    // four rounds of both, then 1024, then a last piece cut to 885.
    while (done < n)
        for (std::size_t piece : pieces) {
            const std::size_t k = std::min(piece, n - done);
            mixer.render(out.data() + 2 * done, k);
            for (std::size_t r = 0; r < k; r += Mixer::chunkFrames)
                reads.push_back(std::min(Mixer::chunkFrames, k - r));
            done += k;
            // Without this the rest of the list would go on asking the mixer for zero frames.
            if (done == n)
                break;
        }
    return out;
}

Frames render(Mixer& mixer, std::size_t n) {
    Reads ignored;
    return render(mixer, n, ignored);
}

Frames slice(const Frames& f, std::size_t from, std::size_t n) {
    return Frames(f.begin() + std::ptrdiff_t(2 * from), f.begin() + std::ptrdiff_t(2 * (from + n)));
}

// Largest difference between two renderings of the same length.
int maxDiff(const Frames& a, const Frames& b) {
    int most = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        most = std::max(most, std::abs(a[i] - b[i]));
    // Two 16-bit samples differ by 65535 at most, so 65536 for unequal lengths is beyond what
    // equal lengths can give and fails the bounds of 1 used below.
    return a.size() == b.size() ? most : 65536;
}

Frames cat(Frames a, const Frames& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class MixerTest : public testing::Test {
protected:
    harness::Bytes tuneBytes = harness::tune();
    std::size_t pass = frames(harness::tuneSeconds);
    Mixer mixer;
    FMUSIC_SONG* tune = mixer.loadBytes(tuneBytes);

    Frames expected(std::size_t n, float gain = 1.0f, int r = rate) const {
        return harness::toInt16(harness::openmptLooped(tuneBytes, r, n), gain);
    }
    Frames expected(const Reads& reads) const {
        return harness::toInt16(harness::openmptLooped(tuneBytes, rate, reads));
    }
};

// The scale is 32768: 0.5 becomes 16384 and -1.0 just fits as -32768, while 1.0 would be 32768,
// one past the largest sample, and is held at 32767. Infinities go to the limit of their sign, NaN
// to 0.
TEST(MixerSample, ScalesRoundsAndSaturates) {
    const struct {
        float in;
        std::int16_t out;
    } cases[] = {
        {0.0f, 0},
        {0.5f, 16384},
        {-0.5f, -16384},
        {1.0f / 32768, 1},
        {0.4f / 32768, 0},
        {0.6f / 32768, 1},
        {-0.6f / 32768, -1},
        {32766.6f / 32768, 32767},
        {1.0f, 32767},
        {-1.0f, -32768},
        {1.5f, 32767},
        {-3.0f, -32768},
        {1e30f, 32767},
        {std::numeric_limits<float>::infinity(), 32767},
        {-std::numeric_limits<float>::infinity(), -32768},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(raftsound::toSample(c.in), c.out) << c.in;

    // The block conversion gives the same, in every lane and in the tail.
    std::vector<float> in;
    for (int copy = 0; copy < 3; ++copy)
        for (const auto& c : cases)
            in.push_back(c.in);
    // The step is 17/65536, which is 8.5 output steps, so every second value falls halfway between
    // two samples. The ends, at 1.25 either side, run into both limits.
    for (float x = -1.25f; x <= 1.25f; x += 1.0f / 4096 + 1.0f / 65536)
        in.push_back(x);
    for (int k = 0; k < 4; ++k)
        in.push_back((0.5f + float(k)) / 32768); // halfway: to even, as lrint
    for (std::size_t offset : {0, 1, 3, 7}) {
        const std::size_t count = in.size() - offset;
        std::vector<std::int16_t> out(count);
        raftsound::toSamples(in.data() + offset, out.data(), count);
        for (std::size_t i = 0; i < count; ++i)
            ASSERT_EQ(out[i], raftsound::toSample(in[offset + i])) << in[offset + i];
    }
}

TEST_F(MixerTest, PlaysExactlyWhatLibopenmptRenders) {
    ASSERT_NE(tune, nullptr);
    EXPECT_TRUE(silent(render(mixer, 2000))) << "loaded but not playing";
    ASSERT_TRUE(mixer.play(tune));
    // Pieces smaller and larger than the mixer's own pass, and odd ones.
    Reads reads;
    const Frames out = render(mixer, 2 * pass, reads, {1024, 3000, 1, 777, 5000});
    const Frames want = expected(reads);
    ASSERT_EQ(want.size(), out.size());
    EXPECT_FALSE(silent(want));
    EXPECT_TRUE(out == want);
}

TEST_F(MixerTest, RendersAtTheRateItIsGiven) {
    mixer.setRate(22050);
    EXPECT_EQ(mixer.rate(), 22050);
    mixer.play(tune);
    const std::size_t n = frames(0.5, 22050);
    EXPECT_TRUE(render(mixer, n) == expected(n, 1.0f, 22050));
}

TEST_F(MixerTest, KeepsLoopingFromTheRestartPosition) {
    mixer.play(tune);
    const std::size_t n = 3 * pass + pass / 2;
    const Frames out = render(mixer, n);
    EXPECT_TRUE(out == expected(n)) << "same as libopenmpt repeating forever";
    // Never silent past the end: every tenth of a second has sound.
    const std::size_t tenth = frames(0.1);
    for (std::size_t at = pass; at + tenth <= n; at += tenth)
        EXPECT_FALSE(silent(slice(out, at, tenth))) << "silent at frame " << at;
    // The second pattern comes back after the end, the first does not. Equal
    // up to rounding: libopenmpt's last bits depend on where reads fall.
    const std::size_t pattern = frames(harness::tunePatternSeconds);
    const std::size_t settle = frames(0.01); // volume ramps of the notes cut at the jump
    const std::size_t length = pattern - 2 * settle;
    const Frames first = slice(out, settle, length);
    const Frames second = slice(out, pattern + settle, length);
    EXPECT_LE(maxDiff(slice(out, pass + settle, length), second), 1);
    EXPECT_LE(maxDiff(slice(out, 2 * pass + settle, length), second), 1);
    // The bounds of 1 above would also hold if both patterns sounded alike; a gap over 1000 shows
    // that they don't.
    EXPECT_GT(maxDiff(slice(out, pass + settle, length), first), 1000);
}

TEST_F(MixerTest, PauseHoldsThePositionAndResumesOnTheNextFrame) {
    mixer.play(tune);
    const std::size_t before = 10001, during = 4567, after = pass;
    Reads reads;
    const Frames a = render(mixer, before, reads, {1024, 999});
    ASSERT_TRUE(mixer.setPaused(tune, true));
    // The reads made while paused stay out of the list, so the reference has no gap where the
    // pause was: had the song moved on during these 4567 frames, b would not match.
    const Frames paused = render(mixer, during);
    ASSERT_TRUE(mixer.setPaused(tune, false));
    const Frames b = render(mixer, after, reads);
    EXPECT_TRUE(silent(paused));
    EXPECT_TRUE(cat(a, b) == expected(reads));
}

TEST_F(MixerTest, StopSilencesAndPlayStartsFromTheTop) {
    const Frames start = expected(pass);
    mixer.play(tune);
    render(mixer, 30000);
    ASSERT_TRUE(mixer.stop(tune));
    EXPECT_TRUE(silent(render(mixer, 5000)));
    ASSERT_TRUE(mixer.play(tune));
    EXPECT_TRUE(render(mixer, pass) == start) << "after stop";
    // The rendering above left the song one pass in, where it would go on with the second pattern,
    // so a play that merely carried on would not match.
    ASSERT_TRUE(mixer.play(tune));
    EXPECT_TRUE(render(mixer, pass) == start) << "play while playing";
    mixer.setPaused(tune, true);
    ASSERT_TRUE(mixer.play(tune));
    EXPECT_TRUE(render(mixer, pass) == start) << "play while paused";
}

TEST_F(MixerTest, StopHoldsUntilTheNextPlay) {
    // Nothing but a play brings a stopped song back, whatever the pause
    // state was before or becomes after.
    const struct {
        const char* what;
        std::function<void()> before, after;
    } cases[] = {
        {"resume", [] {}, [&] { mixer.setPaused(tune, false); }},
        {"pause, resume", [] {},
         [&] {
             mixer.setPaused(tune, true);
             mixer.setPaused(tune, false);
         }},
        {"stopped while paused, resume", [&] { mixer.setPaused(tune, true); },
         [&] { mixer.setPaused(tune, false); }},
        {"volume", [] {}, [&] { mixer.setVolume(tune, 256); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Undoes the stop of the case before, so the cases can share one mixer.
        ASSERT_TRUE(mixer.play(tune));
        render(mixer, 3000);
        c.before();
        ASSERT_TRUE(mixer.stop(tune));
        c.after();
        EXPECT_TRUE(silent(render(mixer, 5000)));
    }
    ASSERT_TRUE(mixer.play(tune));
    EXPECT_TRUE(render(mixer, pass) == expected(pass)) << "the next play";
}

TEST_F(MixerTest, LeftStaysLeftAndRightStaysRight) {
    const harness::Bytes bytes = harness::panned();
    FMUSIC_SONG* song = mixer.loadBytes(bytes);
    ASSERT_NE(song, nullptr);
    mixer.play(song);
    const std::size_t half = frames(harness::pannedHalfSeconds);
    const Frames out = render(mixer, 2 * half);
    EXPECT_TRUE(out == harness::toInt16(harness::openmptLooped(bytes, rate, 2 * half)));
    // Each half's energy per side, clear of the notes' ramps at the edges: 30 dB
    // apart at least (full right still leaks a 256th to the left).
    auto energy = [&](std::size_t from, std::size_t side) {
        double sum = 0;
        for (std::size_t i = from + frames(0.02); i < from + half - frames(0.02); ++i)
            sum += double(out[2 * i + side]) * out[2 * i + side];
        return sum;
    };
    EXPECT_GT(energy(0, 0), 1000 * (energy(0, 1) + 1)) << "the first note is on the left only";
    EXPECT_GT(energy(half, 1), 1000 * (energy(half, 0) + 1)) << "the second on the right only";
}

TEST_F(MixerTest, VolumeIsLinearAndClamped) {
    const std::size_t n = pass;
    const Frames full = expected(n);
    // Volume 256 is full level, so 128 gives 0.5 and 64 gives 0.25; 300 and 100000 are held to
    // 256, -5 to 0.
    const struct {
        int volume;
        float gain;
    } cases[] = {{256, 1.0f}, {128, 0.5f}, {64, 0.25f},   {0, 0.0f},
                 {300, 1.0f}, {-5, 0.0f},  {100000, 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.volume);
        ASSERT_TRUE(mixer.setVolume(tune, c.volume));
        mixer.play(tune);
        const Frames out = render(mixer, n);
        EXPECT_TRUE(out == expected(n, c.gain));
        if (c.gain == 0.0f) {
            EXPECT_TRUE(silent(out));
        }
        // Against the full-level output, independently of the float path.
        for (std::size_t i = 0; i < out.size(); ++i)
            if (std::abs(out[i] - full[i] * c.gain) > 1.0f) {
                // One step of slack covers two roundings: half a step in the output and up to half
                // a step, scaled by the gain, in the full-level one. The loop stops at the first
                // bad sample instead of reporting thousands.
                ADD_FAILURE() << "sample " << i << ": " << out[i] << " vs " << full[i];
                break;
            }
    }
}

TEST_F(MixerTest, SongsMixBySumAndSaturate) {
    const harness::Bytes loudBytes = harness::loud();
    FMUSIC_SONG* loud = mixer.loadBytes(loudBytes);
    ASSERT_NE(loud, nullptr);
    const std::size_t n = frames(0.5);
    const std::vector<float> a = harness::openmptLooped(tuneBytes, rate, n);
    const std::vector<float> b = harness::openmptLooped(loudBytes, rate, n);
    std::vector<float> sum(a.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        sum[i] = a[i] + b[i];

    mixer.play(tune);
    mixer.play(loud);
    const Frames both = render(mixer, n);
    EXPECT_TRUE(both == harness::toInt16(sum));

    // Each at its own level, the second song as much as the first.
    for (const auto& [first, second] : {std::pair{256, 64}, std::pair{64, 256}}) {
        SCOPED_TRACE(std::to_string(first) + " and " + std::to_string(second));
        std::vector<float> mixed(a.size());
        for (std::size_t i = 0; i < a.size(); ++i)
            mixed[i] = a[i] * float(first) / 256.0f + b[i] * float(second) / 256.0f;
        mixer.setVolume(tune, first);
        mixer.setVolume(loud, second);
        mixer.play(tune);
        mixer.play(loud);
        EXPECT_TRUE(render(mixer, n) == harness::toInt16(mixed));
    }
    mixer.setVolume(tune, 256);
    mixer.setVolume(loud, 256);

    // The loud song alone goes past full scale: those samples stick at the
    // limits, with the sign of the float mix, never wrapped around.
    mixer.stop(tune);
    mixer.play(loud);
    const Frames alone = render(mixer, n);
    std::size_t high = 0, low = 0;
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (b[i] >= 1.0f) {
            ++high;
            EXPECT_EQ(alone[i], 32767) << i;
        } else if (b[i] <= -1.0f) {
            ++low;
            EXPECT_EQ(alone[i], -32768) << i;
        } else if (std::abs(b[i]) < 0.9f) {
            EXPECT_LT(std::abs(alone[i] - b[i] * 32768.0f), 1.0f) << i;
        }
    }
    EXPECT_GT(high, 100u) << "fixture not loud enough to show saturation";
    EXPECT_GT(low, 100u);
}

TEST_F(MixerTest, CloseSilencesForGood) {
    mixer.play(tune);
    render(mixer, 1000);
    mixer.close();
    EXPECT_TRUE(silent(render(mixer, 3000)));
    mixer.play(tune);
    EXPECT_TRUE(silent(render(mixer, 3000)));
}

// A null song gives false from all four calls and empty bytes give a null song, so the result of a
// failed load can be passed on as it is.
TEST_F(MixerTest, NullSongsAreRefused) {
    EXPECT_FALSE(mixer.play(nullptr));
    EXPECT_FALSE(mixer.stop(nullptr));
    EXPECT_FALSE(mixer.setVolume(nullptr, 128));
    EXPECT_FALSE(mixer.setPaused(nullptr, true));
    EXPECT_EQ(mixer.loadBytes({}), nullptr);
    EXPECT_EQ(mixer.load(nullptr), nullptr);
}

// The lock is taken around every change render() could see, and released.
int depth = 0, locks = 0;
// Blocks nothing, only counts: depth is how many holds are open, locks how many were taken. Plain
// ints do, as the test using them runs on one thread.
void lock() {
    ++depth;
    ++locks;
}
void unlock() {
    --depth;
}

TEST(MixerLock, GuardsEveryChange) {
    Mixer mixer(lock, unlock);
    FMUSIC_SONG* song = mixer.loadBytes(harness::tune());
    ASSERT_NE(song, nullptr);
    const struct {
        const char* what;
        std::function<void()> call;
    } calls[] = {
        {"play", [&] { mixer.play(song); }},
        {"play again", [&] { mixer.play(song); }},
        {"stop", [&] { mixer.stop(song); }},
        {"volume", [&] { mixer.setVolume(song, 3); }},
        {"pause", [&] { mixer.setPaused(song, true); }},
        {"rate", [&] { mixer.setRate(48000); }},
        {"load", [&] { mixer.loadBytes(harness::tune()); }},
        {"close", [&] { mixer.close(); }},
    };
    for (const auto& c : calls) {
        locks = 0;
        c.call();
        EXPECT_GE(locks, 1) << c.what;
        EXPECT_EQ(depth, 0) << c.what;
    }
}

// What render() would see, as the lock callbacks find it: the rate, the
// songs held and how loud the mix is.
Mixer* watched = nullptr;
// One entry as the lock is taken and one before it is released, so a call with a single hold
// leaves two.
std::vector<std::string> seen;
// Renders a short probe, which moves playing songs on by 256 frames; the state is kept coarse so
// that two probes in a row still agree. The callbacks come here in the middle of a hold, so
// render(), rate() and songCount() must not take the lock themselves, or they would call back
// without end.
std::string state(Mixer& mixer) {
    Frames probe(2 * 256);
    mixer.render(probe.data(), 256);
    int peak = 0;
    for (std::int16_t v : probe)
        peak = std::max(peak, std::abs(int(v)));
    // At volume 3 a full-scale sample comes to about 384, well under the 2000 that parts quiet
    // from loud.
    return "rate " + std::to_string(mixer.rate()) + ", " + std::to_string(mixer.songCount()) +
           " songs, " +
           (peak == 0     ? "silent"
            : peak < 2000 ? "quiet"
                          : "loud");
}
void lockAndLook() {
    seen.push_back(state(*watched));
}
void lookAndUnlock() {
    seen.push_back(state(*watched));
}

TEST(MixerLock, ChangesLandWhileTheLockIsHeld) {
    // Every change render() can see falls inside one hold of the lock: the
    // state as the lock is taken is the state since the last release.
    Mixer mixer(lockAndLook, lookAndUnlock);
    // Has to be set before the first call that takes the lock, since the callbacks go through this
    // pointer.
    watched = &mixer;
    FMUSIC_SONG* song = mixer.loadBytes(harness::tune());
    ASSERT_NE(song, nullptr);
    // The order matters: each call must leave a state unlike the one before it, so volume goes
    // down and up again, and pause is followed by resume. A second play in a row would change
    // nothing to see.
    const struct {
        const char* what;
        std::function<void()> call;
    } calls[] = {
        {"play", [&] { mixer.play(song); }},
        {"volume down", [&] { mixer.setVolume(song, 3); }},
        {"volume up", [&] { mixer.setVolume(song, 256); }},
        {"pause", [&] { mixer.setPaused(song, true); }},
        {"resume", [&] { mixer.setPaused(song, false); }},
        {"stop", [&] { mixer.stop(song); }},
        {"play after stop", [&] { mixer.play(song); }},
        {"rate", [&] { mixer.setRate(48000); }},
        {"load", [&] { mixer.loadBytes(harness::tune()); }},
        {"close", [&] { mixer.close(); }},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.what);
        seen.clear();
        const std::string before = state(mixer);
        c.call();
        const std::string after = state(mixer);
        ASSERT_GE(seen.size(), 2u) << "the lock was not taken";
        EXPECT_NE(before, after) << "the call changed nothing to see";
        EXPECT_EQ(seen.front(), before) << "changed before the lock was taken";
        // Entries 0 and 1 are the first hold, 2 and 3 the second: this compares 1 with 2, 3 with
        // 4, and so on. With one hold there is no gap to compare and the loop does not run.
        for (std::size_t i = 1; i + 1 < seen.size(); i += 2)
            EXPECT_EQ(seen[i], seen[i + 1]) << "changed between two holds of the lock";
        EXPECT_EQ(seen.back(), after) << "changed after the lock was released";
    }
    watched = nullptr;
}

// The render step on a thread of its own, holding the lock as SDL's audio
// thread does, while this thread loads and drives songs.
std::mutex audioLock;
void lockAudio() {
    audioLock.lock();
}
void unlockAudio() {
    audioLock.unlock();
}

TEST(MixerThreads, CallsFromTheMainThreadWhileRendering) {
    Mixer mixer(lockAudio, unlockAudio);
    const harness::Bytes tune = harness::tune();
    std::atomic<bool> done{false};
    std::atomic<long> passes{0};
    std::thread audio([&] {
        Frames buffer(2 * 256);
        while (!done) {
            // Held for one pass and dropped at the end of each round, which lets the main thread
            // in. render() runs with the lock already held and must not take it again, as a
            // std::mutex is not recursive.
            std::lock_guard<std::mutex> hold(audioLock);
            mixer.render(buffer.data(), 256);
            ++passes;
        }
    });
    // Songs pile up: each round adds one and only every third is stopped, so 26 of the 40 are left
    // playing at the end. Volumes run from 0 to 312, past the limit of 256 from i = 33 on.
    for (int i = 0; i < 40; ++i) {
        FMUSIC_SONG* song = mixer.loadBytes(tune);
        ASSERT_NE(song, nullptr);
        mixer.play(song);
        mixer.setVolume(song, i * 8);
        mixer.setPaused(song, i % 2 == 0);
        mixer.play(song);
        if (i % 3 == 0)
            mixer.stop(song);
    }
    // Must come before the join, or the audio loop would never end.
    done = true;
    audio.join();
    EXPECT_GT(passes.load(), 0);
}

} // namespace
