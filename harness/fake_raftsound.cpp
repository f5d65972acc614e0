#include "fake_raftsound.h"

struct FMUSIC_SONG {
    int unused;
};

namespace fake_raftsound {

std::vector<Call> calls;
int initResult = 1;
bool loadSucceeds = true;
std::function<void()> onInit;

FMUSIC_SONG* song() {
    static FMUSIC_SONG theSong{};
    return &theSong;
}

void reset() {
    calls.clear();
    initResult = 1;
    loadSucceeds = true;
    onInit = nullptr;
}

} // namespace fake_raftsound

extern "C" {

int FSOUND_Init(int rate, int channels, unsigned int flags) {
    fake_raftsound::calls.push_back({"FSOUND_Init", {rate, channels, flags}, "", nullptr});
    if (fake_raftsound::onInit)
        fake_raftsound::onInit();
    return fake_raftsound::initResult;
}

FMUSIC_SONG* FMUSIC_LoadSong(const char* path) {
    fake_raftsound::calls.push_back({"FMUSIC_LoadSong", {}, path ? path : "(null)", nullptr});
    return fake_raftsound::loadSucceeds ? fake_raftsound::song() : nullptr;
}

int FMUSIC_PlaySong(FMUSIC_SONG* song) {
    fake_raftsound::calls.push_back({"FMUSIC_PlaySong", {}, "", song});
    return song != nullptr;
}

int FMUSIC_StopSong(FMUSIC_SONG* song) {
    fake_raftsound::calls.push_back({"FMUSIC_StopSong", {}, "", song});
    return song != nullptr;
}

int FMUSIC_SetMasterVolume(FMUSIC_SONG* song, int volume) {
    fake_raftsound::calls.push_back({"FMUSIC_SetMasterVolume", {volume}, "", song});
    return song != nullptr;
}

int FMUSIC_SetPaused(FMUSIC_SONG* song, int paused) {
    fake_raftsound::calls.push_back({"FMUSIC_SetPaused", {paused}, "", song});
    return song != nullptr;
}

} // extern "C"
