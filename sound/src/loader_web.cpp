// The sound library as the page's program links it. The library itself,
// with libopenmpt and its decoders most of the page's code, is a module of
// its own, raftsound.wasm, which the program has fetched once it shows its
// picture (raftsound_loaded), and which runs in the page's audio worklet
// (library_web.js); each call here is handed on to it, and fails until it
// has come. In the worklet the calls are queued in order and answer 1 (a
// song it then cannot play has the page say so); where the browser has no
// worklet the module runs on this thread, pulled by SDL's audio, and
// answers as the library does.
#include "raftsound.h"
#include "tuning.h"

#include <SDL.h>
#include <cstdint>

// library_web.js.
extern "C" {
// Fetches the module, then calls done(1), or done(0) once the page has said
// why it cannot.
void raftsound_fetch(void (*done)(int));
// Whether the module runs on this thread.
int raftsound_here();
// The rate of SDL's audio context, which it makes; 0 when there is none.
int raftsound_output_rate();
// `frames` frames of 16-bit stereo from the module on this thread.
void raftsound_pull(Sint16* out, int frames);
// A call handed on (init, play, stop, volume, paused), with the reason for 0
// in `why`.
int raftsound_call(const char* name, int song, int value, char* why, int size);
// The song's bytes read and handed on: its id, or 0 with the reason.
int raftsound_load(const char* path, char* why, int size);
}

namespace {

int state = 0; // raftsound_loaded's answer
bool asked = false;

void arrived(int linked) {
    state = linked ? 1 : -1;
}

int notLoaded() {
    SDL_SetError("raftsound: %s", state < 0 ? "raftsound.wasm cannot be loaded"
                                            : "raftsound.wasm has not been loaded yet");
    return 0;
}

// `song` 0 for none: FSOUND_Init's.
int call(const char* name, int song, int value) {
    if (state != 1)
        return notLoaded();
    if (!song && name[0] != 'i') {
        SDL_SetError("raftsound: null song");
        return 0;
    }
    char why[256] = "";
    const int result = raftsound_call(name, song, value, why, sizeof why);
    if (!result)
        SDL_SetError("%s", why);
    return result;
}

// A song is its id, never 0.
int id(FMUSIC_SONG* song) {
    return int(reinterpret_cast<std::intptr_t>(song));
}

void fill(void*, Uint8* stream, int len) {
    raftsound_pull(reinterpret_cast<Sint16*>(stream), len / int(2 * sizeof(Sint16)));
}

// SDL's audio, for the module on this thread: opened once for the page's
// life, at the rate of the browser's audio context (which resamples what
// comes at another). The rate it opened at, or 0.
int openOutput(int rate) {
    static int opened = 0;
    if (opened)
        return opened;
    const int outputRate = raftsound_output_rate();
    SDL_AudioSpec want{};
    want.freq = outputRate > 0 ? outputRate : rate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = RAFTSOUND_BUFFER_FRAMES;
    want.callback = fill;
    SDL_AudioSpec got{};
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) < 0 || SDL_OpenAudio(&want, &got) < 0)
        return 0;
    SDL_PauseAudio(0);
    opened = got.freq;
    return opened;
}

} // namespace

extern "C" {

int raftsound_loaded(void) {
    if (!asked) {
        asked = true;
        raftsound_fetch(arrived);
    }
    return state;
}

int FSOUND_Init(int rate, int, unsigned int) {
    if (state != 1)
        return notLoaded();
    if (raftsound_here() && rate >= 8000 && rate <= 192000) {
        rate = openOutput(rate);
        if (!rate) {
            SDL_SetError("raftsound: cannot open the audio device");
            return 0;
        }
    }
    return call("init", 0, rate);
}

FMUSIC_SONG* FMUSIC_LoadSong(const char* path) {
    if (state != 1) {
        notLoaded();
        return nullptr;
    }
    if (!path) {
        SDL_SetError("raftsound: null path");
        return nullptr;
    }
    char why[256] = "";
    const int song = raftsound_load(path, why, sizeof why);
    if (!song)
        SDL_SetError("raftsound: cannot open %s: %s", path, why);
    return reinterpret_cast<FMUSIC_SONG*>(std::intptr_t(song));
}

int FMUSIC_PlaySong(FMUSIC_SONG* song) {
    return call("play", id(song), 0);
}

int FMUSIC_StopSong(FMUSIC_SONG* song) {
    return call("stop", id(song), 0);
}

int FMUSIC_SetMasterVolume(FMUSIC_SONG* song, int volume) {
    return call("volume", id(song), volume);
}

int FMUSIC_SetPaused(FMUSIC_SONG* song, int paused) {
    return call("paused", id(song), paused);
}

} // extern "C"
