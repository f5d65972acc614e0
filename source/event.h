#pragma once

#include <SDL.h>

// The input state of the last update. A quit request ends the process.
class Event {
public:
    enum Action : Sint32 {
        NoAction = 0,
        LeftPressed = 1,
        LeftReleased = 2,
        RightPressed = 3,
        RightReleased = 4,
        KeyPressed = 5,
    };

    Event();
    // Drains the queue. On a quit request: SDL_Quit, then exit status 0.
    void update();

    Sint32 action; // the last button or key event of the update, or NoAction
    SDL_Event event;
    Sint32 mouseX;
    Sint32 mouseY;
    SDLKey key;
    SDLMod mod;
    Uint16 unicode; // stays 0: character translation is never turned on
};
