#include "audio/fake_raftsound.h"

struct FMUSIC_SONG {
    int unused;
};

namespace harness {

FakeSound fakeSound;

FMUSIC_SONG* FakeSound::song() const {
    static FMUSIC_SONG theSong{};
    return &theSong;
}

} // namespace harness

using harness::fakeSound;

extern "C" {

int FSOUND_Init(int rate, int channels, unsigned int flags) {
    fakeSound.calls.push_back({"FSOUND_Init", {rate, channels, flags}, "", nullptr});
    if (fakeSound.onInit)
        fakeSound.onInit();
    return fakeSound.initResult;
}

FMUSIC_SONG* FMUSIC_LoadSong(const char* path) {
    fakeSound.calls.push_back({"FMUSIC_LoadSong", {}, path ? path : "(null)", nullptr});
    return fakeSound.loadSucceeds ? fakeSound.song() : nullptr;
}

int FMUSIC_PlaySong(FMUSIC_SONG* song) {
    fakeSound.calls.push_back({"FMUSIC_PlaySong", {}, "", song});
    return song != nullptr;
}

int FMUSIC_StopSong(FMUSIC_SONG* song) {
    fakeSound.calls.push_back({"FMUSIC_StopSong", {}, "", song});
    return song != nullptr;
}

int FMUSIC_SetMasterVolume(FMUSIC_SONG* song, int volume) {
    fakeSound.calls.push_back({"FMUSIC_SetMasterVolume", {volume}, "", song});
    return song != nullptr;
}

int FMUSIC_SetPaused(FMUSIC_SONG* song, int paused) {
    fakeSound.calls.push_back({"FMUSIC_SetPaused", {paused}, "", song});
    return song != nullptr;
}

} // extern "C"
