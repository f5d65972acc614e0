// Preloaded into a program to stamp its start-up: each milestone's time on
// the monotonic clock (shared by every process), appended to the file named
// by BENCH_MARKS. The picture mark is the first flip after something was
// drawn onto the screen, i.e. the first frame whose window shows it.
#include <SDL.h>
#include <SDL_image.h>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <raftsound.h>
#include <unistd.h>

namespace {

void mark(const char* what) {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    const char* path = std::getenv("BENCH_MARKS");
    if (!path)
        return;
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0)
        return;
    char line[96];
    const int n = std::snprintf(line, sizeof line, "%s %lld\n", what,
                                (long long)t.tv_sec * 1000000000LL + t.tv_nsec);
    if (write(fd, line, size_t(n)) < 0) {
        // nothing to do: the harness sees the mark missing
    }
    close(fd);
}

template <typename Fn> Fn next(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

bool drawn = false;
bool shown = false;

} // namespace

extern "C" {

SDL_Surface* IMG_Load(const char* file) {
    static auto real = next<SDL_Surface* (*)(const char*)>("IMG_Load");
    mark("main"); // the program's own code has begun: loading and linking are done
    SDL_Surface* s = real(file);
    mark("loaded");
    return s;
}

int SDL_Init(Uint32 flags) {
    static auto real = next<int (*)(Uint32)>("SDL_Init");
    const int r = real(flags);
    mark("sdl_init");
    return r;
}

SDL_Surface* SDL_SetVideoMode(int width, int height, int bpp, Uint32 flags) {
    static auto real = next<SDL_Surface* (*)(int, int, int, Uint32)>("SDL_SetVideoMode");
    SDL_Surface* s = real(width, height, bpp, flags);
    mark("window");
    return s;
}

int FSOUND_Init(int rate, int channels, unsigned int flags) {
    static auto real = next<int (*)(int, int, unsigned int)>("FSOUND_Init");
    mark("sound_start");
    const int r = real(rate, channels, flags);
    mark("sound_open");
    return r;
}

FMUSIC_SONG* FMUSIC_LoadSong(const char* path) {
    static auto real = next<FMUSIC_SONG* (*)(const char*)>("FMUSIC_LoadSong");
    FMUSIC_SONG* song = real(path);
    mark("song_loaded");
    return song;
}

int FMUSIC_PlaySong(FMUSIC_SONG* song) {
    static auto real = next<int (*)(FMUSIC_SONG*)>("FMUSIC_PlaySong");
    const int r = real(song);
    mark("playing");
    return r;
}

int SDL_UpperBlit(SDL_Surface* src, SDL_Rect* srcrect, SDL_Surface* dst, SDL_Rect* dstrect) {
    static auto real =
        next<int (*)(SDL_Surface*, SDL_Rect*, SDL_Surface*, SDL_Rect*)>("SDL_UpperBlit");
    if (dst == SDL_GetVideoSurface())
        drawn = true;
    return real(src, srcrect, dst, dstrect);
}

int SDL_Flip(SDL_Surface* screen) {
    static auto real = next<int (*)(SDL_Surface*)>("SDL_Flip");
    const bool showing = drawn;
    const int r = real(screen);
    if (showing && !shown) {
        shown = true;
        mark("picture");
        if (std::getenv("BENCH_EXIT_AT_PICTURE"))
            _exit(0);
    }
    return r;
}
}
