// An X client that finds another program's window, reads its pixels back
// and sends it input, all from outside.
#pragma once

#include "media/picture.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Xlib's own types, without its macros (they clash with other headers).
struct _XDisplay;

namespace harness {

using Window = unsigned long; // an X window id, as Xlib's Window

// Where a window is, in its parent's coordinates, and how big.
struct Geometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

class XClient {
public:
    XClient() = default;
    // Syncs first: a client that only flushes loses a sent event now and then.
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    // An empty name means the display in DISPLAY.
    bool open(const std::string& display);
    // Errors the server reported since the last call (a window that went
    // away, say); they never end the test process.
    int takeErrors() const;

    // From now on, remembers every window created or mapped on the root.
    void watchRoot();
    bool windowAppeared() const;

    Window root() const;
    std::vector<Window> mappedTopLevels() const;
    // Its _NET_WM_NAME, or else its WM_NAME.
    std::string title(Window window) const;
    // Where the program draws: classic SDL 1.2 puts a child inside the
    // window-manager window, other SDLs draw into the top-level itself.
    Window drawingArea(Window top) const;
    std::optional<Geometry> geometry(Window window) const;

    // What the window holds; of the root, what the screen shows.
    std::optional<Pixels> capture(Window window) const;
    std::optional<Pixels> capture(Window window, int x, int y, int w, int h) const;
    // Paints over part of a window with our own drawing, for telling a
    // repaint by its owner from a picture that stayed.
    void fill(Window window, int x, int y, int w, int h, std::uint8_t r, std::uint8_t g,
              std::uint8_t b) const;

    // Input through XTest, as if from real devices; the pointer moves to the
    // window's point (x, y) first, so that it has the keyboard focus.
    void movePointer(Window window, int x, int y) const;
    Window windowUnderPointer() const;
    void key(const char* keysymName) const;
    // Gets our own copy of the key presses that reach `window`, and counts
    // them: proof that the focus was where we meant it to be.
    void watchKeys(Window window) const;
    int keyPressesSeen() const;
    void click(unsigned button) const;
    // What a window manager sends for the close box.
    void close(Window top) const;

    // With a window manager: the name it gives itself (empty while none
    // runs), the windows it manages (_NET_CLIENT_LIST), and a client's
    // parent, which is the manager's frame or inside it.
    std::string windowManager() const;
    std::vector<Window> clients() const;
    Window parent(Window window) const;
    // Where a window is on the screen, and whether it shows at all.
    std::optional<Geometry> onScreen(Window window) const;
    bool shown(Window window) const { return viewable(window); }
    // Asks the manager to iconify a client, as a taskbar does (ICCCM).
    void iconify(Window client) const;
    // A plain window of one colour, of our own, and its end.
    Window createWindow(int x, int y, int w, int h, std::uint8_t r, std::uint8_t g,
                        std::uint8_t b) const;
    void destroyWindow(Window window) const;

private:
    void sync() const;
    bool viewable(Window window) const;

    _XDisplay* dpy = nullptr;
};

} // namespace harness
