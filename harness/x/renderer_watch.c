/* Preloaded into a program on sdl12-compat, for the tests of how its flip
 * waits: notes each SDL2 renderer it asks for as a line in a file
 * (RAFTLAMP_RENDERER_LOG), "flags 0x6: made" (SDL_RENDERER_ACCELERATED and
 * SDL_RENDERER_PRESENTVSYNC) or ": refused". sdl12-compat opens SDL2 itself
 * and takes every function from that handle, where a preloaded definition
 * cannot stand in; its open gets this library instead, which comes with
 * SDL2, so that SDL_CreateRenderer is found here and the rest in SDL2. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef struct SDL_Window SDL_Window;
typedef struct SDL_Renderer SDL_Renderer;

void* dlopen(const char* file, int mode) {
    typedef void* (*Open)(const char*, int);
    static Open real;
    if (!real) {
        void* found = dlsym(RTLD_NEXT, "dlopen");
        memcpy(&real, &found, sizeof real); /* ISO C has no cast for it */
    }
    if (file && strcmp(file, "libSDL2-2.0.so.0") == 0 && !(mode & RTLD_NOLOAD)) {
        Dl_info self;
        void* here;
        const Open me = dlopen;
        memcpy(&here, &me, sizeof here);
        if (dladdr(here, &self) && self.dli_fname)
            return real(self.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    }
    return real(file, mode);
}

SDL_Renderer* SDL_CreateRenderer(SDL_Window* window, int index, uint32_t flags) {
    typedef SDL_Renderer* (*Create)(SDL_Window*, int, uint32_t);
    static Create real;
    if (!real) {
        void* found = dlsym(RTLD_NEXT, "SDL_CreateRenderer");
        memcpy(&real, &found, sizeof real);
    }
    SDL_Renderer* made = real(window, index, flags);
    const char* log = getenv("RAFTLAMP_RENDERER_LOG");
    FILE* out = log ? fopen(log, "a") : NULL;
    if (out) {
        fprintf(out, "flags 0x%x: %s\n", (unsigned)flags, made ? "made" : "refused");
        fclose(out);
    }
    return made;
}
