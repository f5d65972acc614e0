/*
 * Folds the SDL events waiting at each update() into one snapshot held in the public fields.
 */
#include "event.h"

#include <cstdlib>

Event::Event()
    : action(NoAction), event(), mouseX(0), mouseY(0), key(SDLK_UNKNOWN), mod(KMOD_NONE),
      unicode(0) {}

void Event::update() {
    // Only the action starts afresh; key, modifiers and mouse position carry over from earlier
    // calls.
    action = NoAction;
    // A left press and its release drained in one call leave just LeftReleased.
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
        case SDL_KEYDOWN:
            action = KeyPressed;
            key = event.key.keysym.sym;
            // Emscripten's SDL headers declare both wider than SDL's own.
            mod = static_cast<SDLMod>(event.key.keysym.mod);
            unicode = static_cast<Uint16>(event.key.keysym.unicode);
            break;
        case SDL_MOUSEMOTION:
            mouseX = event.motion.x;
            mouseY = event.motion.y;
            break;
        case SDL_MOUSEBUTTONDOWN:
            // Other buttons, the wheel's included, leave the action as it was.
            if (event.button.button == SDL_BUTTON_LEFT)
                action = LeftPressed;
            else if (event.button.button == SDL_BUTTON_RIGHT)
                action = RightPressed;
            break;
        case SDL_MOUSEBUTTONUP:
            if (event.button.button == SDL_BUTTON_LEFT)
                action = LeftReleased;
            else if (event.button.button == SDL_BUTTON_RIGHT)
                action = RightReleased;
            break;
        case SDL_QUIT:
            SDL_Quit();
            // Does not return, so no break is needed and events still queued go unhandled.
            std::exit(0);
        }
    }
}
