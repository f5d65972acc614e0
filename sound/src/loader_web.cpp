// The sound library as the page's program links it. The library itself,
// with libopenmpt and its decoders most of the page's code, is a module of
// its own, raftsound.wasm, which the program has fetched once it shows its
// picture (raftsound_loaded); each call here goes on to the module's own
// function once it has come, and fails until then.
#include "raftsound.h"

#include <SDL.h>
#include <dlfcn.h>

// library_web.js: fetches and links the module, then calls done(1), or
// done(0) once the page has said why it cannot.
extern "C" void raftsound_fetch(void (*done)(int));

namespace {

// The module's functions, null until it has come.
struct Entries {
    decltype(&FSOUND_Init) init;
    decltype(&FMUSIC_LoadSong) loadSong;
    decltype(&FMUSIC_PlaySong) playSong;
    decltype(&FMUSIC_StopSong) stopSong;
    decltype(&FMUSIC_SetMasterVolume) setMasterVolume;
    decltype(&FMUSIC_SetPaused) setPaused;
};
Entries entries{};

bool asked = false;
int state = 0; // raftsound_loaded's answer

template <typename Function> bool find(Function*& entry, const char* name) {
    entry = reinterpret_cast<Function*>(dlsym(RTLD_DEFAULT, name));
    return entry != nullptr;
}

void arrived(int linked) {
    Entries found{};
    if (linked && find(found.init, "FSOUND_Init") && find(found.loadSong, "FMUSIC_LoadSong") &&
        find(found.playSong, "FMUSIC_PlaySong") && find(found.stopSong, "FMUSIC_StopSong") &&
        find(found.setMasterVolume, "FMUSIC_SetMasterVolume") &&
        find(found.setPaused, "FMUSIC_SetPaused")) {
        entries = found;
        state = 1;
    } else {
        state = -1;
    }
}

int notLoaded() {
    SDL_SetError("raftsound: %s", state < 0 ? "raftsound.wasm cannot be loaded"
                                            : "raftsound.wasm has not been loaded yet");
    return 0;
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

int FSOUND_Init(int rate, int channels, unsigned int flags) {
    return entries.init ? entries.init(rate, channels, flags) : notLoaded();
}

FMUSIC_SONG* FMUSIC_LoadSong(const char* path) {
    if (entries.loadSong)
        return entries.loadSong(path);
    notLoaded();
    return nullptr;
}

int FMUSIC_PlaySong(FMUSIC_SONG* song) {
    return entries.playSong ? entries.playSong(song) : notLoaded();
}

int FMUSIC_StopSong(FMUSIC_SONG* song) {
    return entries.stopSong ? entries.stopSong(song) : notLoaded();
}

int FMUSIC_SetMasterVolume(FMUSIC_SONG* song, int volume) {
    return entries.setMasterVolume ? entries.setMasterVolume(song, volume) : notLoaded();
}

int FMUSIC_SetPaused(FMUSIC_SONG* song, int paused) {
    return entries.setPaused ? entries.setPaused(song, paused) : notLoaded();
}

} // extern "C"
