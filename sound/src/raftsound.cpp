// The C interface: one process-wide mixer, fed to the audio device's callback.
#include "raftsound.h"

#include "device.h"
#include "mixer.h"
#include "module.h"

#include <SDL.h>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <pthread.h>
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
// FMUSIC_LoadSong and the program's first frame. A thread of the library's
// (device.h), started as the library is loaded, loads cubeb and has them
// built while the program loads its picture and opens its window. Whatever
// could meet it half-way waits for it first: the first load and a fork
// (the child would inherit libopenmpt half set up, and no thread to finish
// it); the exit (which tears libopenmpt down) waits closeWaitMs at most.
// Never destroyed: the thread may outlive the library's statics.
class Warmup {
public:
    Warmup() noexcept;
    Warmup(const Warmup&) = delete;
    Warmup& operator=(const Warmup&) = delete;

    // Until the thread is done and gone; with a bound, at most that long
    // for its work, and it is joined only once the work is over (join has
    // no bound). Under Wine a thread cut short by ExitProcess before it had
    // ended itself now and then crashed the exit.
    void wait(std::optional<std::chrono::milliseconds> bound = {}) noexcept {
        try {
            std::unique_lock<std::mutex> hold(lock);
            if (bound)
                ended.wait_for(hold, *bound, [&] { return !running; });
            else
                ended.wait(hold, [&] { return !running; });
#ifndef __EMSCRIPTEN__
            if (!running && worker.joinable())
                worker.join();
#endif
        } catch (...) {
        }
    }
    void finish() noexcept {
        wait(std::chrono::milliseconds(raftsound::device::closeWaitMs));
    }

private:
    static void work() noexcept;

    std::mutex lock;
    std::condition_variable ended;
    bool running = false;
#ifndef __EMSCRIPTEN__
    std::thread worker;
#endif
};

Warmup& warmup = *new Warmup;

#ifndef __EMSCRIPTEN__
void Warmup::work() noexcept {
    // cubeb first: FSOUND_Init, which needs it, comes before the first
    // load, which needs the tables.
    raftsound::device::preload();
    raftsound::warmUp();
    const std::lock_guard<std::mutex> hold(warmup.lock);
    warmup.running = false;
    warmup.ended.notify_all();
}
#endif

#ifdef _WIN32
// ExitProcess kills other threads wherever they are before any library
// hears of the exit; under Wine a thread killed half-way now and then
// crashed the exiting process (a picture that fails to load ends the
// program while the tables are still being built). exit() runs the C
// runtime's own list first, so the wait goes there: mingw runs a library's
// atexit at its unload, after ExitProcess.
extern "C" _onexit_t(__cdecl* __MINGW_IMP_SYMBOL(_onexit))(_onexit_t);

int waitForWarmup() {
    warmup.finish();
    return 0;
}

void waitAtExit() noexcept {
    const auto addToExitList = __MINGW_IMP_SYMBOL(_onexit);
    HMODULE self;
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                           reinterpret_cast<LPCSTR>(&waitForWarmup), &self))
        addToExitList(waitForWarmup);
}
#elif !defined(__EMSCRIPTEN__)
// Run as the library's statics go at exit, before libopenmpt's.
struct WaitAtExit {
    ~WaitAtExit() { warmup.finish(); }
} waitAtExit;

// Standard streams closed when the program started would be taken by the
// first descriptors opened: the thread's dlopen of cubeb, while the
// program's main fills them itself, could leave one of 0-2 a socket later.
// So before any thread of ours opens anything, they are /dev/null, as main
// would make them (open gives the lowest free number).
void openStandardDescriptors() noexcept {
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) == -1)
            open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
}
#endif

Warmup::Warmup() noexcept {
    // The web page has no threads: there the first load builds the tables.
#ifndef __EMSCRIPTEN__
#ifndef _WIN32
    openStandardDescriptors();
#endif
    try {
        running = true;
        worker = raftsound::device::startThread(work);
#ifdef _WIN32
        waitAtExit();
#else
        pthread_atfork([] { warmup.wait(); }, nullptr, nullptr);
#endif
    } catch (...) {
        running = false; // no thread: the first load builds the tables itself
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
