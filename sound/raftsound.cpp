// Placeholder until the library lands: every call fails.
#include "raftsound.h"

extern "C" {
int FSOUND_Init(int, int, unsigned int) { return 0; }
FMUSIC_SONG* FMUSIC_LoadSong(const char*) { return nullptr; }
int FMUSIC_PlaySong(FMUSIC_SONG*) { return 0; }
int FMUSIC_StopSong(FMUSIC_SONG*) { return 0; }
int FMUSIC_SetMasterVolume(FMUSIC_SONG*, int) { return 0; }
int FMUSIC_SetPaused(FMUSIC_SONG*, int) { return 0; }
}
