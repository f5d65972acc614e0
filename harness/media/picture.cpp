#include "media/picture.h"

#include <SDL.h>
#include <SDL_image.h>
#include <cstdio>

namespace harness {

std::optional<Pixels> decodePicture(const Bytes& bytes, std::string* error) {
    SDL_Surface* surface =
        IMG_Load_RW(SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size())), 1);
    if (!surface) {
        if (error)
            *error = SDL_GetError();
        return std::nullopt;
    }
    Pixels out{surface->w, surface->h, {}};
    out.rgb.reserve(static_cast<size_t>(surface->w) * surface->h * 3);
    SDL_LockSurface(surface);
    const int bpp = surface->format->BytesPerPixel;
    for (int y = 0; y < surface->h; ++y) {
        const auto* row = static_cast<const Uint8*>(surface->pixels) + y * surface->pitch;
        for (int x = 0; x < surface->w; ++x) {
            Uint32 pixel = 0;
            const Uint8* p = row + x * bpp;
            switch (bpp) {
            case 1:
                pixel = *p;
                break;
            case 2:
                pixel = *reinterpret_cast<const Uint16*>(p);
                break;
            case 3:
                pixel = SDL_BYTEORDER == SDL_LIL_ENDIAN ? p[0] | p[1] << 8 | p[2] << 16
                                                        : p[2] | p[1] << 8 | p[0] << 16;
                break;
            default:
                pixel = *reinterpret_cast<const Uint32*>(p);
                break;
            }
            Uint8 r, g, b;
            SDL_GetRGB(pixel, surface->format, &r, &g, &b);
            out.rgb.insert(out.rgb.end(), {r, g, b});
        }
    }
    SDL_UnlockSurface(surface);
    SDL_FreeSurface(surface);
    return out;
}

std::string difference(const Pixels& expected, const Pixels& actual) {
    if (expected.width != actual.width || expected.height != actual.height)
        return "size " + std::to_string(actual.width) + "x" + std::to_string(actual.height) +
               ", expected " + std::to_string(expected.width) + "x" +
               std::to_string(expected.height);
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < expected.rgb.size(); i += 3) {
        if (expected.rgb[i] != actual.rgb[i] || expected.rgb[i + 1] != actual.rgb[i + 1] ||
            expected.rgb[i + 2] != actual.rgb[i + 2]) {
            if (!differing++)
                first = i;
        }
    }
    if (!differing)
        return {};
    char text[160];
    const size_t at = first / 3;
    std::snprintf(text, sizeof text,
                  "%zu pixels differ; first at (%zu, %zu): #%02x%02x%02x, expected #%02x%02x%02x",
                  differing, at % expected.width, at / expected.width, actual.rgb[first],
                  actual.rgb[first + 1], actual.rgb[first + 2], expected.rgb[first],
                  expected.rgb[first + 1], expected.rgb[first + 2]);
    return text;
}

} // namespace harness
