/*
 * Replaces the sound library's C functions with ones that play nothing: each call is appended to
 * one shared list with its arguments, and the answer comes from settings a test can change. That
 * state is global and lasts until reset.
 */
#include "fake_raftsound.h"

struct FMUSIC_SONG {
    int unused;
};

namespace fake {

std::vector<Call> calls;
int initResult = 1;
bool loadSucceeds = true;
std::function<void()> onInit;

FMUSIC_SONG* song() {
    // One static object, so each successful load hands out the same pointer and tests can compare
    // it.
    static FMUSIC_SONG theSong{};
    return &theSong;
}

void reset() {
    calls.clear();
    initResult = 1;
    loadSucceeds = true;
    onInit = nullptr;
}

} // namespace fake

extern "C" {

int FSOUND_Init(int rate, int channels, unsigned int flags) {
    fake::calls.push_back({"FSOUND_Init", {rate, channels, flags}, "", nullptr});
    // The hook runs after the call is recorded and before initResult is read, so it may still
    // change the result.
    if (fake::onInit)
        fake::onInit();
    return fake::initResult;
}

FMUSIC_SONG* FMUSIC_LoadSong(const char* path) {
    fake::calls.push_back({"FMUSIC_LoadSong", {}, path ? path : "(null)", nullptr});
    return fake::loadSucceeds ? fake::song() : nullptr;
}

int FMUSIC_PlaySong(FMUSIC_SONG* song) {
    fake::calls.push_back({"FMUSIC_PlaySong", {}, "", song});
    return song != nullptr;
}

int FMUSIC_StopSong(FMUSIC_SONG* song) {
    fake::calls.push_back({"FMUSIC_StopSong", {}, "", song});
    return song != nullptr;
}

int FMUSIC_SetMasterVolume(FMUSIC_SONG* song, int volume) {
    fake::calls.push_back({"FMUSIC_SetMasterVolume", {volume}, "", song});
    return song != nullptr;
}

int FMUSIC_SetPaused(FMUSIC_SONG* song, int paused) {
    fake::calls.push_back({"FMUSIC_SetPaused", {paused}, "", song});
    return song != nullptr;
}

} // extern "C"
