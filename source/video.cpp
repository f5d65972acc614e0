#include "video.h"

#include <cstdio>

SDL_Surface* Video::createWindow(int width, int height, int bpp, bool fullscreen,
                                 const char* caption) {
    // No audio here (the sound library starts its own) and no parachute, so a
    // crash is not turned into a silent exit.
    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE) < 0) {
        std::printf("Failed to init SDL: %s\n", SDL_GetError());
        std::fflush(stdout);
    }

    Uint32 flags = SDL_DOUBLEBUF | SDL_HWSURFACE;
    if (fullscreen)
        flags |= SDL_FULLSCREEN;

    SDL_Surface* screen = SDL_SetVideoMode(width, height, bpp, flags);
    if (!screen) {
        std::printf("Unable to set %dx%d video: %s\n", width, height, SDL_GetError());
        std::fflush(stdout);
    }

    SDL_WM_SetCaption(caption, nullptr);
    return screen;
}
