#include "mixer.h"

#include "module.h"

#include <algorithm>
#include <cmath>
#include <utility>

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

FMUSIC_SONG* Mixer::load(const char* path) {
    Bytes bytes;
    if (!readFile(path, bytes))
        return nullptr;
    return loadBytes(std::move(bytes));
}

FMUSIC_SONG* Mixer::loadBytes(std::vector<std::byte> bytes) {
    auto song = std::make_unique<FMUSIC_SONG>();
    song->module = openModule(bytes);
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

void Mixer::addSong(FMUSIC_SONG& song, std::size_t frames) noexcept {
    std::size_t got = 0;
    try {
        got = song.module->read_interleaved_stereo(sampleRate, frames, scratch.data());
    } catch (...) {
        // Nothing sensible to play any more; the main thread can still restart it.
        song.playing = false;
        return;
    }
    const float gain = song.gain;
    for (std::size_t i = 0; i < 2 * got; ++i)
        mix[i] += scratch[i] * gain;
}

void Mixer::render(std::int16_t* out, std::size_t frames) noexcept {
    while (frames > 0) {
        const std::size_t n = std::min(frames, chunkFrames);
        std::fill_n(mix.begin(), 2 * n, 0.0f);
        if (!closed)
            for (auto& song : songs)
                if (song->playing && !song->paused)
                    addSong(*song, n);
        for (std::size_t i = 0; i < 2 * n; ++i)
            out[i] = toSample(mix[i]);
        out += 2 * n;
        frames -= n;
    }
}

} // namespace raftsound
