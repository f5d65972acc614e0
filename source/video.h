#pragma once

#include <SDL.h>

class Video {
public:
    // Starts SDL's timer and video and opens the window. Returns null when the
    // mode cannot be set; every failure is reported on standard output. Only a
    // windowed driver is used unless SDL_VIDEODRIVER names one. On sdl12-compat
    // the flip waits for the display unless SDL12COMPAT_SYNC_TO_VBLANK is set.
    static SDL_Surface* createWindow(int width, int height, int bpp, bool fullscreen,
                                     const char* caption);
};
