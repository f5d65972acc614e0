#include "reference.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <fftw3.h>
#include <libopenmpt/libopenmpt.hpp>
#include <sstream>

namespace harness {

std::vector<float> directRender(const Bytes& song, int rate,
                                const std::vector<std::size_t>& reads) {
    std::ostringstream log;
    openmpt::module module(song, log);
    module.set_repeat_count(-1);
    std::vector<float> out;
    std::vector<float> piece;
    for (std::size_t n : reads) {
        piece.assign(2 * n, 0.0f);
        const std::size_t got = module.read_interleaved_stereo(rate, n, piece.data());
        out.insert(out.end(), piece.begin(), piece.begin() + std::ptrdiff_t(2 * got));
    }
    return out;
}

std::vector<float> directRender(const Bytes& song, int rate, std::size_t frames,
                                std::size_t piece) {
    std::vector<std::size_t> reads;
    for (std::size_t done = 0; done < frames; done += piece)
        reads.push_back(std::min(piece, frames - done));
    return directRender(song, rate, reads);
}

std::vector<std::int16_t> toInt16(const std::vector<float>& mix, float gain) {
    std::vector<std::int16_t> out;
    out.reserve(mix.size());
    for (float x : mix)
        out.push_back(
            std::int16_t(std::lrint(std::clamp(x * gain * 32768.0f, -32768.0f, 32767.0f))));
    return out;
}

std::vector<std::int16_t> readRaw(const std::filesystem::path& path) {
    const Bytes bytes = readFile(path).value_or(Bytes{});
    std::vector<std::int16_t> out(bytes.size() / 2);
    if (!out.empty())
        std::memcpy(out.data(), bytes.data(), 2 * out.size());
    return out;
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

} // namespace harness
