/* raftsound: plays tracker songs (any format libopenmpt reads) through SDL audio.
 *
 * Every function returns a success flag: nonzero on success, 0 on failure.
 * Every call on a null song does nothing and returns 0. No call ever throws.
 */
#ifndef RAFTSOUND_H
#define RAFTSOUND_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#if defined(RAFTSOUND_BUILD)
#define RAFTSOUND_API __declspec(dllexport)
#else
#define RAFTSOUND_API __declspec(dllimport)
#endif
#else
#define RAFTSOUND_API __attribute__((visibility("default")))
#endif

typedef struct FMUSIC_SONG FMUSIC_SONG;

/* Opens 16-bit stereo output at `rate` Hz. `channels` is accepted for the
 * caller's sake but bounds nothing: each song mixes as many voices as its
 * decoder needs. `flags` must be 0. Fails when no audio device opens. */
RAFTSOUND_API int FSOUND_Init(int rate, int channels, unsigned int flags);

/* Reads a whole module file. Returns null for a missing, unreadable or
 * invalid file. The song repeats forever from its own restart position. */
RAFTSOUND_API FMUSIC_SONG* FMUSIC_LoadSong(const char* path);

/* Plays from the start; while playing, restarts from the start. */
RAFTSOUND_API int FMUSIC_PlaySong(FMUSIC_SONG* song);

/* Silences the song; the next play starts from the top. */
RAFTSOUND_API int FMUSIC_StopSong(FMUSIC_SONG* song);

/* 0 (silent) to 256 (full level), linear; values outside are clamped. */
RAFTSOUND_API int FMUSIC_SetMasterVolume(FMUSIC_SONG* song, int volume);

/* 1 holds the position, 0 resumes at exactly the next frame. */
RAFTSOUND_API int FMUSIC_SetPaused(FMUSIC_SONG* song, int paused);

#ifdef __cplusplus
}
#endif

#endif
