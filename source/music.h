#pragma once

#include <raftsound.h>

// Plays one song. All objects share one sound system, started by the first.
// No result of the sound library is looked at: without sound the program
// simply runs silently.
class Music {
public:
    Music();
    static void initSound();
#ifdef __EMSCRIPTEN__
    // The page's: false while the sound library is on its way (the first
    // call fetches it), true once it has come or cannot.
    static bool libraryArrived();
#endif

    void loadSong(const char* path);
    void playSong();
    void stopSong();
    void setVolume(int volume);
    void setPaused(bool paused);

    static bool init;

private:
    FMUSIC_SONG* song = nullptr;
};
