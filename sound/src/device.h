// SDL's one audio device of the process, as the library runs it: opened,
// watched, reopened and closed on a thread of its own, so that nothing a
// device or its server does (an open that never returns, a write that never
// ends) can hold up the caller's thread or the process's exit.
#pragma once

#include "mixer.h"

#include <SDL.h>

namespace raftsound::device {

// Waited for the device's first answer; after that the open goes on behind.
constexpr int openWaitMs = 300;
// Given to the device to close at exit; after that the process ends anyway.
constexpr int closeWaitMs = 250;
// Pauses between tries to open a lost device: the first, doubling up to the
// last, so that sound resumes within about a second of a server's return.
constexpr int firstRetryMs = 50;
constexpr int lastRetryMs = 800;

// Opens 16-bit stereo at `rate` Hz with a buffer of `frames` frames, fed by
// mixer.render(). True when the device opened, or is still opening after
// openWaitMs (it then plays once it opens, and a failed open counts as a lost
// device); also true while the library's device is already open or being
// reopened. False when no device opens, or when SDL's device is someone
// else's; SDL_GetError says why.
bool open(Mixer& mixer, int rate, int frames);

// Taken around every render on the audio thread, and by the mixer for the
// state render() reads. Never SDL's own audio lock: the device it belongs to
// can be closed and reopened at any time.
void lock();
void unlock();

// What every back end asks SDL for: 16-bit stereo at `rate` Hz in buffers
// of `frames`, each filled by `callback` from `mixer`.
inline SDL_AudioSpec wantedSpec(Mixer& mixer, int rate, int frames,
                                void (*callback)(void*, Uint8*, int)) {
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = Uint16(frames);
    want.callback = callback;
    want.userdata = &mixer;
    return want;
}

} // namespace raftsound::device
