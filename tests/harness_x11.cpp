/*
 * Drives and observes another program's windows over an X connection, and turns both window
 * contents and encoded pictures into the same packed RGB form, so that the two can be compared. A
 * successful open must come first, because the members use its connection without checking it.
 * Input, drawing and event selection end with a sync, so the server has handled them before the
 * test goes on. Errors the server reports go to one counter, which takeErrors reads and resets.
 */
#include "harness_x11.h"

#include <SDL.h>
#include <SDL_image.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <bit>
#include <cstdio>

namespace harness {

namespace {

// Shared by the whole process, as Xlib's error handler is: with two clients open, either one's
// takeErrors collects the errors of both.
int errorCount = 0;

// Stands in for Xlib's default handler, which prints the error and exits the process. Xlib ignores
// the returned value.
int countError(Display*, XErrorEvent*) {
    ++errorCount;
    return 0;
}

// One channel of a pixel, scaled to 8 bits whatever its width in the mask.
std::uint8_t channel(unsigned long pixel, unsigned long mask) {
    // A zero mask has no lowest set bit: the shifts below would be by the type's full width, and
    // the division by zero.
    if (!mask)
        return 0;
    // For a 5-bit red mask of 0xf800 the shift is 11 and max is 31, so a stored 31 becomes 255 and
    // a stored 16 becomes 16 * 255 / 31 = 131, rounded down.
    const unsigned long value = (pixel & mask) >> std::countr_zero(mask);
    const unsigned long max = mask >> std::countr_zero(mask);
    return static_cast<std::uint8_t>(value * 255 / max);
}

// The reverse of channel: scales 8 bits to the mask's width and moves them into place. Adding 127
// rounds to nearest: with a green mask of 0x07e0, max is 63 and 128 gives (8064 + 127) / 255 = 32,
// shifted left by 5 to 0x400.
unsigned long pixelValue(unsigned long mask, std::uint8_t value) {
    if (!mask)
        return 0;
    const unsigned long max = mask >> std::countr_zero(mask);
    return ((value * max + 127) / 255) << std::countr_zero(mask);
}

} // namespace

std::optional<Pixels> decodePicture(const std::string& bytes, std::string* error) {
    // The final 1 makes SDL_image close the stream even when decoding fails. The stream reads
    // straight from `bytes`, without a copy.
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
        // Rows are found by pitch, not by width times pixel size, as SDL may pad each row.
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
                // No integer type has three bytes, so the value is put together in the host's byte
                // order, which the format's masks expect. Bytes 10 20 30 (hex) give 0x302010 on a
                // little-endian host.
                pixel = SDL_BYTEORDER == SDL_LIL_ENDIAN ? p[0] | p[1] << 8 | p[2] << 16
                                                        : p[2] | p[1] << 8 | p[0] << 16;
                break;
            default:
                pixel = *reinterpret_cast<const Uint32*>(p);
                break;
            }
            Uint8 r, g, b;
            // Looks up palette colours and widens narrow channels to 8 bits, so every source
            // format ends as the same triples. Alpha is dropped.
            SDL_GetRGB(pixel, surface->format, &r, &g, &b);
            out.rgb.insert(out.rgb.end(), {r, g, b});
        }
    }
    SDL_UnlockSurface(surface);
    SDL_FreeSurface(surface);
    return out;
}

// Expects both pictures to hold width * height * 3 bytes. Sizes are compared first because the
// loop below indexes both pictures by the length of the expected one.
std::string difference(const Pixels& expected, const Pixels& actual) {
    if (expected.width != actual.width || expected.height != actual.height)
        return "size " + std::to_string(actual.width) + "x" + std::to_string(actual.height) +
               ", expected " + std::to_string(expected.width) + "x" +
               std::to_string(expected.height);
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < expected.rgb.size(); i += 3) {
        if (expected.rgb[i] != actual.rgb[i] || expected.rgb[i + 1] != actual.rgb[i + 1] ||
            expected.rgb[i + 2] != actual.rgb[i + 2]) {
            // The count is still zero only at the first mismatch, so `first` keeps that pixel's
            // byte offset.
            if (!differing++)
                first = i;
        }
    }
    if (!differing)
        return {};
    char text[160];
    // From byte offset to pixel index: in a picture 100 wide, offset 750 is pixel 250, reported as
    // (50, 2).
    const size_t at = first / 3;
    std::snprintf(text, sizeof text,
                  "%zu pixels differ; first at (%zu, %zu): #%02x%02x%02x, expected #%02x%02x%02x",
                  differing, at % expected.width, at / expected.width, actual.rgb[first],
                  actual.rgb[first + 1], actual.rgb[first + 2], expected.rgb[first],
                  expected.rgb[first + 1], expected.rgb[first + 2]);
    return text;
}

XClient::~XClient() {
    if (dpy) {
        XSync(dpy, False);
        XCloseDisplay(dpy);
    }
}

// The handler goes in before the connection is made, so errors are counted from the first request
// on.
bool XClient::open(const std::string& display) {
    XSetErrorHandler(countError);
    dpy = XOpenDisplay(display.c_str());
    return dpy != nullptr;
}

void XClient::sync() const {
    XSync(dpy, False);
}

// Errors arrive some time after the request that caused them. The sync waits until the server has
// answered everything sent so far, so none of those is left out of the count.
int XClient::takeErrors() const {
    sync();
    const int n = errorCount;
    errorCount = 0;
    return n;
}

// Covers direct children of the root only, and only what happens after the call: windows already
// there are not reported.
void XClient::watchRoot() {
    XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
    sync();
}

// Takes at most one event off the queue per call, and looks for a map only when no creation is
// queued. A window that was created and then mapped therefore gives true twice.
bool XClient::windowAppeared() const {
    sync();
    XEvent event;
    return XCheckTypedEvent(dpy, CreateNotify, &event) || XCheckTypedEvent(dpy, MapNotify, &event);
}

// Bottom to top in stacking order, as XQueryTree lists them. Empty also when the query fails.
std::vector<Window> XClient::mappedTopLevels() const {
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    std::vector<Window> found;
    if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count))
        return found;
    for (unsigned i = 0; i < count; ++i)
        if (viewable(children[i]))
            found.push_back(children[i]);
    if (children)
        XFree(children);
    return found;
}

// Depth first from the root, with a stack instead of recursion. Children are pushed bottom to top
// and popped from the end, so the topmost sibling is tried first and the first match wins. A
// window that vanishes during the walk only fails its query and is passed over.
std::optional<Window> XClient::findWindow(const std::string& wanted) const {
    std::vector<Window> pending{DefaultRootWindow(dpy)};
    while (!pending.empty()) {
        const Window window = pending.back();
        pending.pop_back();
        if (title(window) == wanted)
            return window;
        Window root, parent, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(dpy, window, &root, &parent, &children, &count)) {
            pending.insert(pending.end(), children, children + count);
            if (children)
                XFree(children);
        }
    }
    return std::nullopt;
}

// Prefers the UTF-8 _NET_WM_NAME and falls back to WM_NAME. A _NET_WM_NAME that is present but
// empty still counts and gives an empty title. The length of 1024 is in 32-bit units, so up to
// 4096 bytes are read.
std::string XClient::title(Window window) const {
    const Atom netName = XInternAtom(dpy, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, window, netName, 0, 1024, False, utf8, &type, &format, &items,
                           &after, &data) == Success &&
        data && type == utf8) {
        std::string name(reinterpret_cast<char*>(data), items);
        XFree(data);
        return name;
    }
    // A property of another type can still come back with a buffer, which is ours to free.
    if (data)
        XFree(data);
    XTextProperty text;
    if (!XGetWMName(dpy, window, &text) || !text.value)
        return {};
    // The bytes are taken as they are, whatever encoding the property names.
    std::string name(reinterpret_cast<char*>(text.value), text.nitems);
    XFree(text.value);
    return name;
}

// Takes the lowest viewable child in stacking order, or `top` itself when it has none or the query
// fails.
Window XClient::drawingArea(Window top) const {
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    Window area = top;
    if (XQueryTree(dpy, top, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i)
            if (viewable(children[i])) {
                area = children[i];
                break;
            }
        if (children)
            XFree(children);
    }
    return area;
}

// IsViewable requires all ancestors to be mapped too, so a mapped child of a hidden window does
// not count. Neither does a window that is gone.
bool XClient::viewable(Window window) const {
    XWindowAttributes attributes;
    return XGetWindowAttributes(dpy, window, &attributes) && attributes.map_state == IsViewable;
}

std::optional<std::pair<int, int>> XClient::size(Window window) const {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(dpy, window, &attributes))
        return std::nullopt;
    return std::pair{attributes.width, attributes.height};
}

std::optional<Pixels> XClient::capture(Window window) const {
    const auto wh = size(window);
    if (!wh)
        return std::nullopt;
    return capture(window, 0, 0, wh->first, wh->second);
}

// The server refuses a rectangle that reaches outside the window, or a window that is not
// viewable. The result is then empty and the error is added to the count for takeErrors.
std::optional<Pixels> XClient::capture(Window window, int x, int y, int w, int h) const {
    XImage* image = XGetImage(dpy, window, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h),
                              AllPlanes, ZPixmap);
    if (!image)
        return std::nullopt;
    Pixels out{w, h, {}};
    out.rgb.reserve(static_cast<size_t>(w) * h * 3);
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col) {
            // XGetPixel hides the image's byte order and depth; the masks then pick out the
            // channels.
            const unsigned long pixel = XGetPixel(image, col, row);
            out.rgb.insert(out.rgb.end(),
                           {channel(pixel, image->red_mask), channel(pixel, image->green_mask),
                            channel(pixel, image->blue_mask)});
        }
    XDestroyImage(image);
    return out;
}

void XClient::fill(Window window, int x, int y, int w, int h, std::uint8_t r, std::uint8_t g,
                   std::uint8_t b) const {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(dpy, window, &attributes))
        return;
    // The colour is built from this window's own visual, so the same r, g and b work at other
    // channel widths.
    const Visual* visual = attributes.visual;
    GC gc = XCreateGC(dpy, window, 0, nullptr);
    XSetForeground(dpy, gc,
                   pixelValue(visual->red_mask, r) | pixelValue(visual->green_mask, g) |
                       pixelValue(visual->blue_mask, b));
    XFillRectangle(dpy, window, gc, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
    XFreeGC(dpy, gc);
    sync();
}

// XTest moves the pointer in root coordinates, so the window's point is translated first.
void XClient::movePointer(Window window, int x, int y) const {
    int rootX = 0, rootY = 0;
    Window child;
    XTranslateCoordinates(dpy, window, DefaultRootWindow(dpy), x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent(dpy, DefaultScreen(dpy), rootX, rootY, CurrentTime);
    sync();
}

Window XClient::windowUnderPointer() const {
    // The root is also the answer when no child holds the pointer or the pointer is on another
    // screen.
    Window root, child, window = DefaultRootWindow(dpy);
    int rootX, rootY, x, y;
    unsigned mask;
    // Descend to the deepest window that holds the pointer.
    while (XQueryPointer(dpy, window, &root, &child, &rootX, &rootY, &x, &y, &mask) && child)
        window = child;
    return window;
}

// Goes to whatever window has the focus. No modifier is pressed, so a keysym that needs Shift
// comes out as its key's plain symbol.
void XClient::key(const char* keysymName) const {
    const KeyCode code = XKeysymToKeycode(dpy, XStringToKeysym(keysymName));
    XTestFakeKeyEvent(dpy, code, True, CurrentTime);
    XTestFakeKeyEvent(dpy, code, False, CurrentTime);
    sync();
}

// Event masks are kept per client, so the program still gets its keys. The call replaces what this
// client had selected on the same window: used on the root, it would end watchRoot.
void XClient::watchKeys(Window window) const {
    XSelectInput(dpy, window, KeyPressMask);
    sync();
}

// Removes the presses it counts, so the next call sees only newer ones.
int XClient::keyPressesSeen() const {
    sync();
    int count = 0;
    XEvent event;
    while (XCheckTypedEvent(dpy, KeyPress, &event))
        ++count;
    return count;
}

// Presses and releases wherever the pointer is now, so movePointer has to come first.
void XClient::click(unsigned button) const {
    XTestFakeButtonEvent(dpy, button, True, CurrentTime);
    XTestFakeButtonEvent(dpy, button, False, CurrentTime);
    sync();
}

// A request, not a kill: with an empty event mask the message goes to the client that created the
// window, which decides what to do with it.
void XClient::close(Window top) const {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = top;
    event.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, top, False, NoEventMask, &event);
    sync();
}

} // namespace harness
