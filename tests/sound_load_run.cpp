// Loads each file named on its command line through the sound library, in a
// process of its own, and says what came of it: for the tests that need the
// library fresh (its start-up thread) or under valgrind.
//
//   sound_load_run [--init] FILE...
//
// The library is opened only once this program runs, so that the threads
// already there (a sanitizer's) are known and left out. With --init, first
// "init: 1", or "init: 0 " and the reason, from FSOUND_Init. Then "other
// threads: N", the threads the library left running once its first load had
// returned; then one line per file, "loaded" or the reason the library gives.
#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <raftsound.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// Threads of this process besides this one that are not on their way out
// (a joined thread can linger a moment as the kernel tears it down).
int otherThreads() {
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        if (task.path().filename() == std::to_string(getpid()))
            continue;
        std::ifstream in(task.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t name = stat.rfind(')');
        if (name == std::string::npos)
            continue; // gone while we looked
        // Past the name in parentheses: state, ppid, pgrp, session, tty,
        // tpgid, then the flags; PF_EXITING is 0x4.
        std::istringstream fields(stat.substr(name + 2));
        std::string skip;
        unsigned long flags = 0;
        for (int i = 0; i < 6; ++i)
            fields >> skip;
        fields >> flags;
        if (!(flags & 0x4))
            ++count;
    }
    return count;
}

} // namespace

int main(int argc, char** argv) {
    // ThreadSanitizer starts a thread of its own with the first one made: a
    // thread made and joined first brings it out before the count.
    std::thread([] {}).join();
    const int before = otherThreads();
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
            std::printf("other threads: %d\n", otherThreads() - before);
        std::printf("%s: %s\n", argv[i], song ? "loaded" : SDL_GetError());
    }
    return EXIT_SUCCESS;
}
