// The yardsticks for the program's start and running costs. Built twice:
//
//   bench_minimal (M0): what the program does to show its picture, and no
//   more: the same SDL_Init flags, window, caption and loop (drain, flip,
//   blit, the picture never converted), no sound;
//   bench_minimal_mixer (M1): the same playing the song through SDL_mixer,
//   the program a user would write instead of ours.
#include <SDL.h>
#include <SDL_image.h>
#ifdef BENCH_MIXER
#include <SDL_mixer.h>
#endif

int main() {
    // As the program: X11 asked for by name, unless a driver is named.
    static char x11[] = "SDL_VIDEODRIVER=x11";
    if (!SDL_getenv("SDL_VIDEODRIVER"))
        SDL_putenv(x11);
    SDL_Surface* picture = IMG_Load("data/bg.png");
    if (!picture || SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE) < 0)
        return 1;
    SDL_Surface* screen =
        SDL_SetVideoMode(picture->w, picture->h, 24, SDL_DOUBLEBUF | SDL_HWSURFACE);
    if (!screen)
        return 1;
    SDL_WM_SetCaption("GLOWMARCHERS RAFTLAMP #1", nullptr);
#ifdef BENCH_MIXER
    // Silence, as the program, when there is no device or no song.
    if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) == 0)
        if (Mix_Music* song = Mix_LoadMUS("data/coppermoth.xm"))
            Mix_PlayMusic(song, -1);
#endif
    SDL_Rect at{};
    for (;;) {
        SDL_Event e;
        while (SDL_PollEvent(&e))
            if (e.type == SDL_QUIT)
                return 0;
        SDL_Flip(screen);
        at.x = at.y = 0;
        SDL_UpperBlit(picture, nullptr, screen, &at);
    }
}
