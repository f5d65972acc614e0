#include "image.h"

#include <SDL_image.h>
#include <cstdio>
#include <cstdlib>

void Image::load(const char* path) {
    surface = IMG_Load(path);
    if (!surface) {
        std::printf("Error: %s\n", SDL_GetError());
        std::fflush(stdout);
        std::exit(1);
    }
}

void Image::show(SDL_Surface* target, int x, int y) {
    // Positions wrap to the rectangle's 16 bits, as SDL's own would.
    rect.x = static_cast<Sint16>(x);
    rect.y = static_cast<Sint16>(y);
    SDL_UpperBlit(surface, nullptr, target, &rect);
}
