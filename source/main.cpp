#include "event.h"
#include "image.h"
#include "music.h"
#include "video.h"

#include <SDL.h>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

[[noreturn]] void run() {
    Event input;
    Image background;
    background.load("data/bg.png");

    SDL_Surface* screen = Video::createWindow(background.width(), background.height(), 24, false,
                                              "GLOWMARCHERS RAFTLAMP #1");
    if (!screen) {
        // Nothing to draw into; the reason is already on standard output.
        SDL_Quit();
        std::exit(1);
    }

    Music soundtrack;
    soundtrack.loadSong("data/coppermoth.xm");
    soundtrack.playSong();

    // No delay: the flip sets the pace. The process ends inside update().
    for (;;) {
        input.update();
        SDL_Flip(screen);
        background.show(screen, 0, 0);
    }
}

} // namespace

#ifdef _WIN32
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    run();
}
#else
int main() {
    run();
}
#endif
