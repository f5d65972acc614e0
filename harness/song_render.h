// Rendering and measuring XM modules for the song's tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <libopenmpt/libopenmpt.hpp>
#include <memory>
#include <raftsound.h>
#include <vector>
#include <xmp.h>

namespace harness {

constexpr int renderRate = RAFTSOUND_RATE;

// Interleaved stereo floats, as the program's player hears the song.
struct Render {
    std::vector<float> samples;
    size_t frames() const { return samples.size() / 2; }
    size_t at(double seconds) const { return std::min(frames(), size_t(seconds * renderRate)); }

    double rmsDb(double from, double to) const {
        size_t a = at(from), b = at(to);
        double sum = 0;
        for (size_t i = 2 * a; i < 2 * b; ++i)
            sum += double(samples[i]) * samples[i];
        return 10 * std::log10(sum / double(std::max<size_t>(1, 2 * (b - a))) + 1e-30);
    }
    double peak(double from, double to) const {
        double p = 0;
        for (size_t i = 2 * at(from); i < 2 * at(to); ++i)
            p = std::max(p, double(std::fabs(samples[i])));
        return p;
    }
};

inline Render renderOpenmpt(openmpt::module& mod, double seconds) {
    Render r;
    r.samples.resize(2 * size_t(seconds * renderRate));
    size_t done = 0;
    while (done < r.frames()) {
        size_t n = mod.read_interleaved_stereo(
            renderRate, std::min<size_t>(4096, r.frames() - done), r.samples.data() + 2 * done);
        if (n == 0)
            break;
        done += n;
    }
    r.samples.resize(2 * done);
    return r;
}

inline Render renderOpenmpt(const std::vector<uint8_t>& bytes, double seconds) {
    openmpt::module mod(bytes);
    return renderOpenmpt(mod, seconds);
}

inline double toDb(double amplitude) {
    return 20 * std::log10(amplitude);
}

// Fundamental between minHz and maxHz, by autocorrelation: the shortest lag that
// scores nearly as well as the best one, so that whole multiples of the period lose.
inline double pitchHz(const Render& r, double from, double to, double minHz, double maxHz) {
    std::vector<double> mono;
    for (size_t i = r.at(from); i < r.at(to); ++i)
        mono.push_back(r.samples[2 * i] + r.samples[2 * i + 1]);
    int lo = int(renderRate / maxHz), hi = int(renderRate / minHz) + 1;
    std::vector<double> score(size_t(hi + 2), 0);
    for (int lag = lo - 1; lag <= hi + 1; ++lag)
        for (size_t i = 0; i + size_t(hi) + 1 < mono.size(); ++i)
            score[size_t(lag)] += mono[i] * mono[i + size_t(lag)];
    double top = *std::max_element(score.begin() + lo, score.begin() + hi + 1);
    int best = lo;
    while (best < hi &&
           !(score[size_t(best)] >= 0.9 * top && score[size_t(best)] >= score[size_t(best) - 1] &&
             score[size_t(best)] >= score[size_t(best) + 1]))
        ++best;
    // Refine between neighbouring lags with a parabola through the scores.
    double a = score[size_t(best) - 1], b = score[size_t(best)], c = score[size_t(best) + 1];
    double shift = (a - 2 * b + c) != 0 ? 0.5 * (a - c) / (a - 2 * b + c) : 0;
    return renderRate / (best + shift);
}

// libxmp, through a context that frees itself.
struct Xmp {
    xmp_context ctx = xmp_create_context();
    bool loaded = false;
    explicit Xmp(const std::vector<uint8_t>& bytes) {
        loaded = xmp_load_module_from_memory(ctx, const_cast<uint8_t*>(bytes.data()),
                                             long(bytes.size())) == 0;
    }
    ~Xmp() {
        if (loaded)
            xmp_release_module(ctx);
        xmp_free_context(ctx);
    }
    Xmp(const Xmp&) = delete;
    Xmp& operator=(const Xmp&) = delete;

    xmp_module_info info() {
        xmp_module_info mi{};
        xmp_get_module_info(ctx, &mi);
        return mi;
    }
    const xmp_event& event(int pattern, int channel, int row) {
        const xmp_module* m = info().mod;
        return m->xxt[m->xxp[pattern]->index[channel]]->event[row];
    }
};

} // namespace harness
