#include "music.h"

bool Music::init = false;

Music::Music() {
    if (!init)
        initSound();
}

void Music::initSound() {
    // Set first, so that a failed start is not tried again.
    init = true;
    FSOUND_Init(RAFTSOUND_RATE, 32, 0);
}

#ifdef __EMSCRIPTEN__
bool Music::libraryArrived() {
    return raftsound_loaded() != 0;
}
#endif

void Music::loadSong(const char* path) {
    song = FMUSIC_LoadSong(path);
}

void Music::playSong() {
    FMUSIC_PlaySong(song);
}

void Music::stopSong() {
    FMUSIC_StopSong(song);
}

void Music::setVolume(int volume) {
    FMUSIC_SetMasterVolume(song, volume);
}

void Music::setPaused(bool paused) {
    FMUSIC_SetPaused(song, paused ? 1 : 0);
}
