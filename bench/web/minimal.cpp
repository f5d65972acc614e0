// The least an emscripten SDL page does to show the shipped picture: load
// it, open a canvas of its size, draw it once. No sound, no frame loop.
#include <SDL.h>
#include <SDL_image.h>

int main() {
    SDL_Init(SDL_INIT_VIDEO);
    SDL_Surface* picture = IMG_Load("data/bg.png");
    if (!picture)
        return 1;
    SDL_Surface* screen =
        SDL_SetVideoMode(picture->w, picture->h, 24, SDL_DOUBLEBUF | SDL_HWSURFACE);
    if (!screen)
        return 1;
    SDL_BlitSurface(picture, nullptr, screen, nullptr);
    SDL_Flip(screen);
    return 0;
}
