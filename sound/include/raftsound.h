/* raftsound: plays tracker songs (any format libopenmpt reads) through the
 * system's sound output.
 *
 * Every function returns a success flag: nonzero on success, 0 on failure.
 * On failure it leaves the reason for SDL_GetError(), as "raftsound: ..."
 * (long paths in it are cut short, as SDL 1.2 keeps 127 bytes of each part);
 * the reason is always that call's own, set on the calling thread. Every
 * call on a null song does nothing and returns 0. No call ever throws. Call
 * from one thread; the library's own threads never call SDL. As it is
 * loaded, the library starts a short-lived thread that prepares libopenmpt,
 * so that the first FMUSIC_LoadSong is quick; the first load, a fork and the
 * exit wait for it.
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

/* Opens the system's output (PulseAudio, JACK, ALSA, sndio; WASAPI or WinMM
 * on Windows) for 16-bit stereo at `rate` Hz (8000 to 192000), on a thread
 * of the library's; songs render at that rate, or at the device's own when
 * it takes no other. `channels` is accepted for the caller's sake but bounds
 * nothing: each song mixes as many voices as its decoder needs. No flags
 * are defined; pass 0. Waits at most 0.3 s for the output's answer.
 * Returns 1 when it opened, or is still opening then (it plays once it
 * opens). Returns 0 with the reason when the first try failed; the library
 * keeps trying all the same, with a growing pause of at most 0.8 s between
 * tries, and plays once an output appears. An output lost later (its server
 * gone, stalled or restarted, a stream refused or spinning) is opened again
 * the same way, and the songs go on where they were. A further call changes
 * nothing: 1 while an output is open or opening, 0 with the latest reason
 * while none is. The exit closes the output, waiting at most 0.25 s, so no
 * output can hold up a quit; SDL_Quit touches none of it. A child made by
 * fork has no output and ends without waiting on its parent's. The library
 * needs no shutdown. (The web page plays through the browser's audio,
 * rendered in its audio worklet; see raftsound_loaded.) */
RAFTSOUND_API int FSOUND_Init(int rate, int channels, unsigned int flags);

/* Reads a whole module file. Returns null for what is not a readable regular
 * file and for a file libopenmpt cannot open; a file whose first bytes and
 * size libopenmpt's probe refuses is not read further. Anything it opens loads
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

#ifdef __EMSCRIPTEN__
/* The web page only. There the library is a module of its own,
 * raftsound.wasm, which the first call of this starts to fetch and compile,
 * and returns at once; it then waits for the song's file too. Returns 0
 * while either is on its way, 1 once both have come, -1 when the module
 * cannot be loaded (the page says why). Until then every other call fails
 * and does nothing. The module runs in the page's audio worklet, where each
 * call goes in order and answers 1 (a song it cannot play has the page say
 * so); in a browser with no audio worklet, on the calling thread, where the
 * calls answer as above. */
RAFTSOUND_API int raftsound_loaded(void);
#endif

#ifdef __cplusplus
}
#endif

#endif
