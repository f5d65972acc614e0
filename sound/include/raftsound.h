/* raftsound: plays tracker songs (any format libopenmpt reads) through SDL audio.
 *
 * Every function returns a success flag: nonzero on success, 0 on failure.
 * On failure it leaves the reason for SDL_GetError(), as "raftsound: ..."
 * (long paths in it are cut short, as SDL 1.2 keeps 127 bytes of each part).
 * Every call on a null song does nothing and returns 0. No call ever throws.
 * Call from one thread; mixing runs on SDL's audio thread. As it is loaded,
 * the library starts a short-lived thread that prepares libopenmpt, so that
 * the first FMUSIC_LoadSong is quick; the first load, a fork and the exit
 * wait for it.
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

/* The rate the program asks for, in Hz. */
#define RAFTSOUND_RATE 44100
/* Frames in each buffer the library asks the device for: short enough for
 * pause and stop to take effect at once, long enough to ride out a busy
 * machine. */
#define RAFTSOUND_BUFFER_FRAMES 1024
/* One such buffer at RAFTSOUND_RATE, in whole milliseconds (23): what paces
 * SDL's disk driver (SDL_DISKAUDIODELAY) like a real device. */
#define RAFTSOUND_BUFFER_MS (RAFTSOUND_BUFFER_FRAMES * 1000 / RAFTSOUND_RATE)
/* Frames each song renders in one read of its decoder, ahead of the buffers
 * it fills: a song's samples are its decoder's output read in these steps. */
#define RAFTSOUND_READ_FRAMES 4096

/* Starts SDL audio and opens 16-bit stereo output at `rate` Hz
 * (8000 to 192000), with a device buffer of RAFTSOUND_BUFFER_FRAMES; songs render at
 * whatever rate the device actually gives. `channels` is accepted for the
 * caller's sake but bounds nothing: each song mixes as many voices as its
 * decoder needs. No flags are defined; pass 0. Fails when no audio device
 * opens. Waits at most 0.3 s for the device: one still opening then counts
 * as open and plays once it opens. A device that SDL reports stopped later
 * (its server gone or restarted, a write refused; SDL's Windows drivers
 * report none) is opened again, with a growing pause between tries, and the
 * songs go on where they were. While the device is
 * open, a further call changes nothing and succeeds. The device runs on a
 * thread of the library's, out of SDL_Quit's way; the exit closes it, waiting
 * at most 0.25 s, so no device can hold up a quit. The library needs no
 * shutdown. Set the window's caption first: SDL_WM_SetCaption hands it to
 * SDL's audio driver, which that thread may be replacing at any time. */
RAFTSOUND_API int FSOUND_Init(int rate, int channels, unsigned int flags);

/* Reads a whole module file. Returns null for what is not a readable regular
 * file and for a file libopenmpt cannot open; anything libopenmpt opens loads
 * and plays as libopenmpt reads it, including files cut short, files whose
 * last instruments are missing and packed samples. Works with or without
 * FSOUND_Init; the song is silent until played, and stays loaded for the rest
 * of the process. It repeats forever from its own restart position. */
RAFTSOUND_API FMUSIC_SONG* FMUSIC_LoadSong(const char* path);

/* Plays from the start, unpaused; while playing, restarts from the start.
 * Several songs may play at once; they are mixed. */
RAFTSOUND_API int FMUSIC_PlaySong(FMUSIC_SONG* song);

/* Silences the song; the next play starts from the top. */
RAFTSOUND_API int FMUSIC_StopSong(FMUSIC_SONG* song);

/* 0 (silent) to 256 (full level), linear; values outside are clamped. Kept
 * across stop and play. */
RAFTSOUND_API int FMUSIC_SetMasterVolume(FMUSIC_SONG* song, int volume);

/* 1 holds the position, 0 resumes at exactly the next frame. */
RAFTSOUND_API int FMUSIC_SetPaused(FMUSIC_SONG* song, int paused);

#ifdef __cplusplus
}
#endif

#endif
