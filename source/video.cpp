#include "video.h"

#include "failure.h"

namespace {

// sdl12-compat, SDL 1.2 on SDL2, calls itself 1.2.50 and on.
[[maybe_unused]] bool onSdl2() {
    const SDL_version* linked = SDL_Linked_Version();
    return SDL_VERSIONNUM(linked->major, linked->minor, linked->patch) >= SDL_VERSIONNUM(1, 2, 50);
}

// Left to choose, SDL 1.2 goes down its list of drivers, and with no X
// display it ends up on one that draws the picture as text into the terminal
// (caca) or takes over the console (fbcon). Both already do so when video
// starts, so the driver has to be chosen before that. X11 heads the list
// wherever it is built in without Quartz, so asking for it by name changes
// nothing where a display answers and makes start-up fail cleanly where none
// does. sdl12-compat (SDL 1.2 on SDL2, 1.2.50 on) also opens windows on a
// Wayland desktop, which may have no X server at all: there, and only there,
// its wayland driver is asked for, since left to choose SDL2 could take the
// console (kmsdrm). A driver the user names, the dummy one included, is left
// as it is.
#if defined(SDL_VIDEO_DRIVER_X11) && !defined(SDL_VIDEO_DRIVER_QUARTZ)
bool hasValue(const char* name) {
    const char* value = SDL_getenv(name);
    return value && *value;
}
#endif

void chooseWindowedDriver() {
#if defined(SDL_VIDEO_DRIVER_X11) && !defined(SDL_VIDEO_DRIVER_QUARTZ)
    static char x11[] = "SDL_VIDEODRIVER=x11";
    static char wayland[] = "SDL_VIDEODRIVER=wayland";
    if (SDL_getenv("SDL_VIDEODRIVER"))
        return;
    SDL_putenv(onSdl2() && hasValue("WAYLAND_DISPLAY") && !hasValue("DISPLAY") ? wayland : x11);
#endif
}

// The loop has no delay of its own: the flip sets its pace. Classic SDL 1.2
// flips at once; sdl12-compat presents through an SDL2 renderer, which waits
// for the display only when SDL12COMPAT_SYNC_TO_VBLANK asks it to as the mode
// is set, and otherwise redraws as fast as the CPU goes. Any value the user
// gives it, even an empty one, is theirs. Whatever SDL.dll a Windows user
// puts beside the program, and the page's SDL, are left to pace themselves.
void askForVsync() {
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
    static char vsync[] = "SDL12COMPAT_SYNC_TO_VBLANK=1";
    if (onSdl2() && !SDL_getenv("SDL12COMPAT_SYNC_TO_VBLANK"))
        SDL_putenv(vsync);
#endif
}

} // namespace

SDL_Surface* Video::createWindow(int width, int height, int bpp, bool fullscreen,
                                 const char* caption) {
    chooseWindowedDriver();
    askForVsync();
    // No audio here (the sound library starts its own) and no parachute, so a
    // crash is not turned into a silent exit.
    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE) < 0) {
        reportFailure("Failed to init SDL: %s", SDL_GetError());
    }

    Uint32 flags = SDL_DOUBLEBUF | SDL_HWSURFACE;
    if (fullscreen)
        flags |= SDL_FULLSCREEN;

    SDL_Surface* screen = SDL_SetVideoMode(width, height, bpp, flags);
    if (!screen) {
        reportFailure("Unable to set %dx%d video: %s", width, height, SDL_GetError());
    }

    SDL_WM_SetCaption(caption, nullptr);
    return screen;
}
