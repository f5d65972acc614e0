#include "event.h"
#include "process/process.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

SDL_Event keyDown(SDLKey sym, SDLMod mod) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    e.key.keysym.unicode = 0x41;
    return e;
}

SDL_Event keyUp(SDLKey sym) {
    SDL_Event e{};
    e.type = SDL_KEYUP;
    e.key.state = SDL_RELEASED;
    e.key.keysym.sym = sym;
    return e;
}

SDL_Event button(Uint8 type, Uint8 which) {
    SDL_Event e{};
    e.type = type;
    e.button.button = which;
    e.button.x = 7;
    e.button.y = 9;
    return e;
}

SDL_Event motion(Uint16 x, Uint16 y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}

SDL_Event ofType(Uint8 type) {
    SDL_Event e{};
    e.type = type;
    return e;
}

class EventTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE), 0) << SDL_GetError();
        reset();
    }
    void TearDown() override { SDL_Quit(); }

    // Fields that only some events set start at values no event here carries.
    void reset() {
        input.mouseX = -1;
        input.mouseY = -2;
        input.key = SDLK_F15;
        input.mod = KMOD_RSHIFT;
        input.unicode = 0x7777;
    }

    void push(const std::vector<SDL_Event>& events) {
        for (SDL_Event e : events)
            ASSERT_EQ(SDL_PushEvent(&e), 0);
    }

    Event input;
};

TEST(EventConstruction, StartsWithNoActionAndNoKey) {
    Event input;
    EXPECT_EQ(input.action, Event::NoAction);
    EXPECT_EQ(input.key, SDLK_UNKNOWN);
}

struct Case {
    const char* name;
    std::vector<SDL_Event> events;
    Sint32 action;
    bool keySet;     // key, mod and unicode come from the key press
    bool pointerSet; // mouseX and mouseY come from the motion event
};

TEST_F(EventTest, UpdateKeepsTheLastButtonOrKeyEvent) {
    const SDL_Event a = keyDown(SDLK_a, KMOD_LCTRL);
    const std::vector<Case> cases = {
        {"empty queue", {}, Event::NoAction, false, false},
        {"left pressed", {button(SDL_MOUSEBUTTONDOWN, 1)}, Event::LeftPressed, false, false},
        {"left released", {button(SDL_MOUSEBUTTONUP, 1)}, Event::LeftReleased, false, false},
        {"left pressed and released",
         {button(SDL_MOUSEBUTTONDOWN, 1), button(SDL_MOUSEBUTTONUP, 1)},
         Event::LeftReleased,
         false,
         false},
        {"right pressed", {button(SDL_MOUSEBUTTONDOWN, 3)}, Event::RightPressed, false, false},
        {"right released", {button(SDL_MOUSEBUTTONUP, 3)}, Event::RightReleased, false, false},
        {"middle button",
         {button(SDL_MOUSEBUTTONDOWN, 2), button(SDL_MOUSEBUTTONUP, 2)},
         Event::NoAction,
         false,
         false},
        {"wheel up",
         {button(SDL_MOUSEBUTTONDOWN, 4), button(SDL_MOUSEBUTTONUP, 4)},
         Event::NoAction,
         false,
         false},
        {"wheel down",
         {button(SDL_MOUSEBUTTONDOWN, 5), button(SDL_MOUSEBUTTONUP, 5)},
         Event::NoAction,
         false,
         false},
        {"other buttons keep an earlier action",
         {button(SDL_MOUSEBUTTONDOWN, 1), button(SDL_MOUSEBUTTONDOWN, 4)},
         Event::LeftPressed,
         false,
         false},
        {"key pressed", {a}, Event::KeyPressed, true, false},
        {"key press then right button",
         {a, button(SDL_MOUSEBUTTONDOWN, 3)},
         Event::RightPressed,
         true,
         false},
        {"right button then key press",
         {button(SDL_MOUSEBUTTONDOWN, 3), a},
         Event::KeyPressed,
         true,
         false},
        {"key released alone", {keyUp(SDLK_a)}, Event::NoAction, false, false},
        {"motion alone", {motion(300, 40)}, Event::NoAction, false, true},
        {"ignored kinds",
         {ofType(SDL_ACTIVEEVENT), ofType(SDL_VIDEOEXPOSE), ofType(SDL_USEREVENT)},
         Event::NoAction,
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        push(c.events);
        input.action = Event::KeyPressed; // must be reset by the update
        input.update();
        EXPECT_EQ(input.action, c.action);
        EXPECT_EQ(input.key, c.keySet ? SDLK_a : SDLK_F15);
        EXPECT_EQ(input.mod, c.keySet ? KMOD_LCTRL : KMOD_RSHIFT);
        EXPECT_EQ(input.unicode, c.keySet ? 0x41 : 0x7777);
        EXPECT_EQ(input.mouseX, c.pointerSet ? 300 : -1);
        EXPECT_EQ(input.mouseY, c.pointerSet ? 40 : -2);
        SDL_Event left;
        EXPECT_EQ(SDL_PollEvent(&left), 0) << "the update must drain the queue";
    }
}

TEST_F(EventTest, KeyAndPointerLastAcrossUpdates) {
    push({keyDown(SDLK_q, KMOD_LALT), motion(65535, 12)});
    input.update();
    push({keyUp(SDLK_q)});
    input.update();
    EXPECT_EQ(input.action, Event::NoAction);
    EXPECT_EQ(input.key, SDLK_q);
    EXPECT_EQ(input.mod, KMOD_LALT);
    EXPECT_EQ(input.mouseX, 65535); // widened, not sign-extended
    EXPECT_EQ(input.mouseY, 12);
}

TEST(EventQuit, EndsTheProcessWithStatusZeroBeforeLaterEvents) {
    const harness::ChildResult result = harness::runInChild([] {
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE) < 0)
            _exit(3);
        SDL_Event e = button(SDL_MOUSEBUTTONDOWN, 1);
        SDL_PushEvent(&e);
        e = ofType(SDL_QUIT);
        SDL_PushEvent(&e);
        e = keyDown(SDLK_a, KMOD_NONE);
        SDL_PushEvent(&e);
        Event input;
        input.update();
        std::printf("update returned\n");
        _exit(4);
    });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
}

} // namespace
