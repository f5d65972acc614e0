#include "image.h"

#include "failure.h"

#include <SDL_image.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#if defined(_WIN32) || defined(__EMSCRIPTEN__)
#include <filesystem>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#if defined(_WIN32) || defined(__EMSCRIPTEN__)
// What the path is when it cannot be a picture file, or null. Asked before
// opening: what a directory or a device reads as is no help to anyone (no
// pipe can be there to hold the open). A path that is not there or cannot
// be looked at is left to the loader, which says so.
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
#else
// What a file of this mode is when it cannot be a picture file, or null.
const char* notAFile(mode_t mode) {
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISFIFO(mode))
        return "a named pipe";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISCHR(mode))
        return "a character device";
    return nullptr;
}
#endif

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
#elif defined(_WIN32)
constexpr auto setReason = SDL_SetError;
constexpr auto lastReason = SDL_GetError;
constexpr auto loadPicture = IMG_Load;
#else
constexpr auto setReason = SDL_SetError;
constexpr auto lastReason = SDL_GetError;

// The picture is opened once and judged on what was opened, so that what
// the path names by then is what is read: opened without waiting (a pipe
// or some devices would hold the open for ever), then read as any file,
// the loader told the type by the name's extension as IMG_Load tells it. A
// path that cannot be opened is named for what it is, or else left to the
// loader, which says why.
SDL_Surface* loadPicture(const char* path) {
    struct stat info {};
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const char* kind = stat(path, &info) == 0 ? notAFile(info.st_mode) : nullptr;
        if (!kind)
            return IMG_Load(path);
        setReason("%s is %s, not a picture file", path, kind);
        return nullptr;
    }
    const char* kind = fstat(fd, &info) == 0 ? notAFile(info.st_mode) : nullptr;
    std::FILE* file = kind ? nullptr : fdopen(fd, "rb");
    if (!file) {
        close(fd);
        if (kind)
            setReason("%s is %s, not a picture file", path, kind);
        else
            setReason("Couldn't open %s", path);
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    SDL_RWops* source = SDL_RWFromFP(file, 1);
    if (!source) {
        std::fclose(file);
        return nullptr;
    }
    const char* extension = std::strrchr(path, '.');
    return IMG_LoadTyped_RW(source, 1, const_cast<char*>(extension ? extension + 1 : nullptr));
}
#endif

} // namespace

void Image::load(const char* path) {
#if defined(_WIN32) || defined(__EMSCRIPTEN__)
    if (const char* kind = notAFile(path)) {
        setReason("%s is %s, not a picture file", path, kind);
        surface = nullptr;
    } else {
        surface = loadPicture(path);
    }
#else
    surface = loadPicture(path);
#endif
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
