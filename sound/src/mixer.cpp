#include "mixer.h"

#include "module.h"

#include <algorithm>
#include <cmath>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The complete type behind the C interface's opaque handle.
struct FMUSIC_SONG {
    raftsound::Bytes bytes; // kept to start the song afresh
    std::unique_ptr<openmpt::module> module;
    bool used = false; // has been (or may have been) rendered from
    bool playing = false;
    bool paused = false;
    float gain = 1.0f;
};

namespace raftsound {

class Mixer::Guard {
public:
    explicit Guard(const Mixer& m) : mixer(m) {
        if (mixer.lockFn)
            mixer.lockFn();
    }
    ~Guard() {
        if (mixer.unlockFn)
            mixer.unlockFn();
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    const Mixer& mixer;
};

Mixer::Mixer(LockFunction lock, LockFunction unlock)
    : lockFn(lock), unlockFn(unlock), mix(2 * chunkFrames), scratch(2 * chunkFrames) {}

Mixer::~Mixer() = default;

FMUSIC_SONG* Mixer::load(const char* path, std::string* why) {
    Bytes bytes;
    if (!readSong(path, bytes, why))
        return nullptr;
    return loadBytes(std::move(bytes), why);
}

FMUSIC_SONG* Mixer::loadBytes(Bytes bytes, std::string* why) {
    auto song = std::make_unique<FMUSIC_SONG>();
    song->module = openModule(bytes, why);
    if (!song->module)
        return nullptr;
    song->bytes = std::move(bytes);
    FMUSIC_SONG* handle = song.get();
    // Growing the list moves it, and render() walks it: both under the lock.
    Guard guard(*this);
    songs.push_back(std::move(song));
    return handle;
}

bool Mixer::play(FMUSIC_SONG* song) {
    if (!song)
        return false;
    // A module that has played is replaced by a fresh one from the file's
    // bytes, so no state of the last run (ringing voices, filters, globals)
    // can leak into the new start. Built and freed outside the lock.
    std::unique_ptr<openmpt::module> fresh;
    {
        Guard guard(*this);
        if (!song->used) {
            song->used = true;
            song->playing = true;
            song->paused = false;
            return true;
        }
    }
    fresh = openModule(song->bytes);
    if (!fresh)
        return false;
    Guard guard(*this);
    std::swap(song->module, fresh);
    song->playing = true;
    song->paused = false;
    return true;
}

bool Mixer::stop(FMUSIC_SONG* song) {
    if (!song)
        return false;
    Guard guard(*this);
    song->playing = false;
    return true;
}

bool Mixer::setVolume(FMUSIC_SONG* song, int volume) {
    if (!song)
        return false;
    const float gain = float(std::clamp(volume, 0, 256)) / 256.0f;
    Guard guard(*this);
    song->gain = gain;
    return true;
}

bool Mixer::setPaused(FMUSIC_SONG* song, bool paused) {
    if (!song)
        return false;
    Guard guard(*this);
    song->paused = paused;
    return true;
}

void Mixer::setRate(int rate) {
    Guard guard(*this);
    sampleRate = rate;
}

void Mixer::close() {
    Guard guard(*this);
    closed = true;
}

std::int16_t toSample(float value) noexcept {
    const float scaled = value * 32768.0f;
    if (std::isnan(scaled))
        return 0;
    if (scaled >= 32767.0f)
        return 32767;
    if (scaled <= -32768.0f)
        return -32768;
    return std::int16_t(std::lrint(scaled));
}

void toSamples(const float* in, std::int16_t* out, std::size_t count) noexcept {
    std::size_t i = 0;
#if defined(__SSE2__)
    // The same result eight at a time: clamping first leaves nothing for the
    // branches to do, and the conversion rounds by the current mode as lrint.
    const __m128 scale = _mm_set1_ps(32768.0f);
    const __m128 low = _mm_set1_ps(-32768.0f), high = _mm_set1_ps(32767.0f);
    for (; i + 8 <= count; i += 8) {
        __m128 a = _mm_mul_ps(_mm_loadu_ps(in + i), scale);
        __m128 b = _mm_mul_ps(_mm_loadu_ps(in + i + 4), scale);
        a = _mm_and_ps(a, _mm_cmpord_ps(a, a)); // NaN to 0
        b = _mm_and_ps(b, _mm_cmpord_ps(b, b));
        a = _mm_min_ps(_mm_max_ps(a, low), high);
        b = _mm_min_ps(_mm_max_ps(b, low), high);
        const __m128i packed = _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), packed);
    }
#endif
    for (; i < count; ++i)
        out[i] = toSample(in[i]);
}

bool Mixer::addSong(FMUSIC_SONG& song, std::size_t frames, bool first) noexcept {
    // The first song renders straight into the mix; the others are added.
    float* const into = first ? mix.data() : scratch.data();
    std::size_t got = 0;
    try {
        got = song.module->read_interleaved_stereo(sampleRate, frames, into);
    } catch (...) {
        // Nothing sensible to play any more; the main thread can still restart it.
        song.playing = false;
        return false;
    }
    const float gain = song.gain;
    if (first) {
        std::fill(into + 2 * got, into + 2 * frames, 0.0f);
        if (gain != 1.0f)
            for (std::size_t i = 0; i < 2 * got; ++i)
                into[i] *= gain;
    } else {
        for (std::size_t i = 0; i < 2 * got; ++i)
            mix[i] += into[i] * gain;
    }
    return true;
}

void Mixer::render(std::int16_t* out, std::size_t frames) noexcept {
    while (frames > 0) {
        const std::size_t n = std::min(frames, chunkFrames);
        bool mixed = false;
        if (!closed)
            for (auto& song : songs)
                if (song->playing && !song->paused)
                    mixed |= addSong(*song, n, !mixed);
        if (mixed)
            toSamples(mix.data(), out, 2 * n);
        else
            std::fill_n(out, 2 * n, std::int16_t(0));
        out += 2 * n;
        frames -= n;
    }
}

void Feed::fill(std::int16_t* out, std::size_t frames) noexcept {
    while (frames > 0) {
        if (used == Mixer::chunkFrames) {
            mixer.render(block.data(), Mixer::chunkFrames);
            used = 0;
        }
        const std::size_t n = std::min(frames, Mixer::chunkFrames - used);
        std::copy_n(block.data() + 2 * used, 2 * n, out);
        out += 2 * n;
        frames -= n;
        used += n;
    }
}

} // namespace raftsound
