// The audio device as the library runs it. The one page on its threads:
//
// Threads
// - The caller's (the program's main thread): every C API call. It alone
//   calls SDL (SDL_SetError for a failure's reason). FSOUND_Init hands the
//   rate to the device thread and waits for its answer at most openWaitMs,
//   asleep on the state lock's condition; the first FMUSIC_LoadSong waits
//   until the device thread has built libopenmpt's tables; FMUSIC_PlaySong
//   sets the play flag and wakes the device thread. It makes no cubeb call.
// - The device thread, ours, one per process, started as the library loads
//   (again in a forked child that asks for a device). In order: loads cubeb
//   (output_library.h) and the back ends it links, has libopenmpt build its
//   tables (some 20 ms, once per process), then sleeps until
//   FSOUND_Init gives a rate. Then every cubeb call (init, stream init,
//   start, stop, destroy) and the look for a PulseAudio server before each
//   init, the watchdog and the back-off. A stream is opened unstarted and
//   started once a song has played, so that nothing is queued ahead of the
//   song; a reopen after a loss starts at once if one has. Only started
//   streams are watched. With no PulseAudio server it drives ALSA's default
//   device itself (alsa_output.h), writing it between the watchdog's looks
//   (the first write is the start), and so runs dataCallback itself. It owns
//   the cubeb context and the stream. It never calls SDL; the reason a try
//   failed goes to the caller as a string, under the state lock. Nothing of
//   the output is opened before FSOUND_Init: libpulse refuses to work in a
//   forked child once its parent used it, so a process that never asked for
//   a device leaves its children free to.
// - cubeb's threads (the PulseAudio main loop, ...), made by cubeb calls on
//   the device thread and so inheriting its signal mask: they run
//   dataCallback (the mix lock, Feed::fill, atomics; once per stream its
//   thread's CPU clock, which the watchdog reads) and stateCallback
//   (atomics). They never call SDL, never allocate, never block but on the
//   mix lock, which is held only briefly.
// Every thread of ours is made by startThread with the asynchronous signals
// (SIGINT, SIGTERM, SIGCHLD, SIGPIPE, ...) blocked from its first
// instruction, as they are the program's to take, and never the ones a
// fault raises (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS),
// so that a crash in the decoder reaches the process's handlers. Closed
// standard streams are /dev/null before the device thread starts, so that
// none of its descriptors lands on 0-2.
// ALSA's failures are kept off standard error on our threads alone
// (snd_lib_error_set_local); cubeb's log is left as the program set it.
//
// Locks, always taken in this order, and never held across a cubeb or ALSA
// call:
// - the state lock (device_state.h): the device thread's flags, its status and
//   last failure's reason, the rate asked, the play, quit and fork flags;
// - the mix lock (lock()/unlock()): the mixer's songs and rate and the
//   Feed's block; taken by the callback around each fill, and by the mixer
//   for each change the caller makes.
//
// The watchdog (output_policy.h) judges a stream by what it is: the rate it
// opened at (the one asked, or the device's own) and its latency, never the
// rate asked.
//
// Exit (std::exit, a return from main): the quit flag is set, the device
// thread is given closeWaitMs to end its step (its preparing, an open, a
// close) and to stop and destroy the stream, and is joined if it ended; then
// the mixer is closed, so that a callback still running renders silence and
// never touches a song that static destructors are tearing down. The exit
// never waits longer: a stalled server can hold the device thread in a cubeb
// call for good. On Linux from an atexit handler registered by the first
// FSOUND_Init (after libopenmpt's statics and the program's earlier
// handlers), and before it from the library's statics' destruction; on
// Windows from the C runtime's exit list, registered as the library loads,
// before ExitProcess would cut the thread short.
//
// Fork: pthread_atfork's prepare waits until the device thread has done its
// preparing (the child would inherit libopenmpt and the dynamic loader half
// set up, and no thread to finish them) and takes both locks, so none is
// caught held; the parent releases them; the child releases them and forgets
// the device and its thread (not in the child), so that its exit waits for
// nothing and its own FSOUND_Init starts a thread and a device of its own.
#pragma once

#include "mixer.h"
#include "output_policy.h"

#include <string>
#if !defined(__EMSCRIPTEN__)
#include <pthread.h>
#endif

namespace raftsound::device {

// The latency asked of the output, in frames: three of the library's buffers
// (70 ms at its rate), which a busy machine's scheduling rides out. A server
// asks for a quarter of it at a time, so each buffer more wakes the output's
// thread less often; but a pause or a volume change is heard only once what
// the output holds has played, and the buffer the callback already rendered
// (23 ms): with three, within 93 ms; with four, up to 116. On Windows four:
// under Wine its driver asked for three ran dry now and then on a busy
// machine (the sink heard the song at a correlation of 0.55 to 0.8 at a load
// of 37), and with four did not (0.99997).
#if defined(_WIN32)
constexpr unsigned latencyFrames = 4 * RAFTSOUND_BUFFER_FRAMES;
#else
constexpr unsigned latencyFrames = 3 * RAFTSOUND_BUFFER_FRAMES;
#endif
// Waited for the device's first answer; after that the open goes on behind.
constexpr int openWaitMs = 300;
// Given to the device to close at exit; after that the process ends anyway.
constexpr int closeWaitMs = 250;
// The watchdog, the pauses between tries and how often the device thread
// looks: output_policy.h.

#if !defined(__EMSCRIPTEN__)
// Starts the device thread, as the library loads. Without it (no thread can
// be made) the first FSOUND_Init tries again and says why.
void prepare() noexcept;
#endif

// Returns once the device thread has built libopenmpt's tables, or at once
// when there is no thread: the first load never builds them beside it.
void waitPrepared();

// Hands `rate` to the device thread, which opens 16-bit stereo at it fed by
// the mixer, and waits for its answer at most openWaitMs. True when the
// device opened, or is still opening after openWaitMs; also while a device
// is open or opening from an earlier call. False with the reason in `why`
// when the try failed: the device thread goes on trying all the same, and
// plays once a device opens; also when the device thread cannot be made.
bool open(Mixer& mixer, int rate, std::string* why);

// A song plays: the stream starts, now or as soon as one opens. A flag and a
// wake-up on the caller's thread; the start itself is the device thread's.
void play();

// Starts `body` on a thread of the library's, made with the asynchronous
// signals blocked, so that none reaches it from its first instruction on.
// 0, or pthread_create's error when it cannot be made. Nothing is allocated for it: std::thread
// keeps its start record on the new thread's stack until the body returns,
// which the device thread's never does, and a forked child, which lacks
// that thread, would hold the record unreferenced, a leak to every checker.
#if !defined(__EMSCRIPTEN__)
int startThread(void (*body)(), pthread_t* made);
#endif

// The mix lock: around every fill on the audio thread, and by the mixer for
// the state render() reads.
void lock();
void unlock();

} // namespace raftsound::device
