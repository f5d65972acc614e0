// The sound library's render step against bare libopenmpt on the same song
// with the same settings, and against libxmp as a peer decoder. All render
// 44.1 kHz stereo in buffers of the library's device size, taking turns in
// slices of audio so drift on a shared machine hits them all alike.
//
//   bench_mix SONG.xm [SLICE_SECONDS] [ROUNDS]
//
// Prints one line per renderer: audio seconds per CPU second, its CPU cost
// relative to bare libopenmpt (per-round ratio, median), and the worst
// single buffer's wall and CPU time against the buffer's playback time.
#include "mixer.h"
#include "module.h"
#include "stats.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <libopenmpt/libopenmpt.hpp>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>
#include <xmp.h>

namespace {

constexpr int rate = RAFTSOUND_RATE;
// As much as the library reads of a song at once, so that both read alike.
constexpr std::size_t frames = raftsound::Mixer::readFrames;

// libopenmpt set up as the library sets it up: no sub-song scan, endless repeat.
std::unique_ptr<openmpt::module> bareModule(const raftsound::Bytes& bytes) {
    std::ostream quiet(nullptr);
    const std::map<std::string, std::string> ctls{{"load.skip_subsongs_init", "1"}};
    auto m = std::make_unique<openmpt::module>(bytes, quiet, ctls);
    m->set_repeat_count(-1);
    return m;
}

struct Renderer {
    Renderer(std::string n, std::function<void()> b) : name(std::move(n)), buffer(std::move(b)) {}

    std::string name;
    std::function<void()> buffer; // renders one buffer of `frames` frames
    std::vector<double> cpu;      // seconds per slice
    double worstWall = 0, worstCpu = 0;
    std::vector<double> bufferWall; // every buffer of the timed pass, for percentiles
};

xmp_context xmpPlayer(const raftsound::Bytes& bytes, int interpolation) {
    xmp_context ctx = xmp_create_context();
    if (xmp_load_module_from_memory(ctx, bytes.data(), long(bytes.size())) != 0 ||
        xmp_start_player(ctx, rate, 0) != 0) {
        std::printf("libxmp cannot play this song\n");
        std::exit(1);
    }
    xmp_set_player(ctx, XMP_PLAYER_INTERP, interpolation);
    xmp_set_player(ctx, XMP_PLAYER_MIX, 100); // full stereo, as libopenmpt's default
    return ctx;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::size_t(p * double(v.size() - 1))];
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::printf("usage: bench_mix SONG.xm [SLICE_SECONDS] [ROUNDS]\n");
        return 2;
    }
    const char* path = argv[1];
    const double slice = argc > 2 ? std::atof(argv[2]) : 2.0;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 20;
    const int buffersPerSlice = int(slice * rate / double(frames) + 0.5);

    raftsound::Bytes bytes;
    if (!raftsound::readFile(path, bytes)) {
        std::printf("cannot read %s\n", path);
        return 1;
    }

    raftsound::Mixer mixer;
    mixer.setRate(rate);
    // The process's first load pays for libopenmpt's one-time set-up, as the
    // program's does.
    const auto firstLoad = harness::Clock::now();
    FMUSIC_SONG* song = mixer.load(path);
    std::printf("# first load in this process: %.2f ms\n",
                harness::seconds(harness::Clock::now() - firstLoad) * 1e3);
    if (!song || !mixer.play(song)) {
        std::printf("the library refuses %s\n", path);
        return 1;
    }
    auto bareFloat = bareModule(bytes);
    auto bareShort = bareModule(bytes);
    xmp_context xmpLinear = xmpPlayer(bytes, XMP_INTERP_LINEAR);
    xmp_context xmpSpline = xmpPlayer(bytes, XMP_INTERP_SPLINE);

    // The library's output must be bare libopenmpt's, converted: otherwise
    // the two would not be doing the same work.
    {
        raftsound::Mixer check;
        check.setRate(rate);
        FMUSIC_SONG* s = check.load(path);
        check.play(s);
        auto reference = bareModule(bytes);
        std::vector<std::int16_t> ours(2 * frames);
        std::vector<float> theirs(2 * frames);
        long differ = 0;
        int voices = 0, fewest = 1000;
        for (int b = 0; b < 200; ++b) {
            check.render(ours.data(), frames);
            reference->read_interleaved_stereo(rate, frames, theirs.data());
            for (std::size_t i = 0; i < 2 * frames; ++i)
                differ += ours[i] != raftsound::toSample(theirs[i]);
            voices += reference->get_current_playing_channels();
            fewest = std::min(fewest, reference->get_current_playing_channels());
        }
        std::printf("# %s: %zu bytes, %d channels; library output vs libopenmpt over %.1f s: "
                    "%ld samples differ; voices playing: %.1f on average, %d at fewest\n",
                    path, bytes.size(), bareFloat->get_num_channels(), 200.0 * frames / rate,
                    differ, voices / 200.0, fewest);
    }

    // Loading, as the program's start-up pays for it: the library's load
    // (file read, checks, module) against libopenmpt's module alone, in turns.
    {
        std::vector<double> ours, theirs, ratio;
        for (int i = 0; i < 15; ++i) {
            const auto t0 = harness::Clock::now();
            raftsound::Mixer fresh;
            if (!fresh.load(path))
                return 1;
            const auto t1 = harness::Clock::now();
            auto bare = bareModule(bytes);
            const auto t2 = harness::Clock::now();
            ours.push_back(harness::seconds(t1 - t0) * 1e3);
            theirs.push_back(harness::seconds(t2 - t1) * 1e3);
            ratio.push_back(ours.back() / theirs.back());
        }
        std::printf("# load: library %.2f ms, bare libopenmpt module %.2f ms (medians), "
                    "ratio %.3f\n",
                    harness::median(ours), harness::median(theirs), harness::median(ratio));
    }

    std::vector<std::int16_t> out(2 * frames);
    std::vector<float> outFloat(2 * frames);
    std::vector<Renderer> renderers = {
        {"openmpt_float",
         [&] { bareFloat->read_interleaved_stereo(rate, frames, outFloat.data()); }},
        {"library", [&] { mixer.render(out.data(), frames); }},
        // The library's own work on top of libopenmpt, alone: the conversion to 16 bits.
        {"library_own_work",
         [&] { raftsound::toSamples(outFloat.data(), out.data(), out.size()); }},
        {"openmpt_int16", [&] { bareShort->read_interleaved_stereo(rate, frames, out.data()); }},
        {"libxmp_linear", [&] { xmp_play_buffer(xmpLinear, out.data(), int(out.size() * 2), 0); }},
        {"libxmp_spline", [&] { xmp_play_buffer(xmpSpline, out.data(), int(out.size() * 2), 0); }},
    };

    // Two passes, each in turns: throughput with nothing timed inside a
    // slice (reading a thread's CPU clock is a system call of a microsecond
    // or two, a few per cent of a light buffer), then every buffer timed.
    for (int r = 0; r < rounds; ++r)
        for (std::size_t k = 0; k < renderers.size(); ++k) {
            Renderer& x = renderers[(k + r) % renderers.size()];
            const double cpu0 = harness::threadCpu();
            for (int b = 0; b < buffersPerSlice; ++b)
                x.buffer();
            x.cpu.push_back(harness::threadCpu() - cpu0);
        }
    for (int r = 0; r < rounds; ++r)
        for (std::size_t k = 0; k < renderers.size(); ++k) {
            Renderer& x = renderers[(k + r) % renderers.size()];
            for (int b = 0; b < buffersPerSlice; ++b) {
                const auto w0 = harness::Clock::now();
                const double c0 = harness::threadCpu();
                x.buffer();
                const double c = harness::threadCpu() - c0;
                const double w = harness::seconds(harness::Clock::now() - w0);
                x.worstWall = std::max(x.worstWall, w);
                x.worstCpu = std::max(x.worstCpu, c);
                x.bufferWall.push_back(w);
            }
        }

    const double audio = double(buffersPerSlice) * frames / rate;
    const double bufferTime = double(frames) / rate;
    std::printf("# %d rounds of %.2f s audio each, twice; buffer %zu frames = %.2f ms\n", rounds,
                audio, frames, bufferTime * 1e3);
    const std::vector<double>& base = renderers[0].cpu;
    for (const Renderer& x : renderers) {
        std::vector<double> ratio;
        double total = 0, baseTotal = 0;
        for (std::size_t r = 0; r < x.cpu.size(); ++r) {
            ratio.push_back(x.cpu[r] / base[r]);
            total += x.cpu[r];
            baseTotal += base[r];
        }
        std::vector<double> speed;
        for (double c : x.cpu)
            speed.push_back(audio / c);
        // name, audio s per CPU s (median), cost vs bare float libopenmpt
        // (median of per-round ratios, and of the totals), worst buffer wall
        // and CPU in ms, 99.9th percentile wall in ms, worst wall / playback.
        std::printf("%s\t%s\t%.1f\t%.4f\t%.4f\t%.3f\t%.3f\t%.3f\t%.4f\n", path, x.name.c_str(),
                    harness::median(speed), harness::median(ratio), total / baseTotal,
                    x.worstWall * 1e3, x.worstCpu * 1e3, percentile(x.bufferWall, 0.999) * 1e3,
                    x.worstWall / bufferTime);
    }
    return 0;
}
