// The least a program can do to show the same picture: load the PNG, open
// the same window, draw, flip. The yardstick for the real program's start.
#include <SDL.h>
#include <SDL_image.h>

int main() {
    SDL_Surface* picture = IMG_Load("data/bg.png");
    if (!picture || SDL_Init(SDL_INIT_VIDEO) < 0)
        return 1;
    SDL_Surface* screen =
        SDL_SetVideoMode(picture->w, picture->h, 24, SDL_DOUBLEBUF | SDL_HWSURFACE);
    if (!screen)
        return 1;
    SDL_WM_SetCaption("GLOWMARCHERS RAFTLAMP #1", nullptr);
    for (;;) {
        SDL_Event e;
        while (SDL_PollEvent(&e))
            if (e.type == SDL_QUIT)
                return 0;
        SDL_BlitSurface(picture, nullptr, screen, nullptr);
        SDL_Flip(screen);
    }
}
