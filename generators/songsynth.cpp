#include "songsynth.h"

#include "noise.h"

#include <cstdlib>
#include <utility>

namespace generators {
namespace {

// Drums are rendered at twice or four times the rate a sample plays at on C-4,
// and shifted up by that many octaves, so C-4 triggers them at their own pitch.
constexpr int kickRate = 16726;
constexpr int noiseRate = 33452;
constexpr int64_t one = int64_t(1) << 30; // Q30 unity for envelopes

// Exponential decay by a Q16 factor per frame.
class Decay {
public:
    Decay(int64_t start, int64_t factor) : value(start), factor(factor) {}
    int64_t next() {
        int64_t v = value;
        value = (value * factor) >> 16;
        return v;
    }

private:
    int64_t value, factor;
};

// Every drum's noise starts from the same seed.
constexpr uint32_t noiseSeed = 0x2545F491u;

// Phase of frame i for an oscillator doing `cycles` cycles over `frames` frames (a power of two).
uint32_t phaseAt(int64_t i, int64_t cycles, int64_t frames) {
    return uint32_t((uint64_t((i * cycles) % frames) << 32) / uint64_t(frames));
}

// A sum of harmonics of one cycle; weights[k-1] is harmonic k's amplitude.
std::vector<int64_t> harmonics(int frames, int cycles, const std::vector<int64_t>& weights,
                               bool cosine = false) {
    std::vector<int64_t> out(size_t(frames), 0);
    for (int i = 0; i < frames; ++i) {
        uint32_t phase = phaseAt(i, cycles, frames);
        for (size_t k = 1; k <= weights.size(); ++k)
            out[size_t(i)] += weights[k - 1] * sine(uint32_t(phase * k + (cosine ? 1u << 30 : 0)));
    }
    return out;
}

std::vector<int16_t> normalise(const std::vector<int64_t>& v, int64_t peak = 32700) {
    int64_t top = 1;
    for (int64_t x : v)
        top = std::max(top, std::abs(x));
    std::vector<int16_t> out;
    out.reserve(v.size());
    for (int64_t x : v)
        out.push_back(int16_t(x * peak / top));
    return out;
}

Sample pitched(const std::string& name, std::vector<int16_t> data, uint32_t loopStart) {
    Sample s;
    s.name = name;
    s.data = std::move(data);
    s.loop = Loop::forward;
    s.loopStart = loopStart;
    s.loopLength = uint32_t(s.data.size()) - loopStart;
    s.relativeNote = 24; // 128-frame cycles at 4 x 8363 Hz on C-4 give 261.3 Hz
    return s;
}

Sample drum(const std::string& name, std::vector<int16_t> data, int rate) {
    Sample s;
    s.name = name;
    s.data = std::move(data);
    s.relativeNote = rate == kickRate ? 12 : 24;
    return s;
}

Envelope envelope(std::vector<EnvelopePoint> points, int sustain = -1) {
    Envelope e;
    e.on = true;
    e.points = std::move(points);
    e.sustain = sustain;
    return e;
}

Instrument instrument(const std::string& name, Sample s, uint8_t volume, uint8_t panning) {
    s.volume = volume;
    s.panning = panning;
    return simpleInstrument(name, std::move(s));
}

} // namespace

Instrument bass() {
    // A saw with its top rolled off: round, but with enough edge to carry on small speakers.
    std::vector<int64_t> w;
    for (int k = 1; k <= 40; ++k)
        w.push_back(1000000 * (41 - k) / (40 * k));
    auto in = instrument("Moth Bass",
                         pitched("bass saw", normalise(harmonics(sampleCycle, 1, w)), 0), 64, 128);
    in.volumeEnvelope = envelope({{0, 64}, {5, 46}, {24, 34}, {80, 26}}, 3);
    in.fadeout = 1536;
    return in;
}

Instrument lead(const std::string& name, uint8_t volume, uint8_t panning) {
    // Mostly square, a little saw: hollow and bright.
    std::vector<int64_t> w;
    for (int k = 1; k <= 14; ++k)
        w.push_back((k % 2 ? 1000000 : 400000) / k);
    auto in = instrument(name, pitched("lead square", normalise(harmonics(sampleCycle, 1, w)), 0),
                         volume, panning);
    in.volumeEnvelope = envelope({{0, 0}, {2, 64}, {8, 52}, {14, 48}}, 3);
    in.fadeout = 1024;
    in.vibratoSweep = 32;
    in.vibratoDepth = 2;
    in.vibratoRate = 10;
    return in;
}

Instrument pad() {
    // Three soft saws a few cents apart; the loop holds a whole number of cycles of each.
    constexpr int frames = 16384;
    const int cycles[3] = {128, 127, 129};
    std::vector<int64_t> mix(frames, 0);
    for (int c : cycles) {
        std::vector<int64_t> w;
        for (int k = 1; k <= 8; ++k)
            w.push_back(1000000 / (k * k + 1) * (k == 1 ? 2 : 1));
        auto osc = harmonics(frames, c, w);
        for (int i = 0; i < frames; ++i)
            mix[size_t(i)] += osc[size_t(i)];
    }
    auto in = instrument("Raft Pad", pitched("pad chorus", normalise(mix), 0), 64, 128);
    in.volumeEnvelope = envelope({{0, 12}, {10, 50}, {30, 64}}, 2);
    in.fadeout = 512;
    return in;
}

Instrument pluck() {
    // A quarter-width pulse, written as a sum of cosines.
    const int64_t shape[4] = {707, 1000, 707, 0};
    std::vector<int64_t> w;
    for (int k = 1; k <= 20; ++k)
        w.push_back(shape[(k - 1) % 4] * 1000 / k);
    auto in =
        instrument("Spark Arp",
                   pitched("pulse 25", normalise(harmonics(sampleCycle, 1, w, true)), 0), 64, 176);
    in.volumeEnvelope = envelope({{0, 64}, {6, 40}, {14, 22}, {30, 8}, {50, 0}});
    in.fadeout = 2048;
    return in;
}

Instrument bell() {
    // Two-operator FM, modulator at three times the carrier; the brightness dies
    // away over the first cycles and the last cycle, at constant index, loops.
    constexpr int frames = 96 * sampleCycle;
    constexpr int64_t floorIndex = 32768;         // 0.5 rad in Q16
    constexpr int64_t turnsPerRadian = 683565276; // 2^32 / (2 pi)
    Decay extra(131072, 65514); // 2.0 rad fading with a time constant of 3000 frames
    std::vector<int64_t> out;
    for (int i = 0; i < frames; ++i) {
        int64_t index = floorIndex + (i < frames - sampleCycle ? extra.next() : 0);
        uint32_t phase = phaseAt(i, 1, sampleCycle);
        int64_t mod = sine(phase * 3);
        int64_t offset = index * mod * turnsPerRadian / (int64_t(32767) * 65536);
        out.push_back(sine(uint32_t(phase + uint32_t(offset))));
    }
    auto in =
        instrument("Lamp Bell", pitched("fm bell", normalise(out), frames - sampleCycle), 64, 88);
    in.volumeEnvelope = envelope({{0, 64}, {8, 44}, {40, 26}, {120, 12}, {250, 0}});
    in.fadeout = 800;
    return in;
}

Instrument kick() {
    // A sine falling from 150 to 45 Hz, with a click of noise on the attack.
    constexpr int frames = 6000;
    Decay sweep(int64_t(105) << 16, 65424); // Hz above the floor, Q16
    Decay amp(one, 65510);
    Noise noise(noiseSeed);
    uint32_t phase = 0;
    std::vector<int64_t> out;
    for (int i = 0; i < frames; ++i) {
        int64_t hz = (int64_t(45) << 16) + sweep.next();
        int64_t a = amp.next();
        int64_t v = sine(phase) * a >> 15;
        if (i < 60)
            v += int64_t(noise.sample()) * (60 - i) / 60 * (one >> 15) / 4;
        out.push_back(v);
        phase += uint32_t((hz << 16) / kickRate);
    }
    return instrument("Deck Kick", drum("kick", normalise(out), kickRate), 64, 128);
}

Instrument snare() {
    // A short 185 Hz body under brighter, longer noise.
    constexpr int frames = 8000;
    Decay body(one, 65497), hiss(one, 65508);
    Noise noise(noiseSeed);
    int prev = 0;
    uint32_t phase = 0;
    const uint32_t step = uint32_t((uint64_t(185) << 32) / noiseRate);
    std::vector<int64_t> out;
    for (int i = 0; i < frames; ++i) {
        int n = noise.sample();
        int64_t bright = n - prev / 2;
        prev = n;
        out.push_back((sine(phase) * body.next() >> 15) * 6 / 10 +
                      (bright * hiss.next() >> 15) * 8 / 10);
        phase += step;
    }
    return instrument("Rope Snare", drum("snare", normalise(out), noiseRate), 64, 120);
}

Instrument hihat(const std::string& name, int frames, int decay) {
    // Twice-differenced noise keeps only the hiss.
    Decay amp(one, decay);
    Noise noise(noiseSeed);
    int a = 0, b = 0;
    std::vector<int64_t> out;
    for (int i = 0; i < frames; ++i) {
        int n = noise.sample();
        int64_t v = int64_t(n) - 2 * a + b;
        b = a;
        a = n;
        out.push_back(v * amp.next() >> 15);
    }
    return instrument(name, drum("hat", normalise(out), noiseRate), 64, 150);
}

} // namespace generators
