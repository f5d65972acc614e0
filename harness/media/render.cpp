#include "media/render.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <fftw3.h>
#include <libopenmpt/libopenmpt.hpp>
#include <sstream>

namespace harness {

std::vector<float> openmptLooped(const Bytes& song, int rate,
                                 const std::vector<std::size_t>& reads) {
    std::ostringstream log;
    openmpt::module module(song, log);
    module.set_repeat_count(-1);
    std::vector<float> out;
    std::vector<float> piece;
    // Past a song's end (libopenmpt 0.7 ends one without patterns even so)
    // every read is silence, as the library plays it.
    for (std::size_t n : reads) {
        piece.assign(2 * n, 0.0f);
        module.read_interleaved_stereo(rate, n, piece.data());
        out.insert(out.end(), piece.begin(), piece.end());
    }
    return out;
}

std::vector<float> openmptLooped(const Bytes& song, int rate, std::size_t frames,
                                 std::size_t piece) {
    std::vector<std::size_t> reads;
    for (std::size_t done = 0; done < frames; done += piece)
        reads.push_back(std::min(piece, frames - done));
    return openmptLooped(song, rate, reads);
}

std::vector<std::int16_t> toInt16(const std::vector<float>& mix, float gain) {
    std::vector<std::int16_t> out;
    out.reserve(mix.size());
    for (float x : mix)
        out.push_back(
            std::int16_t(std::lrint(std::clamp(x * gain * 32768.0f, -32768.0f, 32767.0f))));
    return out;
}

namespace {

using Frames = std::vector<std::int16_t>;

bool silent(Frames::const_iterator from, Frames::const_iterator to) {
    return std::all_of(from, to, [](std::int16_t v) { return v == 0; });
}

// How many whole buffers of silence `values` starts with.
std::size_t silentBuffers(const Frames& values) {
    const std::size_t n = 2 * deviceBufferFrames;
    std::size_t count = 0;
    while ((count + 1) * n <= values.size() &&
           silent(values.begin() + std::ptrdiff_t(count * n),
                  values.begin() + std::ptrdiff_t((count + 1) * n)))
        ++count;
    return count;
}

// Whether out, from frame `at`, goes on as the reference does from `from`
// for one buffer: tells a lost or repeated buffer from other damage.
bool continuesAs(const Frames& out, std::size_t at, const Frames& ref, std::size_t from) {
    const std::size_t n = 2 * deviceBufferFrames;
    if (2 * at + n > out.size() || 2 * from + n > ref.size())
        return false;
    return std::equal(out.begin() + std::ptrdiff_t(2 * at),
                      out.begin() + std::ptrdiff_t(2 * at + n),
                      ref.begin() + std::ptrdiff_t(2 * from));
}

} // namespace

bool silent(const Frames& samples) {
    return silent(samples.begin(), samples.end());
}

Frames deviceFrames(const Bytes& song, std::size_t frames, int rate) {
    // Whole reads, as the library makes them: the last bits of a frame
    // depend on how the reads are split.
    const std::size_t reads = (frames + songReadFrames - 1) / songReadFrames;
    Frames out = toInt16(openmptLooped(song, rate, reads * songReadFrames, songReadFrames));
    out.resize(2 * frames);
    return out;
}

Comparison compare(const Frames& out, const Bytes& song, int rate) {
    Comparison c;
    c.frames = out.size() / 2;
    c.rate = rate;
    const Frames ref = deviceFrames(song, c.frames, rate);
    // The song may start with silent buffers of its own.
    const std::size_t silentOut = silentBuffers(out), silentRef = silentBuffers(ref);
    if (silentOut < silentRef || (silentOut - silentRef) * deviceBufferFrames >= c.frames) {
        c.mismatch = 0;
        c.kind = "no song in the output";
        return c;
    }
    c.leading = (silentOut - silentRef) * deviceBufferFrames;
    const std::size_t n = c.frames - c.leading;
    const auto [o, r] = std::mismatch(out.begin() + std::ptrdiff_t(2 * c.leading), out.end(),
                                      ref.begin(), ref.begin() + std::ptrdiff_t(2 * n));
    if (o == out.end())
        return c;
    const std::size_t at = std::size_t(r - ref.begin()) / 2;
    c.mismatch = at;
    // Compare from the start of the buffer the difference falls in.
    const std::size_t into = (c.leading + at) % deviceBufferFrames;
    const std::size_t buffer = at >= into ? at - into : 0;
    if (continuesAs(out, c.leading + buffer, ref, buffer + deviceBufferFrames))
        c.kind = "a buffer lost";
    else if (buffer >= deviceBufferFrames &&
             continuesAs(out, c.leading + buffer, ref, buffer - deviceBufferFrames))
        c.kind = "a buffer repeated";
    else if (silent(o, o + std::min<std::ptrdiff_t>(2 * deviceBufferFrames, out.end() - o)))
        c.kind = "silence";
    else
        c.kind = "different sound";
    return c;
}

std::string Comparison::describe() const {
    std::string text =
        std::to_string(frames) + " frames written, " + std::to_string(leading) + " before the song";
    if (mismatch)
        text += "; first mismatch at song frame " + std::to_string(*mismatch) + " (" +
                std::to_string(double(*mismatch) / rate) + " s): " + kind;
    return text;
}

Buffers splitBuffers(const Frames& out) {
    Buffers b;
    const std::size_t values = 2 * deviceBufferFrames;
    for (std::size_t at = 0; at + values <= out.size(); at += values, ++b.count) {
        const auto from = out.begin() + std::ptrdiff_t(at);
        const auto to = from + std::ptrdiff_t(values);
        if (silent(from, to))
            b.silence.push_back(b.count);
        else
            b.sound.insert(b.sound.end(), from, to);
    }
    return b;
}

long soundOffset(const Buffers& device, const Frames& expected) {
    const std::size_t step = 2 * deviceBufferFrames;
    const std::size_t length = device.sound.size();
    if (length == 0)
        return -1;
    for (std::size_t at = 0; at + length <= expected.size(); at += step)
        if (std::equal(device.sound.begin(), device.sound.end(),
                       expected.begin() + std::ptrdiff_t(at)))
            return long(at / step);
    return -1;
}

namespace {

using Spectrum = std::vector<std::complex<double>>;

// One channel, zero-padded to n, into its spectrum.
Spectrum spectrum(const std::vector<std::int16_t>& samples, int channel, std::size_t n) {
    std::vector<double> wave(n, 0.0);
    for (std::size_t t = 0; 2 * t + 1 < samples.size(); ++t)
        wave[t] = samples[2 * t + std::size_t(channel)];
    Spectrum out(n / 2 + 1);
    fftw_plan plan = fftw_plan_dft_r2c_1d(
        int(n), wave.data(), reinterpret_cast<fftw_complex*>(out.data()), FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    return out;
}

// Energy of frames [0, t) of both channels, for every t.
std::vector<double> energies(const std::vector<std::int16_t>& samples) {
    std::vector<double> sum(samples.size() / 2 + 1, 0.0);
    for (std::size_t t = 0; t + 1 < sum.size(); ++t) {
        const double l = samples[2 * t], r = samples[2 * t + 1];
        sum[t + 1] = sum[t] + l * l + r * r;
    }
    return sum;
}

} // namespace

Alignment align(const std::vector<std::int16_t>& recording,
                const std::vector<std::int16_t>& reference, std::size_t minShared) {
    const long frames = long(recording.size() / 2), refFrames = long(reference.size() / 2);
    Alignment best;
    if (frames == 0 || refFrames == 0)
        return best;
    // Every offset at once: the cross-correlation through the FFT, both
    // channels summed, with room for every offset without wrapping round.
    std::size_t n = 1;
    while (n < std::size_t(frames + refFrames))
        n *= 2;
    Spectrum cross = spectrum(recording, 0, n);
    {
        const Spectrum right = spectrum(recording, 1, n);
        const Spectrum refLeft = spectrum(reference, 0, n), refRight = spectrum(reference, 1, n);
        for (std::size_t k = 0; k < cross.size(); ++k)
            cross[k] = cross[k] * std::conj(refLeft[k]) + right[k] * std::conj(refRight[k]);
    }
    std::vector<double> sums(n);
    fftw_plan plan = fftw_plan_dft_c2r_1d(int(n), reinterpret_cast<fftw_complex*>(cross.data()),
                                          sums.data(), FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);

    const std::vector<double> recEnergy = energies(recording), refEnergy = energies(reference);
    double bestScore = -2.0;
    for (std::size_t k = 0; k < n; ++k) {
        const long offset = k < n / 2 ? long(k) : long(k) - long(n);
        const long from = std::max(0L, offset), to = std::min(frames, refFrames + offset);
        if (to - from < long(minShared) || to <= from)
            continue;
        const double energy =
            (recEnergy[std::size_t(to)] - recEnergy[std::size_t(from)]) *
            (refEnergy[std::size_t(to - offset)] - refEnergy[std::size_t(from - offset)]);
        if (energy <= 0.0)
            continue;
        const double score = sums[k] / double(n) / std::sqrt(energy);
        if (score > bestScore) {
            bestScore = score;
            best.offset = offset;
        }
    }
    if (bestScore < -1.0)
        return best;

    // The figures at that offset, sample by sample.
    const long from = std::max(0L, best.offset), to = std::min(frames, refFrames + best.offset);
    best.shared = std::size_t(to - from);
    double xy = 0.0, xx = 0.0, yy = 0.0;
    for (std::size_t i = std::size_t(2 * from); i < std::size_t(2 * to); ++i) {
        const double x = recording[i], y = reference[std::size_t(long(i) - 2 * best.offset)];
        xy += x * y;
        xx += x * x;
        yy += y * y;
        best.differing += x != y;
    }
    best.correlation = xx > 0.0 && yy > 0.0 ? xy / std::sqrt(xx * yy) : 0.0;
    best.gain = yy > 0.0 ? xy / yy : 0.0;
    return best;
}

std::string Alignment::describe() const {
    if (shared == 0)
        return "no offset with enough frames in common";
    char text[160];
    std::snprintf(
        text, sizeof text,
        "offset %ld frames, %zu frames in common, correlation %.6f, gain %.4f, %zu samples differ",
        offset, shared, correlation, gain, differing);
    return text;
}

double Render::rmsDb(double from, double to) const {
    std::size_t a = at(from), b = at(to);
    double sum = 0;
    for (std::size_t i = 2 * a; i < 2 * b; ++i)
        sum += double(samples[i]) * samples[i];
    return 10 * std::log10(sum / double(std::max<std::size_t>(1, 2 * (b - a))) + 1e-30);
}

double Render::peak(double from, double to) const {
    double p = 0;
    for (std::size_t i = 2 * at(from); i < 2 * at(to); ++i)
        p = std::max(p, double(std::fabs(samples[i])));
    return p;
}

Render renderFrom(openmpt::module& mod, double seconds) {
    Render r;
    r.samples.resize(2 * std::size_t(seconds * deviceRate));
    std::size_t done = 0;
    while (done < r.frames()) {
        std::size_t n =
            mod.read_interleaved_stereo(deviceRate, std::min<std::size_t>(4096, r.frames() - done),
                                        r.samples.data() + 2 * done);
        if (n == 0)
            break;
        done += n;
    }
    r.samples.resize(2 * done);
    return r;
}

Render openmptOnce(const Bytes& song, double seconds) {
    openmpt::module mod(song);
    return renderFrom(mod, seconds);
}

double toDb(double amplitude) {
    return 20 * std::log10(amplitude);
}

double pitchHz(const Render& r, double from, double to, double minHz, double maxHz) {
    std::vector<double> mono;
    for (std::size_t i = r.at(from); i < r.at(to); ++i)
        mono.push_back(r.samples[2 * i] + r.samples[2 * i + 1]);
    int lo = int(deviceRate / maxHz), hi = int(deviceRate / minHz) + 1;
    std::vector<double> score(std::size_t(hi + 2), 0);
    for (int lag = lo - 1; lag <= hi + 1; ++lag)
        for (std::size_t i = 0; i + std::size_t(hi) + 1 < mono.size(); ++i)
            score[std::size_t(lag)] += mono[i] * mono[i + std::size_t(lag)];
    double top = *std::max_element(score.begin() + lo, score.begin() + hi + 1);
    int best = lo;
    while (best < hi && !(score[std::size_t(best)] >= 0.9 * top &&
                          score[std::size_t(best)] >= score[std::size_t(best) - 1] &&
                          score[std::size_t(best)] >= score[std::size_t(best) + 1]))
        ++best;
    // Refine between neighbouring lags with a parabola through the scores.
    double a = score[std::size_t(best) - 1], b = score[std::size_t(best)],
           c = score[std::size_t(best) + 1];
    double shift = (a - 2 * b + c) != 0 ? 0.5 * (a - c) / (a - 2 * b + c) : 0;
    return deviceRate / (best + shift);
}

} // namespace harness
