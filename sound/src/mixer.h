// The render step behind the C interface: songs and their play state, and
// the mix of every playing song into 16-bit stereo. No audio device here, so
// tests and benchmarks drive it directly.
#pragma once

#include "module.h"
#include "raftsound.h"
#include "tuning.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace raftsound {

class Mixer {
public:
    using LockFunction = void (*)();

    // Frames rendered per pass, one device buffer; render() takes any count
    // in passes of this.
    static constexpr std::size_t chunkFrames = RAFTSOUND_BUFFER_FRAMES;

    // lock/unlock guard the state that render() reads, e.g. the device's lock
    // when render() runs in the audio callback. Null for none.
    explicit Mixer(LockFunction lock = nullptr, LockFunction unlock = nullptr);
    ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    // Songs stay owned by the mixer until it goes. Null for anything that
    // libopenmpt cannot open, with the reason in `why` when given.
    FMUSIC_SONG* load(const char* path, std::string* why = nullptr);
    FMUSIC_SONG* loadBytes(Bytes bytes, std::string* why = nullptr);

    // Each returns false for a null song.
    bool play(FMUSIC_SONG* song);                   // from the top, also while playing
    bool stop(FMUSIC_SONG* song);                   // silent; the next play starts afresh
    bool setVolume(FMUSIC_SONG* song, int volume);  // 0..256, clamped
    bool setPaused(FMUSIC_SONG* song, bool paused); // holds the position

    void setRate(int rate);
    int rate() const { return sampleRate; }
    std::size_t songCount() const { return songs.size(); }

    // After this, render() gives silence and never touches a song again.
    void close();

    // Interleaved stereo: out holds 2 * frames values. Called with the lock
    // held (the audio callback is); never allocates, blocks or throws.
    void render(std::int16_t* out, std::size_t frames) noexcept;

private:
    class Guard;

    bool addSong(FMUSIC_SONG& song, std::size_t frames, bool first) noexcept;

    LockFunction lockFn;
    LockFunction unlockFn;
    int sampleRate = RAFTSOUND_RATE;
    bool closed = false;
    std::vector<std::unique_ptr<FMUSIC_SONG>> songs;
    std::vector<float> mix;     // the sum, chunkFrames stereo frames
    std::vector<float> scratch; // one song's frames
};

// What a device's callback hands out, in whatever counts the device asks
// for: the mix rendered one whole chunk at a time, so that the song's
// samples never depend on how a device splits its requests. Called with the
// mixer's lock held; never allocates, blocks or throws.
class Feed {
public:
    explicit Feed(Mixer& m) : mixer(m) {}
    void fill(std::int16_t* out, std::size_t frames) noexcept;

private:
    Mixer& mixer;
    std::array<std::int16_t, 2 * Mixer::chunkFrames> block{};
    std::size_t used = Mixer::chunkFrames; // frames of block already handed out
};

// Float mix to 16 bits: scaled by 32768, rounded to nearest, saturated.
std::int16_t toSample(float value) noexcept;
// toSample over count values, vectorised where the machine allows.
void toSamples(const float* in, std::int16_t* out, std::size_t count) noexcept;

} // namespace raftsound
