#include "image.h"

#include "failure.h"

#include <SDL_image.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

// What the path is when it cannot be a picture file, or null. Asked before
// opening: opening a pipe or some devices blocks for ever, and what a
// directory or a device reads as is no help to anyone. A path that is not
// there or cannot be looked at is left to the loader, which says so.
const char* notAFile(const char* path) {
    using std::filesystem::file_type;
    std::error_code error;
    switch (std::filesystem::status(path, error).type()) {
    case file_type::directory:
        return "a directory";
    case file_type::fifo:
        return "a named pipe";
    case file_type::socket:
        return "a socket";
    case file_type::block:
        return "a block device";
    case file_type::character:
        return "a character device";
    default:
        return nullptr;
    }
}

// Why the load failed: SDL keeps the reason, except emscripten's SDL, whose
// SDL_SetError does nothing and whose SDL_GetError always says "unknown
// SDL-emscripten error". There it is kept here, and the picture loader's
// own reason is asked for.
#ifdef __EMSCRIPTEN__
char reason[512];

[[gnu::format(printf, 1, 2)]] void setReason(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(reason, sizeof reason, format, arguments);
    va_end(arguments);
}

const char* lastReason() {
    return reason;
}

} // namespace

// The page's picture decoder, underneath emscripten's IMG_Load.
extern "C" const char* stbi_failure_reason(void);

namespace {

SDL_Surface* loadPicture(const char* path) {
    SDL_Surface* surface = IMG_Load(path);
    if (surface)
        return surface;
    if (std::FILE* file = std::fopen(path, "rb")) {
        std::fclose(file);
        const char* why = stbi_failure_reason();
        setReason("Couldn't read %s as a picture: %s", path, why ? why : "unknown");
    } else {
        setReason("Couldn't open %s", path); // as SDL_RWFromFile says
    }
    return nullptr;
}
#else
constexpr auto setReason = SDL_SetError;
constexpr auto lastReason = SDL_GetError;
constexpr auto loadPicture = IMG_Load;
#endif

} // namespace

void Image::load(const char* path) {
    if (const char* kind = notAFile(path)) {
        setReason("%s is %s, not a picture file", path, kind);
        surface = nullptr;
    } else {
        surface = loadPicture(path);
    }
    if (!surface) {
        reportFailure("Error: %s", lastReason());
        std::exit(1);
    }
}

void Image::show(SDL_Surface* target, int x, int y) {
    // Positions wrap to the rectangle's 16 bits, as SDL's own would.
    rect.x = static_cast<Sint16>(x);
    rect.y = static_cast<Sint16>(y);
    SDL_UpperBlit(surface, nullptr, target, &rect);
}
