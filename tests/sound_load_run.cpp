// Loads each file named on its command line through the sound library, in a
// process of its own, and says what came of it: for the tests that need the
// library fresh (its thread from its load) or under valgrind.
//
//   sound_load_run [--init] FILE...
//
// The library is opened only once this program runs, so that its thread
// starts while this program is already at work. With --init, first
// "init: 1", or "init: 0 " and the reason, from FSOUND_Init. Then
// "libcubeb: loaded" or "libcubeb: not loaded", as the library's thread had
// it once the first load had returned (that thread loads it, then builds
// libopenmpt's tables); then one line per file, "loaded" or the
// reason the library gives.
#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <raftsound.h>
#include <string>

int main(int argc, char** argv) {
    void* library = dlopen(RAFTSOUND_LIBRARY, RTLD_NOW);
    if (!library) {
        std::printf("%s\n", dlerror());
        return EXIT_FAILURE;
    }
    int first = 1;
    if (argc > 1 && std::string(argv[1]) == "--init") {
        using Init = decltype(&FSOUND_Init);
        const auto init = reinterpret_cast<Init>(dlsym(library, "FSOUND_Init"));
        if (init(RAFTSOUND_RATE, 32, 0) == 1)
            std::printf("init: 1\n");
        else
            std::printf("init: 0 %s\n", SDL_GetError());
        first = 2;
    }
    using Load = decltype(&FMUSIC_LoadSong);
    const auto load = reinterpret_cast<Load>(dlsym(library, "FMUSIC_LoadSong"));
    for (int i = first; i < argc; ++i) {
        FMUSIC_SONG* song = load(argv[i]);
        if (i == first)
            std::printf("libcubeb: %s\n",
                        dlopen(CUBEB_SONAME, RTLD_NOW | RTLD_NOLOAD) ? "loaded" : "not loaded");
        std::printf("%s: %s\n", argv[i], song ? "loaded" : SDL_GetError());
    }
    return EXIT_SUCCESS;
}
