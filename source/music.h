#pragma once

#include <raftsound.h>

// Plays one song. All objects share one sound system, started by the first.
// No result of the sound library is looked at: without sound the program
// simply runs silently.
class Music {
public:
    Music();
    static void initSound();

    void loadSong(const char* path);
    void playSong();
    void stopSong();
    void setVolume(int volume);
    void setPaused(bool paused);

    static bool init;

private:
    FMUSIC_SONG* song = nullptr;
};
