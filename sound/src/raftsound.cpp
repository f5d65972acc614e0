// The C interface: one process-wide mixer, fed to the audio device's callback.
#include "raftsound.h"

#include "device.h"
#include "mixer.h"
#include "module.h"

#include <SDL.h>
#include <exception>
#include <string>
#if !defined(_WIN32)
#include <fcntl.h>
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

#if !defined(__EMSCRIPTEN__)
// The library's one thread (device.h) starts as the library is loaded, so
// that cubeb is loaded and libopenmpt's tables built (some 20 ms, once per
// process) while the program loads its picture and opens its window.
struct Prepare {
    Prepare() noexcept {
#if !defined(_WIN32)
        openStandardDescriptors();
#endif
        raftsound::device::prepare();
    }

#if !defined(_WIN32)
    // Standard streams closed when the program started would be taken by
    // the first descriptors opened: the thread's dlopen of cubeb, while the
    // program's main fills them itself, could leave one of 0-2 a socket
    // later. So before the thread opens anything, they are /dev/null, as
    // main would make them (open gives the lowest free number).
    static void openStandardDescriptors() noexcept {
        for (int fd = 0; fd <= 2; ++fd)
            if (fcntl(fd, F_GETFD) == -1)
                open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    }
#endif
} prepare;
#endif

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
        raftsound::device::waitPrepared(); // libopenmpt's tables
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
        if (!mixer().play(&s))
            return fail("cannot start the song afresh");
        raftsound::device::play();
        return 1;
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
