#include "event.h"
#include "failure.h"
#include "image.h"
#include "music.h"
#include "video.h"

#include <SDL.h>
#include <cstdlib>
#include <optional>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#endif
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

namespace {

#ifndef _WIN32
// Started with 0, 1 or 2 closed, the next file opened would take its place,
// in the end the X connection: a library's message to standard error would
// then go into the X protocol stream and hang the program. Open returns the
// lowest free number, so filling them in order puts /dev/null in each gap.
void openStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) == -1)
            open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
}
#endif

// What one frame works on.
struct Loop {
    Event* input;
    SDL_Surface* screen;
    Image* background;
    std::optional<Music> soundtrack; // in the page, once its sound library has come
};

void startSong(std::optional<Music>& soundtrack) {
    soundtrack.emplace();
    soundtrack->loadSong("data/coppermoth.xm");
    soundtrack->playSong();
}

// One frame: drain the events, show what was drawn, draw the next.
void frame(void* state) {
    Loop& loop = *static_cast<Loop*>(state);
    loop.input->update();
    SDL_Flip(loop.screen);
    loop.background->show(loop.screen, 0, 0);
#ifdef __EMSCRIPTEN__
    // The page's sound library, libopenmpt and its decoders, is most of its
    // code: fetched once the first flip has shown the picture, and the
    // song loaded once it has come. Without it the page runs silent.
    if (!loop.soundtrack && Music::libraryArrived())
        startSong(loop.soundtrack);
#endif
}

[[noreturn]] void run() {
    Event input;
    Image background;
    background.load("data/bg.png");

    SDL_Surface* screen =
        Video::createWindow(background.width(), background.height(), 24, false, windowCaption);
    if (!screen) {
        // Nothing to draw into; the reason is already on standard output.
        SDL_Quit();
        std::exit(1);
    }

    Loop loop{&input, screen, &background, {}};
#ifdef __EMSCRIPTEN__
    // The page's first frame shows the picture. A page has to hand control
    // back to the browser between frames: the browser runs one per
    // animation frame. The call does not return, and leaves this function's
    // stack, and so the loop's objects, in place.
    background.show(screen, 0, 0);
    emscripten_set_main_loop_arg(frame, &loop, 0, true);
#endif
    startSong(loop.soundtrack);

    // No delay: the flip sets the pace. The process ends inside update().
    for (;;)
        frame(&loop);
}

} // namespace

#ifdef _WIN32
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    run();
}
#else
int main() {
    openStandardDescriptors();
    run();
}
#endif
