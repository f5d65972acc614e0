/*
 * Checks the real screen against a picture. open() turns the file into tightly packed RGB rows and
 * connects to the display; showsPicture() then compares some of those rows with pixels read back
 * from the root window. It needs that connection, so open() must have succeeded first.
 */
#include "observer.h"

#include <SDL.h>
#include <SDL_image.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <bit>

namespace bench {

namespace {

std::uint8_t channel(unsigned long pixel, unsigned long mask) {
    // Scales the masked field to 0..255: with mask 0xf800 the shift is 11 and max is 31, so a
    // field of 16 gives 16 * 255 / 31 = 131. The mask must be non-zero.
    const unsigned long value = (pixel & mask) >> std::countr_zero(mask);
    const unsigned long max = mask >> std::countr_zero(mask);
    return std::uint8_t(value * 255 / max);
}

} // namespace

Observer::~Observer() {
    if (dpy)
        XCloseDisplay(dpy);
}

bool Observer::open(const std::string& picturePath) {
    SDL_Surface* loaded = IMG_Load(picturePath.c_str());
    if (!loaded)
        return false;
    SDL_PixelFormat rgbFormat{};
    rgbFormat.BitsPerPixel = 24;
    rgbFormat.BytesPerPixel = 3;
    rgbFormat.Rmask = 0x0000ff; // bytes R, G, B in memory on little-endian
    rgbFormat.Gmask = 0x00ff00;
    rgbFormat.Bmask = 0xff0000;
    rgbFormat.Rshift = 0;
    rgbFormat.Gshift = 8;
    rgbFormat.Bshift = 16;
    SDL_Surface* s = SDL_ConvertSurface(loaded, &rgbFormat, SDL_SWSURFACE);
    SDL_FreeSurface(loaded);
    if (!s)
        return false;
    width = s->w;
    height = s->h;
    rgb.resize(std::size_t(width) * height * 3);
    // Surface rows may be padded out to pitch bytes, so each is copied on its own into the
    // unpadded buffer.
    for (int y = 0; y < height; ++y)
        SDL_memcpy(&rgb[std::size_t(y) * width * 3], static_cast<Uint8*>(s->pixels) + y * s->pitch,
                   std::size_t(width) * 3);
    SDL_FreeSurface(s);
    dpy = XOpenDisplay(nullptr);
    return dpy != nullptr;
}

bool Observer::showsPicture() const {
    const Window root = DefaultRootWindow(dpy);
    Window rootBack, parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, root, &rootBack, &parent, &children, &count))
        return false;
    bool shown = false;
    for (unsigned i = 0; i < count && !shown; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(dpy, children[i], &a) || a.map_state != IsViewable ||
            a.width != width || a.height != height)
            continue;
        // What the screen shows there, windows above included.
        shown = true;
        // For a height of 480 these are rows 0, 160, 240 and 479; one differing pixel rules the
        // window out and the search moves to the next.
        for (int y : {0, height / 3, height / 2, height - 1}) {
            XImage* row =
                XGetImage(dpy, root, a.x, a.y + y, unsigned(width), 1, AllPlanes, ZPixmap);
            if (!row) {
                shown = false;
                break;
            }
            for (int x = 0; x < width && shown; ++x) {
                const unsigned long p = XGetPixel(row, x, 0);
                const std::uint8_t* want = &rgb[(std::size_t(y) * width + x) * 3];
                shown = channel(p, row->red_mask) == want[0] &&
                        channel(p, row->green_mask) == want[1] &&
                        channel(p, row->blue_mask) == want[2];
            }
            XDestroyImage(row);
            if (!shown)
                break;
        }
    }
    // XQueryTree allocates this list for the caller to free, and leaves it null when the root has
    // no children.
    if (children)
        XFree(children);
    return shown;
}

} // namespace bench
