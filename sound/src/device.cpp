#include "device.h"

#include <SDL.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#if !defined(_WIN32)
#include <csignal>
#include <pthread.h>
#endif

// SDL_Quit closes the audio subsystem by waiting for SDL's audio thread, and
// that thread can sit in a driver's write for as long as a stalled server
// likes; an open can block just as long (a FIFO nobody reads, a server that
// accepts and never answers). So the device is started with SDL_AudioInit
// rather than SDL_InitSubSystem: SDL does not count it as initialised and
// SDL_Quit leaves it alone. Every SDL audio call is made on the device thread
// below, which alone owns the device; the exit gives it a bounded time to
// close and then goes on without it.

namespace raftsound::device {

namespace {

using std::chrono::milliseconds;

// How often the device thread looks for a device that stopped by itself.
constexpr int watchMs = 50;
// How long the caller waits for the first answer awake before it sleeps.
constexpr int spinMs = 20;

// Never destroyed: the device thread and SDL's audio thread may outlive
// every static object at exit.
struct Shared {
    std::mutex lock;
    std::condition_variable changed;
    Mixer* mixer = nullptr;
    bool running = false;        // a device thread is at work
    std::atomic<int> answer{-1}; // the first open: -1 not yet, 0 failed, 1 opened
    bool gaveUp = false;         // the caller stopped waiting for that answer
    bool quit = false;           // the process is exiting
    bool closed = false;         // the device thread is done with SDL for good
    std::string error;           // why the first open failed
};

Shared& shared() {
    static Shared* instance = new Shared;
    return *instance;
}

std::mutex& mixLock() {
    static std::mutex* instance = new std::mutex;
    return *instance;
}

void fill(void* userdata, Uint8* stream, int len) {
    lock();
    static_cast<Mixer*>(userdata)->render(reinterpret_cast<Sint16*>(stream),
                                          std::size_t(len) / (2 * sizeof(Sint16)));
    unlock();
}

// The driver the user names, as SDL_InitSubSystem would pick it; none for
// SDL's own order.
bool startDriver() {
    // SDL_AudioInit succeeds without a driver; SDL_OpenAudio would then start
    // the subsystem the counted way, so the missing driver is caught here.
    char name[32];
    if (SDL_AudioInit(SDL_getenv("SDL_AUDIODRIVER")) < 0)
        return false;
    if (!SDL_AudioDriverName(name, sizeof name)) {
        SDL_SetError("No available audio device");
        return false;
    }
    return true;
}

// One try, on the device thread. On failure nothing of SDL's audio is left.
bool openNow(Mixer& mixer, int rate, int frames) {
    if (!startDriver())
        return false;
    SDL_AudioSpec want = wantedSpec(mixer, rate, frames, fill);
    SDL_AudioSpec got{};
    if (SDL_OpenAudio(&want, &got) < 0) {
        const std::string why = SDL_GetError();
        SDL_AudioQuit();
        SDL_SetError("%s", why.c_str());
        return false;
    }
    if (got.format == AUDIO_S16SYS && got.channels == 2) {
        mixer.setRate(got.freq);
    } else {
        // The device wants another sample layout: let SDL convert from ours.
        SDL_AudioQuit();
        if (!startDriver() || SDL_OpenAudio(&want, nullptr) < 0) {
            const std::string why = SDL_GetError();
            SDL_AudioQuit();
            SDL_SetError("%s", why.c_str());
            return false;
        }
        mixer.setRate(rate);
    }
    SDL_PauseAudio(0);
    return true;
}

// A driver whose write fails (server gone, write refused) ends SDL's audio
// thread and marks the device stopped; it is then closed and opened again,
// with a growing pause between tries, until the process exits. The mixer
// keeps every song's place, state and volume meanwhile.
void run(int rate, int frames) {
#if !defined(_WIN32)
    // Signals are for the program's thread (SDL turns SIGINT and SIGTERM
    // into its quit event there), as they are kept off SDL's own threads.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
#endif
    Shared& s = shared();
    int pause = firstRetryMs;
    bool first = true;
    for (;;) {
        const bool opened = openNow(*s.mixer, rate, frames);
        std::unique_lock<std::mutex> hold(s.lock);
        if (first) {
            first = false;
            s.answer = opened ? 1 : 0;
            if (!opened)
                s.error = SDL_GetError();
            s.changed.notify_all();
            if (!opened && !s.gaveUp) {
                // Never opened: nothing to come back to, and the caller knows.
                s.running = false;
                return;
            }
        }
        if (opened) {
            pause = firstRetryMs;
            while (!s.quit) {
                hold.unlock();
                const bool stopped = SDL_GetAudioStatus() == SDL_AUDIO_STOPPED;
                hold.lock();
                if (stopped)
                    break;
                s.changed.wait_for(hold, milliseconds(watchMs), [&] { return s.quit; });
            }
            // At exit this may wait on a stalled server for good; the exit
            // does not wait for it.
            hold.unlock();
            SDL_AudioQuit();
            hold.lock();
        }
        if (s.changed.wait_for(hold, milliseconds(s.quit ? 0 : pause), [&] { return s.quit; })) {
            s.closed = true;
            s.changed.notify_all();
            return;
        }
        if (!opened)
            pause = std::min(2 * pause, lastRetryMs);
    }
}

#if !defined(_WIN32)
// Registered by the first open, after libopenmpt's statics, so it runs
// before they go. Whatever the device is doing, the callback writes only
// silence from here on and never touches a song again. Not on Windows, where
// a DLL's exit handlers run only after the process has ended every other
// thread, any of which may have held a lock here: by then there is no device
// left to close, nor anything to wait for.
void closeAtExit() {
    Shared& s = shared();
    {
        std::unique_lock<std::mutex> hold(s.lock);
        s.quit = true;
        s.changed.notify_all();
        if (s.running)
            s.changed.wait_for(hold, milliseconds(closeWaitMs), [&] { return s.closed; });
    }
    if (s.mixer)
        s.mixer->close();
}
#endif

} // namespace

void lock() {
    mixLock().lock();
}

void unlock() {
    mixLock().unlock();
}

bool open(Mixer& mixer, int rate, int frames) {
    Shared& s = shared();
    std::unique_lock<std::mutex> hold(s.lock);
    if (s.running)
        return !s.quit;
    // SDL 1.2 has one audio device per process: ours, or someone else's.
    if (SDL_GetAudioStatus() != SDL_AUDIO_STOPPED) {
        SDL_SetError("raftsound: the audio device is already open elsewhere");
        return false;
    }
    // An audio subsystem started the counted way, without a device: closed
    // now, while that cannot block, so that SDL_Quit never waits on ours.
    if (SDL_WasInit(SDL_INIT_AUDIO))
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
#if !defined(_WIN32)
    static const bool registered = std::atexit(closeAtExit) == 0;
    if (!registered) {
        SDL_SetError("raftsound: cannot register the audio device's close at exit");
        return false;
    }
#endif
    s.mixer = &mixer;
    s.answer = -1;
    s.gaveUp = false;
    s.closed = false;
    s.error.clear();
    try {
        std::thread(run, rate, frames).detach();
    } catch (...) {
        SDL_SetError("raftsound: cannot start the audio device's thread");
        return false;
    }
    s.running = true;
    // The answer mostly comes within a few milliseconds: waited for awake at
    // first, as a sleeping thread on a busy machine is woken late.
    const auto asked = std::chrono::steady_clock::now();
    hold.unlock();
    while (s.answer < 0 && std::chrono::steady_clock::now() - asked < milliseconds(spinMs))
        std::this_thread::yield();
    hold.lock();
    if (!s.changed.wait_until(hold, asked + milliseconds(openWaitMs),
                              [&] { return s.answer >= 0; })) {
        // Still opening: it plays once it opens, or is tried again.
        s.gaveUp = true;
        return true;
    }
    if (s.answer == 0) {
        SDL_SetError("raftsound: cannot open the audio device: %s", s.error.c_str());
        return false;
    }
    return true;
}

} // namespace raftsound::device
