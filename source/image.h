#pragma once

#include <SDL.h>

// One picture, loaded once and kept until the process ends. Until load() has
// run, the fields hold nothing and no other operation may be used.
class Image {
public:
    // Ends the process with status 1 when the picture cannot be read, or at
    // once, without opening it, when the path is a directory, pipe or device.
    void load(const char* path);
    // Draws the whole picture with its top-left corner at (x, y), clipped.
    void show(SDL_Surface* target, int x, int y);

    int width() const { return surface->w; }
    int height() const { return surface->h; }

    SDL_Surface* surface; // as the loader returned it: never converted
    SDL_Rect rect;        // the blit writes the drawn area back into it
};
