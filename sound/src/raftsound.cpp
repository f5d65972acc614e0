// The C interface: one process-wide mixer, fed to the audio device's callback.
#include "raftsound.h"

#include "device.h"
#include "mixer.h"
#include "module.h"

#include <SDL.h>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif
#ifdef __linux__
#include <sched.h>
#endif

namespace {

using raftsound::Mixer;

#ifdef __EMSCRIPTEN__
// The page says why it is silent: the module's host hears of it
// (library_web.js; the module carries no JavaScript of its own).
extern "C" void raftsound_song_failed(const char* path, const char* why);
#endif

// Never destroyed: the audio thread may still be running while static
// objects are torn down at exit.
Mixer& mixer() {
    static Mixer* instance = new Mixer(raftsound::device::lock, raftsound::device::unlock);
    return *instance;
}

// libopenmpt computes its resampling tables once per process, inside the
// first module it builds: some 20 ms that would otherwise fall between
// FMUSIC_LoadSong and the program's first frame. A thread started as the
// library is loaded loads cubeb (device.h) and has them built while the
// program loads its picture and opens its window. Whatever could meet it
// half-way waits for it first: the first load, a fork (the child would
// inherit libopenmpt half set up, and no thread to finish it) and the exit
// (which tears libopenmpt down).
class Warmup {
public:
    Warmup() noexcept;
    ~Warmup() { wait(); }
    Warmup(const Warmup&) = delete;
    Warmup& operator=(const Warmup&) = delete;

    void wait() noexcept {
        try {
            const std::lock_guard<std::mutex> hold(lock);
            if (worker.joinable())
                worker.join();
        } catch (...) {
        }
    }

private:
    std::mutex lock;
    std::thread worker;
};

#ifdef _WIN32
// Never destroyed, as its library is never unloaded: the C runtime's exit
// list (below) may call on it after the library's statics are gone.
Warmup& warmup = *new Warmup;

// ExitProcess kills other threads wherever they are before any library
// hears of the exit; under Wine a thread killed half-way now and then
// crashed the exiting process (a picture that fails to load ends the
// program while the tables are still being built). exit() runs the C
// runtime's own list first, so the wait goes there: mingw runs a library's
// atexit at its unload, after ExitProcess.
extern "C" _onexit_t(__cdecl* __MINGW_IMP_SYMBOL(_onexit))(_onexit_t);

int waitForWarmup() {
    warmup.wait();
    return 0;
}

void waitAtExit() noexcept {
    const auto addToExitList = __MINGW_IMP_SYMBOL(_onexit);
    HMODULE self;
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                           reinterpret_cast<LPCSTR>(&waitForWarmup), &self))
        addToExitList(waitForWarmup);
}
#else
Warmup warmup;
#endif

#ifdef __linux__
// A new thread is often queued on its creator's CPU, and there the two take
// turns in scheduler ticks: the program's own thread then waited 4 to 8 ms
// for the tables while it loaded its picture and started SDL. Kept off the
// CPU the program's thread is on, the tables go to any other.
void keepOffThisCpu(std::thread& worker) noexcept {
    const int here = sched_getcpu();
    cpu_set_t allowed;
    if (here < 0 || pthread_getaffinity_np(worker.native_handle(), sizeof allowed, &allowed) != 0 ||
        CPU_COUNT(&allowed) < 2 || !CPU_ISSET(here, &allowed))
        return;
    CPU_CLR(here, &allowed);
    pthread_setaffinity_np(worker.native_handle(), sizeof allowed, &allowed);
}
#endif

Warmup::Warmup() noexcept {
    // The web page has no threads: there the first load builds the tables.
#ifndef __EMSCRIPTEN__
    try {
        worker = std::thread([] {
            // cubeb first: FSOUND_Init, which needs it, comes before the
            // first load, which needs the tables.
            raftsound::device::preload();
            raftsound::warmUp();
        });
#ifdef __linux__
        keepOffThisCpu(worker);
#endif
#ifdef _WIN32
        waitAtExit();
#else
        pthread_atfork([] { warmup.wait(); }, nullptr, nullptr);
#endif
    } catch (...) {
        // no thread: the first load builds the tables itself
    }
#endif
}

// Every entry point runs its body through here: nothing thrown reaches the
// caller's C, and each failure leaves its reason for SDL_GetError().
template <typename Body> auto guarded(Body body) noexcept -> decltype(body()) {
    try {
        return body();
    } catch (const std::exception& e) {
        SDL_SetError("raftsound: %s", e.what());
    } catch (...) {
        SDL_SetError("raftsound: unexpected failure");
    }
    return {};
}

int fail(const char* why) {
    SDL_SetError("raftsound: %s", why);
    return 0;
}

// The calls on a song: a null one does nothing and fails.
template <typename Body> int onSong(FMUSIC_SONG* song, Body body) noexcept {
    return guarded([&] { return song ? body(*song) : fail("null song"); });
}

} // namespace

extern "C" {

int FSOUND_Init(int rate, int, unsigned int) {
    return guarded([&] {
        if (rate < 8000 || rate > 192000) { // what libopenmpt renders
            SDL_SetError("raftsound: rate %d Hz is outside 8000 to 192000", rate);
            return 0;
        }
        // The device thread's reason comes as a string, set here on the
        // caller's thread: SDL's error is the calling thread's own.
        std::string why;
        if (raftsound::device::open(mixer(), rate, &why))
            return 1;
        SDL_SetError("raftsound: %s", why.c_str());
        return 0;
    });
}

#ifdef __EMSCRIPTEN__
// The page's FMUSIC_LoadSong: the module has no file system, so its host
// reads the song from the program's and hands over its bytes, with the path
// for the failure's line.
RAFTSOUND_API FMUSIC_SONG* raftsound_load_bytes(const char* path, const unsigned char* data,
                                                unsigned long size) {
    return guarded([&]() -> FMUSIC_SONG* {
        std::string why;
        FMUSIC_SONG* song = mixer().loadBytes(raftsound::Bytes(data, data + size), &why);
        if (!song) {
            SDL_SetError("raftsound: cannot open %s: %s", path, why.c_str());
            raftsound_song_failed(path, why.c_str());
        }
        return song;
    });
}
#endif

FMUSIC_SONG* FMUSIC_LoadSong(const char* path) {
    return guarded([&]() -> FMUSIC_SONG* {
        warmup.wait();
        if (!path) {
            fail("null path");
            return nullptr;
        }
        std::string why;
        FMUSIC_SONG* song = mixer().load(path, &why);
        if (!song) {
            SDL_SetError("raftsound: cannot open %s: %s", path, why.c_str());
#ifdef __EMSCRIPTEN__
            raftsound_song_failed(path, why.c_str());
#endif
        }
        return song;
    });
}

int FMUSIC_PlaySong(FMUSIC_SONG* song) {
    return onSong(song, [](FMUSIC_SONG& s) {
        return mixer().play(&s) ? 1 : fail("cannot start the song afresh");
    });
}

int FMUSIC_StopSong(FMUSIC_SONG* song) {
    return onSong(song, [](FMUSIC_SONG& s) { return int(mixer().stop(&s)); });
}

int FMUSIC_SetMasterVolume(FMUSIC_SONG* song, int volume) {
    return onSong(song, [&](FMUSIC_SONG& s) { return int(mixer().setVolume(&s, volume)); });
}

int FMUSIC_SetPaused(FMUSIC_SONG* song, int paused) {
    return onSong(song, [&](FMUSIC_SONG& s) { return int(mixer().setPaused(&s, paused != 0)); });
}

} // extern "C"
