// SDL's audio device in the web page, in place of device.cpp (cubeb has no
// web back end). The page has no threads, and emscripten's SDL neither
// blocks on a device nor loses one: the device opens on the caller's
// thread, once for the page's life. Its callback runs on that same
// thread between frames, so the lock has nothing to keep apart.
#include "device.h"

#include <SDL.h>

// The rate of the browser's audio context, which SDL makes; 0 when there is
// none (library_web.js: the library's module can carry no JavaScript).
extern "C" int raftsound_output_rate();

namespace raftsound::device {

namespace {

void fill(void* userdata, Uint8* stream, int len) {
    static_cast<Mixer*>(userdata)->render(reinterpret_cast<Sint16*>(stream),
                                          std::size_t(len) / (2 * sizeof(Sint16)));
}

} // namespace

void lock() {}

void unlock() {}

bool open(Mixer& mixer, int rate, std::string* why) {
    static bool opened = false;
    if (opened)
        return true;
    // The browser's audio context runs at its output's rate, and resamples
    // what comes at another: asked for that rate, libopenmpt renders the
    // song at it instead.
    const int outputRate = raftsound_output_rate();
    SDL_AudioSpec want{};
    want.freq = outputRate > 0 ? outputRate : rate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = Uint16(RAFTSOUND_BUFFER_FRAMES);
    want.callback = fill;
    want.userdata = &mixer;
    SDL_AudioSpec got{};
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) < 0 || SDL_OpenAudio(&want, &got) < 0) {
        *why = "cannot open the audio device";
        return false;
    }
    // The layout asked for, always; the rate rounded up to a common one.
    mixer.setRate(got.freq);
    SDL_PauseAudio(0);
    opened = true;
    return true;
}

} // namespace raftsound::device
