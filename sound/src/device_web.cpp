// The audio device in the web page, in place of device.cpp (cubeb has no
// web back end). The library there is a WebAssembly module of its own,
// raftsound.wasm, with no JavaScript and no SDL, which its host runs on one
// thread: the page's audio worklet, or the page's main thread where the
// browser has none (library_web.js). The host pulls the sound with
// raftsound_render on the thread that makes every other call, so the lock
// has nothing to keep apart.
#include "device.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

// What the module asks of its host: the rate of the audio context it plays
// into, and the text of the last failure (SDL_SetError's here).
extern "C" int raftsound_output_rate();
extern "C" void raftsound_failure(const char* text);

namespace raftsound::device {

namespace {

// Made once the output is open; until then the host hears silence.
Feed* feed = nullptr;
// The frames the host has pulled since its output started, and whether the
// feed has begun: at the top of one of the library's buffers of that output,
// as on every device, so that a song starts at the top of one.
std::size_t pulled = 0;
bool begun = false;

} // namespace

void lock() {}

void unlock() {}

// No thread in the page: nothing is prepared ahead, and the page's output
// pulls the mix from its start.
void waitPrepared() {}

void play() {}

bool open(Mixer& mixer, int rate, std::string*) {
    if (feed)
        return true;
    // The browser's audio context runs at its output's rate, and resamples
    // what comes at another: asked for that rate, libopenmpt renders the
    // song at it instead.
    const int outputRate = raftsound_output_rate();
    mixer.setRate(outputRate > 0 ? outputRate : rate);
    feed = new Feed(mixer);
    return true;
}

} // namespace raftsound::device

extern "C" {

// The host's pull: `frames` frames of 16-bit stereo into `out`, every one
// its output plays from its start; `frames` divides the library's buffer.
__attribute__((used, visibility("default"))) void raftsound_render(std::int16_t* out, int frames) {
    using namespace raftsound::device;
    begun = begun || (feed && pulled % raftsound::Mixer::chunkFrames == 0);
    if (begun)
        feed->fill(out, std::size_t(frames));
    else
        std::memset(out, 0, std::size_t(frames) * 2 * sizeof *out);
    pulled += std::size_t(frames);
}

// The library's failures' reasons, which SDL keeps elsewhere, go to the host.
int SDL_SetError(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    raftsound_failure(text);
    return -1;
}

} // extern "C"
