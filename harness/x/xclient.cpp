#include "x/xclient.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <bit>

namespace harness {

namespace {

int errorCount = 0;

int countError(Display*, XErrorEvent*) {
    ++errorCount;
    return 0;
}

// One channel of a pixel, scaled to 8 bits whatever its width in the mask.
std::uint8_t channel(unsigned long pixel, unsigned long mask) {
    if (!mask)
        return 0;
    const unsigned long value = (pixel & mask) >> std::countr_zero(mask);
    const unsigned long max = mask >> std::countr_zero(mask);
    return static_cast<std::uint8_t>(value * 255 / max);
}

unsigned long pixelValue(unsigned long mask, std::uint8_t value) {
    if (!mask)
        return 0;
    const unsigned long max = mask >> std::countr_zero(mask);
    return ((value * max + 127) / 255) << std::countr_zero(mask);
}

} // namespace

XClient::~XClient() {
    if (dpy) {
        XSync(dpy, False);
        XCloseDisplay(dpy);
    }
}

bool XClient::open(const std::string& display) {
    XSetErrorHandler(countError);
    dpy = XOpenDisplay(display.empty() ? nullptr : display.c_str());
    return dpy != nullptr;
}

void XClient::sync() const {
    XSync(dpy, False);
}

int XClient::takeErrors() const {
    sync();
    const int n = errorCount;
    errorCount = 0;
    return n;
}

void XClient::watchRoot() {
    XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
    sync();
}

bool XClient::windowAppeared() const {
    sync();
    XEvent event;
    return XCheckTypedEvent(dpy, CreateNotify, &event) || XCheckTypedEvent(dpy, MapNotify, &event);
}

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
    if (data)
        XFree(data);
    XTextProperty text;
    if (!XGetWMName(dpy, window, &text) || !text.value)
        return {};
    std::string name(reinterpret_cast<char*>(text.value), text.nitems);
    XFree(text.value);
    return name;
}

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

bool XClient::viewable(Window window) const {
    XWindowAttributes attributes;
    return XGetWindowAttributes(dpy, window, &attributes) && attributes.map_state == IsViewable;
}

Window XClient::root() const {
    return DefaultRootWindow(dpy);
}

std::optional<Geometry> XClient::geometry(Window window) const {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(dpy, window, &attributes))
        return std::nullopt;
    return Geometry{attributes.x, attributes.y, attributes.width, attributes.height};
}

std::optional<Pixels> XClient::capture(Window window) const {
    const auto where = geometry(window);
    if (!where)
        return std::nullopt;
    return capture(window, 0, 0, where->width, where->height);
}

std::optional<Pixels> XClient::capture(Window window, int x, int y, int w, int h) const {
    XImage* image = XGetImage(dpy, window, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h),
                              AllPlanes, ZPixmap);
    if (!image)
        return std::nullopt;
    Pixels out{w, h, {}};
    out.rgb.reserve(static_cast<size_t>(w) * h * 3);
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col) {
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
    const Visual* visual = attributes.visual;
    GC gc = XCreateGC(dpy, window, 0, nullptr);
    XSetForeground(dpy, gc,
                   pixelValue(visual->red_mask, r) | pixelValue(visual->green_mask, g) |
                       pixelValue(visual->blue_mask, b));
    XFillRectangle(dpy, window, gc, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
    XFreeGC(dpy, gc);
    sync();
}

void XClient::movePointer(Window window, int x, int y) const {
    int rootX = 0, rootY = 0;
    Window child;
    XTranslateCoordinates(dpy, window, DefaultRootWindow(dpy), x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent(dpy, DefaultScreen(dpy), rootX, rootY, CurrentTime);
    sync();
}

Window XClient::windowUnderPointer() const {
    Window root, child, window = DefaultRootWindow(dpy);
    int rootX, rootY, x, y;
    unsigned mask;
    // Descend to the deepest window that holds the pointer.
    while (XQueryPointer(dpy, window, &root, &child, &rootX, &rootY, &x, &y, &mask) && child)
        window = child;
    return window;
}

void XClient::key(const char* keysymName) const {
    const KeyCode code = XKeysymToKeycode(dpy, XStringToKeysym(keysymName));
    XTestFakeKeyEvent(dpy, code, True, CurrentTime);
    XTestFakeKeyEvent(dpy, code, False, CurrentTime);
    sync();
}

void XClient::watchKeys(Window window) const {
    XSelectInput(dpy, window, KeyPressMask);
    sync();
}

int XClient::keyPressesSeen() const {
    sync();
    int count = 0;
    XEvent event;
    while (XCheckTypedEvent(dpy, KeyPress, &event))
        ++count;
    return count;
}

void XClient::click(unsigned button) const {
    XTestFakeButtonEvent(dpy, button, True, CurrentTime);
    XTestFakeButtonEvent(dpy, button, False, CurrentTime);
    sync();
}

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

namespace {

// A window property of 32-bit items (windows, atoms, cardinals).
std::vector<unsigned long> longs(Display* dpy, Window window, const char* name, Atom type) {
    Atom actual;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(dpy, window, XInternAtom(dpy, name, False), 0, 4096, False, type,
                           &actual, &format, &items, &after, &data) == Success &&
        data && format == 32) {
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        out.assign(values, values + items);
    }
    if (data)
        XFree(data);
    return out;
}

} // namespace

std::string XClient::windowManager() const {
    const auto check = longs(dpy, DefaultRootWindow(dpy), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    if (check.empty())
        return {};
    const std::string name = title(check[0]);
    takeErrors(); // a manager that went away since
    return name;
}

std::vector<Window> XClient::clients() const {
    const auto list = longs(dpy, DefaultRootWindow(dpy), "_NET_CLIENT_LIST", XA_WINDOW);
    return {list.begin(), list.end()};
}

Window XClient::parent(Window window) const {
    Window root, up = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(dpy, window, &root, &up, &children, &count) && children)
        XFree(children);
    return up;
}

std::optional<Geometry> XClient::onScreen(Window window) const {
    auto where = geometry(window);
    Window child;
    if (!where || !XTranslateCoordinates(dpy, window, DefaultRootWindow(dpy), 0, 0, &where->x,
                                         &where->y, &child))
        return std::nullopt;
    return where;
}

void XClient::iconify(Window client) const {
    XIconifyWindow(dpy, client, DefaultScreen(dpy));
    sync();
}

Window XClient::createWindow(int x, int y, int w, int h, std::uint8_t r, std::uint8_t g,
                             std::uint8_t b) const {
    const Visual* visual = DefaultVisual(dpy, DefaultScreen(dpy));
    const unsigned long pixel = pixelValue(visual->red_mask, r) |
                                pixelValue(visual->green_mask, g) |
                                pixelValue(visual->blue_mask, b);
    const Window window =
        XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), x, y, static_cast<unsigned>(w),
                            static_cast<unsigned>(h), 0, pixel, pixel);
    XStoreName(dpy, window, "cover");
    XMapRaised(dpy, window);
    sync();
    return window;
}

void XClient::destroyWindow(Window window) const {
    XDestroyWindow(dpy, window);
    sync();
}

} // namespace harness
