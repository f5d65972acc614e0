// The audio device as the library runs it. The one page on its threads:
//
// Threads
// - The caller's (the program's main thread): every C API call. It alone
//   calls SDL (SDL_SetError for a failure's reason). It starts the device
//   thread in the first FSOUND_Init and waits for its first answer at most
//   openWaitMs, asleep on the state lock's condition.
// - The device thread, ours, one per process, detached: every cubeb call
//   (init, stream init, start, stop, destroy) and the look for a PulseAudio
//   server before each init, the watchdog and the back-off. With no
//   PulseAudio server it drives ALSA's default device itself
//   (alsa_output.h), writing it between the watchdog's looks, and so runs
//   dataCallback itself. It owns the cubeb context and the stream. It never
//   calls SDL; the reason a try failed goes to the caller as a string,
//   under the state lock.
// - cubeb's threads (the PulseAudio main loop, ...), made by cubeb calls on
//   the device thread and so inheriting its signal mask: they run
//   dataCallback (the mix lock, Feed::fill, atomics; once per stream its
//   thread's CPU clock and id, which the watchdog reads) and stateCallback
//   (atomics). They never call SDL, never allocate, never block but on the
//   mix lock, which is held only briefly. One found spinning is moved onto
//   the device thread's core while the device thread stops its stream, and
//   ends with it.
// - The start-up thread (raftsound.cpp), started as the library is loaded:
//   loads cubeb (preload), without a cubeb call, and has libopenmpt build
//   its tables. The first load and a fork wait for it; the exit waits
//   closeWaitMs at most (on Windows from the C runtime's exit list, before
//   ExitProcess would cut it short). Closed standard streams are /dev/null
//   before it starts, so that none of its descriptors lands on 0-2.
// Every thread of ours is made by startThread with the asynchronous signals
// (SIGINT, SIGTERM, SIGCHLD, SIGPIPE, ...) blocked from its first
// instruction, as they are the program's to take, and never the ones a
// fault raises (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS),
// so that a crash in the decoder reaches the process's handlers.
// ALSA's failures are kept off standard error on our threads alone
// (snd_lib_error_set_local); cubeb's log is left as the program set it.
//
// Locks, always taken in this order, and never held across a cubeb or ALSA
// call:
// - the state lock (device_state.h): the device thread's flags, its status and
//   last failure's reason, the quit and fork flags;
// - the mix lock (lock()/unlock()): the mixer's songs and rate and the
//   Feed's block; taken by the callback around each fill, and by the mixer
//   for each change the caller makes.
//
// The watchdog (output_policy.h) judges a stream by what it is: the rate it
// opened at (the one asked, or the device's own) and its latency, never the
// rate asked.
//
// Exit (std::exit, a return from main; an atexit handler registered by the
// first FSOUND_Init, after libopenmpt's statics): the quit flag is set, the
// device thread is given closeWaitMs to stop and destroy the stream, then
// the mixer is closed, so that a callback still running renders silence and
// never touches a song that static destructors are tearing down. The exit
// never waits longer: a stalled server can hold the device thread in a cubeb
// call for good. Not on Windows, where ExitProcess ends every other thread
// before a DLL's exit handlers run.
//
// Fork: pthread_atfork's prepare takes both locks, so none is caught held;
// the parent releases them; the child releases them and forgets the device
// (its threads are not in the child), so that its exit waits for nothing
// and its own FSOUND_Init opens a device of its own.
#pragma once

#include "mixer.h"
#include "output_policy.h"

#include <string>
#if !defined(__EMSCRIPTEN__)
#include <thread>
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

// Opens 16-bit stereo at `rate` Hz fed by the mixer, on the device thread.
// True when the device opened, or is still opening after openWaitMs; also
// while a device is open or opening from an earlier call. False with the
// reason in `why` when the try failed: the device thread goes on trying all
// the same, and plays once a device opens. Throws std::system_error when the
// device thread cannot be made.
bool open(Mixer& mixer, int rate, std::string* why);

// Loads cubeb and the back ends it links, once per process: called by the
// library's warm-up thread, so that neither the program's start nor its
// FSOUND_Init pays for the dynamic loader; the device thread loads it itself
// when it comes first. A cubeb that cannot be loaded is a try that fails,
// with the loader's reason.
void preload();

// Starts `body` on a thread of the library's, made with the asynchronous
// signals blocked, so that none reaches it from its first instruction on.
// Throws std::system_error when it cannot be made.
#if !defined(__EMSCRIPTEN__)
std::thread startThread(void (*body)());
#endif

// The mix lock: around every fill on the audio thread, and by the mixer for
// the state render() reads.
void lock();
void unlock();

} // namespace raftsound::device
