// Preloaded into a program to stamp its start-up: each milestone's time on
// the monotonic clock (shared by every process), appended to the file named
// by BENCH_MARKS. The picture mark is the first flip after something was
// drawn onto the screen, i.e. the first frame whose window shows it. The
// sound's marks come from the library's calls or SDL_mixer's alike; the
// "threads_before_sound" mark is the highest thread id once the window is
// open, so that every thread above it belongs to the sound. Each mark NAME
// comes with NAME.cpu and NAME.wait, the thread's CPU and run-queue time.
#include <SDL.h>
#include <SDL_image.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <raftsound.h>
#include <unistd.h>

namespace {

void record(const char* what, long long value) {
    const char* path = std::getenv("BENCH_MARKS");
    if (!path)
        return;
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0)
        return;
    char line[96];
    const int n = std::snprintf(line, sizeof line, "%s %lld\n", what, value);
    if (write(fd, line, size_t(n)) < 0) {
        // nothing to do: the harness sees the mark missing
    }
    close(fd);
}

// The marks come from the program's own thread. Beside each time, that
// thread's time on a CPU and waiting for one, so far (ns; the scheduler's
// own count): what is left of a step is time it slept.
void mark(const char* what) {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    const long long at = (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
    long long onCpu = -1, waiting = -1;
    if (std::FILE* f = std::fopen("/proc/thread-self/schedstat", "r")) {
        if (std::fscanf(f, "%lld %lld", &onCpu, &waiting) != 2)
            onCpu = waiting = -1;
        std::fclose(f);
    }
    record(what, at);
    char name[64];
    std::snprintf(name, sizeof name, "%s.cpu", what);
    record(name, onCpu);
    std::snprintf(name, sizeof name, "%s.wait", what);
    record(name, waiting);
}

long long highestThread() {
    long long most = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* task = readdir(tasks))
            most = std::max(most, std::atoll(task->d_name));
        closedir(tasks);
    }
    return most;
}

template <typename Fn> Fn next(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

bool drawn = false;
bool shown = false;
long flips = 0;
int flipsFd = -2; // BENCH_FLIPS's file, opened at the first flip

// Every 64th flip, the count so far into the file BENCH_FLIPS names, over
// what it held: frames per second for whoever reads it twice.
void countFlip() {
    if (++flips % 64 != 0)
        return;
    if (flipsFd == -2) {
        const char* path = std::getenv("BENCH_FLIPS");
        flipsFd = path ? open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644) : -1;
    }
    if (flipsFd < 0)
        return;
    char line[32];
    const int n = std::snprintf(line, sizeof line, "%20ld\n", flips);
    if (pwrite(flipsFd, line, size_t(n), 0) < 0) {
        // nothing to do: the reader sees the count stand still
    }
}

} // namespace

extern "C" {

SDL_Surface* IMG_Load(const char* file) {
    static auto real = next<SDL_Surface* (*)(const char*)>("IMG_Load");
    mark("main"); // the program's own code has begun: loading and linking are done
    SDL_Surface* s = real(file);
    mark("loaded");
    return s;
}

// The program reads its picture through a descriptor it has judged; M0's
// IMG_Load comes here too, and the first mark of each name is the one read.
SDL_Surface* IMG_LoadTyped_RW(SDL_RWops* src, int freesrc, char* type) {
    static auto real = next<SDL_Surface* (*)(SDL_RWops*, int, char*)>("IMG_LoadTyped_RW");
    mark("main");
    SDL_Surface* s = real(src, freesrc, type);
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
    record("threads_before_sound", highestThread());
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

// SDL_mixer's, declared here so that the stamps do not load it.
struct Mix_Music;

int Mix_OpenAudio(int rate, Uint16 format, int channels, int chunk) {
    static auto real = next<int (*)(int, Uint16, int, int)>("Mix_OpenAudio");
    mark("sound_start");
    const int r = real(rate, format, channels, chunk);
    mark("sound_open");
    return r;
}

Mix_Music* Mix_LoadMUS(const char* path) {
    static auto real = next<Mix_Music* (*)(const char*)>("Mix_LoadMUS");
    Mix_Music* song = real(path);
    mark("song_loaded");
    return song;
}

int Mix_PlayMusic(Mix_Music* song, int loops) {
    static auto real = next<int (*)(Mix_Music*, int)>("Mix_PlayMusic");
    const int r = real(song, loops);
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
    countFlip();
    if (showing && !shown) {
        shown = true;
        mark("picture");
        if (std::getenv("BENCH_EXIT_AT_PICTURE"))
            _exit(0);
    }
    return r;
}
}
