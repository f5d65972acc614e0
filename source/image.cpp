#include "image.h"

#include <SDL_image.h>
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

#ifdef __EMSCRIPTEN__
} // namespace

// The page's picture loader, underneath emscripten's IMG_Load.
extern "C" const char* stbi_failure_reason(void);

namespace {

// Emscripten's IMG_Load always fails with "unknown SDL-emscripten error";
// the reason is the file's, or else its decoder's.
void explainFailedLoad(const char* path) {
    if (std::FILE* file = std::fopen(path, "rb")) {
        std::fclose(file);
        const char* reason = stbi_failure_reason();
        SDL_SetError("Couldn't read %s as a picture: %s", path, reason ? reason : "unknown");
    } else {
        SDL_SetError("Couldn't open %s", path); // as SDL_RWFromFile says
    }
}
#endif

} // namespace

void Image::load(const char* path) {
    if (const char* kind = notAFile(path)) {
        SDL_SetError("%s is %s, not a picture file", path, kind);
        surface = nullptr;
    } else {
        surface = IMG_Load(path);
#ifdef __EMSCRIPTEN__
        if (!surface)
            explainFailedLoad(path);
#endif
    }
    if (!surface) {
        std::printf("Error: %s\n", SDL_GetError());
        std::fflush(stdout);
        std::exit(1);
    }
}

void Image::show(SDL_Surface* target, int x, int y) {
    // Positions wrap to the rectangle's 16 bits, as SDL's own would.
    rect.x = static_cast<Sint16>(x);
    rect.y = static_cast<Sint16>(y);
    SDL_UpperBlit(surface, nullptr, target, &rect);
}
