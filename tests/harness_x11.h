// An X client for end-to-end tests: finds another program's window, reads
// its pixels back and sends it input, all from outside.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Xlib's own types, without its macros (they clash with other headers).
struct _XDisplay;

namespace harness {

using Window = unsigned long; // an X window id, as Xlib's Window

// A picture as 8-bit RGB triples, rows top to bottom, no padding.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

// Decodes with SDL_image, as the program does; empty with `error` set when
// it cannot.
std::optional<Pixels> decodePicture(const std::string& bytes, std::string* error = nullptr);
// Empty when equal; otherwise what differs, for a failure message.
std::string difference(const Pixels& expected, const Pixels& actual);

class XClient {
public:
    XClient() = default;
    // Syncs first: a client that only flushes loses a sent event now and then.
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    bool open(const std::string& display);
    _XDisplay* display() const { return dpy; }
    void sync() const;
    // Errors the server reported since the last call (a window that went
    // away, say); they never end the test process.
    int takeErrors() const;

    // From now on, remembers every window created or mapped on the root.
    void watchRoot();
    bool windowAppeared() const;

    std::vector<Window> mappedTopLevels() const;
    // Searches the whole tree for a window with this _NET_WM_NAME or WM_NAME.
    std::optional<Window> findWindow(const std::string& title) const;
    std::string title(Window window) const;
    // Where the program draws: classic SDL 1.2 puts a child inside the
    // window-manager window, other SDLs draw into the top-level itself.
    Window drawingArea(Window top) const;
    bool viewable(Window window) const;
    std::optional<std::pair<int, int>> size(Window window) const;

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

private:
    _XDisplay* dpy = nullptr;
};

} // namespace harness
